// The host's floating-point environment kept from a module: a module that
// changes the rounding mode or unmasks an exception, when its library loads
// or in any call, must not change the host's own arithmetic (its PCM
// rounding, its comparisons with NaN). Each call into a module, and the
// library's loading and unloading, runs inside one scope, which gives the
// host back its control settings when it ends. Neither allocates nor
// locks, so that it serves an audio thread.
#pragma once

#if (defined(__i386__) || defined(__x86_64__)) && defined(__SSE__) && defined(__GNUC__)
#include <xmmintrin.h>

#include <cstdint>

namespace levelhawk_host {

// MXCSR (SSE rounding, masks, FTZ and DAZ) and the x87 control word
// (rounding, precision, masks): what a module may change on x86.
class FloatEnvironmentScope {
 public:
  FloatEnvironmentScope() noexcept : m_sse(_mm_getcsr()) {
    __asm__ volatile("fnstcw %0" : "=m"(m_x87));
  }
  ~FloatEnvironmentScope() {
    // Status flags the module raised go with the rest: the host's are its own.
    if (_mm_getcsr() != m_sse) _mm_setcsr(m_sse);
    uint16_t x87 = 0;
    __asm__ volatile("fnstcw %0" : "=m"(x87));
    if (x87 != m_x87) {
      // Pending x87 exceptions would trap at the next x87 instruction once
      // the host's masks are back; they are the module's, and are cleared.
      __asm__ volatile("fnclex");
      __asm__ volatile("fldcw %0" : : "m"(m_x87));
    }
  }
  FloatEnvironmentScope(const FloatEnvironmentScope&) = delete;
  FloatEnvironmentScope& operator=(const FloatEnvironmentScope&) = delete;

 private:
  unsigned m_sse;
  uint16_t m_x87 = 0;
};

}  // namespace levelhawk_host
#else
#include <cfenv>

namespace levelhawk_host {

class FloatEnvironmentScope {
 public:
  FloatEnvironmentScope() noexcept { std::fegetenv(&m_saved); }
  ~FloatEnvironmentScope() { std::fesetenv(&m_saved); }
  FloatEnvironmentScope(const FloatEnvironmentScope&) = delete;
  FloatEnvironmentScope& operator=(const FloatEnvironmentScope&) = delete;

 private:
  std::fenv_t m_saved;
};

}  // namespace levelhawk_host
#endif
