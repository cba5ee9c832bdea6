// The base of every module: owns the exported record, the sample rate, block
// size and clock, the pin array, the process routine and the timed events,
// and turns the host's entry-point calls into virtual operations.
#pragma once

#include <cstdint>
#include <type_traits>

#include "SEEventQueue.h"
#include "SEPin.h"
#include "se_protocol.h"

class SEModule_base {
 public:
  // The largest pin array that a host's pin count can ask for.
  static constexpr int32_t kMaxPins = 65536;

  // The routine that processes one segment (bufferOffset, sampleFrames > 0).
  // A derived module installs its own member function, converted to this type.
  typedef void (SEModule_base::*ProcessFunction)(int32_t bufferOffset, int32_t sampleFrames);

  // Fills the record; makes no call to the host. host may be null, and then
  // every host request answers 0.
  explicit SEModule_base(HostCallback host);

  SEModule_base(const SEModule_base&) = delete;
  SEModule_base& operator=(const SEModule_base&) = delete;

  // --- Virtual operations, in the framework's slot order. ---

  // After every pin update, with the pin's new value and status in place.
  virtual void OnPinChanged(SEPin* pin);

  // Releases the pin array and the events still queued. Does not call Close.
  virtual ~SEModule_base();

  // Runs the process routine over the block, split at due events.
  virtual void Process(int32_t bufferOffset, int32_t sampleFrames);

  // One dispatcher opcode; unknown opcodes (negative ones included) answer 0.
  virtual int32_t Dispatch(int32_t opcode, int32_t index, int32_t value, void* data,
                           float float_value);

  // Reads the host's clock and pin count and builds and binds the pin array.
  // A further Open replaces the previous array.
  virtual void Open();
  virtual void Close();
  virtual void SetSampleRate(float sample_rate);  // Hz
  virtual void SetBlockSize(int32_t block_size);  // samples
  virtual float SampleRate();
  virtual int32_t BlockSize();

  // Acts on one event whose time stamp equals SampleClock(). The caller
  // keeps ownership.
  virtual void DeliverEvent(TimedEvent* e);

  virtual bool GetModuleInfo(ModuleInfo* info);       // base: false, writes nothing
  virtual bool GetPinInfo(int index, PinInfo* info);  // base: false, writes nothing
  virtual bool Query5(void* data);                    // base: false
  virtual bool Query4(void* data);                    // base: false
  virtual void Resume();                              // re-reads the host's clock
  virtual void OnDataEvent(uint32_t time_stamp, int32_t value, uint16_t value2);  // base: nothing

  // --- Entry points whose addresses stand in the record. ---
  static int32_t SE_CALL DispatcherEntry(SEModuleRecord* record, int32_t opcode, int32_t index,
                                         int32_t value, void* data, float float_value) noexcept;
  static void SE_CALL ProcessEntry(SEModuleRecord* record, int32_t bufferOffset,
                                   int32_t sampleFrames) noexcept;

  // --- Services for derived modules. ---

  // A call to the host, or 0 without a host callback.
  int32_t HostRequest(int32_t opcode, int32_t index, int32_t value, void* data, float float_value);

  // The pin numbered index. Reports "m_pins != 0" before any Open; answers
  // null then, and for a number outside the array.
  SEPin* PinAt(int index);
  int32_t PinCount() const { return m_pin_count; }

  uint32_t SampleClock() const { return m_sample_clock; }

  // Queues a copy of the host's event in time order and returns the copy, or
  // null when no storage could be had. A time stamp behind the clock is
  // reported and then queued at the clock. The copy stays owned by the queue.
  TimedEvent* AddEvent(const TimedEvent* p_event);

  SEModuleRecord* Record() { return &m_record; }

  // The default process routine: does nothing.
  void IdleProcess(int32_t bufferOffset, int32_t sampleFrames);

 protected:
  void SetProcessFunction(ProcessFunction function) { m_process_function = function; }
  // The same for a derived module's own routine, converted here once:
  // SetProcessFunction(&MyModule::ProcessSamples).
  template <typename Module>
  void SetProcessFunction(void (Module::*routine)(int32_t bufferOffset, int32_t sampleFrames)) {
    static_assert(std::is_base_of<SEModule_base, Module>::value,
                  "the routine belongs to a module derived from SEModule_base");
    m_process_function = static_cast<ProcessFunction>(routine);
  }

 private:
  static SEModule_base* FromRecord(SEModuleRecord* record) {
    return static_cast<SEModule_base*>(record->object);
  }
  void ReleasePins();
  // The length of the next segment: samples from current_sample_clock to
  // time_stamp when it falls before end_clock, else all remaining samples.
  static uint32_t SegmentLength(uint32_t time_stamp, uint32_t current_sample_clock,
                                uint32_t end_clock, uint32_t remaining);

  HostCallback m_host;
  SEModuleRecord m_record;
  float m_sample_rate;
  int32_t m_block_size;
  SEPin* m_pins;  // owned; one array allocation
  uint32_t m_sample_clock;
  ProcessFunction m_process_function;
  SEEventQueue m_events;  // owned copies, in delivery order
  int32_t m_pin_count;    // elements of m_pins
  bool m_opened;          // an Open has run, whether or not it got its pin array
};
