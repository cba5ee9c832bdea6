// The shipped Module.sep under sample rates that ask for absurd windows: a
// huge or infinite rate with a millisecond width wants billions of samples.
// Every process call must return, both outputs stay finite, and the process
// never holds more than one capped ring. Built for both targets, so that the
// 32-bit DLL runs it under Wine, where an unchecked array size once threw out
// of the process entry and ended the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "module_harness.h"
#include "module_library.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: psapi.h needs its types.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace {

using levelhawk_harness::ModuleHarness;
using levelhawk_host::ModuleLibrary;

// The process's high-water mark of memory in use, in bytes.
uint64_t PeakMemoryBytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return std::max<uint64_t>(counters.PeakWorkingSetSize, counters.PeakPagefileUsage);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024u;  // kilobytes on Linux
#endif
}

// One ring of the longest window is 64 MiB; a second one, or a window past
// the cap, would go beyond this.
constexpr uint64_t kMemoryBound = uint64_t{112} << 20;
constexpr int32_t kLongestWindow = int32_t{1} << 24;

struct HugeRateCase {
  const char* name;
  float rate;
  float width_pin;  // "Width ms" sample: a tenth of the milliseconds
  int32_t math;
  bool past_fill;  // run on until the capped window is full
};

void PrintTo(const HugeRateCase& c, std::ostream* os) {
  *os << c.name;
}

class HugeSampleRate : public ::testing::TestWithParam<HugeRateCase> {
 protected:
  void SetUp() override {
    std::string error;
    library = ModuleLibrary::Load(LEVELHAWK_MODULE_PATH, &error);
    ASSERT_NE(nullptr, library) << error;
  }

  // Fills the inputs of [0, frames): a signal of both signs, a small
  // threshold, the width given or, with `varying`, a different one on every
  // sample, and a hold of 10 ms.
  static void FillInputs(ModuleHarness& host, int32_t frames, float width_pin, bool varying,
                         int64_t first) {
    for (int32_t k = 0; k < frames; ++k) {
      const int64_t t = first + k;
      host.Buffer(0)[k] = static_cast<float>(std::sin(0.01 * static_cast<double>(t)) * 0.8);
      host.Buffer(1)[k] = 0.01f;
      host.Buffer(2)[k] = varying ? width_pin * static_cast<float>(1 + k % 3) : width_pin;
      host.Buffer(3)[k] = 1.0f;
    }
  }

  static ::testing::AssertionResult OutputsFinite(ModuleHarness& host, int32_t frames) {
    for (int32_t k = 0; k < frames; ++k) {
      if (!std::isfinite(host.Buffer(4)[k]) || !std::isfinite(host.Buffer(5)[k])) {
        return ::testing::AssertionFailure()
               << "sample " << k << ": " << host.Buffer(4)[k] << ", " << host.Buffer(5)[k];
      }
    }
    return ::testing::AssertionSuccess();
  }

  std::unique_ptr<ModuleLibrary> library;
};

TEST_P(HugeSampleRate, ProcessCallsReturnWithFiniteOutputsAndBoundedMemory) {
  const HugeRateCase& c = GetParam();
  const uint64_t memory_before = PeakMemoryBytes();
  ModuleHarness host(library->Main());
  host.SetSampleRate(c.rate);
  host.Open();
  host.QueueListValue(host.HostClock(), 6, c.math);
  constexpr int32_t kBlock = 1 << 16;
  host.AllocateBuffers(kBlock);

  constexpr int32_t kRebuilds = 4096;
  // Rebuilds at the longest window, one per sample.
  FillInputs(host, kRebuilds, c.width_pin, true, 0);
  host.Process(0, kRebuilds);
  EXPECT_TRUE(OutputsFinite(host, kRebuilds));

  // A steady width, run past the capped window's fill phase so that the
  // level is measured over all of it, full passes included.
  int64_t done = kRebuilds;
  const int64_t total = c.past_fill ? int64_t{kLongestWindow} + 4096 : 4 * kBlock;
  bool any_output = false;
  while (done < total) {
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(kBlock, total - done));
    FillInputs(host, frames, c.width_pin, false, done);
    host.Process(0, frames);
    ASSERT_TRUE(OutputsFinite(host, frames)) << "block from sample " << done;
    for (int32_t k = 0; k < frames && !any_output; ++k) any_output = host.Buffer(5)[k] != 0.0f;
    done += frames;
  }
  // Preroll carries the input once the window is full.
  if (c.past_fill) {
    EXPECT_TRUE(any_output) << "the fill phase never ended: the window is longer than 2^24";
  }
  EXPECT_TRUE(host.Faults().empty());
  host.Close();

  const uint64_t memory_after = PeakMemoryBytes();
  ASSERT_NE(0u, memory_after);
  EXPECT_LE(memory_after, memory_before + kMemoryBound)
      << "peak memory grew by " << ((memory_after - memory_before) >> 20) << " MiB";
}

constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Rates, HugeSampleRate,
    ::testing::Values(HugeRateCase{"HugeRateOneMillisecondPeak", 1e30f, 0.1f, 0, false},
                      HugeRateCase{"InfiniteRateOneMillisecondAverage", kInf, 0.1f, 1, true},
                      HugeRateCase{"InfiniteRateOneSecondRms", kInf, 100.0f, 2, true},
                      HugeRateCase{"GigahertzOneSecondRms", 1e9f, 100.0f, 2, false}),
    [](const ::testing::TestParamInfo<HugeRateCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
