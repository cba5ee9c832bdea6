// Draws a plot from its per-column bands with cairo, and writes it as PNG,
// SVG or PDF through cairo's own surfaces.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <string>
#include <vector>

#include "plot/plot_columns.h"
#include "plot/plot_size.h"

namespace levelhawk_tool {

enum class PictureType { kPng, kSvg, kPdf };

// The type named by the path's extension (.png, .svg or .pdf, in any case).
// Throws ToolError(kUsage) for any other extension, or none.
PictureType PictureTypeOf(const std::string& option, const std::string& path);
// True for "png", "svg" and "pdf" (in lower case): the extensions that name
// a picture's type.
bool NamesPictureType(const std::string& extension);

// How many columns per channel a picture of `size` draws: one per pixel of
// its data area. The producer of PlotColumns reduces to this many; a
// different count is spread evenly over the same area.
size_t PlotColumnCount(PlotSize size);

// A text as drawn, in the picture's pixels: its ink box as cairo measures it.
struct DrawnText {
  std::string text;
  double x = 0, y = 0, width = 0, height = 0;
};

// A channel's data area, in whole pixels: column i of PlotColumnCount()
// columns is pixel column x + i.
struct DrawnPanel {
  int x = 0, y = 0, width = 0, height = 0;
};

struct DrawnPlot {
  std::vector<DrawnText> texts;
  std::vector<DrawnPanel> panels;
};

// Draws the whole picture on `cr`, a surface of `size`, and returns where
// its texts and panels went. A layout that cannot give a text its room
// shortens it or leaves it out rather than overlap it.
DrawnPlot DrawPlot(cairo_t* cr, const PlotColumns& data, PlotSize size);

// Writes the picture to the open descriptor `fd`, which stays open. Throws
// ToolError(kOutputFailed).
void WritePlot(const PlotColumns& data, PlotSize size, PictureType type, int fd,
               const std::string& shown_path);

// "12.5", "3:05", "1:02:03": a time in seconds, in the style of the time
// axis for a picture spanning `span_seconds`. `step_seconds` is the tick step
// and decides the decimals below a minute.
std::string TimeLabel(double seconds, double span_seconds, double step_seconds);

}  // namespace levelhawk_tool
