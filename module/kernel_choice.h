// Which fold and step kernels run: AVX2 with FMA where the processor offers
// both, else the SSE2 ones every x86 target has. Each kernel gives the
// literal steps' results bit for bit, so the choice changes only the speed.
#pragma once

namespace levelhawk {

enum class KernelSet {
  kSse2,     // the fallback, and the only set off x86
  kAvx2Fma,  // 256-bit lanes, and fused multiply-adds where they are proved exact
};

// What the processor offers, as found when the library was loaded.
KernelSet OfferedKernels();

// The set in use: the offered one, unless the fallback is forced.
KernelSet ActiveKernels();

// Forces the SSE2 kernels (true) or returns to the offered ones (false), so
// that tests and benchmarks can run both sets on one machine. Set it while
// no instance is processing.
void ForceFallbackKernels(bool force);

}  // namespace levelhawk
