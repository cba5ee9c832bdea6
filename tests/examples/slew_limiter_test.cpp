// The example slew limiter through its one export, driven by the harness:
// its description, and short scenarios whose outputs are worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "module_harness.h"
#include "module_library.h"

namespace {

using levelhawk_harness::HarnessSettings;
using levelhawk_harness::ModuleHarness;
using levelhawk_host::ModuleLibrary;
using levelhawk_host::PinDescriptionCopy;

// Pin indexes follow the order of the pin descriptions; kRising and kFalling are the values that
// the Limit pin's list items state.
constexpr int32_t kIn = 0;
constexpr int32_t kStep = 1;
constexpr int32_t kOut = 2;
constexpr int32_t kLimit = 3;
constexpr int32_t kRising = 1;
constexpr int32_t kFalling = 2;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Loads the module anew for each test. The library is a member of the fixture, so it outlives the
// hosts, which are locals of the test bodies and were made from its entry point.
class SlewLimiter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    library = ModuleLibrary::Load(SLEW_LIMITER_MODULE_PATH, &error);
    ASSERT_NE(nullptr, library) << error;
  }

  // Open has already run when the host is returned, so a test finds the requests made during it in
  // Requests().
  std::unique_ptr<ModuleHarness> OpenedHost() {
    HarnessSettings settings;
    settings.pin_count = 4;
    auto host = std::make_unique<ModuleHarness>(library->Main(), settings);
    host->SetSampleRate(48000.0f);
    host->Open();
    return host;
  }

  std::unique_ptr<ModuleLibrary> library;
};

TEST_F(SlewLimiter, DescribesItsFourPinsWithTheirDefaultsAndTheLimitList) {
  ModuleHarness host(library->Main());
  EXPECT_EQ("Slew Limiter", host.ReadModuleInfo().name);
  EXPECT_EQ("QDM Slew Limiter", host.ReadModuleInfo().unique_id);
  const std::vector<PinDescriptionCopy> pins = host.ReadPins();
  ASSERT_EQ(4u, pins.size());
  const struct {
    const char* name;
    PinDirection direction;
    PinDataType datatype;
    const char* default_value;
    const char* list_items;
  } expected[] = {
      {"In", PinDirection::In, PinDataType::Audio, "0", ""},
      {"Step", PinDirection::In, PinDataType::Audio, ".001", ""},
      {"Out", PinDirection::Out, PinDataType::Audio, "", ""},
      {"Limit", PinDirection::Setting, PinDataType::List, "0", "both=0,rising=1,falling=2"},
  };
  for (size_t i = 0; i < pins.size(); ++i) {
    EXPECT_EQ(expected[i].name, pins[i].name) << i;
    EXPECT_EQ(ToCode(expected[i].direction), pins[i].direction) << i;
    EXPECT_EQ(ToCode(expected[i].datatype), pins[i].datatype) << i;
    EXPECT_EQ(expected[i].default_value, pins[i].default_value) << i;
    EXPECT_EQ(expected[i].list_items, pins[i].list_items) << i;
    EXPECT_NE(nullptr, pins[i].variable) << i;
  }
}

TEST_F(SlewLimiter, OpenReportsOutWithStatusTwo) {
  std::unique_ptr<ModuleHarness> host = OpenedHost();
  int reports = 0;
  for (const auto& request : host->Requests()) {
    // Other requests are passed over; the count afterwards shows that Out was reported once, not
    // several times or not at all.
    if (request.opcode != ToCode(HostOpcode::PinStatus)) continue;
    ++reports;
    EXPECT_EQ(kOut, request.index);
    EXPECT_EQ(2, request.value);
  }
  EXPECT_EQ(1, reports);
}

// From rest at 0: steps of .25 up to 1 and back down; then Step turns to .5
// at sample 6, the list limits rising only from clock 9 (the fall at 11 is
// taken at once), then falling only from clock 12 (the rise at 12 too).
constexpr float kScenarioIn[] = {1, 1, 1, 1, 1, -0.5f, -0.5f, -0.5f, -0.5f, 1, 1, -1, 1, 0, 0};
constexpr float kScenarioStep[] = {.25f, .25f, .25f, .25f, .25f, .25f, .5f, .5f,
                                   .5f,  .5f,  .5f,  .5f,  .5f,  .5f,  .5f};
