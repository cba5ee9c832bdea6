/*
 * Drives one module through its two entry functions and watches what it does to the buffers and
 * through the callback. The constructor obtains the record, Open reads the pins and binds a buffer
 * to each audio pin, and Process runs a range and then advances the clock against which events are
 * judged. Calls into the module run inside a CallScope, through which the static callback finds
 * its harness. The caller's misuse throws through Require, while the module's misbehaviour is
 * collected as text in m_faults.
 */
#include "module_harness.h"

#include <algorithm>
#include <cstring>

#include "canaries.h"
#include "float_environment.h"

namespace levelhawk_harness {

using levelhawk_host::FloatEnvironmentScope;
using levelhawk_host::ModuleDescriptionCopy;
using levelhawk_host::PinDescriptionCopy;
using levelhawk_host::PinUpdateEvent;
using levelhawk_host::ReadPinDescriptions;

namespace {

// Words kept around every buffer, and checked on both sides of the
// processed range on every call.
constexpr int32_t kGuardWords = 64;

// The harness whose call into the module is running on this thread; the
// module may call back only then.
thread_local ModuleHarness* t_calling_host = nullptr;

// Also undoes what the call did to the floating-point environment.
class CallScope {
 public:
  // The previous harness is kept so that a scope opened inside another hands the thread back to
  // the outer one. m_environment is declared first, so it is saved before anything else and
  // restored last.
  explicit CallScope(ModuleHarness* host) : m_previous(t_calling_host) { t_calling_host = host; }
  ~CallScope() { t_calling_host = m_previous; }

