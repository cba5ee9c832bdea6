/*
 * Turns per-column plot data into a finished picture and sends it to an open descriptor as PNG,
 * SVG or PDF. WritePlot makes the cairo surface for the chosen type, lets DrawPlot paint on it,
 * then has cairo deliver the bytes through WriteToDescriptor. DrawPlot lays the page out from the
 * top down, with title, legend, panels and time axis each starting where the part above ended. One
 * TextPen places nearly all the text, so its record can be handed back with the panel rectangles.
 * Failures leave as ToolError, with cairo's status text for drawing and writing.
 */
#include "plot/plot_render.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>

#include "base/descriptors.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/tool_error.h"
#include "plot/plot_axes.h"
#include "plot/plot_legend.h"
#include "plot/plot_panel.h"
#include "plot/plot_style.h"
#include "plot/plot_text.h"

namespace levelhawk_tool {

using namespace plot_parts;

namespace {

// The closure points to an int holding the descriptor. Anything short of the full length becomes a
// write error, which cairo keeps as the surface's status or returns from the PNG writer.
cairo_status_t WriteToDescriptor(void* closure, const unsigned char* data, unsigned int length) {
  const int fd = *static_cast<const int*>(closure);
  return WriteFully(fd, data, length) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};

struct PictureName {
  const char* extension;
  PictureType type;
};
// Both lookups below read this table. A new row also needs a case in WritePlot's switch and a
// mention in PictureTypeOf's message.
constexpr PictureName kPictureNames[] = {
    {"png", PictureType::kPng}, {"svg", PictureType::kSvg}, {"pdf", PictureType::kPdf}};

}  // namespace

bool NamesPictureType(const std::string& extension) {
  for (const PictureName& picture : kPictureNames) {
    if (extension == picture.extension) return true;
  }
  return false;
}

PictureType PictureTypeOf(const std::string& option, const std::string& path) {
  // The table holds lower-case names, so "Plot.PNG" must be lowered before it can match "png".
  const std::string extension = Lowercase(ExtensionOf(path));
  for (const PictureName& picture : kPictureNames) {
    if (extension == picture.extension) return picture.type;
  }
  throw ToolError(ExitStatus::kUsage, option + ": '" + path +
                                          "' must end in .png, .svg or .pdf, which name the "
                                          "picture's type");
}

size_t PlotColumnCount(PlotSize size) {
  const Frame frame = FrameFor(size);
  // The floor of 1 keeps a negative width from turning into a huge size_t. At 1600x900 the font is
  // 20, so the area runs from 120 to 1570 and gives 1450 columns.
  return static_cast<size_t>(std::max(1.0, frame.right - frame.left));
}

std::string TimeLabel(double seconds, double span_seconds, double step_seconds) {
  char text[48];
  // The form follows the span and not the value, so labels on one axis look alike.
  if (span_seconds < 60.0) {
    // A step of 0.05 has -log10 of about 1.3 and gets 2 decimals. The 1e-9 keeps rounding noise at
    // exact powers, such as 0.1, from adding a decimal.
    const int decimals =
        step_seconds >= 1.0
            ? 0
            : std::min(6, static_cast<int>(std::ceil(-std::log10(step_seconds) - 1e-9)));
    std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
    return text;
  }
  // The clamp keeps llround within range and also turns NaN into 0. Rounding comes before the
  // split, so 59.6 reads 1:00 and not 0:60.
  const long long whole = std::llround(std::max(0.0, std::min(seconds, 1e15)));
  const long long minutes = whole / 60;
  if (span_seconds < 3600.0) {
    std::snprintf(text, sizeof text, "%lld:%02lld", minutes, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", minutes / 60, minutes % 60, whole % 60);
  }
  return text;
}

DrawnPlot DrawPlot(cairo_t* cr, const PlotColumns& data, PlotSize size) {
  DrawnPlot drawn;
  TextPen pen(cr);
  const Frame frame = FrameFor(size);
  const double font = frame.font;
  SetColour(cr, kBackground);
  cairo_paint(cr);
  // Set before any measuring, because TextPen sets only the size and relies on this face.
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

  // Title and legend, top down.
  const double pad = std::round(font * 0.4);
  const double title_size = font * 1.1;
  SetColour(cr, kAxisColour);
  const std::string title = Fitted(pen, data.title, title_size, size.width - 2.0 * pad);
  double y = pad;
  if (!title.empty()) {
    // The title's row is as high as the font, not its ink, so the legend stays put whatever
    // letters the title has.
    cairo_font_extents_t extents;
    cairo_set_font_size(cr, title_size);
    cairo_font_extents(cr, &extents);
    pen.Show(title, title_size, size.width / 2.0, y, 0.5, 0.0);
    y += extents.ascent + extents.descent;
  }
  y += pad;
  y += DrawLegend(cr, &pen, data, frame.left, y, frame.right - frame.left, font);
  const double top = std::round(y + font * 0.6);

  // Panels, one per channel, between the legend and the time axis.
  const double bottom_room = std::round(font * 3.4);
  // Without channels one empty panel is still drawn, and the divisions below never see zero.
  const size_t panels = std::max<size_t>(1, data.channels.size());
  const double gap = panels > 1 ? std::round(font * 0.6) : 0.0;
  // Flooring here, with the other parts rounded, keeps the panel edges on whole pixels, so the int
  // casts for DrawnPanel lose nothing.
  const double panel_height = std::max(
      4.0, std::floor((size.height - top - bottom_room - gap * static_cast<double>(panels - 1)) /
                      static_cast<double>(panels)));
  const ValueAxis axis = ChooseAxis(data);
  const double tick_size = font * 0.85;
  const double label_height = pen.Measure("-0123456789", tick_size).height;
  const double label_room = frame.left - font * 1.6 - tick_size * 0.5;
  Rect area{frame.left, top, frame.right - frame.left, panel_height};
  for (size_t c = 0; c < panels; ++c) {
    static const std::vector<PlotColumn> kNoColumns;
    const std::vector<PlotColumn>& columns =
        c < data.channels.size() ? data.channels[c].columns : kNoColumns;
    Panel panel(cr, area, axis, columns.size());
    drawn.panels.push_back(DrawnPanel{static_cast<int>(area.x), static_cast<int>(area.y),
                                      static_cast<int>(area.width), static_cast<int>(area.height)});
    // Asks for one tick per three label heights. With labels 10 high, a panel of 200 asks for 6,
    // one of 20 falls back to 1, and one of 12 gets none.
    const Ticks ticks = ValueTicks(axis.bottom, axis.top,
                                   std::max(static_cast<int>(panel_height / (label_height * 3.0)),
                                            panel_height >= label_height * 1.4 ? 1 : 0));
    // Later calls paint over earlier ones, so the order from here to the border decides which
    // curve stays visible.
    panel.DrawGrid(ticks);
    panel.DrawBands(columns, &PlotColumn::input, kInputColour, &PlotColumn::level);
    // The output's range over the input's.
    panel.DrawBands(columns, &PlotColumn::denoised, kDenoisedColour);
    panel.DrawBands(columns, &PlotColumn::level, kLevelColour);
    if (data.output_as_share) {
      panel.DrawOutputShares(columns, kOutputColour);
    } else {
      panel.DrawBands(columns, &PlotColumn::output, kOutputColour);
    }
    panel.DrawThreshold(columns, std::max(1.0, font / 8.0));
    panel.DrawGateBand(columns);
    panel.DrawBorder();
    DrawValueLabels(cr, &pen, panel, area, ticks, tick_size, label_room);
    if (data.channels.size() > 1) {
      const std::string label = "ch " + std::to_string(c + 1);
      if (pen.Measure(label, tick_size).height * 1.4 < area.height) {
        SetColour(cr, kAxisColour);
        pen.Show(label, tick_size, area.x + font * 0.3, area.y + font * 0.2, 0.0, 0.0);
      }
    }
    // Not moved after the last panel, since the time axis and the unit's centre are worked out
    // from that panel's bottom edge.
    if (c + 1 < panels) area.y += area.height + gap;
  }
  const double seconds =
      data.sample_rate > 0 ? static_cast<double>(data.frames) / data.sample_rate : 0.0;
  const double start =
      data.sample_rate > 0 ? static_cast<double>(data.first_frame) / data.sample_rate : 0.0;
  DrawTimeAxis(cr, &pen, area, size, start, seconds, font);

  // The value axis's name, upright along the left edge.
  const std::string unit = axis.linear ? "linear" : "dBFS";
  // Measure also leaves the font size set to `font`, which the cairo_show_text below depends on.
  const cairo_text_extents_t unit_extents = pen.Measure(unit, font);
  const double middle = top + (area.y + area.height - top) / 2.0;
  cairo_save(cr);
  SetColour(cr, kAxisColour);
  cairo_translate(cr, font * 0.3 + unit_extents.height / 2.0, middle);
  cairo_rotate(cr, -M_PI / 2.0);
  cairo_move_to(cr, -unit_extents.width / 2.0 - unit_extents.x_bearing,
                -unit_extents.height / 2.0 - unit_extents.y_bearing);
  cairo_show_text(cr, unit.c_str());
  cairo_restore(cr);
  // The pen would have recorded the unit without its rotation, so its box is added by hand with
  // width and height swapped.
  drawn.texts = pen.Take();
  drawn.texts.push_back(DrawnText{unit, font * 0.3, middle - unit_extents.width / 2.0,
                                  unit_extents.height, unit_extents.width});
  return drawn;
}

void WritePlot(const PlotColumns& data, PlotSize size, PictureType type, int fd,
               const std::string& shown_path) {
  // cairo keeps this variable's address. It is declared before the surface so that it outlives it,
  // as destroying a vector surface can still write.
  int descriptor = fd;
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface;
  switch (type) {
    case PictureType::kPng:
      surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
      break;
    case PictureType::kSvg:
      surface.reset(cairo_svg_surface_create_for_stream(WriteToDescriptor, &descriptor, size.width,
                                                        size.height));
      break;
    case PictureType::kPdf:
      surface.reset(cairo_pdf_surface_create_for_stream(WriteToDescriptor, &descriptor, size.width,
                                                        size.height));
      break;
  }
  auto fail = [&](const char* what, cairo_status_t status) {
    throw ToolError(ExitStatus::kOutputFailed, std::string("cannot ") + what + " '" + shown_path +
                                                   "': " + cairo_status_to_string(status));
  };
  // cairo reports a failed surface through its status and not by a null pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    fail("draw", cairo_surface_status(surface.get()));
  }
  {
    // The scope ends the context before the surface is finished. A context keeps its first error,
    // so one check after DrawPlot covers all its drawing calls.
    std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
      fail("draw", cairo_status(context.get()));
    }
    DrawPlot(context.get(), data, size);
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS) {
      fail("draw", cairo_status(context.get()));
    }
  }
  if (type == PictureType::kPng) {
    cairo_surface_flush(surface.get());
    const cairo_status_t status =
        cairo_surface_write_to_png_stream(surface.get(), WriteToDescriptor, &descriptor);
    if (status != CAIRO_STATUS_SUCCESS) fail("write", status);
  } else {
    // Vector surfaces write as they go and finish on this call.
    cairo_surface_finish(surface.get());
    // Finishing returns nothing, so a failed write shows up only in the surface's status.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      fail("write", cairo_surface_status(surface.get()));
    }
  }
}

}  // namespace levelhawk_tool
