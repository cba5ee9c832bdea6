// The event queue's delivery order: hand-derived cases, and random host
// sessions run side by side with the plain sorted list it replaces.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "SEModule_base.h"
#include "event_list_model.h"
#include "module_harness.h"
#include "recording_assertions.h"
#include "timed_events.h"

namespace {

using levelhawk_harness::HarnessSettings;
using levelhawk_harness::ModuleHarness;

// Journals what the framework does to it in the model's words, and acts on
// kSpawnType events as the model does.
class EventJournalModule : public SEModule_base {
 public:
  static SEModuleRecord* SE_CALL Create(HostCallback host) {
    return (new EventJournalModule(host))->Record();
  }
  static EventJournalModule* Of(const ModuleHarness& host) {
    return static_cast<EventJournalModule*>(host.Record()->object);
  }
  explicit EventJournalModule(HostCallback host) : SEModule_base(host) {
    SetProcessFunction(static_cast<ProcessFunction>(&EventJournalModule::Segment));
  }

  void DeliverEvent(TimedEvent* e) override {
    journal.push_back("ev " + std::to_string(e->value) + " " + std::to_string(e->type) + " @" +
                      std::to_string(SampleClock()));
    if (e->type == kSpawnType) {
      TimedEvent spawned;
      std::memset(&spawned, 0, sizeof spawned);
      spawned.time_stamp = SampleClock() + static_cast<uint32_t>(e->value2);
      spawned.type = 2;
      spawned.value = e->value + kSpawnedId;
      AddEvent(&spawned);
    }
    SEModule_base::DeliverEvent(e);
  }
  void Segment(int32_t offset, int32_t frames) {
    journal.push_back("seg " + std::to_string(static_cast<uint32_t>(offset)) + " " +
                      std::to_string(frames) + " @" + std::to_string(SampleClock()));
  }

