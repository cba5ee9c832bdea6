// The averaging measures' floor: the running sum's update, one sample after
// another, as exactness forces it (each sum rounded to float before the
// next sample's terms join it), over the same buffers as the loop and the
// module. Nothing else of the module is done.
#pragma once

#include <cstdint>

#include "reference_loop.h"

namespace levelhawk_bench {

class SumChain {
 public:
  // `window` samples, of magnitudes or of squares.
  SumChain(int32_t window, bool squares);
  void Reset();
  // Samples offset .. offset + frames - 1: "Output" gets the sum, "Preroll"
  // the sample that left.
  void Process(const PinBuffers* buffers, int32_t offset, int32_t frames);

 private:
  int32_t m_window;
  bool m_squares;
  int32_t m_slot = 0;
  float m_sum = 0.0f;
  float m_ring[65536];
};

}  // namespace levelhawk_bench
