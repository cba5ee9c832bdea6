#include "denoise/denoise_math.h"

#include <cmath>
#include <limits>

namespace levelhawk_denoise {

float DecibelsToLinear(double decibels) {
  const double linear = std::pow(10.0, decibels / 20.0);
  // Past float's largest value plus half its last step, rounding gives
  // infinity; say so without an out-of-range conversion.
  const double overflow =
      static_cast<double>(std::numeric_limits<float>::max()) + std::ldexp(1.0, 103);
  if (linear >= overflow) return std::numeric_limits<float>::infinity();
  return static_cast<float>(linear);
}

float FloorRatio(double floor_decibels) {
  if (!(floor_decibels > -std::numeric_limits<double>::infinity())) return 0.0f;
  return DecibelsToLinear(floor_decibels);
}

}  // namespace levelhawk_denoise
