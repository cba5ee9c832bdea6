// Heap allocations inside run(), counted once the plug-ins are warm. Steady
// settings and every control change that stays within what the instance has
// seen allocate nothing. A width beyond the largest seen so far still makes
// the module enlarge its ring, which is why the bundle does not claim
// lv2:hardRTCapable; should that allocation go away, the last test asks for
// the claim.
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <cstdlib>
#include <vector>

#include "allocation_counter.h"
#include "lilv_plugin.h"
#include "plugin_uris.h"
#include "test_signals.h"

namespace levelhawk_lv2_test {
namespace {

using namespace levelhawk_lv2;

constexpr int kRate = 48000;
constexpr uint32_t kBlock = 512;
// One cycle is 64 blocks of 512 frames, 32768 frames or about 0.68 s at 48 kHz; the inputs are
// made this long so that a cycle plays them exactly once.
constexpr int kBlocks = 64;  // per cycle of a scenario

// The bundle is built on the first call and shared by the tests. Each test reaches it before
// opening a count, so loading it does not show up in the totals.
const LilvBundle& Bundle() {
  static LilvBundle bundle(std::string(LEVELHAWK_LV2_PATH) + "/levelhawk2.lv2");
  return bundle;
}

// Guards the tests that expect zero: a counter that saw nothing would let them pass whatever run()
// did.
TEST(AllocationCountTest, SeesAnAllocation) {
  // The volatile pointer keeps the compiler from recognising malloc and dropping an allocation
  // whose block is never used.
  void* (*volatile allocate)(size_t) = std::malloc;
  AllocationCount count;
  void* block = allocate(64);
  // Read before free and before the expectation, so that nothing gtest allocates can enter the
  // number.
  const int64_t seen = count.Allocations();
  std::free(block);
  EXPECT_EQ(seen, 1);
}

struct DenoiserSettings {
  float threshold = -40.0f, width = 10.0f, hold = 100.0f, measure = 0.0f, floor = -120.0f;
};

// The Denoiser with buffers and controls connected once; Run(block) sets the
// controls for block `block` and runs it.
class DenoiserRig {
 public:
  // The ports are given the addresses of this object's own members, so a rig must stay where it
  // was built. The URI is compared as a std::string because two char pointers would compare by
  // address.
  explicit DenoiserRig(const char* uri)
      : m_plugin(Bundle(), uri, kRate), m_stereo(uri == std::string(kDenoiserStereoUri)) {
    m_in = BurstsOverNoise(kBlock * kBlocks, kRate, 51);
    m_out.assign(2, std::vector<float>(kBlock));
    m_plugin.Connect("threshold", &m_now.threshold);
    m_plugin.Connect("width", &m_now.width);
    m_plugin.Connect("hold", &m_now.hold);
    m_plugin.Connect("measure", &m_now.measure);
    m_plugin.Connect("floor", &m_now.floor);
    m_plugin.Connect("latency", &m_latency);
    m_ports[0] = m_plugin.Port(m_stereo ? "in_l" : "in");
    // In mono both entries hold the index of the one input, so Run can connect two ports without
    // asking which variant it drives.
    m_ports[1] = m_plugin.Port(m_stereo ? "in_r" : "in");
    m_plugin.Connect(m_stereo ? "out_l" : "out", m_out[0].data());
    if (m_stereo) m_plugin.Connect("out_r", m_out[1].data());
    m_plugin.Activate();
  }
  bool Valid() const { return m_plugin.Valid(); }
  // The input position wraps after a cycle: block 70 reads from frame 6 * 512 = 3072. Stereo gets
  // the same samples on both sides. The settings are copied into m_now, whose addresses the
  // control ports already hold, so no control has to be reconnected, and the copy of plain floats
  // adds no allocation of its own.
  void Run(int block, const DenoiserSettings& settings) {
    float* in = m_in.data() + (block % kBlocks) * kBlock;
    m_plugin.ConnectPort(m_ports[0], in);
    m_plugin.ConnectPort(m_ports[1], in);
    m_now = settings;
    m_plugin.Run(kBlock);
  }

