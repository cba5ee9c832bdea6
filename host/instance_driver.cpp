#include "instance_driver.h"

#include <algorithm>
#include <cstring>

#include "float_environment.h"

namespace levelhawk_host {
namespace {

// Largest count one process call may carry.
constexpr uint64_t kLargestCall = 0x7FFFFFFFu;
constexpr uint64_t kClockRange = uint64_t{1} << 32;

// The driver whose call into the module runs on this thread: the module may
// call back only then. Static TLS, so that reaching it from a plug-in loaded
// at run time neither allocates nor locks.
#if defined(__ELF__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local InstanceDriver* t_calling_driver = nullptr;

// One call into the module: its requests reach `driver`, and whatever it
// does to the floating-point environment is undone when the call returns.
class CallScope {
 public:
  explicit CallScope(InstanceDriver* driver) noexcept : m_previous(t_calling_driver) {
    t_calling_driver = driver;
  }
  ~CallScope() { t_calling_driver = m_previous; }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  FloatEnvironmentScope m_environment;
  InstanceDriver* m_previous;
};

}  // namespace

int32_t SE_CALL InstanceDriver::Answer(SEModuleRecord* record, int32_t opcode, int32_t, int32_t,
                                       void*, float float_value) {
  InstanceDriver* driver = t_calling_driver;
  if (driver == nullptr) return 0;  // a call from outside any driver call: nobody to answer
  if (driver->m_fault == nullptr) {
    if (driver->m_record != nullptr && record != driver->m_record) {
      driver->m_fault = "host request for another record";
    } else if (float_value != 0.0f) {
      driver->m_fault = "host request with a non-zero float_value";
    }
  }
  switch (static_cast<HostOpcode>(opcode)) {
    case HostOpcode::GetSampleClock:
      return static_cast<int32_t>(driver->m_clock);
    case HostOpcode::GetPinCount:
      return driver->m_table.Count();
    default:
      return 0;
  }
}

int32_t InstanceDriver::Dispatch(ModuleOpcode opcode, int32_t index, int32_t value, void* data,
                                 float float_value) noexcept {
  CallScope scope(this);
  return m_record->dispatcher(m_record, ToCode(opcode), index, value, data, float_value);
}

bool InstanceDriver::Create(ModuleMainFunction main, const DriverSettings& settings) {
  Destroy();
  m_error.clear();
  m_fault = nullptr;
  m_settings = settings;
  m_settings.longest_call = std::max<int32_t>(1, settings.longest_call);
  m_settings.block_size = std::max<int32_t>(1, settings.block_size);
  m_settings.event_capacity = std::max<int32_t>(1, settings.event_capacity);
  m_clock = settings.start_clock;
  m_done = 0;
  m_table = PinTable();
  if (main == nullptr) {
    m_error = "no module main function";
    return false;
  }
  SEModuleRecord* record;
  {
    CallScope scope(this);
    record = main(&InstanceDriver::Answer);
  }
  if (record == nullptr) {
    m_error = "main returned no module record";
    return false;
  }
  if (record->magic != kSEModuleMagic || record->dispatcher == nullptr ||
      record->process == nullptr) {
    m_error = "main returned something that is not a module record";
    return false;  // nothing can be closed safely
  }
  m_record = record;
  m_process = record->process;

  std::vector<std::string> faults;
  std::vector<PinDescriptionCopy> pins = ReadPinDescriptions(
      [this](int32_t number, PinInfo* info) {
        return Dispatch(ModuleOpcode::GetPinInfo, number, 0, info);
      },
      &faults);
  if (!faults.empty()) m_error = faults.front();
  for (const PinDescriptionCopy& pin : pins) {
    if (m_error.empty() && pin.datatype == ToCode(PinDataType::Audio) && pin.variable == nullptr) {
      m_error = "audio pin '" + pin.name + "' has no variable";
    }
  }
  if (!m_error.empty()) {
    Destroy();
    return false;
  }
  m_table = PinTable(std::move(pins));
  m_bindings.assign(static_cast<size_t>(m_table.Count()), Binding());
  m_lists.assign(static_cast<size_t>(m_table.Count()), ListState());
  for (int32_t pin = 0; pin < m_table.Count(); ++pin) {
    const PinDescriptionCopy& description = m_table.At(pin);
    if (description.datatype == ToCode(PinDataType::Audio)) {
      m_bindings[static_cast<size_t>(pin)].variable = static_cast<float**>(description.variable);
    }
    // Every pin whose value the framework writes from a PinUpdate event.
    m_lists[static_cast<size_t>(pin)].list = description.datatype == ToCode(PinDataType::List) ||
                                             description.datatype == ToCode(PinDataType::Bool) ||
                                             description.datatype == ToCode(PinDataType::Int32);
  }
  m_queue.assign(static_cast<size_t>(m_settings.event_capacity), QueuedEvent{0, 0, 0});
  m_queue_first = m_queue_size = 0;

  Dispatch(ModuleOpcode::SetSampleRate, 0, 0, nullptr, m_settings.sample_rate);
  Dispatch(ModuleOpcode::SetBlockSize, 0, m_settings.block_size);
  Dispatch(ModuleOpcode::Open);
  return true;
}

void InstanceDriver::Destroy() noexcept {
  // The bindings point into the instance: none outlives it.
  m_bindings.clear();
  m_lists.clear();
  m_queue_first = m_queue_size = 0;
  if (m_record == nullptr) return;
  Dispatch(ModuleOpcode::Close);
  m_record = nullptr;
  m_process = nullptr;
}

void InstanceDriver::Connect(int32_t pin, float* buffer) noexcept {
  if (pin < 0 || static_cast<size_t>(pin) >= m_bindings.size()) return;
  Binding& binding = m_bindings[static_cast<size_t>(pin)];
  if (binding.variable == nullptr) return;
  binding.constant = false;
  binding.buffer = buffer;
  *binding.variable = buffer;
}

void InstanceDriver::SetConstant(int32_t pin, float value) noexcept {
  if (pin < 0 || static_cast<size_t>(pin) >= m_bindings.size()) return;
  Binding& binding = m_bindings[static_cast<size_t>(pin)];
  if (binding.variable == nullptr) return;
  if (binding.storage.empty()) {
    // A constant's one allocation, at the first value set, which belongs to
    // set-up: pins never set constant cost nothing. Without its memory the
    // pin stays unbound, and Process refuses to run.
    try {
      binding.storage.assign(static_cast<size_t>(m_settings.block_size), value);
    } catch (...) {
      binding.buffer = nullptr;
      binding.constant = false;
      return;
    }
    binding.value = value;
  } else if (std::memcmp(&binding.value, &value, sizeof value) != 0) {
    // Compared as bits, so that a NaN is written once too, and -0 apart from 0.
    std::fill(binding.storage.begin(), binding.storage.end(), value);
    binding.value = value;
  }
  binding.constant = true;
  binding.buffer = binding.storage.data();
  *binding.variable = binding.buffer;
}

bool InstanceDriver::QueueListValue(uint64_t sample, int32_t pin, int32_t value) noexcept {
  if (pin < 0 || static_cast<size_t>(pin) >= m_lists.size() ||
      !m_lists[static_cast<size_t>(pin)].list) {
    return false;
  }
  if (m_queue_size == m_queue.size()) return false;
  if (m_queue_first + m_queue_size == m_queue.size()) {
    std::copy(m_queue.begin() + static_cast<std::ptrdiff_t>(m_queue_first),
              m_queue.begin() + static_cast<std::ptrdiff_t>(m_queue_first + m_queue_size),
              m_queue.begin());
    m_queue_first = 0;
  }
  // After every event due at or before it: equal samples keep their order.
  size_t at = m_queue_first + m_queue_size;
  while (at > m_queue_first && m_queue[at - 1].sample > sample) {
    m_queue[at] = m_queue[at - 1];
    --at;
  }
  m_queue[at] = QueuedEvent{sample, pin, value};
  ++m_queue_size;
  return true;
}

bool InstanceDriver::SetListValue(int32_t pin, int32_t value) noexcept {
  if (pin < 0 || static_cast<size_t>(pin) >= m_lists.size()) return false;
  ListState& state = m_lists[static_cast<size_t>(pin)];
  if (!state.list) return false;
  if (state.known && state.last == value) return true;
  if (!QueueListValue(m_done, pin, value)) return false;
  state.known = true;
  state.last = value;
  return true;
}

void InstanceDriver::SendListValue(uint32_t clock, int32_t pin, int32_t value) noexcept {
  // Bare, as a timed loop needs it: the module's requests during it go
  // unanswered, which AddEvent needs none of.
  TimedEvent event = PinUpdateEvent(clock, pin, value);
  FloatEnvironmentScope environment;
  m_record->dispatcher(m_record, ToCode(ModuleOpcode::AddEvent), 0, 0, &event, 0.0f);
}

void InstanceDriver::ProcessCall(int32_t offset, int32_t frames) noexcept {
  FloatEnvironmentScope environment;
  m_process(m_record, offset, frames);
}

bool InstanceDriver::ModuleHoldsNoEvent() noexcept {
  return m_record != nullptr && Dispatch(ModuleOpcode::NoPendingEvents) == 1;
}

// The next call's length, with the events it carries sent. A call that
// reaches the clock's wrap delivers no event, so a call with an event in it
// ends one sample short of the wrap, and the sample on the last clock goes
// alone. An event due on that very clock cannot be delivered there at all:
// the clock is brought back to 0 first (Resume), which the module's
// processing never sees.
uint32_t InstanceDriver::NextCallLength(uint64_t remaining, bool constants) noexcept {
  uint64_t count = std::min<uint64_t>(remaining, static_cast<uint64_t>(m_settings.longest_call));
  count = std::min(count, kLargestCall);
  if (constants) count = std::min(count, static_cast<uint64_t>(m_settings.block_size));
  if (m_queue_size == 0) return static_cast<uint32_t>(count);
  const uint64_t first = m_queue[m_queue_first].sample;
  if (first < m_done + count && uint64_t{m_clock} + count >= kClockRange) {
    if (m_clock != UINT32_MAX) {
      count = UINT32_MAX - m_clock;
    } else if (first > m_done) {
      count = 1;
    } else {
      m_clock = 0;
      Dispatch(ModuleOpcode::Resume);
    }
  }
  const uint64_t end = m_done + count;
  while (m_queue_size > 0 && m_queue[m_queue_first].sample < end) {
    const QueuedEvent& event = m_queue[m_queue_first];
    const uint64_t ahead = std::max(event.sample, m_done) - m_done;
    // The module copies the event during the call; this one is ours.
    TimedEvent update =
        PinUpdateEvent(m_clock + static_cast<uint32_t>(ahead), event.pin, event.value);
    Dispatch(ModuleOpcode::AddEvent, 0, 0, &update);
    ++m_queue_first;
    --m_queue_size;
  }
  if (m_queue_size == 0) m_queue_first = 0;
  return static_cast<uint32_t>(count);
}

bool InstanceDriver::Process(uint64_t frames) noexcept {
  if (m_record == nullptr) return false;
  bool constants = false;
  for (Binding& binding : m_bindings) {
    if (binding.variable == nullptr) continue;
    if (binding.buffer == nullptr) return false;
    constants = constants || binding.constant;
  }
  for (uint64_t done = 0; done < frames;) {
    const uint32_t length = NextCallLength(frames - done, constants);
    // Offsets into the caller's buffers go through the bound addresses,
    // since a block of up to 2^32 - 1 samples outgrows the call's 32-bit
    // offset.
    for (Binding& binding : m_bindings) {
      if (binding.variable == nullptr) continue;
      *binding.variable = binding.constant ? binding.buffer : binding.buffer + done;
    }
    {
      CallScope scope(this);
      m_process(m_record, 0, static_cast<int32_t>(length));
    }
    m_clock += length;
    m_done += length;
    done += length;
  }
  return true;
}

}  // namespace levelhawk_host
