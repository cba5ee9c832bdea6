// The framework's event handling as a plain sorted linked list, the way it
// was first written: each insertion walks from the head past every event
// stamped at or below the new one, and Resume raises overdue stamps in place.
// The framework's queue must give exactly this model's segments, deliveries
// and reports, whatever the host does, broken contracts included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct ModelEvent {
  uint32_t time_stamp;
  int32_t type;
  int32_t value;   // the event's identity in the tests
  int32_t value2;  // for kSpawnType: the new event's delay after the clock
};

// An event that queues another one while it is delivered: type 2 (a data
// event), id value + kSpawnedId, stamped value2 samples after the clock.
constexpr int32_t kSpawnType = 7;
constexpr int32_t kSpawnedId = 1000000;

// What a module sees, in order: "seg <offset> <frames> @<clock>" and
// "ev <value> <type> @<clock>".
using EventJournal = std::vector<std::string>;

class EventListModel {
 public:
  ~EventListModel() {
    while (m_head != nullptr) Unlink();
  }

  uint32_t Clock() const { return m_clock; }
  bool Empty() const { return m_head == nullptr; }
  const EventJournal& Journal() const { return m_journal; }
  const std::vector<std::string>& Reports() const { return m_reports; }

  void Open(uint32_t host_clock) { m_clock = host_clock; }

  void Add(ModelEvent event) {
    if (!(event.time_stamp >= m_clock)) m_reports.push_back("p_event->time_stamp >= SampleClock()");
    if (event.time_stamp < m_clock) event.time_stamp = m_clock;
    std::unique_ptr<Node>* link = &m_head;
    while (*link != nullptr && (*link)->event.time_stamp <= event.time_stamp) link = &(*link)->next;
    std::unique_ptr<Node> node(new Node{event, std::move(*link)});
    *link = std::move(node);
  }

  void Resume(uint32_t host_clock) {
    m_clock = host_clock;
    for (Node* node = m_head.get(); node != nullptr; node = node->next.get()) {
      if (node->event.time_stamp < m_clock) node->event.time_stamp = m_clock;
    }
  }

  void Process(int32_t offset, int32_t frames) {
    uint32_t current = m_clock;
    const uint32_t end = current + static_cast<uint32_t>(frames);
    uint32_t running_offset = static_cast<uint32_t>(offset);
    while (m_head != nullptr) {
      ModelEvent& head = m_head->event;
      if (!(head.time_stamp >= current)) {
        m_reports.push_back("next_event->time_stamp >= current_sample_clock");
      }
      if (head.time_stamp < current) head.time_stamp = current;
      const uint32_t length =
          head.time_stamp < end ? head.time_stamp - current : static_cast<uint32_t>(frames);
      if (length != 0) {
        Segment(running_offset, length, current);
        current += length;
        m_clock = current;
        frames -= static_cast<int32_t>(length);
        if (frames == 0) return;
        running_offset += length;
      }
      const ModelEvent due = Unlink();
      Deliver(due);
    }
    Segment(running_offset, static_cast<uint32_t>(frames), current);
    m_clock = end;
  }

 private:
  struct Node {
    ModelEvent event;
    std::unique_ptr<Node> next;
  };

  ModelEvent Unlink() {
    const ModelEvent event = m_head->event;
    m_head = std::move(m_head->next);
    return event;
  }
  void Segment(uint32_t offset, uint32_t frames, uint32_t clock) {
    m_journal.push_back("seg " + std::to_string(offset) + " " + std::to_string(frames) + " @" +
                        std::to_string(clock));
  }
  void Deliver(const ModelEvent& event) {
    m_journal.push_back("ev " + std::to_string(event.value) + " " + std::to_string(event.type) +
                        " @" + std::to_string(m_clock));
    if (event.type == kSpawnType) {
      Add(ModelEvent{m_clock + static_cast<uint32_t>(event.value2), 2, event.value + kSpawnedId,
                     0});
    }
  }

  uint32_t m_clock = 0;
  std::unique_ptr<Node> m_head;
  EventJournal m_journal;
  std::vector<std::string> m_reports;
};
