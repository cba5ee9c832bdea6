// The picture's axes: value ticks and the value axis, the time axis with
// its clock labels.
#pragma once

#include <cairo.h>

#include <string>

#include "plot/plot_columns.h"
#include "plot/plot_size.h"
#include "plot/plot_style.h"
#include "plot/plot_text.h"

namespace levelhawk_tool {
namespace plot_parts {

// Ticks: every multiple of `step` within [low, high].
struct Ticks {
  double step = 1.0;
  double first = 0.0;
  int count = 0;
};

Ticks TicksFor(double low, double high, double step);
// The finest 1-2-5 step giving at most `most` ticks over [low, high].
Ticks ValueTicks(double low, double high, int most);
std::string ValueLabel(double value, double step);

// The value axis: dBFS from bottom to top, or linear from bottom to top.
struct ValueAxis {
  bool linear = false;
  double bottom = -80.0;
  double top = 0.0;
};
ValueAxis ChooseAxis(const PlotColumns& data);

class Panel;
// Value labels left of `area`, each kept within the panel's height, so that
// panels' labels never meet.
void DrawValueLabels(cairo_t* cr, TextPen* pen, const Panel& panel, const Rect& area,
                     const Ticks& ticks, double size, double room);
// Time ticks under `area`, which spans `seconds` from `start`, spaced so
// that their labels never meet, and the axis's name below them.
void DrawTimeAxis(cairo_t* cr, TextPen* pen, const Rect& area, PlotSize size, double start,
                  double seconds, double font);

}  // namespace plot_parts
}  // namespace levelhawk_tool
