// The binary boundary between a host and a module: records, entry points and
// code tables. Host code includes this header and nothing else from se_sdk/.
//
// Every record is little-endian with 32-bit words on the 32-bit Windows
// target; the static_asserts below pin that layout. A 64-bit build declares
// the same fields with natural alignment, which is the 64-bit form of the
// protocol that native builds speak.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(_WIN32) && !defined(_WIN64)
#define SE_CALL __cdecl
#else
#define SE_CALL
#endif

struct SEModuleRecord;

// The host's function. The module calls it only from inside a host call into
// the module, always with its own record and a float_value of 0.0. The
// meaning of index, value, data and of the result depend on the HostOpcode.
typedef int32_t(SE_CALL* HostCallback)(SEModuleRecord* record, int32_t opcode, int32_t index,
                                       int32_t value, void* data, float float_value);

// The module's dispatcher: one ModuleOpcode per call. record must be the
// address that main returned. Opcode 1 destroys the instance and its record.
typedef int32_t(SE_CALL* DispatcherEntryFunction)(SEModuleRecord* record, int32_t opcode,
                                                  int32_t index, int32_t value, void* data,
                                                  float float_value);

// The module's process call: sampleFrames (> 0) samples of every pin buffer,
// starting at index bufferOffset. Advances the module's sample clock.
typedef void(SE_CALL* ProcessEntryFunction)(SEModuleRecord* record, int32_t bufferOffset,
                                            int32_t sampleFrames);

// The library's one export, "main": one new instance per call, or null when
// its memory cannot be obtained. host may be null.
typedef SEModuleRecord*(SE_CALL* ModuleMainFunction)(HostCallback host);

constexpr int32_t kSEModuleMagic = 0x5345504C;  // bytes 4C 50 45 53 in memory

// Lives inside the module object; written once by its constructor, read-only
// afterwards. Valid from main's return until the opcode 1 call.
struct SEModuleRecord {
  int32_t magic;                       // kSEModuleMagic
  DispatcherEntryFunction dispatcher;  // the module's dispatcher entry
  int32_t reserved_a[6];               // 0
  void* object;                        // the module object holding this record
  int32_t reserved_b;                  // 0
  int32_t fixed_one;                   // 1
  ProcessEntryFunction process;        // the module's process entry
  int32_t reserved_c[15];              // 0
};

// The host's record for opcode 9. The module writes only these three words;
// the texts are module constants valid while the library is loaded.
struct ModuleInfo {
  const char* name;
  const char* unique_id;
  const char* help_text;
};

// One pin description, filled by opcode 6. The module writes variable,
// direction, datatype and name always; default_value and list_items only
// where the pin has them; the reserved words never.
struct PinInfo {
  void* variable;             // the module variable bound to the pin (see PinDataType)
  int32_t direction;          // PinDirection
  int32_t datatype;           // PinDataType
  const char* name;           // module constant
  const char* default_value;  // module constant, the default written as text
  const char* list_items;     // List pins: "label=number" pairs joined by commas
  int32_t reserved[2];        // never written by the module
};

// A setting that takes effect at an exact sample clock. The module reads the
// host's copy only during opcode 7, and only up to target.
struct TimedEvent {
  uint32_t time_stamp;  // sample clock at which it takes effect
  int32_t type;         // TimedEventType
  int32_t value;        // PinUpdate: the pin's new status
  int32_t value2;       // PinUpdate: the pin's new value
  int32_t target;       // PinUpdate: pin number
  TimedEvent* next;     // link within the module's own queue only
};

// The code tables. Record fields hold these as plain int32_t; ToCode gives
// the wire value.
enum class ModuleOpcode : int32_t {
  Open = 0,
  Close = 1,
  SetSampleRate = 2,    // float_value: Hz
  SetBlockSize = 3,     // value: samples
  Query4 = 4,           // data
  Query5 = 5,           // data
  GetPinInfo = 6,       // index: pin number; data: PinInfo*; 1 if the pin exists
  AddEvent = 7,         // data: TimedEvent*
  Resume = 8,           // re-reads the host's sample clock
  GetModuleInfo = 9,    // data: ModuleInfo*; 1 if filled
  NoPendingEvents = 10  // 1 if no event is queued
};

enum class HostOpcode : int32_t {
  PinStatus = 0,        // index: pin; value: status; data: clock (unsigned, zero-extended)
  ForwardPinValue = 2,  // index: pin; value: the update's value
  GetSampleClock = 3,   // answer: the host's sample clock, unsigned
  GetPinCount = 14      // answer: the host's pin count for the instance, signed
};

enum class PinDataType : int32_t {
  List = 0,       // variable: 16-bit integer
  Forwarded = 1,  // no variable; updates go back to the host
  Bool = 4,       // variable: one byte, 0 or 1
  Audio = 5,      // variable: float*, written by the host
  Int32 = 6       // variable: 32-bit word
};

