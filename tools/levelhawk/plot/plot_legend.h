// The legend under the title: a swatch and a name for every curve, wrapped
// into rows.
#pragma once

#include <cairo.h>

#include "plot/plot_columns.h"
#include "plot/plot_text.h"

namespace levelhawk_tool {
namespace plot_parts {

// Draws the legend within [x, x + width) from `y`; returns the height it took.
double DrawLegend(cairo_t* cr, TextPen* pen, const PlotColumns& data, double x, double y,
                  double width, double font);

}  // namespace plot_parts
}  // namespace levelhawk_tool