 private:
  FloatEnvironmentScope m_environment;
  ModuleHarness* m_previous;
};

}  // namespace

ModuleHarness::ModuleHarness(ModuleMainFunction main, HarnessSettings settings)
    : m_settings(settings), m_host_clock(settings.sample_clock) {
  if (main == nullptr) throw HostContractError("no module main function");
  {
    CallScope scope(this);
    // m_record is still null while main runs, so a request that names a record at this point is
    // answered but also noted as a fault.
    m_record = main(settings.null_callback ? nullptr : &ModuleHarness::Callback);
  }
  if (m_record == nullptr) throw HostContractError("main returned no module record");
  if (m_record->magic != kSEModuleMagic || m_record->dispatcher == nullptr ||
      m_record->process == nullptr) {
    m_record = nullptr;
    throw HostContractError("main returned something that is not a module record");
  }
  m_dispatcher = m_record->dispatcher;
  m_process = m_record->process;
}

ModuleHarness::~ModuleHarness() {
  // A Close sent through Dispatch has already nulled m_record, so the module is not closed twice.
  // A fault found here is lost with the harness: a test that wants to read it must call Close
  // itself.
  if (m_record != nullptr) {
    CheckStaleEventsAtClose();
    CallScope scope(this);
    m_dispatcher(m_record, ToCode(ModuleOpcode::Close), 0, 0, nullptr, 0.0f);
  }
}

void ModuleHarness::Require(bool condition, const char* what) const {
  // With checking off this returns even when the condition fails, which is why callers repeat the
  // tests they depend on, such as the one for a null record.
  if (m_settings.check_contract && !condition) throw HostContractError(what);
}

void ModuleHarness::Fault(const std::string& what) {
  m_faults.push_back(what);
}

int32_t SE_CALL ModuleHarness::Callback(SEModuleRecord* record, int32_t opcode, int32_t index,
                                        int32_t value, void* data, float float_value) {
  // The callback's arguments carry no pointer to the harness, so the thread-local set by CallScope
  // supplies it.
  ModuleHarness* host = t_calling_host;
  if (host == nullptr) return 0;  // a call from outside any host call: nobody to answer
  return host->Answer(record, opcode, index, value, data, float_value);
}

int32_t ModuleHarness::Answer(SEModuleRecord* record, int32_t opcode, int32_t index, int32_t value,
                              void* data, float float_value) {
  m_requests.push_back(
      HostRequestRecord{opcode, index, value, reinterpret_cast<uintptr_t>(data), float_value});
  if (record != m_record) Fault("host request for another record");
  if (float_value != 0.0f) Fault("host request with a non-zero float_value");
  switch (static_cast<HostOpcode>(opcode)) {
    case HostOpcode::GetSampleClock:
      return static_cast<int32_t>(m_host_clock);
    case HostOpcode::GetPinCount:
      return m_settings.pin_count;
    default:
      return 0;
  }
}

int32_t ModuleHarness::Dispatch(int32_t opcode, int32_t index, int32_t value, void* data,
                                float float_value) {
  Require(m_record != nullptr, "dispatcher call after close");
  if (m_record == nullptr) return 0;
  // This must come before the call, because it asks the module itself whether events remain, and
  // after Close there is no record left to ask.
  if (opcode == ToCode(ModuleOpcode::Close)) CheckStaleEventsAtClose();
  CallScope scope(this);
  const int32_t result = m_dispatcher(m_record, opcode, index, value, data, float_value);
  if (opcode == ToCode(ModuleOpcode::Close)) {
    m_record = nullptr;
    m_opened = false;
  }
  return result;
}

ModuleDescriptionCopy ModuleHarness::ReadModuleInfo() {
  return levelhawk_host::ReadModuleDescription(
      [this](ModuleInfo* info) {
        return Dispatch(ToCode(ModuleOpcode::GetModuleInfo), 0, 0, info);
      },
      &m_faults);
}

std::vector<PinDescriptionCopy> ModuleHarness::ReadPins() {
  return ReadPinDescriptions(
      [this](int32_t number, PinInfo* info) {
        return Dispatch(ToCode(ModuleOpcode::GetPinInfo), number, 0, info);
      },
      &m_faults);
}

void ModuleHarness::SetSampleRate(float hz) {
  Dispatch(ToCode(ModuleOpcode::SetSampleRate), 0, 0, nullptr, hz);
}

void ModuleHarness::SetBlockSize(int32_t frames) {
  Dispatch(ToCode(ModuleOpcode::SetBlockSize), 0, frames, nullptr, 0.0f);
}

void ModuleHarness::Open() {
  Dispatch(ToCode(ModuleOpcode::Open));
  m_opened = true;
  m_event_stamps.clear();
  m_buffers.clear();
  const std::vector<PinDescriptionCopy> pins = ReadPins();
  for (size_t number = 0; number < pins.size(); ++number) {
    // Only audio pins get an entry, so a position in m_buffers is not a pin number; Buffer
    // therefore searches by the stored number.
    if (pins[number].datatype != ToCode(PinDataType::Audio)) continue;
    PinBuffer buffer;
    buffer.pin = static_cast<int32_t>(number);
    buffer.variable = pins[number].variable;
    m_buffers.push_back(std::move(buffer));
  }
  // A size given to AllocateBuffers before Open is kept and applied here; without one,
  // m_buffer_frames is 0 and each buffer gets a single sample.
  AllocateBuffers(std::max<int32_t>(m_buffer_frames, 1));
}

int32_t ModuleHarness::Close() {
  return Dispatch(ToCode(ModuleOpcode::Close));
}

void ModuleHarness::AllocateBuffers(int32_t frames) {
  Require(frames > 0, "buffers need at least one sample");
  if (frames <= 0) return;
  m_buffer_frames = frames;
  for (PinBuffer& buffer : m_buffers) {
    // For 256 frames the storage has 384 words: guards at 0 to 63, samples at 64 to 319, guards at
    // 320 to 383. The assignment may move the storage, so the addresses must be bound again
    // afterwards, and pointers taken earlier from Buffer are no longer valid.
    buffer.storage.assign(static_cast<size_t>(frames) + 2 * kGuardWords, 0.0f);
    std::fill_n(buffer.storage.begin(), kGuardWords, CanaryValue());
    std::fill_n(buffer.storage.end() - kGuardWords, kGuardWords, CanaryValue());
    buffer.saved.assign(2 * kGuardWords, 0.0f);
  }
  BindBuffers();
}

void ModuleHarness::BindBuffers() {
  for (PinBuffer& buffer : m_buffers) {
    if (buffer.variable == nullptr) continue;
    float* samples = buffer.storage.data() + kGuardWords;
    // The variable is an untyped address inside the module, so the pointer is stored there as
    // bytes.
    std::memcpy(buffer.variable, &samples, sizeof samples);
  }
}

float* ModuleHarness::Buffer(int32_t pin) {
  for (PinBuffer& buffer : m_buffers) {
    if (buffer.pin == pin) return buffer.storage.data() + kGuardWords;
  }
  throw HostContractError("pin " + std::to_string(pin) + " has no audio buffer");
}

void ModuleHarness::QueueListValue(uint32_t clock, int32_t pin, int32_t value, int32_t status) {
  AddEvent(PinUpdateEvent(clock, pin, value, status));
}

void ModuleHarness::AddEvent(const TimedEvent& event) {
  Require(m_record != nullptr, "event after close");
  Require(m_opened, "event before open");
  Require(event.time_stamp >= m_host_clock, "event stamped before the host's clock");
  // The module gets a copy, so the caller's event stays unchanged whatever is written through the
  // pointer.
  TimedEvent copy = event;
  Dispatch(ToCode(ModuleOpcode::AddEvent), 0, 0, &copy);
  m_event_stamps.push_back(std::max(event.time_stamp, m_host_clock));
}

int32_t ModuleHarness::NoPendingEvents() {
  const int32_t answer = Dispatch(ToCode(ModuleOpcode::NoPendingEvents));
  if (answer != 0) m_event_stamps.clear();  // the module holds none of them
  return answer;
}

void ModuleHarness::Resume() {
  Dispatch(ToCode(ModuleOpcode::Resume));
  // Time skipped by moving the clock does not count against the module: with the clock at 500, a
  // stamp of 100 becomes 500 and is overdue only once the clock has passed 500.
  for (uint32_t& stamp : m_event_stamps) stamp = std::max(stamp, m_host_clock);
}

// Only the module knows which events it still holds, and it answers only
// whether it holds any; so the fault is certain when every event sent was
// due before the host's clock and the module still reports one queued.
void ModuleHarness::CheckStaleEventsAtClose() {
  if (!m_opened || m_event_stamps.empty()) return;
  uint32_t earliest = m_event_stamps.front();
  for (uint32_t stamp : m_event_stamps) {
    // The clock is the next sample to be processed, so an event stamped exactly at it is not yet
    // late.
    if (stamp >= m_host_clock) return;  // one may rightly be waiting
    earliest = std::min(earliest, stamp);
  }
  CallScope scope(this);
  const int32_t none_pending =
      m_dispatcher(m_record, ToCode(ModuleOpcode::NoPendingEvents), 0, 0, nullptr, 0.0f);
  if (none_pending != 0) return;
  Fault(
      "events still queued at Close although their time has passed (the earliest sent was "
      "due at sample " +
      std::to_string(earliest) + ", the host's clock is " + std::to_string(m_host_clock) +
      "): they were never delivered; does the module override Process without splitting the "
      "block at its events?");
}

void ModuleHarness::Process(int32_t offset, int32_t frames) {
  Require(m_record != nullptr, "process call after close");
  Require(m_opened, "process call before open");
  Require(frames > 0, "process call with no samples");
  // Comparing offset with the difference, after frames is known to fit, avoids an overflow in
  // offset + frames.
  Require(offset >= 0 && frames <= m_buffer_frames && offset <= m_buffer_frames - frames,
          "process range outside the buffers");
  if (m_record == nullptr) return;

  // Canaries on both sides of the range, within the guarded storage; the
  // samples they cover are restored afterwards.
  const bool guarded =
      offset >= 0 && frames > 0 && frames <= m_buffer_frames && offset <= m_buffer_frames - frames;
  // With checking off a range may lie outside the buffers; the module is then still called, but no
  // canaries are laid, since they could fall outside the storage.
  if (guarded) {
    for (PinBuffer& buffer : m_buffers) {
      // For offset 32 and 64 frames, the range is words 96 to 159 of the storage, and the canaries
      // cover 32 to 95 and 160 to 223. Input pins get them too, so a module that reads outside its
      // range meets NaN.
      float* before = buffer.storage.data() + kGuardWords + offset - kGuardWords;
      float* after = buffer.storage.data() + kGuardWords + offset + frames;
      std::copy_n(before, kGuardWords, buffer.saved.begin());
      std::copy_n(after, kGuardWords, buffer.saved.begin() + kGuardWords);
      std::fill_n(before, kGuardWords, CanaryValue());
      std::fill_n(after, kGuardWords, CanaryValue());
    }
  }
  {
    CallScope scope(this);
    m_process(m_record, offset, frames);
  }
  // Advanced only after the call, so that a clock request made during it is answered with the
  // block's first sample.
  m_host_clock += static_cast<uint32_t>(frames);
  if (!guarded) return;
  for (size_t b = 0; b < m_buffers.size(); ++b) {
    PinBuffer& buffer = m_buffers[b];
    float* before = buffer.storage.data() + offset;
    float* after = buffer.storage.data() + kGuardWords + offset + frames;
    for (int32_t i = 0; i < kGuardWords; ++i) {
      if (!IsCanary(before[i]) || !IsCanary(after[i])) {
        Fault("pin " + std::to_string(buffer.pin) + " written outside the processed range");
        // One fault per pin is enough; the saved words below are put back either way.
        break;
      }
    }
    std::copy_n(buffer.saved.begin(), kGuardWords, before);
    std::copy_n(buffer.saved.begin() + kGuardWords, kGuardWords, after);
  }
  // Runs after the restore, so it finds damage to the outer guards beyond the canaries just
  // checked. Such damage is not repaired, and every later guarded call reports it again until the
  // buffers are reallocated.
  for (const PinBuffer& buffer : m_buffers) {
    for (int32_t i = 0; i < kGuardWords; ++i) {
      if (!IsCanary(buffer.storage[i]) ||
          !IsCanary(buffer.storage[buffer.storage.size() - 1 - i])) {
        Fault("pin " + std::to_string(buffer.pin) + " guard words overwritten");
        break;
      }
    }
  }
}

}  // namespace levelhawk_harness
