// A test-only module that records what the framework does to it: its
// segments, deliveries, pin notifications and data events.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SEModule_base.h"
#include "module_harness.h"

struct Segment {
  int32_t offset;
  int32_t frames;
  uint32_t clock;  // SampleClock() during the call
  bool operator==(const Segment& other) const {
    return offset == other.offset && frames == other.frames && clock == other.clock;
  }
};

inline std::ostream& operator<<(std::ostream& out, const Segment& s) {
  return out << "(" << s.offset << ", " << s.frames << " @" << s.clock << ")";
}

struct Notification {
  int32_t pin;
  int32_t status;  // the pin's status as the module saw it
};

struct DataEventCall {
  uint32_t time_stamp;
  int32_t value;
  uint32_t value2;
};

// Everything the instances write, kept outside them so that it outlives a
// closed instance.
struct ModuleJournal {
  std::vector<Segment> segments;
  std::vector<std::string> steps;  // process, deliver:<type>@<clock>, close, destroyed
  std::vector<Notification> notifications;
  std::vector<DataEventCall> data_events;
  std::vector<int> pin_info_calls;
  // When set, each notification also sends host opcode kNotificationMarker,
  // so that a test sees it in order among the host requests.
  bool mark_notifications = false;
  // When set, a data event makes pin `value` send status `value2` at clock
  // 0xFEDCBA98, from inside the host's call as modules do.
  bool status_on_data_event = false;
};

constexpr int32_t kNotificationMarker = 1000;

class RecordingModule : public SEModule_base {
 public:
  // The pins the next instance declares, by data type.
  static std::vector<int32_t>& DeclaredTypes() {
    static std::vector<int32_t> types;
    return types;
  }
  static ModuleJournal& Journal() {
    static ModuleJournal journal;
    return journal;
  }
  static SEModuleRecord* SE_CALL Create(HostCallback host) {
    return (new RecordingModule(host))->Record();
  }
  static RecordingModule* Of(const levelhawk_harness::ModuleHarness& host) {
    return static_cast<RecordingModule*>(host.Record()->object);
  }

  explicit RecordingModule(HostCallback host) : SEModule_base(host), m_types(DeclaredTypes()) {
    std::memset(variables, 0, sizeof variables);
    SetProcessFunction(static_cast<ProcessFunction>(&RecordingModule::RecordSegment));
  }
  ~RecordingModule() override { Journal().steps.push_back("destroyed"); }

  bool GetPinInfo(int index, PinInfo* info) override {
    Journal().pin_info_calls.push_back(index);
    if (index < 0 || index >= static_cast<int>(m_types.size())) return false;
    info->variable = variables[index];
    info->direction = 0;
    info->datatype = m_types[static_cast<size_t>(index)];
    info->name = "pin";
    return true;
  }
  void OnPinChanged(SEPin* pin) override {
    Journal().notifications.push_back(Notification{pin->Index(), pin->Status()});
    if (Journal().mark_notifications) {
      HostRequest(kNotificationMarker, pin->Index(), 0, nullptr, 0.0f);
    }
  }
  void DeliverEvent(TimedEvent* e) override {
    Journal().steps.push_back("deliver:" + std::to_string(e->type) + "@" +
                              std::to_string(SampleClock()));
    SEModule_base::DeliverEvent(e);
  }
  void OnDataEvent(uint32_t time_stamp, int32_t value, uint16_t value2) override {
    Journal().data_events.push_back(DataEventCall{time_stamp, value, value2});
    if (Journal().status_on_data_event) PinAt(value)->SendStatus(0xFEDCBA98u, value2);
  }
  void Close() override { Journal().steps.push_back("close"); }

  void RecordSegment(int32_t offset, int32_t frames) {
    Journal().segments.push_back(Segment{offset, frames, SampleClock()});
    Journal().steps.push_back("process");
  }
  void InstallIdle() { SetProcessFunction(&SEModule_base::IdleProcess); }

  // Eight bytes per pin, so that a test sees bytes beyond the stored width.
  unsigned char variables[16][8];

 private:
  std::vector<int32_t> m_types;
};

// Resets the journal and the declared pins before each test.
inline void ResetRecordingModule(std::vector<int32_t> declared) {
  RecordingModule::DeclaredTypes() = std::move(declared);
  RecordingModule::Journal() = ModuleJournal{};
}
