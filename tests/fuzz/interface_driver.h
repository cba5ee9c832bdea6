// Plays a hostile host against a module library through its binary interface
// alone: main, the dispatcher and the process entry point, driven by a
// program read from bytes. It checks every answer, every request the module
// makes, that no sample outside the processed range and no input sample is
// written, and, through a ReportWatch, that exactly the framework reports the
// event-queue model predicts are raised.
//
// A program is a header (flags, host pin count, host clock) and then one
// operation per byte, with the operation's arguments after it (see Op).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_program.h"
#include "event_queue_model.h"
#include "se_protocol.h"

namespace levelhawk_fuzz {

enum class Op : uint8_t {
  Main,             // a new instance, when none is alive
  Open,             // opcode 0, then the pin descriptions and the buffers bound
  Close,            // opcode 1
  SetSampleRate,    // opcode 2: float pick
  SetBlockSize,     // opcode 3: int pick
  GetPinInfo,       // opcode 6: index pick
  GetModuleInfo,    // opcode 9
  AddEvent,         // opcode 7: stamp kind, type, target, value, value2
  Resume,           // opcode 8
  SetHostClock,     // the host's clock: clock pick
  Process,          // range kind, range, then one fill per input pin
  NoPendingEvents,  // opcode 10
  OutOfRange,       // an opcode outside 0..10: opcode pick, index, value, data, float
  Query,            // opcode 4 or 5 with a data record
  Count
};

// Where a time stamp lies, relative to the module's clock unless named.
enum class StampKind : uint8_t { Stale, AtClock, Ahead, FarAhead, Last, Raw, HostAhead, Count };

// How framework reports are observed: recorded and returned (in-process
// fuzzing), or ending the process (the platform report, in a child process).
class ReportWatch {
 public:
  virtual ~ReportWatch() = default;
  // Before a call that must raise `expected` (empty: none).
  virtual void Before(const std::vector<std::string>& expected, const char* call) = 0;
  // After the call returned: fails unless exactly `expected` was raised.
  virtual void After(const std::vector<std::string>& expected, const char* call) = 0;
};

// Called on any fault found; must not return.
using FailFunction = void (*)(const std::string& what);

class InterfaceDriver {
 public:
  InterfaceDriver(ModuleMainFunction main, ReportWatch& reports, FailFunction fail);
  ~InterfaceDriver();  // closes a live instance, as a host does

  InterfaceDriver(const InterfaceDriver&) = delete;
  InterfaceDriver& operator=(const InterfaceDriver&) = delete;

  // Runs the whole program, then closes the instance.
  void Run(ByteProgram& program, int max_operations);

 private:
  static constexpr int32_t kFrames = 256;  // samples per pin buffer
  static constexpr int32_t kGuard = 32;    // canary words on each side
  static constexpr int32_t kAudioPins = 6;
  static constexpr int kOpensPerProgram = 6;  // further Open operations do nothing

  static int32_t SE_CALL Callback(SEModuleRecord* record, int32_t opcode, int32_t index,
                                  int32_t value, void* data, float float_value);
  int32_t Answer(SEModuleRecord* record, int32_t opcode, int32_t index, int32_t value, void* data,
                 float float_value);

  void Step(Op op, ByteProgram& program);
  void NewInstance();
  int32_t Call(int32_t opcode, int32_t index, int32_t value, void* data, float float_value,
               const std::vector<std::string>& expected, const char* what);
  void Open();
  void Close();
  void AddEvent(ByteProgram& program);
  void Process(ByteProgram& program);
  void CheckPinInfo(int32_t index);
  void CheckModuleInfo();
  void BindBuffers();
  void FillInputs(ByteProgram& program, int32_t offset, int32_t frames);
  void CheckBuffers(const std::vector<std::vector<float>>& before, int32_t offset, int32_t frames,
                    bool written);
  void ExpectNoRequests(const char* what);
  void Require(bool condition, const std::string& what) const;

  ModuleMainFunction m_main;
  ReportWatch& m_reports;
  FailFunction m_fail;
  bool m_null_callback = false;
  int32_t m_pin_count = 8;
  uint32_t m_host_clock = 0;
  SEModuleRecord* m_record = nullptr;
  EventQueueModel m_model;
  bool m_in_call = false;
  int m_opens = 0;
  std::vector<int32_t> m_request_opcodes;
  std::vector<std::string> m_request_faults;
  std::vector<std::vector<float>> m_buffers;  // guard + kFrames + guard, per audio pin
};

// Writes programs for seeds and for the scripted cases of the hostile matrix.
class ProgramWriter {
 public:
  ProgramWriter(bool null_callback, int32_t pin_count, uint32_t clock);
  ProgramWriter& Operation(Op op);
  ProgramWriter& Byte(uint8_t value);
  ProgramWriter& Word(uint32_t value);
  ProgramWriter& RawFloat(float value);
  // Common operations with their arguments.
  ProgramWriter& SetSampleRate(float hz);
  ProgramWriter& SetBlockSize(int32_t frames);
  ProgramWriter& Event(StampKind kind, uint32_t argument, int32_t type, int32_t target,
                       int32_t value, int32_t value2);
  ProgramWriter& SetHostClock(uint32_t clock);
  // A process call over [offset, offset + frames) with constant inputs.
  ProgramWriter& Process(uint16_t offset, uint16_t frames, float in, float denoise, float width,
                         float nopump);
  ProgramWriter& ProcessNoSamples(int32_t frames);
  const std::vector<uint8_t>& Bytes() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

}  // namespace levelhawk_fuzz
