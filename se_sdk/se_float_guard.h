// The floating-point environment a module runs in. Some hosts run with
// floating-point exceptions unmasked; a module's NaN or Inf input would then
// trap on its first comparison. Each call into a module masks them for the
// call's length and gives the host back its own state on return. FTZ and
// DAZ stay as the host set them: they change results, and results are the
// host's choice. Only the SSE control register matters: modules do their
// arithmetic in SSE2, never x87.
#pragma once

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>

class FloatExceptionGuard {
 public:
  // The six exception mask bits of MXCSR: invalid, denormal, divide by
  // zero, overflow, underflow, precision.
  static constexpr unsigned kAllMasks = 0x1F80u;

  FloatExceptionGuard() : m_saved(_mm_getcsr()) {
    if ((m_saved & kAllMasks) != kAllMasks) _mm_setcsr(m_saved | kAllMasks);
  }
  ~FloatExceptionGuard() { _mm_setcsr(m_saved); }
  FloatExceptionGuard(const FloatExceptionGuard&) = delete;
  FloatExceptionGuard& operator=(const FloatExceptionGuard&) = delete;

 private:
  unsigned m_saved;
};
#else
// No SSE control register to guard on this target.
class FloatExceptionGuard {
 public:
  FloatExceptionGuard() = default;
  FloatExceptionGuard(const FloatExceptionGuard&) = delete;
  FloatExceptionGuard& operator=(const FloatExceptionGuard&) = delete;
};
#endif
