// A stretch of a frame's samples added at once, in lanes, where that gives
// the sample-by-sample chain's result bit for bit: the frames' peaks, and
// their sums of |x| or of x^2 where every step of the chain is exact.
//
// Why the lanes give the chain's sum: when the frame's sum so far and every
// term are multiples of 2^-k, and the sum with all the stretch's terms stays
// below 2^(53 - k), every partial sum, in any order, is a multiple of 2^-k
// below 2^(53 - k), which a double holds exactly. So the chain's each step is
// exact, and so is each lane's and their total: all give the exact sum.
// PCM decodes onto such grids: |x| of a float of at most 1 on the grid of
// 2^-24 (16- and 24-bit PCM) is a multiple of 2^-24, with room for 2^29 of
// them; x^2 of 16-bit PCM is a multiple of 2^-30 (room for 2^23), of 24-bit
// PCM of 2^-46 (room for 2^7: quiet frames only). Elsewhere the stretch is
// left to the chain.
#pragma once

#include <cstddef>

namespace levelhawk_denoise {

// The sums a stretch adds to. The kernel returns false, and changes
// nothing, where it cannot give the chain's result: a sample that is not
// finite (the chain skips those, which moves the frames' ends), or, for a
// sum, a sample, a square or the sum so far off the grids above.
struct StretchSums {
  double peak = 0.0;  // the largest |x| so far
  double sum = 0.0;   // of |x| or of x^2 so far
};

enum class SumKind { kPeak, kMagnitudes, kSquares };

// Adds `count` samples into both `frame` and `reach` (a long and a short
// frame filled side by side).
bool AddStretch(SumKind kind, const float* samples, size_t count, StretchSums* frame,
                StretchSums* reach);

// The lanes' sum of |x| (kMagnitudes) or x^2 (kSquares) alone, without the
// guards: the chain's result only where AddStretch would take the stretch.
double SumInLanes(SumKind kind, const float* samples, size_t count);

}  // namespace levelhawk_denoise
