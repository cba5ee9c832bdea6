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

namespace levelhawk_tool {
namespace {

struct Rgb {
  double r, g, b;
};
constexpr Rgb kBackground{1.0, 1.0, 1.0};
constexpr Rgb kInputColour{0.72, 0.72, 0.72};
constexpr Rgb kDenoisedColour{0.15, 0.50, 0.50};
constexpr Rgb kLevelColour{0.10, 0.35, 0.80};
constexpr Rgb kOutputColour{0.95, 0.50, 0.05};
constexpr Rgb kThresholdColour{0.85, 0.10, 0.10};
// Fully open; a column is shaded between the background and this by its
// open share.
constexpr Rgb kGateColour{0.60, 0.88, 0.60};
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

Frame FrameFor(PlotSize size) {
  Frame frame;
  frame.font = std::min(24.0, std::max(7.0, std::min(size.width / 80.0, size.height / 45.0)));
  frame.left = std::round(frame.font * 6.0);
  frame.right = size.width - std::round(frame.font * 1.5);
  return frame;
}

void SetColour(cairo_t* cr, const Rgb& colour, double alpha = 1.0) {
  cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, alpha);
}

double ToDb(double value) {
  const double magnitude = std::fabs(value);
  return magnitude > 0.0 ? 20.0 * std::log10(magnitude) : kSilenceDb;
}

// Draws text and records its ink box. `x`, `y` place the ink box's point
// at (align_x, align_y) of its width and height: (0, 0) its top left.
class TextPen {
 public:
  explicit TextPen(cairo_t* cr) : m_cr(cr) {}

  cairo_text_extents_t Measure(const std::string& text, double size) const {
    cairo_set_font_size(m_cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(m_cr, text.c_str(), &extents);
    return extents;
  }

  void Show(const std::string& text, double size, double x, double y, double align_x,
            double align_y) {
    const cairo_text_extents_t extents = Measure(text, size);
    const double left = x - extents.width * align_x;
    const double top = y - extents.height * align_y;
    cairo_move_to(m_cr, left - extents.x_bearing, top - extents.y_bearing);
    cairo_show_text(m_cr, text.c_str());
    m_drawn.push_back(DrawnText{text, left, top, extents.width, extents.height});
  }

  std::vector<DrawnText> Take() { return std::move(m_drawn); }

 private:
  cairo_t* m_cr;
  std::vector<DrawnText> m_drawn;
};

// The longest start of `text` that, with "...", fits `width` at `size`.
std::string Fitted(const TextPen& pen, const std::string& text, double size, double width) {
  if (pen.Measure(text, size).x_advance <= width) return text;
  std::string shorter = text;
  while (!shorter.empty()) {
    shorter.pop_back();
    const std::string candidate = shorter + "...";
    if (pen.Measure(candidate, size).x_advance <= width) return candidate;
  }
  return "";
}

// Ticks: every multiple of `step` within [low, high].
struct Ticks {
  double step = 1.0;
  double first = 0.0;
  int count = 0;
};

Ticks TicksFor(double low, double high, double step) {
  Ticks ticks;
  ticks.step = step;
  ticks.first = std::ceil(low / step - 1e-9) * step;
  const double last = std::floor(high / step + 1e-9) * step;
  ticks.count =
      last < ticks.first ? 0 : static_cast<int>(std::llround((last - ticks.first) / step)) + 1;
  return ticks;
}

// The finest 1-2-5 step giving at most `most` ticks over [low, high].
Ticks ValueTicks(double low, double high, int most) {
  if (most < 1 || !(high > low)) return Ticks{};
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
  const int decimals =
      step >= 1.0 ? 0 : std::min(9, static_cast<int>(std::ceil(-std::log10(step) - 1e-9)));
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value) < step * 1e-6 ? 0.0 : value);
  return text;
}

// Steps for a clock axis, in seconds.
constexpr double kClockSteps[] = {1,     2,     5,     10,    15,     30,     60,
                                  120,   300,   600,   900,   1800,   3600,   7200,
                                  10800, 21600, 43200, 86400, 172800, 432000, 864000};

const char* TimeAxisName(double span) {
  if (span < 60.0) return "time (s)";
  if (span < 3600.0) return "time (m:ss)";
  return "time (h:mm:ss)";
}

// The value axis: dBFS from bottom to top, or linear from bottom to top.
struct ValueAxis {
  bool linear = false;
  double bottom = -80.0;
  double top = 0.0;
};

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
        lowest_threshold_db = std::min(lowest_threshold_db, ToDb(column.threshold.min));
      }
    }
  }
  if (axis.linear) {
    axis.top = largest > 0.0 ? largest * 1.05 : 1.0;
    axis.bottom = -axis.top;
  } else {
    axis.top = std::max(0.0, std::ceil(ToDb(largest) / 10.0) * 10.0);
    axis.bottom =
        std::max(-160.0, std::min(-60.0, std::floor(lowest_threshold_db / 10.0) * 10.0 - 30.0));
  }
  return axis;
}

