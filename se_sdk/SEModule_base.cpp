#include "SEModule_base.h"

#include <cstring>
#include <new>

#include "se_assert.h"
#include "se_float_guard.h"

SEModule_base::SEModule_base(HostCallback host)
    : m_host(host),
      m_record(),
      m_sample_rate(44100.0f),
      m_block_size(1024),
      m_pins(nullptr),
      m_sample_clock(0),
      m_process_function(&SEModule_base::IdleProcess),
      m_events(),
      m_pin_count(0),
      m_opened(false) {
  std::memset(&m_record, 0, sizeof m_record);
  m_record.magic = kSEModuleMagic;
  m_record.dispatcher = &SEModule_base::DispatcherEntry;
  m_record.object = this;
  m_record.fixed_one = 1;
  m_record.process = &SEModule_base::ProcessEntry;
}

SEModule_base::~SEModule_base() {
  ReleasePins();
}

void SEModule_base::ReleasePins() {
  delete[] m_pins;
  m_pins = nullptr;
  m_pin_count = 0;
}

int32_t SE_CALL SEModule_base::DispatcherEntry(SEModuleRecord* record, int32_t opcode,
                                               int32_t index, int32_t value, void* data,
                                               float float_value) noexcept {
  const FloatExceptionGuard guard;  // Open computes with the host's rate, NaN or not
  SEModule_base* module = FromRecord(record);
  if (opcode == ToCode(ModuleOpcode::Close)) {
    module->Dispatch(opcode, index, value, data, float_value);
    delete module;
    return 1;
  }
  return module->Dispatch(opcode, index, value, data, float_value);
}

void SE_CALL SEModule_base::ProcessEntry(SEModuleRecord* record, int32_t bufferOffset,
                                         int32_t sampleFrames) noexcept {
  const FloatExceptionGuard guard;
  FromRecord(record)->Process(bufferOffset, sampleFrames);
}

int32_t SEModule_base::Dispatch(int32_t opcode, int32_t index, int32_t value, void* data,
                                float float_value) {
  // Compared as unsigned so that negative opcodes count as out of range.
  if (static_cast<uint32_t>(opcode) > static_cast<uint32_t>(ModuleOpcode::NoPendingEvents)) {
    return 0;
  }
  switch (static_cast<ModuleOpcode>(opcode)) {
    case ModuleOpcode::Open:
      Open();
      return 0;
    case ModuleOpcode::Close:
      Close();
      return 0;
    case ModuleOpcode::SetSampleRate:
      SetSampleRate(float_value);
      return 0;
    case ModuleOpcode::SetBlockSize:
      SetBlockSize(value);
      return 0;
    case ModuleOpcode::Query4:
      return Query4(data) ? 1 : 0;
    case ModuleOpcode::Query5:
      return Query5(data) ? 1 : 0;
    case ModuleOpcode::GetPinInfo:
      // A record the host did not give cannot be filled.
      if (data == nullptr) return 0;
      return GetPinInfo(index, static_cast<PinInfo*>(data)) ? 1 : 0;
    case ModuleOpcode::AddEvent:
      if (data != nullptr) AddEvent(static_cast<const TimedEvent*>(data));
      return 0;
    case ModuleOpcode::Resume:
      Resume();
      return 0;
    case ModuleOpcode::GetModuleInfo:
      if (data == nullptr) return 0;
      return GetModuleInfo(static_cast<ModuleInfo*>(data)) ? 1 : 0;
    case ModuleOpcode::NoPendingEvents:
      return m_events.Empty() ? 1 : 0;
  }
  return 0;
}

int32_t SEModule_base::HostRequest(int32_t opcode, int32_t index, int32_t value, void* data,
                                   float float_value) {
  if (m_host == nullptr) return 0;
  return m_host(&m_record, opcode, index, value, data, float_value);
}

void SEModule_base::Open() {
  m_opened = true;
  m_sample_clock =
      static_cast<uint32_t>(HostRequest(ToCode(HostOpcode::GetSampleClock), 0, 0, nullptr, 0.0f));

  // Without any declared pin, extra host pins feed nothing and store nothing.
  PinInfo description;
  std::memset(&description, 0, sizeof description);
  description.datatype = -1;

  int32_t declared = 0;
  while (GetPinInfo(declared, &description)) ++declared;

  // A host count beyond kMaxPins counts as kMaxPins, so that no answer makes
  // the module allocate billions of pins; updates for pins past the array are
  // ignored like those for any other pin number it does not have.
  int32_t host_count = HostRequest(ToCode(HostOpcode::GetPinCount), 0, 0, nullptr, 0.0f);
  if (host_count > kMaxPins) host_count = kMaxPins;
  const int32_t size = host_count > declared ? host_count : declared;

  ReleasePins();
  m_pins = new (std::nothrow) SEPin[static_cast<size_t>(size)];
  if (m_pins == nullptr) return;  // no pins: updates are ignored
  m_pin_count = size;

  // Bounded by the array too, should the descriptions change between passes.
  for (int32_t number = 0; GetPinInfo(number, &description) && number < size; ++number) {
    m_pins[number].Init(this, number, description.datatype, description.variable);
  }
  // Extra host pins share the last declared pin's type and variable.
  GetPinInfo(declared - 1, &description);
  for (int32_t number = declared; number < size; ++number) {
    m_pins[number].Init(this, number, description.datatype, description.variable);
  }
}

