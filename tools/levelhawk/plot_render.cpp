/*
 * Draws raw sample curves as a PNG, with one panel per channel stacked over a shared time axis,
 * and writes it to an open descriptor. WritePlotPng first picks a single value axis from all
 * channels, so the panels can be compared. Each panel then boils its samples down to one summary
 * per pixel column and maps those to heights on that axis. Text helpers use whatever font size and
 * colour the context holds, so callers must set both before showing text. The image is encoded
 * only after all drawing is done.
 */
#include "plot_render.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tool_error.h"

namespace levelhawk_tool {
namespace {

struct Rgb {
  double r, g, b;
};
constexpr Rgb kInputColour{0.75, 0.75, 0.75};
constexpr Rgb kLevelColour{0.10, 0.35, 0.80};
constexpr Rgb kOutputColour{0.95, 0.50, 0.05};
constexpr Rgb kThresholdColour{0.85, 0.10, 0.10};
constexpr Rgb kGateColour{0.80, 0.93, 0.80};
constexpr Rgb kAxisColour{0.15, 0.15, 0.15};
constexpr Rgb kGridColour{0.88, 0.88, 0.88};

constexpr double kSilenceDb = -400.0;  // what 0 maps to before clamping

struct SurfaceDeleter {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
  void operator()(cairo_t* context) const { cairo_destroy(context); }
};

void SetColour(cairo_t* cr, const Rgb& colour) {
  cairo_set_source_rgb(cr, colour.r, colour.g, colour.b);
}

double ToDb(double value) {
  const double magnitude = std::fabs(value);
  // The sign is dropped, so 0.5 and -0.5 both give about -6 dB. NaN fails the comparison and
  // counts as silence, which avoids log10 of zero or NaN.
  return magnitude > 0.0 ? 20.0 * std::log10(magnitude) : kSilenceDb;
}

// A tick step of 1, 2 or 5 times a power of ten giving about `ticks` ticks.
double NiceStep(double span, int ticks) {
  // Written as a negation so that NaN is caught too. Callers add the step in a loop, so it must be
  // above zero.
  if (!(span > 0.0)) return 1.0;
  // The step is rounded up, so there are at most about `ticks` intervals. A span of 3 with 10
  // ticks has a rough step of 0.3 and a power of 0.1, and 5 is the first factor to reach it,
  // giving 0.5.
  const double rough = span / ticks;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) return factor * power;
  }
  // Reached when the rough step is over 5 times the power: 7 gives 10.
  return 10.0 * power;
}

std::string TickLabel(double value, double step) {
  char text[32];
  // A step of 0.5 gets 1 decimal and 0.05 gets 2. The 1e-9 absorbs rounding noise in log10 at
  // exact powers of ten.
  const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  // Repeated adding of the step can leave a tiny remainder where zero belongs. It is printed as a
  // plain 0 and not as "-0.0".
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value) < step * 1e-6 ? 0.0 : value);
  return text;
}

// Per pixel column: the extremes of each curve over the samples it covers.
struct Column {
  // Only the input keeps both extremes; the other curves keep their largest value. The zeros are
  // what a channel without samples shows.
  double input_min = 0, input_max = 0, level = 0, output = 0, threshold = 0;
  bool gate_open = false;
};

std::vector<Column> Columns(const PlotChannel& channel, int width) {
  std::vector<Column> columns(static_cast<size_t>(width));
  // The input's length drives the loop, so the level, output, threshold and gate arrays must be at
  // least as long.
  const size_t frames = channel.input.size();
  // Leaving here also keeps `frames - 1` below from wrapping around.
  if (frames == 0) return columns;
  for (int x = 0; x < width; ++x) {
    // Column x ends where column x + 1 begins, so no sample is missed. With 1000 frames over 400
    // columns, column 0 takes samples 0 and 1, and column 1 takes 2 to 4.
    size_t first = static_cast<size_t>(static_cast<double>(x) * frames / width);
    size_t last = static_cast<size_t>(static_cast<double>(x + 1) * frames / width);
    first = std::min(first, frames - 1);
    // Each column covers at least one sample. When there are fewer frames than pixels,
    // neighbouring columns repeat the same sample.
    last = std::max(std::min(last, frames), first + 1);
    Column& column = columns[static_cast<size_t>(x)];
    // Seeding from a real sample and not from 0 keeps the minimum right for a column that lies
    // wholly above zero.
    column.input_min = column.input_max = channel.input[first];
    column.level = channel.level[first];
    column.output = channel.output[first];
    column.threshold = channel.threshold[first];
    for (size_t i = first; i < last; ++i) {
      column.input_min = std::min<double>(column.input_min, channel.input[i]);
      column.input_max = std::max<double>(column.input_max, channel.input[i]);
      column.level = std::max<double>(column.level, channel.level[i]);
      column.output = std::max<double>(column.output, channel.output[i]);
      column.threshold = std::max<double>(column.threshold, channel.threshold[i]);
      // One open sample marks the whole column, so a brief opening still shows.
      column.gate_open = column.gate_open || channel.gate_open[i] != 0;
    }
  }
  return columns;
}