class Panel {
 public:
  Panel(cairo_t* cr, const Rect& area, const ValueAxis& axis, size_t columns)
      : m_cr(cr), m_area(area), m_axis(axis), m_columns(std::max<size_t>(1, columns)) {}

  double ColumnLeft(size_t index) const {
    return m_area.x + m_area.width * static_cast<double>(index) / static_cast<double>(m_columns);
  }

  double Y(double axis_value) const {
    if (!(axis_value == axis_value)) axis_value = m_axis.bottom;  // NaN sits on the floor
    const double clamped = std::min(std::max(axis_value, m_axis.bottom), m_axis.top);
    return m_area.y + m_area.height * (m_axis.top - clamped) / (m_axis.top - m_axis.bottom);
  }

  // The band as axis values, low to high. In dBFS a band that crosses zero
  // reaches down to the floor.
  void AxisRange(const ColumnBand& band, double* low, double* high) const {
    const double min = band.min;
    const double max = band.max;
    if (m_axis.linear) {
      *low = min;
      *high = max;
      return;
    }
    if (min <= 0.0 && max >= 0.0) {
      *low = m_axis.bottom;
      *high = ToDb(std::max(-min, max));
    } else {
      *low = ToDb(std::min(std::fabs(min), std::fabs(max)));
      *high = ToDb(std::max(std::fabs(min), std::fabs(max)));
    }
  }

  void ShadeGate(const std::vector<PlotColumn>& columns) {
    size_t i = 0;
    while (i < columns.size()) {
      const double share = columns[i].OpenShare();
      size_t end = i + 1;
      while (end < columns.size() && columns[end].OpenShare() == share) ++end;
      if (share > 0.0) {
        cairo_set_source_rgb(m_cr, kBackground.r + (kGateColour.r - kBackground.r) * share,
                             kBackground.g + (kGateColour.g - kBackground.g) * share,
                             kBackground.b + (kGateColour.b - kBackground.b) * share);
        cairo_rectangle(m_cr, ColumnLeft(i), m_area.y, ColumnLeft(end) - ColumnLeft(i),
                        m_area.height);
        cairo_fill(m_cr);
      }
      i = end;
    }
  }

  void DrawBands(const std::vector<PlotColumn>& columns, ColumnBand PlotColumn::*member,
                 const Rgb& colour) {
    SetColour(m_cr, colour, kCurveAlpha);
    for (size_t i = 0; i < columns.size(); ++i) {
      const ColumnBand& band = columns[i].*member;
      if (band.Empty()) continue;
      double low = 0.0, high = 0.0;
      AxisRange(band, &low, &high);
      if (!std::isfinite(low) && !std::isfinite(high)) continue;
      double top = Y(high);
      double bottom = Y(low);
      if (bottom - top < 1.0) {  // a flat band still shows as a line
        const double middle = (top + bottom) / 2.0;
        top = middle - 0.5;
        bottom = middle + 0.5;
      }
      const double left = ColumnLeft(i);
      cairo_rectangle(m_cr, left, top, std::max(1.0, ColumnLeft(i + 1) - left), bottom - top);
    }
    cairo_fill(m_cr);
  }

  // Output as each column's share of samples with Output not 0, a line.
  void DrawOutputShares(const std::vector<PlotColumn>& columns, const Rgb& colour) {
    SetColour(m_cr, colour, kCurveAlpha);
    for (size_t i = 0; i < columns.size(); ++i) {
      const PlotColumn& column = columns[i];
      if (column.samples == 0) continue;
      const double share =
          static_cast<double>(column.output_nonzero) / static_cast<double>(column.samples);
      const double value = m_axis.linear ? share : ToDb(share);
      if (!std::isfinite(value)) continue;
      const double y = std::min(std::max(Y(value), m_area.y), m_area.y + m_area.height);
      const double left = ColumnLeft(i);
      cairo_rectangle(m_cr, left, y - 0.5, std::max(1.0, ColumnLeft(i + 1) - left), 1.0);
    }
    cairo_fill(m_cr);
  }

