// One Levelhawk2 instance driven the lean way, for a plug-in's audio thread:
// the host's buffers are written straight into the module's pin variables,
// list values go in as timed events at the first sample of a block, and
// nothing here allocates, throws or records. The module is reached only
// through its binary interface: main, the dispatcher and the process entry.
#pragma once

#include <cstdint>

#include "se_protocol.h"

namespace levelhawk_lv2 {

// The module's pins, by number.
enum ModulePin : int32_t {
  kPinIn = 0,
  kPinDenoise = 1,
  kPinWidth = 2,
  kPinNopump = 3,
  kPinOutput = 4,
  kPinPreroll = 5,
  kPinMath = 6,
  kPinMode = 7,
  kModulePinCount = 8
};
constexpr int32_t kAudioPinCount = 6;  // pins 0 to 5 carry sample buffers

// The host side of an instance being opened: the sample clock is 0 and the
// host has the module's own eight pins. Every other request answers 0.
int32_t SE_CALL AnswerFromClockZero(SEModuleRecord* record, int32_t opcode, int32_t index,
                                    int32_t value, void* data, float float_value);

class LeanInstance {
 public:
  LeanInstance() = default;
  ~LeanInstance() { Destroy(); }
  LeanInstance(const LeanInstance&) = delete;
  LeanInstance& operator=(const LeanInstance&) = delete;

  // Creates an instance with `main` and opens it, at the clock that
  // `callback` answers. False, with no instance held, when main gives none
  // or the pins are not Levelhawk2's. Allocates (inside the module).
  bool Create(ModuleMainFunction main, float sample_rate, int32_t block_size,
              HostCallback callback = AnswerFromClockZero) noexcept;
  // Closes the instance, if there is one.
  void Destroy() noexcept;
  bool Live() const noexcept { return m_record != nullptr; }

  // The pin's description as the module gave it; its texts live as long as
  // the module library. Valid while Live().
  const PinInfo& Pin(int32_t pin) const noexcept { return m_pins[pin]; }

  // The buffer of audio pin `pin` (0 to 5) for the next Process call, from
  // that call's first sample on. Not owned.
  void Connect(int32_t pin, float* buffer) noexcept;
  // A value for Math or Mode. It reaches the module at the first sample of
  // the next Process call, unless it equals the value last sent.
  void SetListValue(int32_t pin, int32_t value) noexcept;

  // Runs `frames` samples of every connected buffer. 0 makes no call. False,
  // with nothing run, when there is no instance or a buffer is missing.
  bool Process(uint64_t frames) noexcept;

  // The module's sample clock: the clock at Open plus every sample run.
  uint32_t Clock() const noexcept { return m_clock; }

 private:
  bool ListChangesWaiting() const noexcept;
  void SendListChanges() noexcept;

  SEModuleRecord* m_record = nullptr;
  PinInfo m_pins[kModulePinCount] = {};
  float* m_buffers[kAudioPinCount] = {};
  uint32_t m_clock = 0;
  // Math and Mode, by pin number - kPinMath.
  int32_t m_list_wanted[2] = {0, 0};
  int32_t m_list_sent[2] = {0, 0};
  bool m_list_known[2] = {false, false};  // the module holds m_list_sent
};

}  // namespace levelhawk_lv2
