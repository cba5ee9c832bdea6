// The checking harness: plays the host's part for one module instance through
// the binary interface alone. It answers the module's requests from its
// settings, records every request, owns the pin buffers, sends list settings
// as timed events at exact clocks, and checks both sides of the contract.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "module_description.h"
#include "pin_table.h"
#include "se_protocol.h"

namespace levelhawk_harness {

// Thrown when the harness is asked to break its own side of the contract
// while checking is on.
class HostContractError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// One request the module made through the host callback.
struct HostRequestRecord {
  int32_t opcode;
  int32_t index;
  int32_t value;
  uintptr_t data;
  float float_value;
};

struct HarnessSettings {
  uint32_t sample_clock = 0;   // the host's clock when the instance is opened
  int32_t pin_count = 8;       // answer to GetPinCount
  bool null_callback = false;  // create the instance with a null HostCallback
  // Refuse calls that break the host's side: process calls and events
  // before Open or after Close, process ranges outside the buffers, events
  // stamped before the host's clock. Off, every call goes through as asked.
  bool check_contract = true;
};

class ModuleHarness {
 public:
  // Calls main once. Throws HostContractError when main returns null or a
  // record that is not a module record.
  ModuleHarness(ModuleMainFunction main, HarnessSettings settings = {});
  ~ModuleHarness();  // closes the instance if it is still there

  ModuleHarness(const ModuleHarness&) = delete;
  ModuleHarness& operator=(const ModuleHarness&) = delete;

  SEModuleRecord* Record() const { return m_record; }
  bool IsClosed() const { return m_record == nullptr; }

  // A raw dispatcher call, with no checks.
  int32_t Dispatch(int32_t opcode, int32_t index = 0, int32_t value = 0, void* data = nullptr,
                   float float_value = 0.0f);

  levelhawk_host::ModuleDescriptionCopy ReadModuleInfo();
  // Opcode 6 from pin 0 on until the module answers 0.
  std::vector<levelhawk_host::PinDescriptionCopy> ReadPins();

  void SetSampleRate(float hz);
  void SetBlockSize(int32_t frames);

  // Opcode 0. Then reads the pin descriptions and writes each audio pin's
  // buffer address into its variable.
  void Open();
  // Opcode 1; the record is gone afterwards. Events that the module still
  // holds although their time has passed, by the host's clock, are a fault:
  // they were never delivered.
  int32_t Close();

  // Gives every audio pin a zeroed buffer of `frames` samples, with guard
  // words around it, and rebinds the addresses.
  void AllocateBuffers(int32_t frames);
  // The samples of pin `pin`'s buffer, excluding guards.
  float* Buffer(int32_t pin);

  // Queues a list value for pin `pin` at sample clock `clock` (opcode 7).
  void QueueListValue(uint32_t clock, int32_t pin, int32_t value, int32_t status = 0);
  void AddEvent(const TimedEvent& event);
  int32_t NoPendingEvents();
  void Resume();

  // Process call over [offset, offset + frames) of every buffer. Afterwards
  // the host's own clock has advanced by frames and the canaries are checked.
  void Process(int32_t offset, int32_t frames);

  // The host's clock: the settings' start, advanced by every process call.
  uint32_t HostClock() const { return m_host_clock; }
  void SetHostClock(uint32_t clock) { m_host_clock = clock; }
  void SetContractChecks(bool on) { m_settings.check_contract = on; }

  const std::vector<HostRequestRecord>& Requests() const { return m_requests; }
  void ClearRequests() { m_requests.clear(); }
  // What the module did wrong: writes outside the processed range, requests
  // outside a host call or for another record. Empty when it behaved.
  const std::vector<std::string>& Faults() const { return m_faults; }

 private:
  struct PinBuffer {
    int32_t pin = 0;
    void* variable = nullptr;
    std::vector<float> storage;  // guard + frames + guard
    std::vector<float> saved;    // the words the canaries of a call cover
  };

  static int32_t SE_CALL Callback(SEModuleRecord* record, int32_t opcode, int32_t index,
                                  int32_t value, void* data, float float_value);
  int32_t Answer(SEModuleRecord* record, int32_t opcode, int32_t index, int32_t value, void* data,
                 float float_value);
  void Require(bool condition, const char* what) const;
  void BindBuffers();
  void Fault(const std::string& what);
  void CheckStaleEventsAtClose();

  HarnessSettings m_settings;
  SEModuleRecord* m_record = nullptr;
  DispatcherEntryFunction m_dispatcher = nullptr;
  ProcessEntryFunction m_process = nullptr;
  bool m_opened = false;  // opcode 0 sent and the instance not closed since
  uint32_t m_host_clock = 0;
  int32_t m_buffer_frames = 0;
  std::vector<PinBuffer> m_buffers;
  std::vector<HostRequestRecord> m_requests;
  std::vector<std::string> m_faults;
  // The time stamps of the events sent since Open, as the module should
  // hold them (raised to the clock by Resume).
  std::vector<uint32_t> m_event_stamps;
};

}  // namespace levelhawk_harness
