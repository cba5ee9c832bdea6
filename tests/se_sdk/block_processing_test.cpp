// Block splitting at event times, event order, Resume and the clock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "recording_assertions.h"
#include "recording_module.h"
#include "timed_events.h"

namespace {

using levelhawk_harness::HarnessSettings;
using levelhawk_harness::ModuleHarness;

using levelhawk_test_support::MakeTimedEvent;

// A type no code names: the framework passes it on untouched.
constexpr int32_t kUnnamedType = 99;

// One block and what the module should journal for it. Times are relative to the opening clock, so
// a case reads the same whether it starts at 5000 or close to the 32-bit wrap.
struct SplitCase {
  const char* name;
  uint32_t start;                     // the clock T at Open
  std::vector<uint32_t> event_times;  // relative to T, added in this order
  // The position in the host's buffers where the block starts. It moves the segments' offsets but
  // not their clocks: with offset 64 and an event at 100, the second segment starts at sample 164
  // and clock 100.
  int32_t offset;
  int32_t frames;
  std::vector<std::string> steps;  // deliveries carry the clock relative to T
  std::vector<Segment> segments;   // clocks relative to T
  // Compared only with zero, since NoPendingEvents answers just 1 for an empty queue and 0
  // otherwise.
  int32_t still_queued;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failure
// messages instead of the struct's raw bytes.
void PrintTo(const SplitCase& c, std::ostream* out) {
  std::ostream& os = *out;
  os << c.name;
}

class BlockSplitting : public ::testing::TestWithParam<SplitCase> {};

// Queues the case's events, runs a single block and compares the whole journal: the segments
// processed, and the order of process calls and deliveries between them. The expectations are
// first moved from relative to absolute clocks.
TEST_P(BlockSplitting, SegmentsAndDeliveriesFollowTheEventTimes) {
  const SplitCase& c = GetParam();
  ResetRecordingModule({});
  HarnessSettings settings;
  settings.sample_clock = c.start;
  ModuleHarness host(&RecordingModule::Create, settings);
  host.Open();
  // Room for the largest block in the table, 512 frames, and for the case that starts at offset
  // 64.
  host.AllocateBuffers(1024);
  // Type 99 has no effect; each delivery is journalled with its clock.
  for (uint32_t t : c.event_times) host.AddEvent(MakeTimedEvent(c.start + t, kUnnamedType));
  host.Process(c.offset, c.frames);

  std::vector<Segment> expected_segments;
  // Only the clock moves by the start; offset and frames stay as written. At T, {64, 100, 0}
  // becomes {64, 100, 5000}.
  for (Segment s : c.segments) expected_segments.push_back({s.offset, s.frames, c.start + s.clock});
  EXPECT_EQ(expected_segments, RecordingModule::Journal().segments);
  std::vector<std::string> expected_steps;
  for (const std::string& step : c.steps) {
    // Rewrites the table's short form as the journal's: at T, "deliver@100" becomes
    // "deliver:99@5100". The 8 is the length of "deliver@"; "process" steps pass through
    // unchanged.
    if (step.rfind("deliver@", 0) == 0) {
      expected_steps.push_back("deliver:99@" +
                               std::to_string(c.start + std::stoul(step.substr(8))));
    } else {
      expected_steps.push_back(step);
    }
  }
  EXPECT_EQ(expected_steps, RecordingModule::Journal().steps);
  // The clock moves on by the whole block, however it was split. The sum is modulo 2^32:
  // 0xFFFFFF00 plus 512 frames gives 0x100.
  EXPECT_EQ(c.start + static_cast<uint32_t>(c.frames), RecordingModule::Of(host)->SampleClock());
  EXPECT_EQ(c.still_queued == 0 ? 1 : 0, host.NoPendingEvents());
  EXPECT_TRUE(RecordedAssertions().empty());
}

// Not zero, so that a clock counted from 0 instead of from the opening clock would fail the cases.
const uint32_t T = 5000;

// A block covers its start clock but not its end clock: of 256 frames, an event at 255 splits off
// one sample and one at 256 waits. An event at 0 gives no empty segment before it. When the end
// clock wraps to a smaller number (0xFFFFFF00 + 512 is 0x100, and + 256 is 0), the block runs
// whole and its events stay queued, even those stamped inside it, such as 0xFFFFFF80.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockSplitting,
    ::testing::Values(
        SplitCase{"an empty list gives one call", T, {}, 0, 256, {"process"}, {{0, 256, 0}}, 0},
        SplitCase{"one event splits the block",
                  T,
                  {100},
                  0,
                  256,
                  {"process", "deliver@100", "process"},
                  {{0, 100, 0}, {100, 156, 100}},
                  0},
        SplitCase{"a host offset shifts every segment",
                  T,
                  {100},
                  64,
                  256,
                  {"process", "deliver@100", "process"},
                  {{64, 100, 0}, {164, 156, 100}},
                  0},
        SplitCase{"an event at the first sample comes before it",
                  T,
                  {0},
                  0,
                  256,
                  {"deliver@0", "process"},
                  {{0, 256, 0}},
                  0},
        SplitCase{"an event at the last sample splits off one sample",
                  T,
                  {255},
                  0,
                  256,
                  {"process", "deliver@255", "process"},
                  {{0, 255, 0}, {255, 1, 255}},
                  0},
        SplitCase{"an event at the end clock stays queued",
                  T,
                  {256},
                  0,
                  256,
                  {"process"},
                  {{0, 256, 0}},
                  1},
        SplitCase{"equal stamps are delivered together in arrival order",
                  T,
                  {10, 10, 200},
                  0,
                  256,
                  {"process", "deliver@10", "deliver@10", "process", "deliver@200", "process"},
                  {{0, 10, 0}, {10, 190, 10}, {200, 56, 200}},
                  0},
        SplitCase{"a block over the clock's wrap delivers nothing",
                  0xFFFFFF00u,
                  {0x80, 0xF0},
                  0,
                  512,
                  {"process"},
                  {{0, 512, 0}},
                  2},
        SplitCase{"a block that ends exactly at the wrap delivers nothing either",
                  0xFFFFFF00u,
                  {0x80},
                  0,
                  256,
                  {"process"},
                  {{0, 256, 0}},
                  1},
        SplitCase{"a block that ends just before the wrap splits as usual",
                  0xFFFFFE00u,
                  {0x80},
                  0,
                  255,
                  {"process", "deliver@128", "process"},
                  {{0, 128, 0}, {128, 127, 128}},
                  0}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
      // GoogleTest takes only letters, digits and underscores in a parameter's name, and the names
      // must differ within the suite. "the clock's wrap" becomes "the_clock_s_wrap", so two case
      // names must not differ in punctuation alone.
      std::string name = info.param.name;
      for (char& ch : name) {
        // The cast is needed because isalnum is undefined for a negative char.
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

// The tests below compare the journal's full contents, so it has to be reset before each of them.
class EventQueue : public ::testing::Test {
 protected:
  void SetUp() override { ResetRecordingModule({0, 0, 0, 0, 0, 0, 0, 0}); }
};

// The first block covers clocks 0 to 255 and leaves the event queued. The second starts at 256 and
// delivers it before processing, so neither block is split.
TEST_F(EventQueue, AnEventDueAtTheNextBlocksStartComesBeforeItsFirstSample) {
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(256);
  host.AddEvent(MakeTimedEvent(256, kUnnamedType));
  host.Process(0, 256);
  host.Process(0, 256);
  const std::vector<std::string> expected = {"process", "deliver:99@256", "process"};
  EXPECT_EQ(expected, RecordingModule::Journal().steps);
}

// Type 0 acts as a pin update, so the pin number in each notification tells which event arrived.
// Pin 3's event is added third but is due at 10, so it goes first; the three due at 30 keep their
// arrival order 1, 2, 4, although pin 3's was inserted between them.
TEST_F(EventQueue, AnEarlierEventBecomesTheHeadAndEqualStampsQueueBehind) {
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(64);
  host.AddEvent(MakeTimedEvent(30, 0, 0, 1, 1));
  host.AddEvent(MakeTimedEvent(30, 0, 0, 2, 2));
  host.AddEvent(MakeTimedEvent(10, 0, 0, 3, 3));
  host.AddEvent(MakeTimedEvent(30, 0, 0, 4, 4));
  host.Process(0, 64);
  std::vector<int32_t> order;
  for (const Notification& n : RecordingModule::Journal().notifications) order.push_back(n.pin);
  EXPECT_EQ((std::vector<int32_t>{3, 1, 2, 4}), order);
}

TEST_F(EventQueue, TheHostsNextWordIsNeverFollowed) {
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(16);
  TimedEvent garbage = MakeTimedEvent(3, kUnnamedType);
  // Fills the link with bytes that form no usable pointer. Following it would crash or find a
  // second event; the checks below want one delivery and then an empty queue.
  std::memset(&garbage.next, 0xA5, sizeof garbage.next);
  host.AddEvent(garbage);
  host.Process(0, 16);
  EXPECT_EQ(1, host.NoPendingEvents());
  EXPECT_EQ((std::vector<std::string>{"process", "deliver:99@3", "process"}),
            RecordingModule::Journal().steps);
}

// The first block covers clocks 0 to 3, so the event at 4 is still pending after it. One more
// sample, starting at clock 4, releases it. The queue also reads as empty before Open.
TEST_F(EventQueue, NoPendingEventsFollowsTheQueue) {
  ModuleHarness host(&RecordingModule::Create);
  EXPECT_EQ(1, host.NoPendingEvents());
  host.Open();
  host.AllocateBuffers(8);
  host.AddEvent(MakeTimedEvent(4, kUnnamedType));
  EXPECT_EQ(0, host.NoPendingEvents());
  host.Process(0, 4);
  EXPECT_EQ(0, host.NoPendingEvents());
  host.Process(0, 1);
  EXPECT_EQ(1, host.NoPendingEvents());
}

// The host's clock jumps from 5000 to 6000 while events wait at 5500 and 7000. Resume takes over
// the new clock and moves the overdue stamp up to 6000, so that event comes before the first
// sample and does not split the block. The one at 7000 keeps its stamp and falls at the start of
// the second block.
TEST_F(EventQueue, ResumeRaisesOverdueStampsToTheHostsClockAndKeepsLaterOnes) {
  HarnessSettings settings;
  settings.sample_clock = T;
  ModuleHarness host(&RecordingModule::Create, settings);
  host.Open();
  host.AllocateBuffers(2048);
  host.AddEvent(MakeTimedEvent(T + 500, 2, 1));
  host.AddEvent(MakeTimedEvent(T + 2000, 2, 2));
  host.SetHostClock(T + 1000);
  host.Resume();
  EXPECT_EQ(T + 1000, RecordingModule::Of(host)->SampleClock());
  host.Process(0, 1000);
  // A reference, so the size check after the second block sees the event that block adds.
  const auto& data = RecordingModule::Journal().data_events;
  ASSERT_EQ(1u, data.size());
  EXPECT_EQ(T + 1000, data[0].time_stamp);
  EXPECT_EQ(1, data[0].value);
  EXPECT_EQ((std::vector<Segment>{{0, 1000, T + 1000}}), RecordingModule::Journal().segments);
  EXPECT_EQ("deliver:2@" + std::to_string(T + 1000), RecordingModule::Journal().steps.front());
  host.Process(0, 1000);
  ASSERT_EQ(2u, data.size());
  EXPECT_EQ(T + 2000, data[1].time_stamp);
}

// The second value 0xFFFF8001 arrives as 0x8001, with its upper half dropped and no sign
// extension, while the first value, -7, arrives whole.
TEST_F(EventQueue, ADataEventPassesOnlyTheLowSixteenBitsOfItsSecondValue) {
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(8);
  host.AddEvent(
      MakeTimedEvent(2, ToCode(TimedEventType::DataEvent), -7, static_cast<int32_t>(0xFFFF8001u)));
  host.Process(0, 8);
  ASSERT_EQ(1u, RecordingModule::Journal().data_events.size());
  const DataEventCall call = RecordingModule::Journal().data_events[0];
  EXPECT_EQ(2u, call.time_stamp);
  EXPECT_EQ(-7, call.value);
  EXPECT_EQ(0x8001u, call.value2);
}

// None of these types is a pin update or a data event, so neither journal list may grow. The queue
// must still end up empty: an event of unknown type is consumed, not left blocking those behind
// it.
TEST_F(EventQueue, EventsOfOtherTypesAreReleasedWithoutEffect) {
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(8);
  for (int32_t type : {1, 5, -3}) host.AddEvent(MakeTimedEvent(1, type, 1, 1, 0));
  host.Process(0, 8);
  EXPECT_TRUE(RecordingModule::Journal().notifications.empty());
  EXPECT_TRUE(RecordingModule::Journal().data_events.empty());
  EXPECT_EQ(1, host.NoPendingEvents());
}

// The event's last three arguments are status 2, value 1 and pin 6. The update has to show in
// three places: the notification, the pin's own status, and the variable bound to the pin.
TEST_F(EventQueue, APinUpdateReachesTheAddressedPinWithStatusAndValue) {
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(8);
  host.AddEvent(MakeTimedEvent(0, ToCode(TimedEventType::PinUpdate), 2, 1, 6));
  host.Process(0, 8);
  ASSERT_EQ(1u, RecordingModule::Journal().notifications.size());
  EXPECT_EQ(6, RecordingModule::Journal().notifications[0].pin);
  EXPECT_EQ(2, RecordingModule::Journal().notifications[0].status);
  EXPECT_EQ(2, RecordingModule::Of(host)->PinAt(6)->Status());
  // The variable is read through memcpy as 16 bits, which needs no assumption about the type or
  // alignment behind the pointer.
  int16_t stored;
  std::memcpy(&stored, RecordingModule::Of(host)->variables[6], sizeof stored);
  EXPECT_EQ(1, stored);
}

// The first block stops at clock 8 with both events still queued, and the idle routine is
// installed before the second. That block is split at the events as usual, but the idle routine
// journals no segments, so only the first block's remains. A split must not bring the earlier
// routine back.
TEST_F(EventQueue, ARoutineInstalledDuringADeliveryProcessesTheFollowingSegments) {
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(32);
  host.AddEvent(MakeTimedEvent(8, kUnnamedType));
  host.AddEvent(MakeTimedEvent(16, kUnnamedType));
  host.Process(0, 8);  // up to the first event
  RecordingModule::Of(host)->InstallIdle();
  host.Process(8, 24);  // the idle routine runs the rest
  EXPECT_EQ((std::vector<Segment>{{0, 8, 0}}), RecordingModule::Journal().segments);
}

// The event at 10 is still queued when the module closes. The steps must show the close and the
// destruction with no delivery before, between or after them. The journal is reached through the
// class, so it can still be read once the module is gone.
TEST_F(EventQueue, QueuedEventsAreNeverDeliveredAfterClose) {
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AddEvent(MakeTimedEvent(10, ToCode(TimedEventType::DataEvent)));
  EXPECT_EQ(1, host.Close());
  EXPECT_TRUE(RecordingModule::Journal().data_events.empty());
  EXPECT_EQ((std::vector<std::string>{"close", "destroyed"}), RecordingModule::Journal().steps);
}

// The host's misbehaviour: reported, then handled safely.
class ContractBreaches : public EventQueue {};

// The queued event is due at clock 0, the current clock, yet a call with 0 or -1 frames must not
// deliver it, process a segment or move the clock. Each call adds one report.
TEST_F(ContractBreaches, ABlockOfNoSamplesIsReportedAndChangesNothing) {
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(8);
  // The harness's own checks are turned off because the test breaks the host's contract on
  // purpose.
  host.SetContractChecks(false);
  host.AddEvent(MakeTimedEvent(0, ToCode(TimedEventType::DataEvent)));
  for (int32_t frames : {0, -1}) host.Process(0, frames);
  EXPECT_EQ((std::vector<std::string>{"sampleFrames > 0", "sampleFrames > 0"}),
            RecordedExpressions());
  for (const RecordedAssertion& report : TakeRecordedReports()) {
    EXPECT_EQ("SEModule_base", report.file);
    EXPECT_GT(report.line, 0);
  }
  EXPECT_TRUE(RecordingModule::Journal().segments.empty());
  EXPECT_EQ(0u, RecordingModule::Of(host)->SampleClock());
  EXPECT_EQ(0, host.NoPendingEvents());
}

// The stamp 40 lies behind the clock 100. It is reported when the event is added, not when the
// block runs, and the stamp is raised to 100, so the event is delivered before the first sample
// and the block stays in one piece.
TEST_F(ContractBreaches, AStaleStampIsReportedAndQueuedAtTheCurrentClock) {
  HarnessSettings settings;
  settings.sample_clock = 100;
  ModuleHarness host(&RecordingModule::Create, settings);
  host.Open();
  host.AllocateBuffers(8);
  host.SetContractChecks(false);
  host.AddEvent(MakeTimedEvent(40, ToCode(TimedEventType::DataEvent)));
  // Taking the report also clears it, so the final check covers only what Process itself reports.
  EXPECT_EQ((std::vector<std::string>{"p_event->time_stamp >= SampleClock()"}),
            TakeRecordedExpressions());
  host.Process(0, 8);
  ASSERT_EQ(1u, RecordingModule::Journal().data_events.size());
  EXPECT_EQ(100u, RecordingModule::Journal().data_events[0].time_stamp);
  EXPECT_EQ((std::vector<Segment>{{0, 8, 100}}), RecordingModule::Journal().segments);
  EXPECT_TRUE(RecordedAssertions().empty());  // delivery found it on time
}

// The event is on time when added (20 against clock 10), so nothing is reported then. The second
// Open keeps the queue but moves the clock to 1000, and only Process finds the head late: it
// reports it, delivers it stamped 1000 and runs the block as one segment.
TEST_F(ContractBreaches, AHeadLeftBehindByAFurtherOpenIsDeliveredAtOnce) {
  HarnessSettings settings;
  settings.sample_clock = 10;
  ModuleHarness host(&RecordingModule::Create, settings);
  host.Open();
  host.AllocateBuffers(64);
  host.AddEvent(MakeTimedEvent(20, ToCode(TimedEventType::DataEvent)));
  host.SetHostClock(1000);
  host.Open();  // reads clock 1000; the queued event now lies behind it
  host.Process(0, 64);
  EXPECT_EQ((std::vector<std::string>{"next_event->time_stamp >= current_sample_clock"}),
            TakeRecordedExpressions());
  ASSERT_EQ(1u, RecordingModule::Journal().data_events.size());
  EXPECT_EQ(1000u, RecordingModule::Journal().data_events[0].time_stamp);
  EXPECT_EQ((std::vector<Segment>{{0, 64, 1000}}), RecordingModule::Journal().segments);
}

// Adding the event is accepted; the report comes from the delivery, which finds no pin array. The
// block still counts, so the clock ends at 1.
TEST_F(ContractBreaches, APinUpdateBeforeOpenIsReportedAndIgnored) {
  ModuleHarness host(&RecordingModule::Create);
  host.SetContractChecks(false);
  host.AllocateBuffers(1);
  host.AddEvent(MakeTimedEvent(0, ToCode(TimedEventType::PinUpdate), 0, 5, 1));
  host.Process(0, 1);  // no pin array yet: buffers are unbound and unused
  EXPECT_EQ((std::vector<std::string>{"m_pins != 0"}), TakeRecordedExpressions());
  EXPECT_TRUE(RecordingModule::Journal().notifications.empty());
  EXPECT_EQ(1u, RecordingModule::Of(host)->SampleClock());
}

// The module has eight pins, numbered 0 to 7, so 8 is the first number past the end; -1 and the
// largest 32-bit value test both extremes of the range. Unlike an update before Open, these are
// dropped without a report.
TEST_F(ContractBreaches, APinUpdateForAMissingPinNumberChangesNothing) {
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(4);
  for (int32_t target : {8, 9, -1, 2147483647}) {
    host.AddEvent(MakeTimedEvent(0, ToCode(TimedEventType::PinUpdate), 0, 5, target));
  }
  host.Process(0, 4);
  EXPECT_TRUE(RecordingModule::Journal().notifications.empty());
  EXPECT_TRUE(RecordedAssertions().empty());
}

}  // namespace