// The value axis: dBFS from bottom to top, or linear from -top to top.
struct ValueAxis {
  bool linear = false;
  double bottom = -80.0;
  double top = 0.0;

  // In dB, silence is lifted from -400 to the axis bottom. The top is not limited here; to_y in
  // DrawPanel does that.
  double Map(double value) const { return linear ? value : std::max(ToDb(value), bottom); }
};

ValueAxis ChooseAxis(const PlotData& data) {
  ValueAxis axis;
  axis.linear = data.linear;
  double largest = 0.0;
  // Starting at 0 dB means that thresholds above full scale have no effect on the bottom.
  double lowest_threshold_db = 0.0;
  for (const PlotChannel& channel : data.channels) {
    for (const std::vector<float>* curve : {&channel.input, &channel.level, &channel.output}) {
      for (float value : *curve) {
        // A single infinity would otherwise stretch the axis without limit.
        if (std::isfinite(value))
          largest = std::max(largest, std::fabs(static_cast<double>(value)));
      }
    }
    for (float value : channel.threshold) {
      if (!std::isfinite(value)) continue;
      largest = std::max(largest, std::fabs(static_cast<double>(value)));
      // A threshold of zero is left out, as its -400 dB would drag the bottom down to its limit.
      if (value > 0.0f) lowest_threshold_db = std::min(lowest_threshold_db, ToDb(value));
    }
  }
  if (axis.linear) {
    // Leaves 5% of headroom. All-zero data gets a range of -1 to 1, because to_y divides by the
    // range.
    axis.top = largest > 0.0 ? largest * 1.05 : 1.0;
    axis.bottom = -axis.top;
  } else {
    // Rounds the peak up to the next 10 dB but not below 0: a peak of 2.0 is about 6 dB and gives
    // 10, while 0.5 gives 0.
    axis.top = std::max(0.0, std::ceil(ToDb(largest) / 10.0) * 10.0);
    // The bottom lies at least 30 dB under the lowest threshold, within -160 to -60. A threshold
    // of -45 dB rounds down to -50 and gives -80; one of -10 dB would give -40 and is held at -60.
    axis.bottom =
        std::max(-160.0, std::min(-60.0, std::floor(lowest_threshold_db / 10.0) * 10.0 - 30.0));
  }
  return axis;
}

// Aligns by the ink box: (1, 0.5) puts the middle of the text's right edge at the point.
// Subtracting the bearings turns that box position into the pen origin cairo expects.
void ShowText(cairo_t* cr, double x, double y, const std::string& text, double align_x,
              double align_y) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  cairo_move_to(cr, x - extents.width * align_x - extents.x_bearing,
                y - extents.height * align_y - extents.y_bearing);
  cairo_show_text(cr, text.c_str());
}

struct Rect {
  double x, y, width, height;
};

