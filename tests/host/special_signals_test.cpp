// Special values on every input of the shipped Module.sep, for every measure
// and mode: NaN, both infinities, subnormals and +-3e38 for a stretch of
// samples on one input at a time, the others steady. What must hold:
//   - Output is finite whenever "In" has been finite throughout, "Denoise"
//     is finite, and the window's sum fits in a float. The one exception is
//     the averaging sum (|x| or x^2 over the window) overflowing on huge
//     finite input.
//   - Once no non-finite sample (and no sum beyond float) remains in the
//     window, Output is finite again by the next full pass, at most
//     kFullPassInterval samples later.
//   - Preroll is "In" delayed by W - 1 samples, special values included.
//   - Special widths and holds leave Output finite.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "module_harness.h"
#include "module_library.h"
#include "pin_units.h"

namespace {

using levelhawk_harness::ModuleHarness;
using levelhawk_host::ModuleLibrary;

constexpr float kRate = 44100.0f;
constexpr float kWidthPin = 0.1f;   // 1 ms
constexpr float kNopumpPin = 1.0f;  // 10 ms
constexpr float kThreshold = 0.1f;
constexpr int32_t kStretchStart = 1500;
constexpr int32_t kStretchLength = 12;
constexpr int32_t kFullPassInterval = 1000;  // samples between the averages' full passes
constexpr int32_t kLength = 5000;
constexpr int32_t kBlock = 256;

enum Input { kIn, kDenoise, kWidth, kNopump };
const char* const kInputNames[] = {"In", "Denoise", "Width", "Nopump"};

struct Special {
  const char* name;
  float value;
};
const Special kSpecials[] = {
    {"NaN", std::numeric_limits<float>::quiet_NaN()},
    {"PlusInf", std::numeric_limits<float>::infinity()},
    {"MinusInf", -std::numeric_limits<float>::infinity()},
    {"Subnormal", 1e-40f},
    {"SmallestNegativeSubnormal", -std::numeric_limits<float>::denorm_min()},
    {"Plus3e38", 3e38f},
    {"Minus3e38", -3e38f},
};

struct SignalCase {
  Input input;
  Special special;
};

// A finite "In" that crosses the threshold both ways: bursts of a tone.
float SteadyIn(int32_t n) {
  const float tone = static_cast<float>(std::sin(0.05 * n));
  return (n / 400) % 2 == 0 ? 0.5f * tone : 0.01f * tone;
}

void PrintTo(const SignalCase& c, std::ostream* out) {
  *out << kInputNames[c.input] << " " << c.special.name;
}

bool InStretch(int32_t n) {
  return n >= kStretchStart && n < kStretchStart + kStretchLength;
}

struct Recorded {
  std::vector<float> in, denoise, width, nopump, output, preroll;
};

Recorded Drive(ModuleMainFunction main, const SignalCase& c, int32_t math, int32_t mode) {
  Recorded run;
  for (int32_t n = 0; n < kLength; ++n) {
    float values[4] = {SteadyIn(n), kThreshold, kWidthPin, kNopumpPin};
    if (InStretch(n)) values[c.input] = c.special.value;
    run.in.push_back(values[kIn]);
    run.denoise.push_back(values[kDenoise]);
    run.width.push_back(values[kWidth]);
    run.nopump.push_back(values[kNopump]);
  }
  ModuleHarness host(main);
  host.SetSampleRate(kRate);
  host.SetBlockSize(kBlock);
  host.Open();
  host.AllocateBuffers(kBlock);
  host.QueueListValue(host.HostClock(), 6, math);
  host.QueueListValue(host.HostClock(), 7, mode);
  for (int32_t done = 0; done < kLength; done += kBlock) {
    const int32_t frames = std::min(kBlock, kLength - done);
    for (int32_t i = 0; i < frames; ++i) {
      host.Buffer(0)[i] = run.in[done + i];
      host.Buffer(1)[i] = run.denoise[done + i];
      host.Buffer(2)[i] = run.width[done + i];
      host.Buffer(3)[i] = run.nopump[done + i];
    }
    host.Process(0, frames);
    run.output.insert(run.output.end(), host.Buffer(4), host.Buffer(4) + frames);
    run.preroll.insert(run.preroll.end(), host.Buffer(5), host.Buffer(5) + frames);
  }
  EXPECT_TRUE(host.Faults().empty());
  return run;
}

// Does the window ending at sample n hold a sum beyond float for `math`?
bool SumOverflows(const std::vector<float>& in, int32_t n, int32_t window, int32_t math) {
  if (math == 0) return false;  // the peak sums nothing
  double sum = 0.0;
  for (int32_t k = std::max(0, n - window + 1); k <= n; ++k) {
    const double x = in[static_cast<size_t>(k)];
    sum += math == 1 ? std::fabs(x) : x * x;
  }
  return !(sum <= FLT_MAX);
}

class SpecialSignals : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    std::string error;
    library = ModuleLibrary::Load(LEVELHAWK_MODULE_PATH, &error);
    ASSERT_NE(nullptr, library) << error;
  }
  std::unique_ptr<ModuleLibrary> library;
};

