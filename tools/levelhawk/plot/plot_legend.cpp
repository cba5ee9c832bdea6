/*
 * Draws the colour key for the curves and the gate's states as one flowing list. The entries are
 * collected first, in a fixed order, then measured and placed one at a time, moving to a new row
 * when the next would pass the right edge. The returned height depends on that wrapping, so it is
 * known only after drawing.
 */
#include "plot/plot_legend.h"

#include <string>
#include <vector>

#include "plot/plot_style.h"

namespace levelhawk_tool {
namespace plot_parts {
namespace {

// Stops at the first column with denoised values; without any, the legend leaves that entry out.
bool HasDenoised(const PlotColumns& data) {
  for (const PlotChannelColumns& channel : data.channels) {
    for (const PlotColumn& column : channel.columns) {
      if (!column.denoised.Empty()) return true;
    }
  }
  return false;
}

}  // namespace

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
  entries.push_back({"gate: open", kGateOpenColour});
  entries.push_back({"held", kGateHeldColour});
  entries.push_back({"releasing", kGateReleasingColour});
  entries.push_back({"closed", kGateClosedColour});

  const double size = font * 0.9;
  const double swatch = font * 1.1;
  const double row_height = font * 1.3;
  double cursor = x;
  double row_y = y;
  for (const Entry& entry : entries) {
    const double text_width = pen->Measure(entry.text, size).x_advance;
    const double entry_width = swatch + font * 0.4 + text_width;
    // The first entry of a row is never wrapped, so one wider than the whole legend leaves no
    // empty row; Fitted is given the width that remains.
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
  // Counts the last row in full: two rows at font 10 give 26.
  return row_y + row_height - y;
}

}  // namespace plot_parts
}  // namespace levelhawk_tool