void DrawPolyline(cairo_t* cr, const Rect& area, const std::vector<double>& ys, const Rgb& colour,
                  double line_width, bool dashed) {
  // The save and restore keep the dash pattern and line width from leaking into later strokes.
  cairo_save(cr);
  SetColour(cr, colour);
  cairo_set_line_width(cr, line_width);
  if (dashed) {
    const double dash[] = {8.0, 5.0};
    cairo_set_dash(cr, dash, 2, 0.0);
  }
  for (size_t x = 0; x < ys.size(); ++x) {
    // Takes one y per pixel column; the half pixel puts each point in the middle of its column.
    const double px = area.x + static_cast<double>(x) + 0.5;
    if (x == 0) {
      cairo_move_to(cr, px, ys[x]);
    } else {
      cairo_line_to(cr, px, ys[x]);
    }
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

void DrawPanel(cairo_t* cr, const Rect& area, const PlotChannel& channel, const ValueAxis& axis,
               double font, const std::string& label) {
  const int width = std::max(1, static_cast<int>(area.width));
  const std::vector<Column> columns = Columns(channel, width);
  // Screen y grows downward, so the axis top lands on area.y. On an axis of -80 to 0, with the
  // area at 100 and 400 high, -20 maps to 100 + 400 * 20 / 80 = 200. Values off the axis stick to
  // the nearest edge.
  auto to_y = [&](double axis_value) {
    if (!(axis_value == axis_value)) axis_value = axis.bottom;  // NaN sits on the floor
    const double clamped = std::min(std::max(axis_value, axis.bottom), axis.top);
    return area.y + area.height * (axis.top - clamped) / (axis.top - axis.bottom);
  };

  // Gate-open stretches behind everything else.
  SetColour(cr, kGateColour);
  for (int x = 0; x < width; ++x) {
    if (columns[static_cast<size_t>(x)].gate_open) {
      cairo_rectangle(cr, area.x + x, area.y, 1.0, area.height);
    }
  }
  cairo_fill(cr);

  // Grid and value ticks.
  const double step = NiceStep(axis.top - axis.bottom, 8);
  cairo_set_font_size(cr, font * 0.85);
  // Starts at the first multiple of the step inside the axis. The small allowance keeps the top
  // tick when the additions have drifted slightly past it.
  for (double v = std::ceil(axis.bottom / step) * step; v <= axis.top + step * 1e-9; v += step) {
    // A one-pixel line centred on a half pixel fills exactly one row instead of blurring over two.
    const double y = std::round(to_y(v)) + 0.5;
    SetColour(cr, kGridColour);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, area.x, y);
    cairo_line_to(cr, area.x + area.width, y);
    cairo_stroke(cr);
    SetColour(cr, kAxisColour);
    ShowText(cr, area.x - font * 0.4, y, TickLabel(v, step), 1.0, 0.5);
  }

  // The input: its extremes per column, or its peak magnitude in dB.
  SetColour(cr, kInputColour);
  cairo_set_line_width(cr, 1.0);
  for (int x = 0; x < width; ++x) {
    const Column& column = columns[static_cast<size_t>(x)];
    // In dB the bar rises from the axis floor to the larger magnitude of the two extremes, since a
    // signed minimum has no place there.
    double low = axis.linear ? column.input_min : axis.bottom;
    double high =
        axis.linear ? column.input_max
                    : axis.Map(std::max(std::fabs(column.input_min), std::fabs(column.input_max)));
    if (!std::isfinite(low) || !std::isfinite(high)) continue;
    const double px = area.x + x + 0.5;
    cairo_move_to(cr, px, to_y(low));
    // The smaller y is the higher point, so this makes each bar at least one pixel tall and silent
    // input still leaves a line.
    cairo_line_to(cr, px, std::min(to_y(high), to_y(low) - 1.0));
  }
  cairo_stroke(cr);

  std::vector<double> level_y, output_y, threshold_y;
  for (const Column& column : columns) {
    level_y.push_back(to_y(axis.Map(column.level)));
    output_y.push_back(to_y(axis.Map(column.output)));
    threshold_y.push_back(to_y(axis.Map(column.threshold)));
  }
  // The dashed threshold goes last so that it stays readable over the other curves.
  DrawPolyline(cr, area, output_y, kOutputColour, 1.5, false);
  DrawPolyline(cr, area, level_y, kLevelColour, 1.5, false);
  DrawPolyline(cr, area, threshold_y, kThresholdColour, 1.5, true);

  SetColour(cr, kAxisColour);
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, std::round(area.x) + 0.5, std::round(area.y) + 0.5, std::round(area.width),
                  std::round(area.height));
  cairo_stroke(cr);
  if (!label.empty()) {
    cairo_set_font_size(cr, font * 0.85);
    ShowText(cr, area.x + font * 0.5, area.y + font * 0.5, label, 0.0, 0.0);
  }
}

void DrawTimeAxis(cairo_t* cr, const Rect& area, double seconds, double font) {
  // A length of zero gives a step of 1 and a single tick at the left edge, where the division is
  // skipped.
  const double step = NiceStep(seconds, 10);
  SetColour(cr, kAxisColour);
  cairo_set_font_size(cr, font * 0.85);
  cairo_set_line_width(cr, 1.0);
  for (double t = 0.0; t <= seconds + step * 1e-9; t += step) {
    const double x = std::round(area.x + area.width * (seconds > 0 ? t / seconds : 0.0)) + 0.5;
    cairo_move_to(cr, x, area.y + area.height);
    cairo_line_to(cr, x, area.y + area.height + font * 0.4);
    cairo_stroke(cr);
    ShowText(cr, x, area.y + area.height + font * 0.6, TickLabel(t, step), 0.5, 0.0);
  }
  cairo_set_font_size(cr, font);
  ShowText(cr, area.x + area.width / 2, area.y + area.height + font * 2.0, "time (s)", 0.5, 0.0);
}

