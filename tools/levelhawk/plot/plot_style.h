// The picture's colours, its frame and the small conversions every part of
// the drawing shares.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "plot/plot_size.h"

namespace levelhawk_tool {
namespace plot_parts {

struct Rgb {
  double r, g, b;
};
constexpr Rgb kBackground{1.0, 1.0, 1.0};
constexpr Rgb kInputColour{0.72, 0.72, 0.72};
constexpr Rgb kDenoisedColour{0.15, 0.50, 0.50};
constexpr Rgb kLevelColour{0.10, 0.35, 0.80};
constexpr Rgb kOutputColour{0.95, 0.50, 0.05};
constexpr Rgb kThresholdColour{0.85, 0.10, 0.10};
// The gate's states, in the band under each panel.
constexpr Rgb kGateOpenColour{0.20, 0.65, 0.25};
constexpr Rgb kGateHeldColour{0.95, 0.80, 0.15};
constexpr Rgb kGateReleasingColour{0.55, 0.35, 0.80};
constexpr Rgb kGateClosedColour{0.30, 0.30, 0.38};
constexpr Rgb kAxisColour{0.15, 0.15, 0.15};
constexpr Rgb kGridColour{0.86, 0.86, 0.86};
constexpr double kCurveAlpha = 0.8;

constexpr double kSilenceDb = -400.0;  // what 0 maps to before clamping

struct Rect {
  double x, y, width, height;
};

// The parts of the picture whose place depends on its size alone.
struct Frame {
  double font;   // the base font size in pixels
  double left;   // the data area's left edge, whole pixels
  double right;  // its right edge, whole pixels
};

inline Frame FrameFor(PlotSize size) {
  Frame frame;
  frame.font = std::min(24.0, std::max(7.0, std::min(size.width / 80.0, size.height / 45.0)));
  frame.left = std::round(frame.font * 6.0);
  frame.right = size.width - std::round(frame.font * 1.5);
  return frame;
}

inline void SetColour(cairo_t* cr, const Rgb& colour, double alpha = 1.0) {
  cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, alpha);
}

inline double ToDb(double value) {
  const double magnitude = std::fabs(value);
  return magnitude > 0.0 ? 20.0 * std::log10(magnitude) : kSilenceDb;
}

}  // namespace plot_parts
}  // namespace levelhawk_tool
