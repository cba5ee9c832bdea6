// The de-noiser's level arithmetic: levels in dB as the linear gains the
// module and the floor take, and the floor applied to one sample.
#pragma once

namespace levelhawk_denoise {

// 10^(dB / 20) in double, rounded once to float: the linear level a
// threshold or floor in dB stands for. -inf dB gives 0.
float DecibelsToLinear(double decibels);

// The floor ratio r of a floor level in dB: the gain the de-noiser leaves in
// the gaps. -inf dB (no floor) gives 0.
float FloorRatio(double floor_decibels);

// One de-noised sample: Preroll x (r + (1 - r) x Output), in double, rounded
// once to float. With r = 0 it is Preroll x Output exactly, zeros' signs
// included.
// Inline, since the de-noisers call it on every sample.
inline float ApplyFloor(float preroll, float output, float floor_ratio) {
  const double p = static_cast<double>(preroll);
  const double o = static_cast<double>(output);
  if (floor_ratio == 0.0f) return static_cast<float>(p * o);
  const double r = static_cast<double>(floor_ratio);
  return static_cast<float>(p * (r + (1.0 - r) * o));
}

}  // namespace levelhawk_denoise
