// Float samples to PCM codes, as the tool writes PCM itself: scaled by
// 2^(bits - 1), rounded to nearest with ties to even (the same on every
// target, whatever the FPU's rounding mode), clipped at full scale and the
// clipped samples counted. A float that came from a PCM code of the same
// depth maps back to that code exactly. Optional TPDF dither for reduced
// bit depths.
#pragma once

#include <cstddef>
#include <cstdint>

namespace levelhawk_tool {

// `scaled` in LSB to the nearest integer, ties to even; NaN gives 0.
double RoundHalfToEven(double scaled);

class PcmQuantizer {
 public:
  // `bits`: 8, 16, 24 or 32. `dither`: add TPDF noise of +-1 LSB (a fixed
  // seed, so the same input gives the same bytes) to every sample that is
  // not already on the output's grid; exact codes, digital silence among
  // them, are written as they are.
  PcmQuantizer(int bits, bool dither);

  // `count` samples into codes left-justified in 32 bits (code << (32 -
  // bits)), which is what libsndfile's int writers take for every depth.
  void Convert(const float* samples, int32_t* codes, size_t count);
  // Samples beyond full scale (or NaN) so far, written as the nearest code.
  uint64_t Clipped() const { return m_clipped; }
  // Samples of exactly 1.0 so far: full scale, which PCM has no code for,
  // written as the largest code and not counted as clipped (a gate's or a
  // rectangle's 1 is meant, not an over).
  uint64_t AtFullScale() const { return m_full_scale; }

 private:
  double NextDither();
  void ConvertUndithered(const float* samples, int32_t* codes, size_t count);

  int m_shift;     // 32 - bits
  double m_scale;  // 2^(bits - 1)
  double m_largest;
  double m_smallest;
  bool m_dither;
  uint64_t m_state = 0x9E3779B97F4A7C15u;  // the dither's fixed seed
  uint64_t m_clipped = 0;
  uint64_t m_full_scale = 0;
};

}  // namespace levelhawk_tool
