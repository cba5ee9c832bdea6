#include "event_queue_model.h"

namespace levelhawk_fuzz {

const char kBlockOfNoSamples[] = "sampleFrames > 0";
const char kStaleHead[] = "next_event->time_stamp >= current_sample_clock";
const char kStaleEvent[] = "p_event->time_stamp >= SampleClock()";
const char kNoPins[] = "m_pins != 0";

namespace {
constexpr int32_t kPinUpdate = 0;
}

EventQueueModel::Reports EventQueueModel::Open(uint32_t host_clock) {
  m_clock = host_clock;
  m_opened = true;
  return {};
}

EventQueueModel::Reports EventQueueModel::AddEvent(uint32_t time_stamp, int32_t type) {
  Reports reports;
  if (time_stamp < m_clock) {
    reports.push_back(kStaleEvent);
    time_stamp = m_clock;  // a stale event takes effect at once
  }
  size_t at = 0;
  while (at < m_events.size() && m_events[at].time_stamp <= time_stamp) ++at;
  m_events.insert(m_events.begin() + static_cast<std::ptrdiff_t>(at), Event{time_stamp, type});
  return reports;
}

EventQueueModel::Reports EventQueueModel::Resume(uint32_t host_clock) {
  m_clock = host_clock;
  for (Event& event : m_events) {
    if (event.time_stamp < m_clock) event.time_stamp = m_clock;
  }
  return {};
}

void EventQueueModel::Deliver(const Event& event, Reports& reports) const {
  // Only a pin update needs the pin array, which the first Open builds.
  if (event.type == kPinUpdate && !m_opened) reports.push_back(kNoPins);
}

EventQueueModel::Reports EventQueueModel::Process(int32_t sample_frames) {
  Reports reports;
  if (sample_frames <= 0) {
    reports.push_back(kBlockOfNoSamples);
    return reports;
  }
  uint32_t remaining = static_cast<uint32_t>(sample_frames);
  const uint32_t end_clock = m_clock + remaining;  // wraps
  while (!m_events.empty()) {
    Event& head = m_events.front();
    if (head.time_stamp < m_clock) {
      // Left behind by a later Open; delivered at once.
      reports.push_back(kStaleHead);
      head.time_stamp = m_clock;
    }
    // In a block during which the clock wraps, nothing falls due.
    const uint32_t length = head.time_stamp < end_clock ? head.time_stamp - m_clock : remaining;
    if (length != 0) {
      m_clock += length;
      remaining -= length;
      if (remaining == 0) return reports;
    }
    const Event due = head;
    m_events.erase(m_events.begin());
    Deliver(due, reports);
  }
  m_clock = end_clock;
  return reports;
}

}  // namespace levelhawk_fuzz
