// The module's queued timed events, in delivery order.
//
// Delivery order: non-decreasing unsigned time stamp; equal stamps in the
// order the events were added; events whose stamps RaiseOverdue lifts to a
// clock keep their former relative order, ahead of the events already queued
// at that clock. This is exactly the order of a singly linked list kept
// sorted by insertion after every event with a stamp at or below the new one,
// whose overdue prefix is raised in place.
//
// Each event carries a key (time stamp, sequence) and the order is the order
// of the keys. Sequences grow with each Add, so an added event goes behind
// every queued one with its stamp. RaiseOverdue gives the events it raises
// fresh sequences below every one in use, in their former order: they go
// ahead of the events already at the new clock and keep their relative
// order. (The overdue events are the ones with the smallest stamps, so they
// are a prefix of the order, as in the list.) Stamps are compared as plain
// unsigned numbers, as the list compares them; the clock's wrap needs no
// other care, because every stamp is at least the clock when it is added.
//
// The events stand in two parts:
//   - a run: a linked list in key order with a tail pointer. An event whose
//     stamp is at or after the tail's is appended to it in O(1), so events
//     added in time order never touch the heap;
//   - a binary min-heap on the key for every other event: O(log n).
// The head is the smaller of the run's front and the heap's top. Copies are
// allocated a chunk at a time and kept on a free list, which Add takes from
// and delivery refills, so that a steady stream of events allocates nothing
// once warm; the heap's array only grows. Memory goes back with the queue. A
// copy that cannot be stored is dropped; nothing here throws.
//
// One state lies outside the key order: RaiseHead on a head with events
// behind it stamped below the new stamp. It arises only after the host broke
// the contract (a block over the clock's wrap whose head a further Open left
// behind the clock). The queue then becomes a plain list, in the order it
// had, and keeps the list's rules, insertion walk included, until it is
// empty again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "se_protocol.h"

class SEEventQueue {
 public:
  SEEventQueue() = default;
  ~SEEventQueue();  // releases the queued events, the free list and the heap

  SEEventQueue(const SEEventQueue&) = delete;
  SEEventQueue& operator=(const SEEventQueue&) = delete;

  bool Empty() const { return m_run_head == nullptr && m_heap_size == 0; }

  // Queues a copy of source's time_stamp, type, value, value2 and target,
  // with time_stamp replaced by `time_stamp`; the copy's next is null. Returns
  // the copy, or null when no storage could be had and the event is dropped.
  TimedEvent* Add(const TimedEvent& source, uint32_t time_stamp);

  // The earliest event, or null when none is queued. It stays queued.
  TimedEvent* Head() const {
    if (m_heap_size == 0 || (m_run_head != nullptr && RunFrontFirst())) return m_run_head;
    return &m_heap[0].node->event;
  }

  // Unlinks the earliest event and returns it; null when none is queued. The
  // caller hands it back with Recycle once it is done with it.
  TimedEvent* PopHead();
  void Recycle(TimedEvent* event);

  // Every event stamped before `clock` (unsigned) gets `clock` as its stamp,
  // in its former order, ahead of the events already queued at `clock`.
  void RaiseOverdue(uint32_t clock);

  // The head gets `clock` as its stamp and stays the head, whatever the
  // stamps behind it. Requires a head.
  void RaiseHead(uint32_t clock);

 private:
  // The event is the first member, so a queued TimedEvent* converts back to
  // its node. event.next links the run and the free list.
  struct Node {
    TimedEvent event;
    uint64_t sequence;
  };
  struct HeapEntry {
    uint32_t time_stamp;
    uint64_t sequence;
    Node* node;
  };
  static_assert(offsetof(Node, event) == 0, "a queued event converts back to its node");
  // Events are allocated a chunk at a time, and released with the queue.
  static constexpr int kNodesPerChunk = 64;
  struct NodeChunk {
    NodeChunk* next;
    Node nodes[kNodesPerChunk];
  };

  static Node* NodeOf(TimedEvent* event) { return reinterpret_cast<Node*>(event); }
  static bool KeyLess(uint32_t a_stamp, uint64_t a_sequence, uint32_t b_stamp,
                      uint64_t b_sequence) {
    return a_stamp < b_stamp || (a_stamp == b_stamp && a_sequence < b_sequence);
  }
  // With both parts non-empty: the run's front comes before the heap's top.
  bool RunFrontFirst() const {
    return KeyLess(m_run_head->time_stamp, NodeOf(m_run_head)->sequence, m_heap[0].time_stamp,
                   m_heap[0].sequence);
  }

  Node* TakeNode();
  void AppendToRun(TimedEvent* event);
  TimedEvent* PopRunFront();
  void PushRunFront(TimedEvent* event);
  void BecomePlainList();
  void InsertIntoPlainList(TimedEvent* event);
  bool HeapPush(const HeapEntry& entry);
  Node* HeapPopTop();
  bool GrowHeap();

  TimedEvent* m_run_head = nullptr;
  TimedEvent* m_run_tail = nullptr;
  HeapEntry* m_heap = nullptr;  // owned array of m_heap_capacity entries
  size_t m_heap_size = 0;
  size_t m_heap_capacity = 0;
  TimedEvent* m_free = nullptr;   // unused and delivered copies, ready for use
  NodeChunk* m_chunks = nullptr;  // owned; every node lives in one
  // All events stand in the run, which is a plain list out of key order.
  bool m_plain_list = false;
  // Sequences in use lie in [m_lowest_sequence, m_next_sequence). Starting
  // both halfway up, neither end can run out in any real session.
  uint64_t m_next_sequence = uint64_t{1} << 63;
  uint64_t m_lowest_sequence = uint64_t{1} << 63;
};
