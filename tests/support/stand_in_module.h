// What every stand-in module answers alike. A stand-in is a library that a
// test builds on the raw binary interface, not on the framework, to play a
// module that breaks a rule the framework would not let it break. Each one
// gives its pin table, its description and its process function; this holds
// the instance, the pin descriptions and the record.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "se_protocol.h"

namespace stand_in {

struct Pin {
  const char* name;
  PinDirection direction;
  PinDataType datatype;
  const char* default_value;
  const char* list_items;  // null for a pin without a list
};

// One instance: the record the host holds, and a field for every pin (a
// block pointer for Audio pins, a list index for List pins).
template <int32_t PinCount>
struct Instance {
  static constexpr int32_t kPinCount = PinCount;
  SEModuleRecord record;
  float* buffers[PinCount] = {};
  short lists[PinCount] = {};
};

// Opcode 6 answered from `pins`: fills *info for pin `index`, bound to the
// instance's field, and answers 1; any other number writes nothing and
// answers 0.
template <int32_t PinCount>
int32_t DescribePin(const Pin (&pins)[PinCount], Instance<PinCount>& instance, int32_t index,
                    PinInfo* info) {
  if (index < 0 || index >= PinCount) return 0;
  const Pin& pin = pins[index];
  info->variable = pin.datatype == PinDataType::Audio ? static_cast<void*>(&instance.buffers[index])
                                                      : static_cast<void*>(&instance.lists[index]);
  info->direction = ToCode(pin.direction);
  info->datatype = ToCode(pin.datatype);
  info->name = pin.name;
  info->default_value = pin.default_value;
  if (pin.list_items != nullptr) info->list_items = pin.list_items;
  return 1;
}

// Opcode 9: the three texts, module constants.
inline int32_t DescribeModule(ModuleInfo* info, const char* name, const char* unique_id,
                              const char* help_text) {
  info->name = name;
  info->unique_id = unique_id;
  info->help_text = help_text;
  return 1;
}

// Writes `record` as a module's constructor would: zeros but for the magic,
// the two entries, the object and the word that is always one.
inline void FillRecord(SEModuleRecord& record, void* object, DispatcherEntryFunction dispatch,
                       ProcessEntryFunction process) {
  std::memset(&record, 0, sizeof record);
  record.magic = kSEModuleMagic;
  record.dispatcher = dispatch;
  record.object = object;
  record.fixed_one = 1;
  record.process = process;
}

// A new InstanceType whose record answers through `dispatch` and `process`,
// or null when its memory cannot be obtained: what main hands the host. The
// dispatcher deletes it at opcode 1.
template <typename InstanceType>
SEModuleRecord* NewRecord(DispatcherEntryFunction dispatch, ProcessEntryFunction process) {
  InstanceType* instance = new (std::nothrow) InstanceType;
  if (instance == nullptr) return nullptr;
  FillRecord(instance->record, instance, dispatch, process);
  return &instance->record;
}

}  // namespace stand_in
