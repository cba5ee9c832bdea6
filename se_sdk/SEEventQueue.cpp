#include "SEEventQueue.h"

#include <limits>
#include <new>

SEEventQueue::~SEEventQueue() {
  // Every event, queued or free, lives in one of the chunks.
  while (m_chunks != nullptr) {
    NodeChunk* next = m_chunks->next;
    delete m_chunks;
    m_chunks = next;
  }
  delete[] m_heap;
}

SEEventQueue::Node* SEEventQueue::TakeNode() {
  if (m_free == nullptr) {
    NodeChunk* chunk = new (std::nothrow) NodeChunk;
    if (chunk == nullptr) return nullptr;
    chunk->next = m_chunks;
    m_chunks = chunk;
    for (int i = kNodesPerChunk - 1; i >= 0; --i) Recycle(&chunk->nodes[i].event);
  }
  Node* node = NodeOf(m_free);
  m_free = m_free->next;
  return node;
}

void SEEventQueue::Recycle(TimedEvent* event) {
  event->next = m_free;
  m_free = event;
}

TimedEvent* SEEventQueue::Add(const TimedEvent& source, uint32_t time_stamp) {
  Node* node = TakeNode();
  if (node == nullptr) return nullptr;
  node->event.time_stamp = time_stamp;
  node->event.type = source.type;
  node->event.value = source.value;
  node->event.value2 = source.value2;
  node->event.target = source.target;
  node->event.next = nullptr;
  node->sequence = m_next_sequence++;
  if (m_plain_list) {
    InsertIntoPlainList(&node->event);
    return &node->event;
  }
  // Its sequence is the largest in use, so at or after the tail's stamp is
  // after the tail in key order.
  if (m_run_tail == nullptr || time_stamp >= m_run_tail->time_stamp) {
    AppendToRun(&node->event);
  } else if (!HeapPush(HeapEntry{time_stamp, node->sequence, node})) {
    Recycle(&node->event);  // no room in the heap: dropped
    return nullptr;
  }
  return &node->event;
}

void SEEventQueue::AppendToRun(TimedEvent* event) {
  event->next = nullptr;
  if (m_run_tail == nullptr) {
    m_run_head = event;
  } else {
    m_run_tail->next = event;
  }
  m_run_tail = event;
}

TimedEvent* SEEventQueue::PopRunFront() {
  TimedEvent* event = m_run_head;
  m_run_head = event->next;
  if (m_run_head == nullptr) {
    m_run_tail = nullptr;
    m_plain_list = false;  // empty: in key order again
  }
  event->next = nullptr;
  return event;
}

void SEEventQueue::PushRunFront(TimedEvent* event) {
  event->next = m_run_head;
  m_run_head = event;
  if (m_run_tail == nullptr) m_run_tail = event;
}

void SEEventQueue::InsertIntoPlainList(TimedEvent* event) {
  // In front of the first event stamped after it.
  TimedEvent** link = &m_run_head;
  while (*link != nullptr && (*link)->time_stamp <= event->time_stamp) link = &(*link)->next;
  event->next = *link;
  *link = event;
  if (event->next == nullptr) m_run_tail = event;
}

void SEEventQueue::BecomePlainList() {
  TimedEvent* first = nullptr;
  TimedEvent* last = nullptr;
  while (TimedEvent* event = PopHead()) {
    if (last == nullptr) {
      first = event;
    } else {
      last->next = event;
    }
    last = event;
  }
  m_run_head = first;
  m_run_tail = last;
  m_plain_list = true;
}

void SEEventQueue::RaiseHead(uint32_t clock) {
  if (m_plain_list) {
    m_run_head->time_stamp = clock;
    return;
  }
  TimedEvent* head = PopHead();
  const TimedEvent* behind = Head();
  if (behind != nullptr && behind->time_stamp < clock) {
    BecomePlainList();
  } else {
    // Below every key in use: it leads the run.
    NodeOf(head)->sequence = --m_lowest_sequence;
  }
  head->time_stamp = clock;
  PushRunFront(head);
}

