// The lean host path on its own: how it cuts a host block into process calls
// and where it stamps list changes, against a stand-in module that records
// every call, and against the real module compiled with the recording
// report, around the wrap of the sample clock.
#include "lean_instance.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "EnvelopeGateModule.h"
#include "harness_reference.h"
#include "recording_assertions.h"
#include "segment_plan.h"
#include "test_signals.h"

namespace levelhawk_lv2_test {
namespace {

using namespace levelhawk_lv2;

TEST(SegmentPlanTest, CallsStayWithinInt32AndEventsNeverRideOverTheWrap) {
  // The clock is the 32-bit sample clock at the start of a call. At UINT32_MAX - 10 with 100
  // samples left and events waiting, the call gets 10 samples and the next starts at UINT32_MAX.
  // That one gets a single sample, and the one after starts at clock 0, where an event can be
  // stamped again.
  const struct {
    const char* name;
    uint32_t clock;
    uint64_t remaining;
    bool events_waiting;
    uint32_t length;
  } cases[] = {
      {"a short block runs whole", 100, 64, false, 64},
      {"the largest count runs whole", 0, 0x7FFFFFFF, false, 0x7FFFFFFF},
      {"one more is split", 0, 0x80000000u, false, 0x7FFFFFFF},
      {"the largest host block is split", 5, 0xFFFFFFFFu, false, 0x7FFFFFFF},
      {"without events a block may cross the wrap", UINT32_MAX - 10, 100, false, 100},
      {"with events it ends at the clock's last value", UINT32_MAX - 10, 100, true, 10},
      {"with events ending exactly there it runs whole", UINT32_MAX - 10, 10, true, 10},
      {"with events at the last value one sample goes first", UINT32_MAX, 100, true, 1},
      {"at the last value without events it runs whole", UINT32_MAX, 100, false, 100},
      {"with events far from the wrap it runs whole", 1000, 4096, true, 4096},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NextProcessCallLength(c.clock, c.remaining, c.events_waiting), c.length) << c.name;
    // The clock's last value is the one place where an event cannot be delivered, since even a
    // call of one sample ends at clock 0, numerically below the stamp.
    EXPECT_EQ(EventsDeliverableAt(c.clock), c.clock != UINT32_MAX) << c.name;
  }
}

// --- A stand-in module that records what the lean path does. ---

struct ProcessCall {
  uint32_t clock;
  int32_t offset, frames;
  float* in;  // where pin 0's variable pointed
};

struct StandInModule {
  SEModuleRecord record = {};
  // The host finds these through GetPinInfo and writes its sample addresses into them, so their
  // contents show where each call's buffers pointed.
  float* buffers[kAudioPinCount] = {};
  int16_t lists[2] = {};
  // These have to match the pin table the lean path expects. One differing name is enough for
  // Create to refuse the module.
  const char* names[kModulePinCount] = {"In",     "Denoise", "Width ms", "Nopump ms",
                                        "Output", "Preroll", "Math",     "Mode"};
  HostCallback host = nullptr;
  uint32_t clock = 0;
  bool closed = false;
  std::vector<ProcessCall> calls;
  std::vector<TimedEvent> events;  // as added, with the clock they were added at in `next`
  std::vector<uint32_t> added_at;
};

// StandInMain receives nothing but the host callback, so it reaches the test's module through this
// pointer. It must be set before Create and stay set until the instance is destroyed.
StandInModule* g_stand_in = nullptr;

int32_t SE_CALL StandInDispatch(SEModuleRecord*, int32_t opcode, int32_t index, int32_t, void* data,
                                float) {
  StandInModule& m = *g_stand_in;
  switch (static_cast<ModuleOpcode>(opcode)) {
    case ModuleOpcode::Open:
      // The callback returns a signed 32-bit value. The cast restores clocks in the upper half:
      // UINT32_MAX travels as -1.
      m.clock = static_cast<uint32_t>(
          m.host(&m.record, ToCode(HostOpcode::GetSampleClock), 0, 0, nullptr, 0.0f));
      return 0;
    case ModuleOpcode::Close:
      m.closed = true;
      return 1;
    case ModuleOpcode::GetPinInfo: {
      if (index < 0 || index >= kModulePinCount) return 0;
      PinInfo* info = static_cast<PinInfo*>(data);
      info->name = m.names[index];
      info->datatype = ToCode(index < kAudioPinCount ? PinDataType::Audio : PinDataType::List);
      // The host gets the address of the variable itself: a float pointer for an audio pin, a
      // 16-bit integer for a list. Lists start at pin 6, so Math lands in lists[0] and Mode in
      // lists[1].
      info->variable = index < kAudioPinCount ? static_cast<void*>(&m.buffers[index])
                                              : static_cast<void*>(&m.lists[index - 6]);
      return 1;
    }
    case ModuleOpcode::AddEvent:
      // The event is copied, so the test can inspect it whatever happens to the host's own
      // afterwards.
      m.events.push_back(*static_cast<const TimedEvent*>(data));
      m.added_at.push_back(m.clock);
      return 0;
    default:
      return 0;
  }
}

void SE_CALL StandInProcess(SEModuleRecord*, int32_t offset, int32_t frames) {
  StandInModule& m = *g_stand_in;
  // Recorded before the clock moves on, so the entry holds the call's first clock value. No sample
  // is read, which lets a test pass addresses that cannot be accessed.
  m.calls.push_back({m.clock, offset, frames, m.buffers[0]});
  // Unsigned addition wraps to 0 after UINT32_MAX, just as the sample clock does.
  m.clock += static_cast<uint32_t>(frames);
}

SEModuleRecord* SE_CALL StandInMain(HostCallback host) {
  StandInModule& m = *g_stand_in;
  m.host = host;
  m.record.magic = kSEModuleMagic;
  m.record.dispatcher = StandInDispatch;
  m.record.process = StandInProcess;
  m.record.object = &m;
  return &m.record;
}

// The host callback has no argument for the test's own data, so the clock it answers with is kept
// here. Set it before Create, because the module asks for it while opening.
uint32_t g_opening_clock = 0;
int32_t SE_CALL AnswerOpeningClock(SEModuleRecord*, int32_t opcode, int32_t, int32_t, void*,
                                   float) {
  if (opcode == ToCode(HostOpcode::GetSampleClock)) return static_cast<int32_t>(g_opening_clock);
  return opcode == ToCode(HostOpcode::GetPinCount) ? kModulePinCount : 0;
}

// Address space for the largest host block, never touched: the stand-in
// reads no samples, and the lean path only offsets the addresses.
class UntouchedBuffer {
 public:
  // Just under 16 GiB of addresses, one float for each sample of the largest block, with 64 bytes
  // to spare.
  static constexpr size_t kBytes = size_t{0xFFFFFFFFu} * sizeof(float) + 64;
  // PROT_NONE makes a read or write fault, so a stray access ends the test. MAP_NORESERVE asks for
  // no swap space to back the mapping.
  UntouchedBuffer()
      : m_base(
            mmap(nullptr, kBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
  ~UntouchedBuffer() {
    if (m_base != MAP_FAILED) munmap(m_base, kBytes);
  }
  // mmap reports failure with MAP_FAILED, which is not null. It is turned into null here so that
  // the test can check for it plainly.
  float* Samples() const { return m_base == MAP_FAILED ? nullptr : static_cast<float*>(m_base); }

 private:
  void* m_base;
};

class LeanInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { g_stand_in = &m_module; }
  void TearDown() override {
    m_instance.Destroy();
    g_stand_in = nullptr;
  }
  void ConnectAll(float* samples) {
    for (int32_t pin = 0; pin < kAudioPinCount; ++pin) m_instance.Connect(pin, samples);
  }
  StandInModule m_module;
  LeanInstance m_instance;
};

TEST_F(LeanInstanceTest, ARunOfNothingMakesNoCall) {
  g_opening_clock = 0;
  ASSERT_TRUE(m_instance.Create(StandInMain, 48000.0f, 1024, AnswerOpeningClock));
  float samples[4] = {};
  ConnectAll(samples);
  EXPECT_TRUE(m_instance.Process(0));
  EXPECT_TRUE(m_module.calls.empty());
  // The initial list values are held back too, as there is no call for them to go with.
  EXPECT_TRUE(m_module.events.empty());
}

TEST_F(LeanInstanceTest, TheLargestHostBlockGoesInCallsOfAtMostInt32MaxWithTheBuffersAdvanced) {
  UntouchedBuffer buffer;
  ASSERT_NE(buffer.Samples(), nullptr);
  g_opening_clock = 7;
  ASSERT_TRUE(m_instance.Create(StandInMain, 48000.0f, 1024, AnswerOpeningClock));
  ConnectAll(buffer.Samples());
  ASSERT_TRUE(m_instance.Process(0xFFFFFFFFu));
  ASSERT_EQ(m_module.calls.size(), 3u);
  // 0xFFFFFFFF is twice 0x7FFFFFFF plus 1, hence two full calls and one of a single sample.
  const int32_t lengths[] = {0x7FFFFFFF, 0x7FFFFFFF, 1};
  uint64_t done = 0;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(m_module.calls[i].frames, lengths[i]);
    // The buffer addresses move forward instead of the offset, because the third call's start,
    // 0xFFFFFFFE, would not fit in an int32.
    EXPECT_EQ(m_module.calls[i].offset, 0);
    EXPECT_EQ(m_module.calls[i].in, buffer.Samples() + done);
    done += static_cast<uint64_t>(lengths[i]);
  }
  // 7 + 0xFFFFFFFF wraps to 6. The second call crosses the wrap in one piece, which is allowed
  // because the events already went with the first.
  EXPECT_EQ(m_instance.Clock(), static_cast<uint32_t>(7 + done));
  // The first call carried the initial lists, stamped at the opening clock.
  ASSERT_EQ(m_module.events.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(m_module.events[i].time_stamp, 7u);
    EXPECT_EQ(m_module.events[i].target, kPinMath + static_cast<int32_t>(i));
  }
}

TEST_F(LeanInstanceTest, ListChangesAreStampedAtTheClockAndNeverRideOverTheWrap) {
  // The first block moves the clock to where the second begins. From UINT32_MAX - 400 it reaches
  // UINT32_MAX - 100, so the second block is cut into 100 and 200. From UINT32_MAX - 300 it
  // reaches the last value itself, so one sample runs before the change can be stamped at 0.
  const struct {
    const char* name;
    uint32_t opening_clock;
    uint32_t block;
    std::vector<int32_t> calls;  // the lengths of the second block's calls
  } cases[] = {
      {"far from the wrap the block runs whole", 1000, 300, {300}},
      {"a block crossing the wrap ends at the clock's last value",
       UINT32_MAX - 400,
       300,
       {100, 200}},
      {"a block starting at the last value runs one sample first", UINT32_MAX - 300, 300, {1, 299}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place, so g_stand_in stays valid. The previous round's instance is already
    // destroyed at this point and no longer uses the old state.
    m_module = StandInModule();
    g_opening_clock = c.opening_clock;
    ASSERT_TRUE(m_instance.Create(StandInMain, 48000.0f, 1024, AnswerOpeningClock));
    std::vector<float> samples(c.block);
    ConnectAll(samples.data());
    m_instance.SetListValue(kPinMath, 0);
    ASSERT_TRUE(m_instance.Process(c.block));
    // The first block carries the starting list values. Clearing the records leaves just what the
    // second block causes.
    m_module.calls.clear();
    m_module.events.clear();
    m_module.added_at.clear();
    m_instance.SetListValue(kPinMath, 2);
    m_instance.SetListValue(kPinMode, 0);  // unchanged: not sent again
    ASSERT_TRUE(m_instance.Process(c.block));
    std::vector<int32_t> lengths;
    for (const ProcessCall& call : m_module.calls) lengths.push_back(call.frames);
    EXPECT_EQ(lengths, c.calls);
    ASSERT_EQ(m_module.events.size(), 1u);
    const TimedEvent& event = m_module.events[0];
    EXPECT_EQ(event.target, kPinMath);
    EXPECT_EQ(event.value2, 2);
    EXPECT_EQ(event.type, ToCode(TimedEventType::PinUpdate));
    // Never below the clock, and due within the call that follows it.
    EXPECT_EQ(event.time_stamp, m_module.added_at[0]);
    for (const ProcessCall& call : m_module.calls) {
      if (call.clock != event.time_stamp) continue;
      // The sum is cut to 32 bits, so it exceeds the clock only if the call does not wrap. One
      // sample from UINT32_MAX would give 0 and fail.
      EXPECT_GT(static_cast<uint32_t>(call.clock + static_cast<uint32_t>(call.frames)), call.clock);
    }
    m_instance.Destroy();
  }
}

SEModuleRecord* SE_CALL NoInstance(HostCallback) {
  return nullptr;
}

TEST_F(LeanInstanceTest, NoInstanceOrAForeignOneIsRefusedAndNeverProcessed) {
  EXPECT_FALSE(m_instance.Create(NoInstance, 48000.0f, 1024));
  float samples[4] = {};
  ConnectAll(samples);
  // After a failed Create, Process has to report false and leave the module alone, even with
  // buffers connected.
  EXPECT_FALSE(m_instance.Process(4));

  m_module.names[2] = "Width";  // not Levelhawk2's pin table
  EXPECT_FALSE(m_instance.Create(StandInMain, 48000.0f, 1024));
  EXPECT_TRUE(m_module.closed);
  EXPECT_FALSE(m_instance.Process(4));
  EXPECT_TRUE(m_module.calls.empty());
}

// --- The real module, compiled here with the recording report. ---

SEModuleRecord* SE_CALL ModuleFromSources(HostCallback host) {
  return (new EnvelopeGateModule(host))->Record();
}

// Blocks of `block` samples with Math and Mode changed at every block's
// first sample, opened at `opening_clock`.
HarnessStreams RunAroundTheClock(uint32_t opening_clock, const std::vector<float>& in,
                                 uint32_t block) {
  g_opening_clock = opening_clock;
  LeanInstance instance;
  EXPECT_TRUE(instance.Create(ModuleFromSources, 48000.0f, 1024, AnswerOpeningClock));
  HarnessStreams out;
  out.output.resize(in.size());
  out.preroll.resize(in.size());
  std::vector<float> input = in, denoise(in.size(), 0.01f), width(in.size(), 0.5f),
                     hold(in.size(), 2.0f);
  for (size_t start = 0, b = 0; start < in.size(); start += block, ++b) {
    instance.Connect(kPinIn, input.data() + start);
    instance.Connect(kPinDenoise, denoise.data() + start);
    instance.Connect(kPinWidth, width.data() + start);
    instance.Connect(kPinNopump, hold.data() + start);
    instance.Connect(kPinOutput, out.output.data() + start);
    instance.Connect(kPinPreroll, out.preroll.data() + start);
    // Math steps through 0, 1, 2 with the blocks, while Mode keeps each value for two. Math
    // therefore changes at each block after the first, and Mode at every second one.
    instance.SetListValue(kPinMath, static_cast<int32_t>(b % 3));
    instance.SetListValue(kPinMode, static_cast<int32_t>((b / 2) % 3));
    instance.Process(std::min<size_t>(block, in.size() - start));
  }
  return out;
}

TEST(LeanInstanceModuleTest, AroundTheWrapTheModuleGivesWhatItGivesFromClockZero) {
  const std::vector<float> in = BurstsOverNoise(12000, 48000, 71);
  const uint32_t block = 1000;
  // Twelve blocks from clock 0, far from the wrap, serve as the reference for the three runs
  // below.
  const HarnessStreams from_zero = RunAroundTheClock(0, in, block);
  // The wrap falls inside the sixth block, right after the fifth, and one
  // sample into the sixth.
  for (uint32_t opening : {UINT32_MAX - 5499u, UINT32_MAX - 4999u, UINT32_MAX - 5001u}) {
    SCOPED_TRACE(opening);
    // None of the three openings puts a block's start on UINT32_MAX, so the changes arrive on time
    // and the streams must match exactly. In the third, the sixth block starts at UINT32_MAX - 1
    // and its change goes with a call of one sample.
    const HarnessStreams wrapped = RunAroundTheClock(opening, in, block);
    EXPECT_TRUE(SameSamples(from_zero.output, wrapped.output)) << "Output";
    EXPECT_TRUE(SameSamples(from_zero.preroll, wrapped.preroll)) << "Preroll";
    EXPECT_EQ(RecordedExpressions(), std::vector<std::string>());
  }
}

TEST(LeanInstanceModuleTest, AChangeAtTheClocksLastValueArrivesOneSampleLate) {
  // A block that starts at the clock's last value cannot deliver an event at
  // its first sample: the change arrives at its second.
  const std::vector<float> in = BurstsOverNoise(3000, 48000, 72);
  const uint32_t block = 1000;
  // The first block of 1000 samples takes the clock to UINT32_MAX, exactly where the second block
  // begins.
  const HarnessStreams wrapped = RunAroundTheClock(UINT32_MAX - 1000, in, block);
  EXPECT_EQ(RecordedExpressions(), std::vector<std::string>());
  HarnessInput reference;
  reference.in = in;
  reference.denoise = Steady(in.size(), 0.01f);
  reference.width = Steady(in.size(), 0.5f);
  reference.nopump = Steady(in.size(), 2.0f);
  // Block 1 sets Math to 1 at sample 1000, which arrives at 1001. Its Mode is still 0 and needs no
  // entry. Block 2 starts at clock 999, so its changes, Math 2 and Mode 1, arrive on time at 2000.
  reference.changes = {{0, 6, 0}, {0, 7, 0}, {1001, 6, 1}, {2000, 6, 2}, {2000, 7, 1}};
  // The harness uses its default block of 1024 here and not 1000, so the streams agree only if the
  // result does not depend on where the blocks are cut.
  const HarnessStreams expected = RunHarness(ModuleFromSources, reference);
  EXPECT_TRUE(SameSamples(expected.output, wrapped.output)) << "Output";
  EXPECT_TRUE(SameSamples(expected.preroll, wrapped.preroll)) << "Preroll";
}

}  // namespace
}  // namespace levelhawk_lv2_test
