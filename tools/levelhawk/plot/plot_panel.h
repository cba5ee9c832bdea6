// One channel's panel: the bands of its curves, the threshold's line, the
// grid and the band of the gate's state along its foot.
#pragma once

#include <cairo.h>

#include <vector>

#include "plot/plot_axes.h"
#include "plot/plot_columns.h"
#include "plot/plot_style.h"

namespace levelhawk_tool {
namespace plot_parts {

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

  // The band of the gate's state along the panel's foot: per column, from
  // the bottom up, the shares of closed, releasing, held and open samples,
  // each in its colour, so that a long file shows where the gate worked.
  void DrawGateBand(const std::vector<PlotColumn>& columns) {
    const double height = GateBandHeight();
    const double foot = m_area.y + m_area.height;
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].samples == 0) continue;
      const GateShares shares = GateSharesOf(columns[i]);
      const double left = ColumnLeft(i);
      const double width = std::max(1.0, ColumnLeft(i + 1) - left);
      double bottom = foot;
      const struct {
        double share;
        const Rgb* colour;
      } parts[] = {{shares.closed, &kGateClosedColour},
                   {shares.releasing, &kGateReleasingColour},
                   {shares.held, &kGateHeldColour},
                   {shares.open, &kGateOpenColour}};
      for (const auto& part : parts) {
        if (part.share <= 0.0) continue;
        const double top = bottom - height * part.share;
        SetColour(m_cr, *part.colour);
        cairo_rectangle(m_cr, left, top, width, bottom - top);
        cairo_fill(m_cr);
        bottom = top;
      }
    }
  }

  // The band's height: an eighth of the panel, at least 3 pixels.
  double GateBandHeight() const { return std::max(3.0, std::round(m_area.height / 8.0)); }

  // `foot`, where given: in dBFS, a band that reaches down to silence (a
  // waveform crossing zero) stands on the column's least value of `foot`
  // instead, so that the input of a long column shows its range, from the
  // quietest level to the loudest peak, rather than a solid block.
  void DrawBands(const std::vector<PlotColumn>& columns, ColumnBand PlotColumn::*member,
                 const Rgb& colour, ColumnBand PlotColumn::*foot = nullptr) {
    SetColour(m_cr, colour, kCurveAlpha);
    for (size_t i = 0; i < columns.size(); ++i) {
      const ColumnBand& band = columns[i].*member;
      if (band.Empty()) continue;
      double low = 0.0, high = 0.0;
      AxisRange(band, &low, &high);
      if (foot != nullptr && !m_axis.linear && low <= m_axis.bottom) {
        const ColumnBand& floor = columns[i].*foot;
        if (!floor.Empty() && floor.min > 0.0f) low = std::min(high, ToDb(floor.min));
      }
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

}  // namespace plot_parts
}  // namespace levelhawk_tool