 private:
  PluginInstance m_plugin;
  bool m_stereo;
  std::vector<float> m_in;
  std::vector<std::vector<float>> m_out;
  DenoiserSettings m_now;
  float m_latency = 0.0f;
  uint32_t m_ports[2] = {};  // the inputs
};

// Runs `settings(block)` for a warm-up cycle, then counts over a second.
template <typename Settings>
int64_t AllocationsOnceWarm(DenoiserRig& rig, Settings settings) {
  // Plays the same blocks and settings as the counted pass, so that buffers which grow to fit them
  // have already grown.
  for (int block = 0; block < kBlocks; ++block) rig.Run(block, settings(block));
  // The total is process-wide and restarts from zero here, so scopes must not overlap. `settings`
  // is also called while counting and must not allocate itself.
  AllocationCount count;
  for (int block = 0; block < kBlocks; ++block) rig.Run(block, settings(block));
  return count.Allocations();
}

TEST(RunAllocationTest, TheDenoisersAllocateNothingOnceWarm) {
  const float thresholds[] = {-40.0f, -20.0f, -60.0f};
  const float holds[] = {100.0f, 0.0f, 500.0f, 20.0f};
  const float floors[] = {-120.0f, -30.0f, 0.0f};
  // The largest width comes first, so the warm-up reaches 20 ms in its first block and later
  // changes stay at or below it.
  const float widths[] = {20.0f, 5.0f, 10.0f, 0.1f, 20.0f};
  for (const char* uri : {kDenoiserMonoUri, kDenoiserStereoUri}) {
    SCOPED_TRACE(uri);
    {
      DenoiserRig rig(uri);
      ASSERT_TRUE(rig.Valid());
      EXPECT_EQ(AllocationsOnceWarm(rig, [](int) { return DenoiserSettings(); }), 0)
          << "steady settings";
    }
    {
      // A fresh rig, so that its warm-up and not the previous scenario's has to cover these
      // settings.
      DenoiserRig rig(uri);
      EXPECT_EQ(AllocationsOnceWarm(rig,
                                    [&](int block) {
                                      DenoiserSettings s;
                                      // Threshold, measure and floor step together with period 3
                                      // and the hold with period 4, so the combinations repeat
                                      // after 12 blocks, well within the 64 of the warm-up.
                                      s.threshold = thresholds[block % 3];
                                      s.hold = holds[block % 4];
                                      s.measure = static_cast<float>(block % 3);
                                      s.floor = floors[block % 3];
                                      return s;
                                    }),
                0)
          << "threshold, hold, measure and floor changed every block";
    }
    {
      DenoiserRig rig(uri);
      EXPECT_EQ(AllocationsOnceWarm(rig,
                                    [&](int block) {
                                      DenoiserSettings s;
                                      s.width = widths[block % 5];
                                      s.measure = static_cast<float>(block % 3);
                                      return s;
                                    }),
                0)
          << "widths within the largest seen";
    }
  }
}

TEST(RunAllocationTest, TheModulePlugInAllocatesNothingOnceWarm) {
  const std::vector<float> in = BurstsOverNoise(kBlock * kBlocks, kRate, 52);
  std::vector<float> output(kBlock), preroll(kBlock);
  for (bool cv_connected : {false, true}) {
    SCOPED_TRACE(cv_connected ? "CV ports connected" : "CV ports unconnected");
    PluginInstance plugin(Bundle(), kModulePluginUri, kRate);
    ASSERT_TRUE(plugin.Valid());
    std::vector<float> denoise(kBlock, 0.01f), width(kBlock, 1.0f), hold(kBlock, 100.0f);
    float math = 0.0f, mode = 0.0f;
    plugin.Connect("math", &math);
    plugin.Connect("mode", &mode);
    plugin.Connect("output", output.data());
    plugin.Connect("preroll", preroll.data());
    plugin.Connect("denoise", cv_connected ? denoise.data() : nullptr);
    plugin.Connect("width_ms", cv_connected ? width.data() : nullptr);
    plugin.Connect("nopump_ms", cv_connected ? hold.data() : nullptr);
    plugin.Activate();
    const float widths[] = {2.0f, 0.5f, 1.0f, 2.0f};
    // Looked up once here, which keeps the search by symbol out of the counted blocks.
    const uint32_t in_port = plugin.Port("in");
    const auto run = [&](int block) {
      plugin.ConnectPort(in_port, const_cast<float*>(in.data()) + (block % kBlocks) * kBlock);
      math = static_cast<float>(block % 3);
      // Mode moves on once math has gone through its three values, so nine blocks cover all nine
      // pairs: block 5 gives math 2 and mode 1.
      mode = static_cast<float>((block / 3) % 3);
      if (cv_connected) {
        // The ports keep pointing at these vectors, so they are refilled in place; a width holds
        // for a whole block and changes at its edge.
        std::fill(width.begin(), width.end(), widths[block % 4]);
        std::fill(hold.begin(), hold.end(), static_cast<float>(block % 7));
      }
      plugin.Run(kBlock);
    };
    for (int block = 0; block < kBlocks; ++block) run(block);
    AllocationCount count;
    for (int block = 0; block < kBlocks; ++block) run(block);
    EXPECT_EQ(count.Allocations(), 0);
  }
}

TEST(RunAllocationTest, AWidthBeyondTheLargestSeenAllocatesUnlessHardRealTimeIsClaimed) {
  for (const char* uri : {kModulePluginUri, kDenoiserMonoUri, kDenoiserStereoUri}) {
    SCOPED_TRACE(uri);
    const bool claimed = Bundle().PluginHasFeature(uri, LV2_CORE__hardRTCapable);
    int64_t allocations = 0;
    if (uri == std::string(kModulePluginUri)) {
      PluginInstance plugin(Bundle(), uri, kRate);
      std::vector<float> in = BurstsOverNoise(kBlock, kRate, 53), out(kBlock), delayed(kBlock);
      std::vector<float> width(kBlock, 0.1f);
      float math = 0.0f, mode = 0.0f;
      plugin.Connect("in", in.data());
      plugin.Connect("output", out.data());
      plugin.Connect("preroll", delayed.data());
      plugin.Connect("denoise", nullptr);
      plugin.Connect("width_ms", width.data());
      plugin.Connect("nopump_ms", nullptr);
      plugin.Connect("math", &math);
      plugin.Connect("mode", &mode);
      plugin.Activate();
      // One block at the smallest width runs uncounted, so that what the first run() allocates is
      // not taken for growth.
      plugin.Run(kBlock);
      AllocationCount count;
      for (int block = 1; block <= 8; ++block) {
        // Doubles from 0.2 at block 1 to 25.6 at block 8, so each block exceeds every width before
        // it.
        std::fill(width.begin(), width.end(), 0.1f * static_cast<float>(1 << block));
        plugin.Run(kBlock);
      }
      // Copied out while the scope is open; the expectations below run after it has closed.
      allocations = count.Allocations();
    } else {
      DenoiserRig rig(uri);
      DenoiserSettings settings;
      settings.width = 1.0f;
      rig.Run(0, settings);
      AllocationCount count;
      for (int block = 1; block <= 8; ++block) {
        // Goes from 2 to 256 ms after the uncounted block at 1 ms, again a new largest width each
        // time.
        settings.width = static_cast<float>(1 << block);
        rig.Run(block, settings);
      }
      allocations = count.Allocations();
    }
    if (claimed) {
      EXPECT_EQ(allocations, 0) << "lv2:hardRTCapable is claimed, yet run() allocates";
    } else {
      EXPECT_GT(allocations, 0) << "run() no longer allocates for a growing width: the bundle "
                                   "can claim lv2:hardRTCapable";
    }
  }
}

}  // namespace
}  // namespace levelhawk_lv2_test
