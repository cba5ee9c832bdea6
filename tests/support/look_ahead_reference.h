// The gate's look-ahead worked out sample by sample, for the tests that hold
// a de-noiser with one to the bit: the audio comes `lead` samples later,
// and the gain that meets it is the largest of the gain's `lead` + 1 values
// up to each sample, with 0 before the first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace levelhawk_test_support {

// `audio` delayed by `lead`, `gain` widened over it; same lengths as given.
inline void LookAhead(size_t lead, std::vector<float>* audio, std::vector<float>* gain) {
  const std::vector<float> x = *audio, g = *gain;
  for (size_t i = 0; i < x.size(); ++i) (*audio)[i] = i >= lead ? x[i - lead] : 0.0f;
  for (size_t i = 0; i < g.size(); ++i) {
    float largest = i >= lead ? g[i - lead] : 0.0f;
    for (size_t k = i >= lead ? i - lead : 0; k <= i; ++k) largest = std::max(largest, g[k]);
    (*gain)[i] = largest;
  }
}

}  // namespace levelhawk_test_support
