// The look-ahead: the audio is delayed a few milliseconds beyond Preroll,
// and the gain that meets it is the largest the gain reaches from that
// sample over the look-ahead. A soft start whose first milliseconds lie
// under the threshold then plays at full height: the gate has opened on
// the louder samples after it. A closing keeps its place, as the gain is
// delayed by the same count before it falls; every value stays one the
// module gave.
//
// For a gain r and audio rows x in stream order and a look-ahead of L
// samples:
//   delayed[n] = r[n - L],  applied[n] = max(r[n - L], ..., r[n]),
//   x'[n] = x[n - L],
// with r and x 0 before the first sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace levelhawk_denoise {

// The look-ahead of the de-noiser's defaults, in ms.
constexpr double kLookaheadMs = 10.0;
// The longest look-ahead, in ms.
constexpr double kLongestLookaheadMs = 1000.0;

// `ms` at `sample_rate` in whole samples, truncated; 0 for a value that is
// not finite or not above 0, and never more than kLongestLookaheadMs.
int32_t LookaheadSamples(double ms, double sample_rate) noexcept;

class GainLookahead {
 public:
  // Room for `samples` (0 or more) of `rows` audio rows, and an empty
  // history. Allocates; false, with a look-ahead of 0, when it cannot.
  bool Reserve(int32_t samples, size_t rows) noexcept;
  int32_t Samples() const noexcept { return m_samples; }
  // Back to r and x of 0 before the next sample.
  void Reset() noexcept;
  // `frames` samples: `gain` (r) becomes the delayed gain in place,
  // `applied` receives the applied one, and each of the rows given to
  // Reserve is delayed in place. With a look-ahead of 0 all stay as they
  // are and `applied` is a copy of `gain`.
  void Run(float* gain, float* applied, float* const* rows, size_t frames) noexcept;

 private:
  size_t Slot(uint64_t n) const noexcept { return static_cast<size_t>(n % m_slots); }

  int32_t m_samples = 0;
  uint64_t m_slots = 1;                     // L + 1
  std::vector<float> m_history;             // r[n] at Slot(n), the last L + 1 of them
  std::vector<std::vector<float>> m_audio;  // x[n] of each row at Slot(n)
  // Indices of the window's r in decreasing order, front first: its
  // maxima, a ring of L + 1.
  std::vector<uint64_t> m_kept;
  size_t m_kept_first = 0, m_kept_count = 0;
  uint64_t m_next = 0;  // the index of the next sample
};

}  // namespace levelhawk_denoise
