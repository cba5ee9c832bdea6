// What a plot draws, reduced per pixel column while the module streams: the
// band (minimum to maximum) of each curve, and how many of the column's
// samples had the gate open. A column of a long file stands for many
// samples, so bands and shares, not single values, keep its detail visible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace levelhawk_tool {

// The range of the finite and infinite values seen; NaN is skipped.
struct ColumnBand {
  float min = std::numeric_limits<float>::infinity();
  float max = -std::numeric_limits<float>::infinity();

  void Add(float value) {
    if (value < min) min = value;
    if (value > max) max = value;
  }
  bool Empty() const { return !(min <= max); }
};

struct PlotColumn {
  ColumnBand input;      // "In"
  ColumnBand level;      // the measured level
  ColumnBand output;     // Output in the chosen Mode
  ColumnBand threshold;  // "Denoise", as each output sample was measured against
  ColumnBand denoised;   // Preroll x trapezoid Output
  uint64_t samples = 0;
  uint64_t open_samples = 0;       // samples with the gate open, held ones among them
  uint64_t held_samples = 0;       // open only by the hold: the level at or under the threshold
  uint64_t releasing_samples = 0;  // shut, with the gain still falling to 0
  uint64_t output_nonzero = 0;     // samples with Output not 0

  // The share of the column's samples with the gate open, 0 when empty.
  double OpenShare() const {
    return samples == 0 ? 0.0 : static_cast<double>(open_samples) / static_cast<double>(samples);
  }
};

// The gate's state over a column: the share of its samples open above the
// threshold, held open after it, releasing (shut, the gain still falling)
// and closed. They add up to 1 over a column with samples.
struct GateShares {
  double open = 0.0;
  double held = 0.0;
  double releasing = 0.0;
  double closed = 0.0;
};
inline GateShares GateSharesOf(const PlotColumn& column) {
  GateShares shares;
  if (column.samples == 0) return shares;
  const double all = static_cast<double>(column.samples);
  shares.open = static_cast<double>(column.open_samples - column.held_samples) / all;
  shares.held = static_cast<double>(column.held_samples) / all;
  shares.releasing = static_cast<double>(column.releasing_samples) / all;
  shares.closed = 1.0 - shares.open - shares.held - shares.releasing;
  if (shares.closed < 0.0) shares.closed = 0.0;
  return shares;
}

struct PlotChannelColumns {
  std::vector<PlotColumn> columns;  // left to right
};

struct PlotColumns {
  std::string title;
  std::string output_label;  // "Output (continuous)"
  int sample_rate = 1;       // Hz, for the time axis
  uint64_t frames = 0;       // samples per channel across all columns
  uint64_t first_frame = 0;  // the input's sample at the left edge
  bool linear = false;       // else dBFS
  // Columns so long that Output's band would cover them all: Output is
  // drawn as each column's share of samples with Output not 0.
  bool output_as_share = false;
  std::vector<PlotChannelColumns> channels;
};

// Column of sample `index` among `frames` samples spread over `columns`
// columns: floor(index * columns / frames), exact at any length.
inline size_t ColumnOfSample(uint64_t index, uint64_t frames, size_t columns) {
  if (frames == 0 || columns == 0) return 0;
  const unsigned __int128 column = static_cast<unsigned __int128>(index) * columns / frames;
  return column >= columns ? columns - 1 : static_cast<size_t>(column);
}

}  // namespace levelhawk_tool