  void DrawThreshold(const std::vector<PlotColumn>& columns, double line_width) {
    cairo_save(m_cr);
    SetColour(m_cr, kThresholdColour);
    cairo_set_line_width(m_cr, line_width);
    const double dash[] = {line_width * 5.0, line_width * 3.0};
    cairo_set_dash(m_cr, dash, 2, 0.0);
    bool drawing = false;
    for (size_t i = 0; i < columns.size(); ++i) {
      const ColumnBand& band = columns[i].threshold;
      if (band.Empty()) {
        drawing = false;
        continue;
      }
      const double y = Y(m_axis.linear ? double{band.max} : ToDb(band.max));
      const double x = (ColumnLeft(i) + ColumnLeft(i + 1)) / 2.0;
      if (drawing) {
        cairo_line_to(m_cr, x, y);
      } else {
        cairo_move_to(m_cr, x, y);
        drawing = true;
      }
    }
    cairo_stroke(m_cr);
    cairo_restore(m_cr);
  }

  void DrawGrid(const Ticks& ticks) {
    SetColour(m_cr, kGridColour);
    cairo_set_line_width(m_cr, 1.0);
    for (int i = 0; i < ticks.count; ++i) {
      const double y = std::round(Y(ticks.first + i * ticks.step)) + 0.5;
      cairo_move_to(m_cr, m_area.x, y);
      cairo_line_to(m_cr, m_area.x + m_area.width, y);
    }
    cairo_stroke(m_cr);
  }

  void DrawBorder() {
    SetColour(m_cr, kAxisColour);
    cairo_set_line_width(m_cr, 1.0);
    cairo_rectangle(m_cr, std::round(m_area.x) - 0.5, std::round(m_area.y) - 0.5,
                    std::round(m_area.width) + 1.0, std::round(m_area.height) + 1.0);
    cairo_stroke(m_cr);
  }

 private:
  cairo_t* m_cr;
  Rect m_area;
  ValueAxis m_axis;
  size_t m_columns;
};

bool HasDenoised(const PlotColumns& data) {
  for (const PlotChannelColumns& channel : data.channels) {
    for (const PlotColumn& column : channel.columns) {
      if (!column.denoised.Empty()) return true;
    }
  }
  return false;
}

// The legend, wrapped into rows within [x, x + width); returns the height
// it took.
double DrawLegend(cairo_t* cr, TextPen* pen, const PlotColumns& data, double x, double y,
                  double width, double font) {
  struct Entry {
    std::string text;
    Rgb colour;
  };
  std::vector<Entry> entries{{"input", kInputColour}};
  if (HasDenoised(data)) entries.push_back({"denoised", kDenoisedColour});
  entries.push_back({"level", kLevelColour});
  entries.push_back({data.output_label.empty() ? "Output" : data.output_label, kOutputColour});
  entries.push_back({"threshold", kThresholdColour});
  entries.push_back({"gate open share", kGateColour});

  const double size = font * 0.9;
  const double swatch = font * 1.1;
  const double row_height = font * 1.3;
  double cursor = x;
  double row_y = y;
  for (const Entry& entry : entries) {
    const double text_width = pen->Measure(entry.text, size).x_advance;
    const double entry_width = swatch + font * 0.4 + text_width;
    if (cursor > x && cursor + entry_width > x + width) {
      cursor = x;
      row_y += row_height;
    }
    const double middle = row_y + row_height / 2.0;
    SetColour(cr, entry.colour);
    cairo_rectangle(cr, cursor, middle - font * 0.35, swatch, font * 0.7);
    cairo_fill(cr);
    SetColour(cr, kAxisColour);
    pen->Show(Fitted(*pen, entry.text, size, x + width - cursor - swatch - font * 0.4), size,
              cursor + swatch + font * 0.4, middle, 0.0, 0.5);
    cursor += entry_width + font * 1.2;
  }
  return row_y + row_height - y;
}

// Value labels left of `area`, each kept within the panel's height, so that
// panels' labels never meet.
void DrawValueLabels(cairo_t* cr, TextPen* pen, const Panel& panel, const Rect& area,
                     const Ticks& ticks, double size, double room) {
  SetColour(cr, kAxisColour);
  for (int i = 0; i < ticks.count; ++i) {
    const double value = ticks.first + i * ticks.step;
    const std::string label = ValueLabel(value, ticks.step);
    double fitted_size = size;
    const double width = pen->Measure(label, size).width;
    if (width > room) fitted_size = size * room / width;
    const double height = pen->Measure(label, fitted_size).height;
    const double y = std::min(std::max(panel.Y(value), area.y + height / 2.0),
                              area.y + area.height - height / 2.0);
    pen->Show(label, fitted_size, area.x - size * 0.5, y, 1.0, 0.5);
  }
}