constexpr float kScenarioOut[] = {.25f, .5f, .75f, 1,  1, .75f, .25f, -.25f,
                                  -.5f, 0,   .5f,  -1, 1, .5f,  0};
constexpr int32_t kScenarioFrames = 15;

class SlewLimiterBlocks : public SlewLimiter,
                          public ::testing::WithParamInterface<std::vector<int32_t>> {};

TEST_P(SlewLimiterBlocks, FollowsTheHandWorkedScenarioWhateverTheBlocks) {
  std::unique_ptr<ModuleHarness> host = OpenedHost();
  host->AllocateBuffers(kScenarioFrames);
  std::copy(std::begin(kScenarioIn), std::end(kScenarioIn), host->Buffer(kIn));
  std::copy(std::begin(kScenarioStep), std::end(kScenarioStep), host->Buffer(kStep));
  // Both changes are queued before the first block, so each has to take effect at its own sample
  // even where that lies inside a block.
  host->QueueListValue(9, kLimit, kRising);
  host->QueueListValue(12, kLimit, kFalling);
  int32_t offset = 0;
  for (int32_t frames : GetParam()) {
    host->Process(offset, frames);
    offset += frames;
  }
  // A partition that does not add up to 15 would leave outputs unprocessed or run past the
  // scenario.
  ASSERT_EQ(kScenarioFrames, offset);
  const float* out = host->Buffer(kOut);
  for (int32_t i = 0; i < kScenarioFrames; ++i) EXPECT_EQ(kScenarioOut[i], out[i]) << i;
  EXPECT_TRUE(host->Faults().empty());
}

// The changes at 9 and 12 both fall inside the block of 15 and the second block of {7, 8}. {4, 5,
// 6} starts a block at 9 but not at 12, and {9, 3, 3} starts one at each.
INSTANTIATE_TEST_SUITE_P(Partitions, SlewLimiterBlocks,
                         ::testing::Values(std::vector<int32_t>{15}, std::vector<int32_t>(15, 1),
                                           std::vector<int32_t>{4, 5, 6},
                                           std::vector<int32_t>{7, 8},
                                           std::vector<int32_t>{9, 3, 3}));

TEST_F(SlewLimiter, AStepNotAboveZeroOrAnInputNotFiniteHoldsOut) {
  // Step 0, negative and NaN hold at 0; In NaN, +inf and -inf hold; an
  // infinite Step follows In at once; then .25 per sample again.
  const float in[] = {1, 1, 1, kNaN, kInf, -kInf, 0.5f, 2};
  const float step[] = {0, -1, kNaN, 1, 1, 1, kInf, .25f};
  // Samples 3 to 5 have a Step of 1, so an infinite In would have moved Out to 1 or -1 had it been
  // followed. The 0.5 at sample 6 also shows that no NaN stayed behind in the state.
  const float expected[] = {0, 0, 0, 0, 0, 0, 0.5f, 0.75f};
  std::unique_ptr<ModuleHarness> host = OpenedHost();
  host->AllocateBuffers(8);
  std::copy(std::begin(in), std::end(in), host->Buffer(kIn));
  std::copy(std::begin(step), std::end(step), host->Buffer(kStep));
  host->Process(0, 8);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(expected[i], host->Buffer(kOut)[i]) << i;
}

TEST_F(SlewLimiter, ASecondOpenStartsOutFromZeroAgain) {
  std::unique_ptr<ModuleHarness> host = OpenedHost();
  host->Buffer(kIn)[0] = 1;
  host->Buffer(kStep)[0] = 1;
  host->Process(0, 1);
  ASSERT_EQ(1.0f, host->Buffer(kOut)[0]);
  host->Open();
  host->Buffer(kIn)[0] = 1;
  // Had Out stayed at 1 from the first run, it would be 1 again here; a start from 0 gives one
  // step, .25.
  host->Buffer(kStep)[0] = .25f;
  host->Process(0, 1);
  EXPECT_EQ(.25f, host->Buffer(kOut)[0]);
}

}  // namespace
