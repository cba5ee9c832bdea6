// Undithered float samples to PCM codes four at a time in float lanes, with
// the codes and the counts that rounding in double gives: scaled by
// 2^(bits - 1), rounded to nearest with ties to even, clipped at full scale,
// NaN written as 0 and counted as clipped, 1.0 exactly written as the largest
// code and counted apart (full scale, not an over).
#pragma once

#include <cstddef>
#include <cstdint>

namespace levelhawk_tool {

// Depths whose codes and bounds a float holds exactly.
constexpr int kDeepestFloatLanes = 24;

// Codes left-justified in 32 bits, as PcmQuantizer::Convert writes them;
// the samples beyond full scale (or NaN) are added to *clipped, those of
// exactly 1.0 to *full_scale. Only for 2 <= bits <= kDeepestFloatLanes: the
// clip bounds rest on an odd largest code, whose tie above rounds out of
// range.
void ConvertInFloatLanes(const float* samples, int32_t* codes, size_t count, int bits,
                         uint64_t* clipped, uint64_t* full_scale);

}  // namespace levelhawk_tool
