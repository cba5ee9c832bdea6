// A model of the framework's event queue and clock, small enough to trust:
// it tells which host calls must raise a framework report, and which ones,
// in order. The driver checks the module against it after every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace levelhawk_fuzz {

// The framework's report texts.
extern const char kBlockOfNoSamples[];  // "sampleFrames > 0"
extern const char kStaleHead[];         // "next_event->time_stamp >= current_sample_clock"
extern const char kStaleEvent[];        // "p_event->time_stamp >= SampleClock()"
extern const char kNoPins[];            // "m_pins != 0"

class EventQueueModel {
 public:
  using Reports = std::vector<std::string>;

  // A new instance: clock 0, nothing queued, not opened.
  EventQueueModel() = default;

  // host_clock is the host's answer to the clock request (0 without a host).
  Reports Open(uint32_t host_clock);
  Reports AddEvent(uint32_t time_stamp, int32_t type);
  Reports Resume(uint32_t host_clock);
  Reports Process(int32_t sample_frames);

  uint32_t Clock() const { return m_clock; }
  bool Opened() const { return m_opened; }
  bool Empty() const { return m_events.empty(); }

 private:
  struct Event {
    uint32_t time_stamp;
    int32_t type;
  };
  void Deliver(const Event& event, Reports& reports) const;

  uint32_t m_clock = 0;
  bool m_opened = false;
  std::vector<Event> m_events;  // in delivery order
};

}  // namespace levelhawk_fuzz
