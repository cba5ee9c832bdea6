/*
 * Picks tick positions and the value range for a plot, and draws the labels and the time axis with
 * cairo. ChooseAxis scans the bands of the columns for the range, ValueTicks tries steps through
 * TicksFor, and DrawValueLabels places labels with Panel::Y, the mapping the panel's grid also
 * uses. DrawTimeAxis chooses its own ticks, with decimal steps below a minute and clock steps from
 * there on.
 */
#include "plot/plot_axes.h"

#include <cstdio>

#include "plot/plot_panel.h"

namespace levelhawk_tool {
namespace plot_parts {
namespace {

// Steps for a clock axis, in seconds.
constexpr double kClockSteps[] = {1,     2,     5,     10,    15,     30,     60,
                                  120,   300,   600,   900,   1800,   3600,   7200,
                                  10800, 21600, 43200, 86400, 172800, 432000, 864000};

// The limit of 60 seconds is also where DrawTimeAxis changes to clock steps, so the two must
// change together.
const char* TimeAxisName(double span) {
  if (span < 60.0) return "time (s)";
  if (span < 3600.0) return "time (m:ss)";
  return "time (h:mm:ss)";
}

}  // namespace

Ticks TicksFor(double low, double high, double step) {
  Ticks ticks;
  ticks.step = step;
  // The 1e-9 slack keeps a tick that rounding would lose at an edge: 0.3 / 0.1 comes out just
  // under 3, and floor alone would give 2. Low -60, high 0 and step 20 give first -60 and count 4.
  ticks.first = std::ceil(low / step - 1e-9) * step;
  const double last = std::floor(high / step + 1e-9) * step;
  ticks.count =
      last < ticks.first ? 0 : static_cast<int>(std::llround((last - ticks.first) / step)) + 1;
  return ticks;
}

Ticks ValueTicks(double low, double high, int most) {
  // Written as !(high > low) so that NaN limits also give no ticks.
  if (most < 1 || !(high > low)) return Ticks{};
  // Starts a decade below the power of ten under the ideal spacing, so the first step that fits is
  // the finest. For 0 to 10 with at most 6 ticks it starts at 0.1 and passes 0.2, 0.5 and 1 (11
  // ticks) to reach 2, which gives 6.
  double power = std::pow(10.0, std::floor(std::log10((high - low) / most)) - 1.0);
  for (int tries = 0; tries < 40; ++tries, power *= 10.0) {
    for (double factor : {1.0, 2.0, 5.0}) {
      const Ticks ticks = TicksFor(low, high, factor * power);
      if (ticks.count <= most) return ticks;
    }
  }
  return Ticks{};
}

std::string ValueLabel(double value, double step) {
  char text[32];
  // Just enough decimals for a 1-2-5 step: 0.5 needs 1 and 0.05 needs 2. The slack stops rounding
  // in log10 from adding a digit at exact powers of ten.
  const int decimals =
      step >= 1.0 ? 0 : std::min(9, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  // A tick meant to be zero may come out as a tiny negative number, which would print as "-0.0".
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value) < step * 1e-6 ? 0.0 : value);
  return text;
}

ValueAxis ChooseAxis(const PlotColumns& data) {
  ValueAxis axis;
  axis.linear = data.linear;
  double largest = 0.0;
  double lowest_threshold_db = 0.0;
  for (const PlotChannelColumns& channel : data.channels) {
    for (const PlotColumn& column : channel.columns) {
      for (const ColumnBand* band :
           {&column.input, &column.level, &column.output, &column.denoised, &column.threshold}) {
        if (band->Empty()) continue;
        for (float value : {band->min, band->max}) {
          if (std::isfinite(value)) largest = std::max(largest, std::fabs(double{value}));
        }
      }
      if (!column.threshold.Empty() && column.threshold.min > 0.0f &&
          std::isfinite(column.threshold.min)) {
        // Starting from 0 dB, only thresholds below full scale lower this value.
        lowest_threshold_db = std::min(lowest_threshold_db, ToDb(column.threshold.min));
      }
    }
  }
  if (axis.linear) {
    // Silence gets a top of 1.0, because equal top and bottom would make Panel::Y divide by zero.
    axis.top = largest > 0.0 ? largest * 1.05 : 1.0;
    axis.bottom = -axis.top;
  } else {
    axis.top = std::max(0.0, std::ceil(ToDb(largest) / 10.0) * 10.0);
    // Leaves at least 30 dB under the lowest threshold, within -160 to -60: -45 dB rounds down to
    // -50 and gives -80, while -20 dB would give -50 and is held at -60.
    axis.bottom =
        std::max(-160.0, std::min(-60.0, std::floor(lowest_threshold_db / 10.0) * 10.0 - 30.0));
  }
  return axis;
}

void DrawValueLabels(cairo_t* cr, TextPen* pen, const Panel& panel, const Rect& area,
                     const Ticks& ticks, double size, double room) {
  SetColour(cr, kAxisColour);
  for (int i = 0; i < ticks.count; ++i) {
    const double value = ticks.first + i * ticks.step;
    const std::string label = ValueLabel(value, ticks.step);
    double fitted_size = size;
    const double width = pen->Measure(label, size).width;
    // A label too wide for the room shrinks in proportion, and its height is then measured again
    // for the clamp below.
    if (width > room) fitted_size = size * room / width;
    const double height = pen->Measure(label, fitted_size).height;
    const double y = std::min(std::max(panel.Y(value), area.y + height / 2.0),
                              area.y + area.height - height / 2.0);
    pen->Show(label, fitted_size, area.x - size * 0.5, y, 1.0, 0.5);
  }
}

void DrawTimeAxis(cairo_t* cr, TextPen* pen, const Rect& area, PlotSize size, double start,
                  double seconds, double font) {
  const double label_size = font * 0.85;
  const double span = std::max(seconds, 0.0);
  const double end = start + span;
  // The widest label decides how many fit.
  const double widest =
      pen->Measure(TimeLabel(end, span, span < 60.0 ? 0.001 : 1.0), label_size).x_advance;
  // Each label gets twice the widest width plus a font size: an area of 800 with labels 40 wide
  // and a font of 12 allows 800 / 92, so 8 ticks.
  const int most = std::max(1, static_cast<int>(area.width / (2.0 * widest + font)));
  Ticks ticks;
  if (span <= 0.0) {
    // An empty span gets a single tick, and only when start is a whole second.
    ticks = TicksFor(start, start, 1.0);
  } else if (span < 60.0) {
    ticks = ValueTicks(start, end, most);
  } else {
    // Steps run from fine to coarse: 0 to 300 s with at most 6 ticks settles on 60. If none fits,
    // the ticks of the last step are used.
    for (double step : kClockSteps) {
      ticks = TicksFor(start, end, step);
      if (ticks.count <= most) break;
    }
  }
  SetColour(cr, kAxisColour);
  cairo_set_line_width(cr, 1.0);
  const double bottom = area.y + area.height;
  for (int i = 0; i < ticks.count; ++i) {
    const double t = ticks.first + i * ticks.step;
    // The half pixel centres the one-pixel line on a pixel, which keeps it sharp. The span test
    // avoids 0 / 0.
    const double x = std::round(area.x + area.width * (span > 0 ? (t - start) / span : 0.0)) + 0.5;
    cairo_move_to(cr, x, bottom);
    cairo_line_to(cr, x, bottom + font * 0.4);
    cairo_stroke(cr);
    const std::string label = TimeLabel(t, span, ticks.step);
    const double half = pen->Measure(label, label_size).width / 2.0;
    // Keeps the label a pixel inside the picture, so near an edge it may sit beside its tick.
    const double centre = std::min(std::max(x, half + 1.0), size.width - half - 1.0);
    pen->Show(label, label_size, centre, bottom + font * 0.6, 0.5, 0.0);
  }
  pen->Show(TimeAxisName(span), font, area.x + area.width / 2.0, bottom + font * 2.0, 0.5, 0.0);
}

}  // namespace plot_parts
}  // namespace levelhawk_tool
