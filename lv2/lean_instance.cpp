/*
 * Runs one module instance through its record's dispatcher and process entry. Create checks the
 * pin descriptions before it opens the instance, and the addresses in them are where Process later
 * writes the host's buffer pointers. Connect and SetListValue only store what the caller wants;
 * Process passes it on, cutting a block into several calls when it is too long or a list event
 * would meet the clock's wrap. Create has to succeed and all six audio buffers have to be
 * connected before Process runs any samples.
 */
#include "lean_instance.h"

#include <cstring>

#include "segment_plan.h"

namespace levelhawk_lv2 {
namespace {

struct ExpectedPin {
  const char* name;
  PinDataType datatype;
};
// Indexed by pin number, so the rows keep the order of ModulePin.
constexpr ExpectedPin kExpectedPins[kModulePinCount] = {
    {"In", PinDataType::Audio},       {"Denoise", PinDataType::Audio},
    {"Width ms", PinDataType::Audio}, {"Nopump ms", PinDataType::Audio},
    {"Output", PinDataType::Audio},   {"Preroll", PinDataType::Audio},
    {"Math", PinDataType::List},      {"Mode", PinDataType::List},
};

int32_t Dispatch(SEModuleRecord* record, ModuleOpcode opcode, int32_t index = 0, int32_t value = 0,
                 void* data = nullptr, float float_value = 0.0f) {
  return record->dispatcher(record, ToCode(opcode), index, value, data, float_value);
}

// `number` indexes the table unchecked, so callers keep it within 0 to 7. An audio pin without a
// variable address is refused because Process writes a buffer pointer through it.
bool IsLevelhawkPin(const PinInfo& pin, int32_t number) {
  const ExpectedPin& expected = kExpectedPins[number];
  return pin.name != nullptr && std::strcmp(pin.name, expected.name) == 0 &&
         pin.datatype == ToCode(expected.datatype) &&
         (pin.datatype != ToCode(PinDataType::Audio) || pin.variable != nullptr);
}

}  // namespace

int32_t SE_CALL AnswerFromClockZero(SEModuleRecord*, int32_t opcode, int32_t, int32_t, void*,
                                    float) {
  if (opcode == ToCode(HostOpcode::GetPinCount)) return kModulePinCount;
  return 0;  // GetSampleClock: 0; status reports need no answer
}

bool LeanInstance::Create(ModuleMainFunction main, float sample_rate, int32_t block_size,
                          HostCallback callback) noexcept {
  Destroy();
  if (main == nullptr) return false;
  SEModuleRecord* record = main(callback);
  if (record == nullptr) return false;
  if (record->magic != kSEModuleMagic || record->dispatcher == nullptr ||
      record->process == nullptr) {
    return false;  // not a module record: nothing can be closed safely
  }
  bool levelhawk = true;
  for (int32_t pin = 0; pin < kModulePinCount; ++pin) {
    PinInfo info = {};
    levelhawk = levelhawk && Dispatch(record, ModuleOpcode::GetPinInfo, pin, 0, &info) == 1 &&
                IsLevelhawkPin(info, pin);
    m_pins[pin] = info;
  }
  // A module with a ninth pin is refused too: index 8 has to answer 0.
  PinInfo beyond = {};
  levelhawk =
      levelhawk && Dispatch(record, ModuleOpcode::GetPinInfo, kModulePinCount, 0, &beyond) == 0;
  if (!levelhawk) {
    // m_record is not set yet, so Destroy would do nothing here; the record is closed directly.
    Dispatch(record, ModuleOpcode::Close);
    return false;
  }
  Dispatch(record, ModuleOpcode::SetSampleRate, 0, 0, nullptr, sample_rate);
  Dispatch(record, ModuleOpcode::SetBlockSize, 0, block_size);
  // The clock that Open reads is the one callback answers; the same callback
  // knows nothing of the module, so ask the module's clock the host's way.
  m_clock = static_cast<uint32_t>(
      callback(record, ToCode(HostOpcode::GetSampleClock), 0, 0, nullptr, 0.0f));
  Dispatch(record, ModuleOpcode::Open);
  m_record = record;
  // The new instance has been sent no list event, so both values go out in the next run even if
  // they equal those sent to the previous instance.
  m_list_known[0] = m_list_known[1] = false;
  return true;
}

void LeanInstance::Destroy() noexcept {
  if (m_record == nullptr) return;
  Dispatch(m_record, ModuleOpcode::Close);
  m_record = nullptr;
}

void LeanInstance::Connect(int32_t pin, float* buffer) noexcept {
  if (pin >= 0 && pin < kAudioPinCount) m_buffers[pin] = buffer;
}

void LeanInstance::SetListValue(int32_t pin, int32_t value) noexcept {
  if (pin == kPinMath || pin == kPinMode) m_list_wanted[pin - kPinMath] = value;
}

bool LeanInstance::ListChangesWaiting() const noexcept {
  for (int i = 0; i < 2; ++i) {
    if (!m_list_known[i] || m_list_sent[i] != m_list_wanted[i]) return true;
  }
  return false;
}

void LeanInstance::SendListChanges() noexcept {
  for (int i = 0; i < 2; ++i) {
    if (m_list_known[i] && m_list_sent[i] == m_list_wanted[i]) continue;
    // The module copies the event during the call; this one is ours.
    TimedEvent event = {};
    event.time_stamp = m_clock;
    event.type = ToCode(TimedEventType::PinUpdate);
    event.value = 0;  // status
    event.value2 = m_list_wanted[i];
    event.target = kPinMath + i;
    Dispatch(m_record, ModuleOpcode::AddEvent, 0, 0, &event);
    m_list_sent[i] = m_list_wanted[i];
    m_list_known[i] = true;
  }
}

bool LeanInstance::Process(uint64_t frames) noexcept {
  if (m_record == nullptr) return false;
  for (float* buffer : m_buffers) {
    if (buffer == nullptr) return false;
  }
  for (uint64_t done = 0; done < frames;) {
    // Read before sending, since the events just queued still limit the length. With a change
    // waiting at clock 4294967290 and 10 frames, the first call runs 5 samples up to clock
    // 4294967295; the second, with nothing waiting, runs the other 5 and the clock wraps to 4.
    const bool waiting = ListChangesWaiting();
    if (waiting && EventsDeliverableAt(m_clock)) SendListChanges();
    const uint32_t length = NextProcessCallLength(m_clock, frames - done, waiting);
    // Offsets into the host's buffers go through the bound addresses, since
    // a block of up to 2^32 - 1 samples outgrows the call's 32-bit offset.
    for (int32_t pin = 0; pin < kAudioPinCount; ++pin) {
      *static_cast<float**>(m_pins[pin].variable) = m_buffers[pin] + done;
    }
    m_record->process(m_record, 0, static_cast<int32_t>(length));
    m_clock += length;
    done += length;
  }
  return true;
}

}  // namespace levelhawk_lv2