// Time ticks under `area`, which spans `seconds` from `start`, spaced so
// that their labels never meet, and the axis's name below them.
void DrawTimeAxis(cairo_t* cr, TextPen* pen, const Rect& area, PlotSize size, double start,
                  double seconds, double font) {
  const double label_size = font * 0.85;
  const double span = std::max(seconds, 0.0);
  const double end = start + span;
  // The widest label decides how many fit.
  const double widest =
      pen->Measure(TimeLabel(end, span, span < 60.0 ? 0.001 : 1.0), label_size).x_advance;
  const int most = std::max(1, static_cast<int>(area.width / (2.0 * widest + font)));
  Ticks ticks;
  if (span <= 0.0) {
    ticks = TicksFor(start, start, 1.0);
  } else if (span < 60.0) {
    ticks = ValueTicks(start, end, most);
  } else {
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
    const double x = std::round(area.x + area.width * (span > 0 ? (t - start) / span : 0.0)) + 0.5;
    cairo_move_to(cr, x, bottom);
    cairo_line_to(cr, x, bottom + font * 0.4);
    cairo_stroke(cr);
    const std::string label = TimeLabel(t, span, ticks.step);
    const double half = pen->Measure(label, label_size).width / 2.0;
    const double centre = std::min(std::max(x, half + 1.0), size.width - half - 1.0);
    pen->Show(label, label_size, centre, bottom + font * 0.6, 0.5, 0.0);
  }
  pen->Show(TimeAxisName(span), font, area.x + area.width / 2.0, bottom + font * 2.0, 0.5, 0.0);
}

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
  return static_cast<size_t>(std::max(1.0, frame.right - frame.left));
}

std::string TimeLabel(double seconds, double span_seconds, double step_seconds) {
  char text[48];
  if (span_seconds < 60.0) {
    const int decimals =
        step_seconds >= 1.0
            ? 0
            : std::min(6, static_cast<int>(std::ceil(-std::log10(step_seconds) - 1e-9)));
    std::snprintf(text, sizeof text, "%.*f", decimals, seconds);
    return text;
  }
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
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

  // Title and legend, top down.
  const double pad = std::round(font * 0.4);
  const double title_size = font * 1.1;
  SetColour(cr, kAxisColour);
  const std::string title = Fitted(pen, data.title, title_size, size.width - 2.0 * pad);
  double y = pad;
  if (!title.empty()) {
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
  const size_t panels = std::max<size_t>(1, data.channels.size());
  const double gap = panels > 1 ? std::round(font * 0.6) : 0.0;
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
    panel.ShadeGate(columns);
    const Ticks ticks = ValueTicks(axis.bottom, axis.top,
                                   std::max(static_cast<int>(panel_height / (label_height * 3.0)),
                                            panel_height >= label_height * 1.4 ? 1 : 0));
    panel.DrawGrid(ticks);
    panel.DrawBands(columns, &PlotColumn::input, kInputColour);
    panel.DrawBands(columns, &PlotColumn::denoised, kDenoisedColour);
    panel.DrawBands(columns, &PlotColumn::level, kLevelColour);
    if (data.output_as_share) {
      panel.DrawOutputShares(columns, kOutputColour);
    } else {
      panel.DrawBands(columns, &PlotColumn::output, kOutputColour);
    }
    panel.DrawThreshold(columns, std::max(1.0, font / 8.0));
    panel.DrawBorder();
    DrawValueLabels(cr, &pen, panel, area, ticks, tick_size, label_room);
    if (data.channels.size() > 1) {
      const std::string label = "ch " + std::to_string(c + 1);
      if (pen.Measure(label, tick_size).height * 1.4 < area.height) {
        SetColour(cr, kAxisColour);
        pen.Show(label, tick_size, area.x + font * 0.3, area.y + font * 0.2, 0.0, 0.0);
      }
    }
    if (c + 1 < panels) area.y += area.height + gap;
  }
  const double seconds =
      data.sample_rate > 0 ? static_cast<double>(data.frames) / data.sample_rate : 0.0;
  const double start =
      data.sample_rate > 0 ? static_cast<double>(data.first_frame) / data.sample_rate : 0.0;
  DrawTimeAxis(cr, &pen, area, size, start, seconds, font);

  // The value axis's name, upright along the left edge.
  const std::string unit = axis.linear ? "linear" : "dBFS";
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
  drawn.texts = pen.Take();
  drawn.texts.push_back(DrawnText{unit, font * 0.3, middle - unit_extents.width / 2.0,
                                  unit_extents.height, unit_extents.width});
  return drawn;
}

void WritePlot(const PlotColumns& data, PlotSize size, PictureType type, int fd,
               const std::string& shown_path) {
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
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    fail("draw", cairo_surface_status(surface.get()));
  }
  {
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
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
      fail("write", cairo_surface_status(surface.get()));
    }
  }
}

}  // namespace levelhawk_tool
