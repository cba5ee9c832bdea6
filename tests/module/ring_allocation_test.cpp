// A ring that cannot be allocated: the sample is silent on both outputs and
// leaves the state alone, and every later sample tries again. This program
// replaces the nothrow array allocation, which only the framework's pin
// array (at Open) and the module's ring use, so that it can refuse on
// request.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <vector>

#include "envelope_test_support.h"
#include "module_harness.h"

namespace {

bool g_refuse_arrays = false;
int g_refused = 0;
int g_allocated = 0;

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (g_refuse_arrays) {
    ++g_refused;
    return nullptr;
  }
  ++g_allocated;
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

using levelhawk_harness::ModuleHarness;

// Trapezoid, peak, 4000 Hz, threshold 0.25 under a steady 0.5: the gate is
// fully open from the fifth sample on.
class RingAllocationFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    g_refused = 0;
    host.SetSampleRate(4000.0f);
    host.Open();
    host.QueueListValue(host.HostClock(), EnvelopeGateModule::kPinMode, 2);
    host.AllocateBuffers(64);
  }
  void TearDown() override { g_refuse_arrays = false; }

  // Runs `frames` samples of 0.5 with the given "Width ms" sample and
  // appends the outputs.
  void Run(int32_t frames, float width_pin) {
    for (int32_t k = 0; k < frames; ++k) {
      host.Buffer(0)[k] = 0.5f;
      host.Buffer(1)[k] = 0.25f;
      host.Buffer(2)[k] = width_pin;
      host.Buffer(3)[k] = 0.0f;
      host.Buffer(4)[k] = -1.0f;  // anything but what the module writes
      host.Buffer(5)[k] = -1.0f;
    }
    host.Process(0, frames);
    output.insert(output.end(), host.Buffer(4), host.Buffer(4) + frames);
    preroll.insert(preroll.end(), host.Buffer(5), host.Buffer(5) + frames);
  }

  ModuleHarness host{&levelhawk_test::CreateEnvelopeFromSources};
  std::vector<float> output;
  std::vector<float> preroll;
};

TEST_F(RingAllocationFailure, SamplesWithoutARingAreSilentUntilOneCanBeHad) {
  g_refuse_arrays = true;
  Run(6, 0.1f);
  EXPECT_EQ(6, g_refused) << "every sample tries again";
  g_refuse_arrays = false;
  Run(8, 0.1f);
  // The refused samples changed nothing: what follows is a fresh start, with
  // its four-sample fill phase and its opening ramp.
  const std::vector<float> expected_output = {0, 0, 0, 0, 0,     0,  // refused
                                              0, 0, 0, 0, 0.25f, 0.5f, 0.75f, 1.0f};
  const std::vector<float> expected_preroll = {0, 0, 0, 0,    0,    0,    0,
                                               0, 0, 0, 0.5f, 0.5f, 0.5f, 0.5f};
  EXPECT_TRUE(levelhawk_test::SameSamples(expected_output, output));
  EXPECT_TRUE(levelhawk_test::SameSamples(expected_preroll, preroll));
  EXPECT_TRUE(host.Faults().empty());
}

TEST_F(RingAllocationFailure, RefusedRebuildInMidStreamKeepsTheGateAndRetriesAtTheOldWidth) {
  Run(12, 0.1f);
  g_refuse_arrays = true;
  Run(1, 0.2f);  // a longer window is asked for and cannot be had
  Run(2, 0.1f);  // back at the old width: with no ring there is still a rebuild to make
  EXPECT_EQ(3, g_refused);
  g_refuse_arrays = false;
  Run(6, 0.1f);
  // The gate stayed open through the refusal: full height again at once,
  // with the rebuilt ring's zeros leaving Preroll for three samples.
  std::vector<float> expected_output = {0, 0, 0, 0, 0.25f, 0.5f, 0.75f, 1, 1, 1, 1, 1};
  std::vector<float> expected_preroll = {0,    0,    0,    0,    0.5f, 0.5f,
                                         0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  expected_output.insert(expected_output.end(), {0, 0, 0, 1, 1, 1, 1, 1, 1});
  expected_preroll.insert(expected_preroll.end(), {0, 0, 0, 0, 0, 0, 0.5f, 0.5f, 0.5f});
  EXPECT_TRUE(levelhawk_test::SameSamples(expected_output, output));
  EXPECT_TRUE(levelhawk_test::SameSamples(expected_preroll, preroll));
  EXPECT_TRUE(host.Faults().empty());
}

// The ring is allocated once and reused: rebuilds to windows no longer than
// the longest so far, on every sample too, and a further Open, allocate
// nothing. Only a longer window makes the ring grow.
TEST(RingReuse, OnlyALongerWindowThanAnySoFarAllocates) {
  ModuleHarness host{&levelhawk_test::CreateEnvelopeFromSources};
  host.SetSampleRate(4000.0f);
  host.Open();
  host.QueueListValue(host.HostClock(), EnvelopeGateModule::kPinMath, 1);
  host.AllocateBuffers(256);
  auto run = [&host](int32_t frames, float width_pin, float other_width_pin) {
    for (int32_t k = 0; k < frames; ++k) {
      host.Buffer(0)[k] = 0.5f;
      host.Buffer(1)[k] = 0.25f;
      host.Buffer(2)[k] = k % 2 == 0 ? width_pin : other_width_pin;
      host.Buffer(3)[k] = 0.0f;
    }
    host.Process(0, frames);
  };
  const struct {
    const char* what;
    float width_pin;
    float other_width_pin;
    int allocations;  // in all, since the start
  } steps[] = {
      {"the first window", 0.2f, 0.2f, 1},          {"a shorter one", 0.1f, 0.1f, 1},
      {"both on every sample", 0.2f, 0.1f, 1},      {"a longer one", 0.3f, 0.3f, 2},
      {"the three on every sample", 0.1f, 0.2f, 2},
  };
  g_allocated = 0;
  for (const auto& step : steps) {
    run(200, step.width_pin, step.other_width_pin);
    EXPECT_EQ(step.allocations, g_allocated) << step.what;
  }
  host.Open();
  host.AllocateBuffers(256);
  const int after_open = g_allocated;
  run(200, 0.3f, 0.2f);
  EXPECT_EQ(after_open, g_allocated) << "a further Open keeps the ring";
  EXPECT_TRUE(host.Faults().empty());
}

}  // namespace