enum class PinDirection : int32_t { In = 0, Out = 1, Setting = 3 };

enum class TimedEventType : int32_t { PinUpdate = 0, DataEvent = 2 };

template <typename Code>
constexpr int32_t ToCode(Code code) {
  return static_cast<int32_t>(code);
}

static_assert(std::is_standard_layout<SEModuleRecord>::value &&
                  std::is_trivially_copyable<SEModuleRecord>::value,
              "SEModuleRecord must be a plain record");
static_assert(std::is_standard_layout<ModuleInfo>::value &&
                  std::is_trivially_copyable<ModuleInfo>::value,
              "ModuleInfo must be a plain record");
static_assert(std::is_standard_layout<PinInfo>::value && std::is_trivially_copyable<PinInfo>::value,
              "PinInfo must be a plain record");
static_assert(std::is_standard_layout<TimedEvent>::value &&
                  std::is_trivially_copyable<TimedEvent>::value,
              "TimedEvent must be a plain record");
static_assert(sizeof(float) == 4, "samples are 32-bit floats");

// Field order holds on every target.
static_assert(offsetof(SEModuleRecord, dispatcher) < offsetof(SEModuleRecord, reserved_a) &&
                  offsetof(SEModuleRecord, reserved_a) < offsetof(SEModuleRecord, object) &&
                  offsetof(SEModuleRecord, object) < offsetof(SEModuleRecord, reserved_b) &&
                  offsetof(SEModuleRecord, reserved_b) < offsetof(SEModuleRecord, fixed_one) &&
                  offsetof(SEModuleRecord, fixed_one) < offsetof(SEModuleRecord, process) &&
                  offsetof(SEModuleRecord, process) < offsetof(SEModuleRecord, reserved_c),
              "SEModuleRecord field order");
static_assert(offsetof(PinInfo, direction) < offsetof(PinInfo, datatype) &&
                  offsetof(PinInfo, datatype) < offsetof(PinInfo, name) &&
                  offsetof(PinInfo, name) < offsetof(PinInfo, default_value) &&
                  offsetof(PinInfo, default_value) < offsetof(PinInfo, list_items) &&
                  offsetof(PinInfo, list_items) < offsetof(PinInfo, reserved),
              "PinInfo field order");
static_assert(offsetof(TimedEvent, type) < offsetof(TimedEvent, value) &&
                  offsetof(TimedEvent, value) < offsetof(TimedEvent, value2) &&
                  offsetof(TimedEvent, value2) < offsetof(TimedEvent, target) &&
                  offsetof(TimedEvent, target) < offsetof(TimedEvent, next),
              "TimedEvent field order");

#if defined(__i386__) || defined(_M_IX86)
// The host's 32-bit layout, byte for byte.
static_assert(sizeof(void*) == 4, "32-bit target");
static_assert(sizeof(SEModuleRecord) == 108, "SEModuleRecord is 27 words");
static_assert(offsetof(SEModuleRecord, magic) == 0x00, "magic");
static_assert(offsetof(SEModuleRecord, dispatcher) == 0x04, "dispatcher");
static_assert(offsetof(SEModuleRecord, reserved_a) == 0x08, "reserved_a");
static_assert(offsetof(SEModuleRecord, object) == 0x20, "object");
static_assert(offsetof(SEModuleRecord, reserved_b) == 0x24, "reserved_b");
static_assert(offsetof(SEModuleRecord, fixed_one) == 0x28, "fixed_one");
static_assert(offsetof(SEModuleRecord, process) == 0x2C, "process");
static_assert(offsetof(SEModuleRecord, reserved_c) == 0x30, "reserved_c");
static_assert(sizeof(ModuleInfo) == 12, "ModuleInfo's three words");
static_assert(offsetof(ModuleInfo, unique_id) == 0x04, "unique_id");
static_assert(offsetof(ModuleInfo, help_text) == 0x08, "help_text");
static_assert(sizeof(PinInfo) == 32, "PinInfo is 8 words");
static_assert(offsetof(PinInfo, direction) == 0x04, "direction");
static_assert(offsetof(PinInfo, datatype) == 0x08, "datatype");
static_assert(offsetof(PinInfo, name) == 0x0C, "name");
static_assert(offsetof(PinInfo, default_value) == 0x10, "default_value");
static_assert(offsetof(PinInfo, list_items) == 0x14, "list_items");
static_assert(offsetof(PinInfo, reserved) == 0x18, "reserved");
static_assert(sizeof(TimedEvent) == 24, "TimedEvent is 6 words");
static_assert(offsetof(TimedEvent, type) == 0x04, "type");
static_assert(offsetof(TimedEvent, value) == 0x08, "value");
static_assert(offsetof(TimedEvent, value2) == 0x0C, "value2");
static_assert(offsetof(TimedEvent, target) == 0x10, "target");
static_assert(offsetof(TimedEvent, next) == 0x14, "next");
#endif
