/*
 * Drives one module instance through the record that its main function returns. The constructor
 * sends the sample rate and block size, then Open, and last walks the pins to hand over the
 * caller's buffers. Later pin updates travel as timed events, addressed by the pin numbers found
 * in that walk. A null record means there is nothing to close.
 */
#include "bench_instance.h"

#include <cstring>

namespace levelhawk_bench {

namespace {

// Clock 0 at Open; the module's own pin count; everything else ignored.
int32_t SE_CALL QuietHost(SEModuleRecord*, int32_t, int32_t, int32_t, void*, float) {
  return 0;
}

}  // namespace

BenchInstance::BenchInstance(ModuleMainFunction main, float sample_rate, int32_t block_size,
                             const PinBuffers& buffers) {
  m_record = main(&QuietHost);
  if (m_record == nullptr || m_record->magic != kSEModuleMagic) {
    // Nulling the record keeps the destructor from sending Close to something that failed the
    // magic check.
    m_record = nullptr;
    m_error = "main gave no module record";
    return;
  }
  m_process = m_record->process;
  Dispatch(ModuleOpcode::SetSampleRate, 0, nullptr, sample_rate);
  // Goes straight to the dispatcher because Dispatch passes 0 in the slot that carries the block
  // size.
  m_record->dispatcher(m_record, ToCode(ModuleOpcode::SetBlockSize), 0, block_size, nullptr, 0.0f);
  Dispatch(ModuleOpcode::Open);
  if (!BindPins(buffers)) return;
}

BenchInstance::~BenchInstance() {
  if (m_record != nullptr) Dispatch(ModuleOpcode::Close);
}

int32_t BenchInstance::Dispatch(ModuleOpcode opcode, int32_t index, void* data, float float_value) {
  return m_record->dispatcher(m_record, ToCode(opcode), index, 0, data, float_value);
}

bool BenchInstance::BindPins(const PinBuffers& buffers) {
  struct Binding {
    const char* name;
    float* buffer;
  };
  const Binding audio[] = {{"In", buffers.in},
                           {"Denoise", buffers.denoise},
                           {"Width ms", buffers.width_ms},
                           {"Nopump ms", buffers.nopump_ms},
                           {"Output", buffers.output},
                           {"Preroll", buffers.preroll}};
  int bound = 0;
  for (int32_t pin = 0;; ++pin) {
    PinInfo info;
    std::memset(&info, 0, sizeof info);
    if (Dispatch(ModuleOpcode::GetPinInfo, pin, &info) != 1) break;
    if (info.name == nullptr) continue;
    const std::string name = info.name;
    if (name == "Math") m_math_pin = pin;
    if (name == "Mode") m_mode_pin = pin;
    for (const Binding& binding : audio) {
      if (name == binding.name && info.datatype == ToCode(PinDataType::Audio)) {
        float* address = binding.buffer;
        // Writes the buffer's address, not its samples, into the variable that the pin description
        // points to.
        std::memcpy(info.variable, &address, sizeof address);
        ++bound;
      }
    }
  }
  // An audio name with another datatype is not bound, so one mistyped pin leaves bound at 5 and
  // fails here.
  if (bound != 6 || m_math_pin < 0 || m_mode_pin < 0) {
    m_error = "the module does not describe the Levelhawk2 pins";
    return false;
  }
  return true;
}

void BenchInstance::Queue(uint32_t clock, int32_t pin, int32_t value) {
  TimedEvent event;
  std::memset(&event, 0, sizeof event);
  event.time_stamp = clock;
  event.type = ToCode(TimedEventType::PinUpdate);
  event.value2 = value;
  event.target = pin;
  Dispatch(ModuleOpcode::AddEvent, 0, &event);
}

}  // namespace levelhawk_bench