TimedEvent* SEEventQueue::PopHead() {
  if (m_heap_size == 0 || (m_run_head != nullptr && RunFrontFirst())) {
    return m_run_head == nullptr ? nullptr : PopRunFront();
  }
  return &HeapPopTop()->event;
}

void SEEventQueue::RaiseOverdue(uint32_t clock) {
  if (m_plain_list) {
    for (TimedEvent* event = m_run_head; event != nullptr; event = event->next) {
      if (event->time_stamp < clock) event->time_stamp = clock;
    }
    return;
  }
  // Take the overdue events off the fronts of both parts, merged in key
  // order, which is their delivery order.
  TimedEvent* raised_head = nullptr;
  TimedEvent* raised_tail = nullptr;
  uint64_t raised = 0;
  for (;;) {
    const bool run_overdue = m_run_head != nullptr && m_run_head->time_stamp < clock;
    const bool heap_overdue = m_heap_size != 0 && m_heap[0].time_stamp < clock;
    if (!run_overdue && !heap_overdue) break;
    TimedEvent* event;
    if (run_overdue && (!heap_overdue || RunFrontFirst())) {
      event = PopRunFront();
    } else {
      event = &HeapPopTop()->event;
    }
    if (raised_tail == nullptr) {
      raised_head = event;
    } else {
      raised_tail->next = event;
    }
    raised_tail = event;
    ++raised;
  }
  if (raised == 0) return;

  // Fresh sequences below every one in use, ascending in the former order,
  // put them ahead of whatever already stands at `clock`.
  m_lowest_sequence -= raised;
  uint64_t sequence = m_lowest_sequence;
  for (TimedEvent* event = raised_head; event != nullptr; event = event->next) {
    event->time_stamp = clock;
    NodeOf(event)->sequence = sequence++;
  }
  // Their keys are now below every other key, so they lead the run.
  raised_tail->next = m_run_head;
  if (m_run_head == nullptr) m_run_tail = raised_tail;
  m_run_head = raised_head;
}

bool SEEventQueue::GrowHeap() {
  // Bounded so that the array's size in bytes never exceeds what new[] takes
  // without throwing.
  const size_t limit =
      static_cast<size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / sizeof(HeapEntry);
  if (m_heap_capacity >= limit) return false;
  const size_t capacity =
      m_heap_capacity == 0 ? 64 : (m_heap_capacity > limit / 2 ? limit : m_heap_capacity * 2);
  HeapEntry* heap = new (std::nothrow) HeapEntry[capacity];
  if (heap == nullptr) return false;
  for (size_t i = 0; i < m_heap_size; ++i) heap[i] = m_heap[i];
  delete[] m_heap;
  m_heap = heap;
  m_heap_capacity = capacity;
  return true;
}

bool SEEventQueue::HeapPush(const HeapEntry& entry) {
  if (m_heap_size == m_heap_capacity && !GrowHeap()) return false;
  size_t hole = m_heap_size++;
  while (hole > 0) {
    const size_t parent = (hole - 1) / 2;
    if (!KeyLess(entry.time_stamp, entry.sequence, m_heap[parent].time_stamp,
                 m_heap[parent].sequence)) {
      break;
    }
    m_heap[hole] = m_heap[parent];
    hole = parent;
  }
  m_heap[hole] = entry;
  return true;
}

SEEventQueue::Node* SEEventQueue::HeapPopTop() {
  Node* top = m_heap[0].node;
  const HeapEntry last = m_heap[--m_heap_size];
  size_t hole = 0;
  for (;;) {
    size_t child = 2 * hole + 1;
    if (child >= m_heap_size) break;
    if (child + 1 < m_heap_size && KeyLess(m_heap[child + 1].time_stamp, m_heap[child + 1].sequence,
                                           m_heap[child].time_stamp, m_heap[child].sequence)) {
      ++child;
    }
    if (!KeyLess(m_heap[child].time_stamp, m_heap[child].sequence, last.time_stamp,
                 last.sequence)) {
      break;
    }
    m_heap[hole] = m_heap[child];
    hole = child;
  }
  if (m_heap_size != 0) m_heap[hole] = last;
  return top;
}
