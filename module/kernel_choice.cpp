#include "kernel_choice.h"

namespace levelhawk {
namespace {

KernelSet Detect() {
#if defined(__i386__) || defined(__x86_64__)
  // The compiler's own check also asks the system whether it saves the
  // 256-bit registers.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return KernelSet::kAvx2Fma;
#endif
  return KernelSet::kSse2;
}

// Set when the library loads, before any instance exists.
const KernelSet g_offered = Detect();
bool g_forced_fallback = false;

}  // namespace

KernelSet OfferedKernels() {
  return g_offered;
}

KernelSet ActiveKernels() {
  return g_forced_fallback ? KernelSet::kSse2 : g_offered;
}

void ForceFallbackKernels(bool force) {
  g_forced_fallback = force;
}

}  // namespace levelhawk