void DrawLegend(cairo_t* cr, double x, double y, double font, const PlotData& data) {
  struct Entry {
    const char* text;
    Rgb colour;
  };
  // The entries hold bare pointers, so this copy must live until the loop ends.
  const std::string output = data.output_label;
  const Entry entries[] = {{"input", kInputColour},
                           {"level", kLevelColour},
                           {output.c_str(), kOutputColour},
                           {"threshold", kThresholdColour},
                           {"gate open", kGateColour}};
  cairo_set_font_size(cr, font * 0.9);
  for (const Entry& entry : entries) {
    SetColour(cr, entry.colour);
    cairo_rectangle(cr, x, y - font * 0.35, font * 1.2, font * 0.7);
    cairo_fill(cr);
    SetColour(cr, kAxisColour);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, entry.text, &extents);
    ShowText(cr, x + font * 1.6, y, entry.text, 0.0, 0.5);
    // The text begins 1.6 font sizes after the swatch's left edge, which leaves 1.4 between its
    // end and the next swatch.
    x += font * 3.0 + extents.x_advance;
  }
}

cairo_status_t WriteToDescriptor(void* closure, const unsigned char* data, unsigned int length) {
  const int fd = *static_cast<const int*>(closure);
  // write may take only part of the data, so the loop goes on from where it stopped. An
  // interrupted call is tried again, while a result of 0 counts as failure and cannot loop
  // forever.
  while (length > 0) {
    const ssize_t wrote = write(fd, data, length);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return CAIRO_STATUS_WRITE_ERROR;
    data += wrote;
    length -= static_cast<unsigned int>(wrote);
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void WritePlotPng(const PlotData& data, PlotSize size, int fd, const std::string& shown_path) {
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height));
  std::unique_ptr<cairo_t, ContextDeleter> context(cairo_create(surface.get()));
  cairo_t* cr = context.get();
  // A surface that could not be made puts its context into the error state, so this one check
  // covers both.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    throw ToolError(ExitStatus::kOutputFailed, "cannot draw '" + shown_path + "': " +
                                                   cairo_status_to_string(cairo_status(cr)));
  }
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_paint(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

  // At 1600x900 both ratios give 20. At 320x200 the smaller one is 4, and the floor raises it to
  // 9.
  const double font =
      std::min(24.0, std::max(9.0, std::min(size.width / 80.0, size.height / 45.0)));
  SetColour(cr, kAxisColour);
  cairo_set_font_size(cr, font * 1.1);
  ShowText(cr, size.width / 2.0, font * 0.8, data.title, 0.5, 0.0);
  DrawLegend(cr, font * 6.0, font * 3.2, font, data);

  const ValueAxis axis = ChooseAxis(data);
  const double left = font * 6.0;
  const double right = font * 1.5;
  const double top = font * 4.5;
  const double bottom = font * 3.5;
  const double gap = font * 1.0;
  // At least 1, so that neither the division nor `panels - 1` goes wrong without channels. At
  // 1600x900 with two channels, the font of 20 leaves (900 - 90 - 70 - 20) / 2 = 360 per panel.
  const size_t panels = std::max<size_t>(1, data.channels.size());
  const double panel_height =
      (size.height - top - bottom - gap * static_cast<double>(panels - 1)) / panels;
  Rect area{left, top, size.width - left - right, std::max(10.0, panel_height)};
  for (size_t c = 0; c < data.channels.size(); ++c) {
    const std::string label = data.channels.size() > 1 ? "channel " + std::to_string(c + 1) : "";
    DrawPanel(cr, area, data.channels[c], axis, font, label);
    // The area stays on the last panel, because the time axis hangs from its bottom edge.
    if (c + 1 < data.channels.size()) area.y += area.height + gap;
  }
  // The time span comes from the first channel's input alone.
  const double frames =
      data.channels.empty() ? 0.0 : static_cast<double>(data.channels[0].input.size());
  DrawTimeAxis(cr, area, frames / data.sample_rate, font);

  // The value axis's name, upright along the left edge.
  cairo_save(cr);
  cairo_set_font_size(cr, font);
  // Moving the origin to the label's centre before turning lets ShowText centre it in the rotated
  // coordinates.
  cairo_translate(cr, font * 1.2, top + (size.height - top - bottom) / 2.0);
  cairo_rotate(cr, -M_PI / 2.0);
  ShowText(cr, 0.0, 0.0, axis.linear ? "linear" : "dBFS", 0.5, 0.5);
  cairo_restore(cr);

  // Pending drawing must reach the image's pixels before they are encoded.
  cairo_surface_flush(surface.get());
  // The callback reads the descriptor through this address during the call below. The descriptor
  // itself is left open for the caller.
  int descriptor = fd;
  const cairo_status_t status =
      cairo_surface_write_to_png_stream(surface.get(), WriteToDescriptor, &descriptor);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw ToolError(ExitStatus::kOutputFailed,
                    "cannot write '" + shown_path + "': " + cairo_status_to_string(status));
  }
}

}  // namespace levelhawk_tool