TEST_P(SpecialSignals, OutputStaysFiniteWhereItMustAndRecoversByTheNextFullPass) {
  const SignalCase& c = GetParam();
  const int32_t window = levelhawk::WindowSamples(kRate, kWidthPin);
  ASSERT_GT(window, 1);
  const int32_t stretch_end = kStretchStart + kStretchLength;
  // The last sample whose window still holds a stretch sample, then a full pass.
  const int32_t recovered_from = stretch_end - 1 + window + kFullPassInterval;
  ASSERT_LT(recovered_from, kLength - 200);

  for (int32_t math = 0; math < 3; ++math) {
    for (int32_t mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE("Math " + std::to_string(math) + ", Mode " + std::to_string(mode));
      const Recorded run = Drive(library->Main(), c, math, mode);
      bool in_always_finite = true;
      bool sum_overflowed = false;
      int32_t reported = 0;
      for (int32_t n = 0; n < kLength && reported < 3; ++n) {
        const size_t k = static_cast<size_t>(n);
        in_always_finite = in_always_finite && std::isfinite(run.in[k]);
        sum_overflowed = sum_overflowed || SumOverflows(run.in, n, window, math);
        const bool promised =
            (in_always_finite && !sum_overflowed && std::isfinite(run.denoise[k])) ||
            (n >= recovered_from && std::isfinite(run.denoise[k]));
        if (promised && !std::isfinite(run.output[k])) {
          ADD_FAILURE() << "Output " << run.output[k] << " at sample " << n;
          ++reported;
        }
        // Preroll: In delayed by W - 1, while the window keeps its length.
        if ((c.input == kIn || c.input == kDenoise) && n >= window - 1) {
          const float delayed = run.in[k - static_cast<size_t>(window - 1)];
          const bool same =
              std::isnan(delayed) ? std::isnan(run.preroll[k]) : run.preroll[k] == delayed;
          if (!same) {
            ADD_FAILURE() << "Preroll " << run.preroll[k] << " at sample " << n << ", In was "
                          << delayed;
            ++reported;
          }
        }
      }
      // A non-finite "In" reaches the envelope while it is in the window, so
      // the recovery above is a real one.
      // (The peak passes NaN by: no comparison with it holds.)
      if (c.input == kIn && !std::isfinite(c.special.value) && mode == 0 &&
          (math != 0 || !std::isnan(c.special.value))) {
        bool reached = false;
        for (int32_t n = kStretchStart; n < stretch_end + window; ++n) {
          reached = reached || !std::isfinite(run.output[static_cast<size_t>(n)]);
        }
        EXPECT_TRUE(reached) << "the envelope never saw the special input";
      }
      // Gate shapes are 0, 1 or a ramp between them on every sample.
      if (mode != 0) {
        for (size_t k = 0; k < run.output.size(); ++k) {
          if (!(run.output[k] >= 0.0f && run.output[k] <= 1.0f)) {
            ADD_FAILURE() << "gate Output " << run.output[k] << " at sample " << k;
            break;
          }
        }
      }
    }
  }
}

std::vector<SignalCase> AllCases() {
  std::vector<SignalCase> cases;
  for (Input input : {kIn, kDenoise, kWidth, kNopump}) {
    for (const Special& special : kSpecials) cases.push_back({input, special});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryInput, SpecialSignals, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(kInputNames[info.param.input]) +
                                  info.param.special.name;
                         });

}  // namespace
