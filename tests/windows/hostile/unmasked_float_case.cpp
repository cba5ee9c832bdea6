// The hostile matrix's host that runs with every floating-point exception
// unmasked, as some hosts do, against the real Module.sep:
//   unmasked_float_case PATH_TO_MODULE_SEP
// It feeds NaN, Inf and ordinary samples, once with the usual masked state
// and once with MXCSR's exceptions all unmasked. The unmasked process call
// must return (a trap ends the process), give the same output bits, and
// leave the host's MXCSR exactly as it was. Ends with "case done" and exit
// code 0; a fault prints "interface fault: ..." and exits 1.
#include <xmmintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "module_harness.h"
#include "module_library.h"

namespace {

// The module's pins, as its table declares them.
constexpr int32_t kIn = 0, kDenoise = 1, kWidthMs = 2, kNopumpMs = 3, kOutput = 4, kPreroll = 5;
constexpr int32_t kFrames = 256;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "interface fault: %s\n", what.c_str());
  std::fflush(stderr);
  std::exit(1);
}

// The output bits of one run over the same input, with MXCSR `host_state`
// around the process calls; the state after each call must be the host's.
std::vector<uint32_t> Run(ModuleMainFunction main, unsigned host_state) {
  levelhawk_harness::ModuleHarness host(main);
  host.SetSampleRate(44100.0f);
  host.Open();
  host.AllocateBuffers(kFrames);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float* in = host.Buffer(kIn);
  for (int32_t i = 0; i < kFrames; ++i) {
    in[i] = i % 7 == 0 ? nan : (i % 5 == 0 ? -inf : (i % 3 == 0 ? inf : 0.25f * (i % 4)));
  }
  for (const int32_t pin : {kDenoise, kWidthMs, kNopumpMs}) {
    for (int32_t i = 0; i < kFrames; ++i) host.Buffer(pin)[i] = 0.5f;
  }
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(host_state);
  // Straight through the record, as a host calls it: nothing of the
  // harness's own runs with exceptions unmasked.
  host.Record()->process(host.Record(), 0, kFrames / 2);
  host.Record()->process(host.Record(), kFrames / 2, kFrames / 2);
  const unsigned after = _mm_getcsr();
  _mm_setcsr(saved);
  if (after != host_state) {
    char text[96];
    std::snprintf(text, sizeof text, "MXCSR %08x after the process call, the host's was %08x",
                  after, host_state);
    Fail(text);
  }
  std::vector<uint32_t> bits;
  for (const int32_t pin : {kOutput, kPreroll}) {
    for (int32_t i = 0; i < kFrames; ++i) {
      uint32_t word;
      std::memcpy(&word, host.Buffer(pin) + i, sizeof word);
      bits.push_back(word);
    }
  }
  if (!host.Faults().empty()) Fail(host.Faults().front());
  return bits;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) Fail("usage: unmasked_float_case PATH_TO_MODULE_SEP");
  std::string error;
  const auto library = levelhawk_host::ModuleLibrary::Load(argv[1], &error);
  if (!library) Fail(error);
  const std::vector<uint32_t> masked = Run(library->Main(), 0x1F80u);
  // Every exception unmasked; then with flush-to-zero and
  // denormals-are-zero too, which the module must leave set.
  for (const unsigned state : {0x0000u, 0x8040u}) {
    const std::vector<uint32_t> unmasked = Run(library->Main(), state);
    if (state == 0x0000u && unmasked != masked) {
      Fail("the outputs differ from the masked run's");
    }
  }
  std::printf("case done\n");
  return 0;
}
