// One module instance driven through the binary interface alone, fit for a
// plug-in's audio thread once it is set up: Process neither allocates, nor
// locks, nor throws. It owns the instance's whole host side:
// - the pin table, read through opcode 6 at set-up, so that callers bind
//   pins by the names they look up in it;
// - the pin buffers: a caller's buffer bound straight to its pin, or a
//   constant the driver holds, filled only when its value changes;
// - the events, queued by stream sample and handed to the module in the
//   process call they fall in;
// - the segment plan: calls of at most INT32_MAX samples, cut before the
//   sample clock's wrap whenever an event is due across it.
// Every call into the module, `main` included, gives the caller back its
// floating-point control settings on return (float_environment.h).
// It knows no module's pins: only what the table says.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pin_table.h"
#include "se_protocol.h"

namespace levelhawk_host {

struct DriverSettings {
  float sample_rate = 48000.0f;
  // Sent with SetBlockSize, and the length of every constant's buffer: while
  // a constant is bound, no call is longer.
  int32_t block_size = 4096;
  // No process call is longer than this (at most INT32_MAX).
  int32_t longest_call = INT32_MAX;
  // The host's sample clock when the instance opens.
  uint32_t start_clock = 0;
  // Events that may wait in the driver's queue at once.
  int32_t event_capacity = 16;
};

class InstanceDriver {
 public:
  InstanceDriver() = default;
  ~InstanceDriver() { Destroy(); }
  InstanceDriver(const InstanceDriver&) = delete;
  InstanceDriver& operator=(const InstanceDriver&) = delete;

  // Creates an instance with `main`, reads its pin table, sets its rate and
  // block size and opens it. False, with no instance held and Error() saying
  // why, when main gives none or the table cannot be read. Allocates.
  bool Create(ModuleMainFunction main, const DriverSettings& settings);
  // Closes the instance, if there is one.
  void Destroy() noexcept;
  bool Live() const noexcept { return m_record != nullptr; }
  const std::string& Error() const { return m_error; }

  // The table read at set-up; its variables are valid while Live().
  const PinTable& Pins() const { return m_table; }

  // Audio pin `pin` reads or writes `buffer` from the next Process call's
  // first sample on. Not owned. Does nothing for a pin that is not audio.
  void Connect(int32_t pin, float* buffer) noexcept;
  // Audio input `pin` holds `value` on every sample from the next call on.
  // Its buffer of block_size samples is written only when the value
  // changes; the first value set allocates it, so set one at set-up.
  void SetConstant(int32_t pin, float value) noexcept;

  // A list value for `pin`, due at stream sample `sample` (samples counted
  // from Open; one already run means the next to run). Events due at one
  // sample reach the module in the order queued. False, with nothing queued,
  // when the queue is full or `pin` is not a list pin. Bool and Int32 pins
  // take their values the same way, as PinUpdate events, and count as lists
  // here.
  bool QueueListValue(uint64_t sample, int32_t pin, int32_t value) noexcept;
  // A list value due at the next Process call's first sample, unless it
  // equals the value last set there.
  bool SetListValue(int32_t pin, int32_t value) noexcept;

  // Runs `frames` samples of every bound pin. 0 makes no call. False, with
  // nothing run, when there is no instance or an audio pin is unbound.
  bool Process(uint64_t frames) noexcept;

  // The module's sample clock, and the stream samples run since Open.
  uint32_t Clock() const noexcept { return m_clock; }
  uint64_t SamplesDone() const noexcept { return m_done; }
  // The first thing the module did against the host's side, or null: a
  // request for another record, or with a non-zero float_value.
  const char* Fault() const noexcept { return m_fault; }

  // For timed loops: a bare process call over [offset, offset + frames) of
  // the bound buffers, and a list value sent to the module at once, stamped
  // `clock`. Neither is tracked: never mix them with Process.
  void ProcessCall(int32_t offset, int32_t frames) noexcept;
  void SendListValue(uint32_t clock, int32_t pin, int32_t value) noexcept;
  // Opcode 10: true when the module holds no event.
  bool ModuleHoldsNoEvent() noexcept;

 private:
  struct Binding {
    float** variable = nullptr;  // null: not an audio pin
    float* buffer = nullptr;     // the caller's, or the constant's storage
    bool constant = false;
    float value = 0.0f;          // what the constant's storage holds
    std::vector<float> storage;  // block_size samples, for a constant
  };
  struct QueuedEvent {
    uint64_t sample;
    int32_t pin;
    int32_t value;
  };
  struct ListState {
    bool list = false;
    bool known = false;  // `last` was set at a block's first sample
    int32_t last = 0;
  };

  static int32_t SE_CALL Answer(SEModuleRecord* record, int32_t opcode, int32_t index,
                                int32_t value, void* data, float float_value);
  int32_t Dispatch(ModuleOpcode opcode, int32_t index = 0, int32_t value = 0, void* data = nullptr,
                   float float_value = 0.0f) noexcept;
  uint32_t NextCallLength(uint64_t remaining, bool constants) noexcept;

  SEModuleRecord* m_record = nullptr;
  ProcessEntryFunction m_process = nullptr;
  std::string m_error;
  PinTable m_table;
  DriverSettings m_settings;
  std::vector<Binding> m_bindings;   // by pin number
  std::vector<ListState> m_lists;    // by pin number
  std::vector<QueuedEvent> m_queue;  // a ring of event_capacity, in time order
  size_t m_queue_first = 0;
  size_t m_queue_size = 0;
  uint32_t m_clock = 0;
  uint64_t m_done = 0;
  const char* m_fault = nullptr;
};

}  // namespace levelhawk_host