  EventJournal journal;
};

// An event told apart by `id`, its value: of type 2 (a data event) unless
// another is given.
TimedEvent Tagged(uint32_t time_stamp, int32_t id, int32_t type = 2, int32_t value2 = 0) {
  return levelhawk_test_support::MakeTimedEvent(time_stamp, type, id, value2);
}

// The ids of the events delivered, in order.
std::vector<int32_t> DeliveredIds(const EventJournal& journal) {
  std::vector<int32_t> ids;
  for (const std::string& line : journal) {
    if (line.rfind("ev ", 0) == 0) ids.push_back(std::stoi(line.substr(3)));
  }
  return ids;
}

TEST(EventOrder, ResumeRaisesSeveralOverdueEventsAheadOfThoseAlreadyAtTheClock) {
  const uint32_t T = 7000;
  HarnessSettings settings;
  settings.sample_clock = T;
  ModuleHarness host(&EventJournalModule::Create, settings);
  host.Open();
  host.AllocateBuffers(4096);
  // Out of time order on purpose: 1 and 2 come in time order, every later
  // one comes before 2, so the overdue events and the one already at the
  // clock Resume brings are found in both parts of the queue.
  host.AddEvent(Tagged(T + 5, 1));
  host.AddEvent(Tagged(T + 2000, 2));
  host.AddEvent(Tagged(T + 50, 3));
  host.AddEvent(Tagged(T + 10, 4));
  host.AddEvent(Tagged(T + 1000, 5));  // already at the clock Resume brings
  host.AddEvent(Tagged(T + 30, 6));
  host.AddEvent(Tagged(T + 10, 7));  // behind 4, which has the same stamp
  host.AddEvent(Tagged(T + 999, 8));
  host.SetHostClock(T + 1000);
  host.Resume();
  host.AddEvent(Tagged(T + 1000, 9));  // added after Resume: behind all at the clock
  host.Process(0, 2000);
  EXPECT_EQ((std::vector<int32_t>{1, 4, 7, 6, 3, 8, 5, 9, 2}),
            DeliveredIds(EventJournalModule::Of(host)->journal));
  const EventJournal& journal = EventJournalModule::Of(host)->journal;
  ASSERT_EQ(11u, journal.size());
  EXPECT_EQ("ev 1 2 @8000", journal[0]);
  EXPECT_EQ("seg 0 1000 @8000", journal[8]);
  EXPECT_EQ("ev 2 2 @9000", journal[9]);
  EXPECT_TRUE(RecordedAssertions().empty());
}

TEST(EventOrder, ASecondResumeKeepsTheOrderTheFirstOneGave) {
  HarnessSettings settings;
  settings.sample_clock = 100;
  ModuleHarness host(&EventJournalModule::Create, settings);
  host.Open();
  host.AllocateBuffers(64);
  host.AddEvent(Tagged(300, 1));
  host.AddEvent(Tagged(200, 2));
  host.SetHostClock(250);
  host.Resume();  // 2 is raised to 250; 1 stays at 300
  host.AddEvent(Tagged(250, 3));
  host.AddEvent(Tagged(260, 4));
  host.SetHostClock(400);
  host.Resume();  // all four raised to 400 in the order 2, 3, 4, 1
  host.AddEvent(Tagged(400, 5));
  host.Process(0, 1);
  EXPECT_EQ((std::vector<int32_t>{2, 3, 4, 1, 5}),
            DeliveredIds(EventJournalModule::Of(host)->journal));
}

// A broken contract: the head takes the block's first clock and keeps its
// place in front of events stamped below it, which wait behind it, and later
// events are placed as the sorted list places them, until Resume raises them.
TEST(EventOrder, AHeadLeftBehindTheClockInABlockOverTheWrapStaysTheHead) {
  ModuleHarness host(&EventJournalModule::Create);
  host.Open();
  host.AllocateBuffers(1024);
  host.AddEvent(Tagged(7, 1));
  host.AddEvent(Tagged(5, 2));
  host.AddEvent(Tagged(0xFFFFFF80u, 3));
  host.SetHostClock(0xFFFFFF00u);
  host.Open();                    // 5 and 7 now lie behind the clock
  host.Process(0, 512);           // ends at clock 256, past the wrap
  host.AddEvent(Tagged(300, 4));  // goes in front of 2
  host.Process(0, 256);
  host.AddEvent(Tagged(0xFFFFFF08u, 5));  // goes behind 2 and 1, in front of 3
  host.SetHostClock(0xFFFFFF10u);
  host.Resume();
  host.Process(0, 0x80);
  const EventJournal expected = {"seg 0 512 @4294967040", "seg 0 44 @256",
                                 "ev 4 2 @300",           "seg 44 212 @300",
                                 "ev 2 2 @4294967056",    "ev 1 2 @4294967056",
                                 "ev 5 2 @4294967056",    "seg 0 112 @4294967056",
                                 "ev 3 2 @4294967168",    "seg 112 16 @4294967168"};
  EXPECT_EQ(expected, EventJournalModule::Of(host)->journal);
  EXPECT_EQ((std::vector<std::string>{"next_event->time_stamp >= current_sample_clock"}),
            TakeRecordedExpressions());
  EXPECT_EQ(1, host.NoPendingEvents());
}

TEST(EventOrder, EventsStampedAtTheTopOfTheClockWaitInABlockThatWraps) {
  HarnessSettings settings;
  settings.sample_clock = 0xFFFFFF00u;
  ModuleHarness host(&EventJournalModule::Create, settings);
  host.Open();
  host.AllocateBuffers(512);
  host.AddEvent(Tagged(0xFFFFFFFFu, 1));
  host.AddEvent(Tagged(0xFFFFFFF0u, 2));
  host.AddEvent(Tagged(0xFFFFFFFFu, 3));
  host.Process(0, 255);  // up to the last clock before the wrap
  host.Process(0, 2);    // wraps: nothing falls due in it
  const EventJournal expected = {"seg 0 240 @4294967040", "ev 2 2 @4294967280",
                                 "seg 240 15 @4294967280", "seg 0 2 @4294967295"};
  EXPECT_EQ(expected, EventJournalModule::Of(host)->journal);
  EXPECT_EQ(0, host.NoPendingEvents());
  EXPECT_TRUE(RecordedAssertions().empty());
}

// --- Random host sessions against the sorted list. ---

struct SessionCase {
  uint32_t seed;
  uint32_t start_clock;
  int operations;
};

void PrintTo(const SessionCase& c, std::ostream* out) {
  *out << "seed " << c.seed << " from clock " << c.start_clock;
}

class AgainstTheSortedList : public ::testing::TestWithParam<SessionCase> {};

// The host's moves, with weights that keep the queue tens of events deep:
// events in and out of time order, at queued stamps, at the clock, behind
// it, at the top of the clock, far ahead and spawned during delivery; blocks
// of any length, over the wrap too; Resume and Open to clocks behind and
// ahead.
TEST_P(AgainstTheSortedList, GivesTheSameSegmentsDeliveriesAndReports) {
  const SessionCase& c = GetParam();
  std::mt19937 random(c.seed);
  auto below = [&random](uint32_t n) { return static_cast<uint32_t>(random() % n); };

  HarnessSettings settings;
  settings.sample_clock = c.start_clock;
  settings.check_contract = false;
  ModuleHarness host(&EventJournalModule::Create, settings);
  EventListModel model;
  host.Open();
  model.Open(c.start_clock);
  constexpr int32_t kBuffer = 1024;
  host.AllocateBuffers(kBuffer);
  EventJournalModule* module = EventJournalModule::Of(host);

  std::vector<uint32_t> stamps_used;
  int32_t next_id = 1;
  for (int step = 0; step < c.operations; ++step) {
    const uint32_t clock = model.Clock();
    const uint32_t move = below(100);
    if (move < 55) {
      uint32_t stamp;
      const uint32_t kind = below(10);
      if (kind < 4) {
        stamp = clock + below(300);
      } else if (kind < 6 && !stamps_used.empty()) {
        stamp = stamps_used[below(static_cast<uint32_t>(stamps_used.size()))];
      } else if (kind == 6) {
        stamp = clock;
      } else if (kind == 7) {
        stamp = clock - 1 - below(200);  // behind the clock
      } else if (kind == 8) {
        stamp = below(2) == 0 ? 0xFFFFFFFFu : 0xFFFFFFFFu - below(600);
      } else {
        stamp = clock + below(1u << 20);
      }
      stamps_used.push_back(stamp);
      const int32_t type = below(8) == 0 ? kSpawnType : (below(2) == 0 ? 2 : 99);
      const int32_t delay = static_cast<int32_t>(below(3) == 0 ? 0 : below(400));
      const int32_t id = next_id++;
      host.AddEvent(Tagged(stamp, id, type, delay));
      model.Add(ModelEvent{stamp, type, id, delay});
    } else if (move < 85) {
      const int32_t frames = static_cast<int32_t>(1 + below(below(4) == 0 ? 900 : 64));
      const int32_t offset =
          static_cast<int32_t>(below(static_cast<uint32_t>(kBuffer - frames + 1)));
      host.Process(offset, frames);
      model.Process(offset, frames);
    } else if (move < 95) {
      // To a stamp in use too, so that raised events meet queued ones there.
      const uint32_t kind = below(stamps_used.empty() ? 4 : 6);
      const uint32_t target = kind == 0   ? clock - below(500)
                              : kind == 1 ? clock + below(500)
                              : kind == 2 ? clock + below(1u << 24)
                              : kind == 3
                                  ? static_cast<uint32_t>(random())
                                  : stamps_used[below(static_cast<uint32_t>(stamps_used.size()))];
      host.SetHostClock(target);
      host.Resume();
      model.Resume(target);
    } else {
      const uint32_t target = below(2) == 0 ? clock + below(400) : clock - below(400);
      host.SetHostClock(target);
      host.Open();
      model.Open(target);
    }
    ASSERT_EQ(model.Clock(), module->SampleClock()) << "step " << step;
    ASSERT_EQ(model.Empty() ? 1 : 0, host.NoPendingEvents()) << "step " << step;
    ASSERT_EQ(model.Journal().size(), module->journal.size()) << "step " << step;
  }
  EXPECT_EQ(model.Journal(), module->journal);
  EXPECT_EQ(model.Reports(), TakeRecordedExpressions());
  // Enough happened for the comparison to mean something.
  EXPECT_GT(DeliveredIds(model.Journal()).size(), static_cast<size_t>(c.operations) / 5);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, AgainstTheSortedList,
    ::testing::Values(SessionCase{1, 0, 6000}, SessionCase{2, 0, 6000},
                      SessionCase{3, 0x7FFFFF00u, 6000}, SessionCase{4, 0xFFFFF000u, 6000},
                      SessionCase{5, 0xFFFFFF00u, 6000}, SessionCase{6, 0xFFFFFFF0u, 6000},
                      SessionCase{7, 0x80000000u, 20000}, SessionCase{8, 0xFFFF0000u, 20000}));

}  // namespace
