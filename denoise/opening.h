// The first samples kept: the module's window fills with its first W
// samples, and a file that starts with sound would fade in over them. So the
// module is first fed W samples of the opening mirrored (x[W], ..., x[1]),
// whose output is dropped; its window is then full of sound like the
// opening's, and the gate stands open at the first real sample. A file that
// starts below the threshold gets no mirror and comes out as before. With a
// look-ahead of L samples the opening is W + L samples long (the mirror
// x[W + L], ..., x[1]): a gate opened by sound there would otherwise stand
// partway up its ramp at the first sample, and the hold keeps it open
// through the mirror's end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace levelhawk_denoise {

// Whether the opening of `detector` (its first `window` samples, of
// `available`; the window and the look-ahead with one) rises above
// `threshold`: only then is a mirror fed.
bool OpensWithSound(const float* detector, size_t available, int32_t window,
                    float threshold) noexcept;

// The mirror's length for a window of `window` samples when `available`
// samples of the opening are at hand: W, or fewer for a shorter file.
size_t MirrorLength(size_t available, int32_t window) noexcept;

// mirror[j] = x[length - j] for j in [0, length): the opening reflected
// about its first sample, which is not repeated. `x` holds at least
// length + 1 samples.
void MirrorOpening(const float* x, size_t length, float* mirror) noexcept;

}  // namespace levelhawk_denoise