void SEModule_base::Close() {}
void SEModule_base::OnPinChanged(SEPin*) {}
void SEModule_base::SetSampleRate(float sample_rate) {
  m_sample_rate = sample_rate;
}
void SEModule_base::SetBlockSize(int32_t block_size) {
  m_block_size = block_size;
}
float SEModule_base::SampleRate() {
  return m_sample_rate;
}
int32_t SEModule_base::BlockSize() {
  return m_block_size;
}
bool SEModule_base::GetModuleInfo(ModuleInfo*) {
  return false;
}
bool SEModule_base::GetPinInfo(int, PinInfo*) {
  return false;
}
bool SEModule_base::Query5(void*) {
  return false;
}
bool SEModule_base::Query4(void*) {
  return false;
}
void SEModule_base::OnDataEvent(uint32_t, int32_t, uint16_t) {}
void SEModule_base::IdleProcess(int32_t, int32_t) {}

SEPin* SEModule_base::PinAt(int index) {
  SE_ASSERT(m_pins != 0);
  if (m_pins == nullptr || index < 0 || index >= m_pin_count) return nullptr;
  return &m_pins[index];
}

TimedEvent* SEModule_base::AddEvent(const TimedEvent* p_event) {
  SE_ASSERT(p_event->time_stamp >= SampleClock());
  // A stale stamp would let a segment length wrap; it takes effect now.
  const uint32_t time_stamp =
      p_event->time_stamp < m_sample_clock ? m_sample_clock : p_event->time_stamp;
  return m_events.Add(*p_event, time_stamp);  // null: dropped
}

void SEModule_base::Resume() {
  m_sample_clock =
      static_cast<uint32_t>(HostRequest(ToCode(HostOpcode::GetSampleClock), 0, 0, nullptr, 0.0f));
  m_events.RaiseOverdue(m_sample_clock);
}

uint32_t SEModule_base::SegmentLength(uint32_t time_stamp, uint32_t current_sample_clock,
                                      uint32_t end_clock, uint32_t remaining) {
  // Plain unsigned comparisons: in a block during which the clock wraps,
  // end_clock is below every queued stamp, so nothing falls due in it.
  return time_stamp < end_clock ? time_stamp - current_sample_clock : remaining;
}

void SEModule_base::Process(int32_t bufferOffset, int32_t sampleFrames) {
  SE_ASSERT(sampleFrames > 0);
  if (sampleFrames <= 0) return;

  uint32_t current_sample_clock = m_sample_clock;
  const uint32_t end_clock = current_sample_clock + static_cast<uint32_t>(sampleFrames);
  // Offsets advance in unsigned arithmetic: a host offset near the top of the
  // range must not overflow a signed sum.
  uint32_t offset = static_cast<uint32_t>(bufferOffset);

  while (TimedEvent* next_event = m_events.Head()) {
    SE_ASSERT(next_event->time_stamp >= current_sample_clock);
    uint32_t length;
    if (next_event->time_stamp < current_sample_clock) {
      // A head left behind the clock (a later Open read a later clock) takes
      // the current clock: delivered at once, except in a block over the
      // clock's wrap, where nothing falls due and it stays the head.
      if (current_sample_clock < end_clock) {
        length = 0;
      } else {
        m_events.RaiseHead(current_sample_clock);
        length = static_cast<uint32_t>(sampleFrames);
      }
    } else {
      length = SegmentLength(next_event->time_stamp, current_sample_clock, end_clock,
                             static_cast<uint32_t>(sampleFrames));
    }
    if (length != 0) {
      (this->*m_process_function)(static_cast<int32_t>(offset), static_cast<int32_t>(length));
      current_sample_clock += length;
      m_sample_clock = current_sample_clock;
      sampleFrames -= static_cast<int32_t>(length);
      if (sampleFrames == 0) return;  // the head lies at or after the end clock
      offset += length;
      continue;  // the head is due now
    }
    m_events.PopHead();  // next_event
    next_event->time_stamp = current_sample_clock;
    DeliverEvent(next_event);
    m_events.Recycle(next_event);
  }

  SE_ASSERT(sampleFrames > 0);
  (this->*m_process_function)(static_cast<int32_t>(offset), sampleFrames);
  m_sample_clock = end_clock;
}

void SEModule_base::DeliverEvent(TimedEvent* e) {
  SE_ASSERT(e->time_stamp == SampleClock());
  switch (static_cast<TimedEventType>(e->type)) {
    case TimedEventType::PinUpdate:
      // After an Open that could not get its pin array there is nothing to
      // update and nothing to report.
      if (m_opened && m_pins == nullptr) return;
      if (SEPin* pin = PinAt(e->target)) pin->ApplyUpdate(e->value, e->value2);
      return;
    case TimedEventType::DataEvent:
      OnDataEvent(e->time_stamp, e->value, static_cast<uint16_t>(e->value2));
      return;
  }
}
