// A module's pin table, declared once as data: one row per pin in pin-number
// order, each with its texts and the way to reach the bound field of an
// instance. The module's own GetPinInfo override answers from it:
//
//   bool MyModule::GetPinInfo(int index, PinInfo* info) {
//     return kPins.Describe(*this, index, info);
//   }
//
// The rows come from the factories below, which check each field's type
// against the pin's data type at compile time. The framework's
// SEModule_base::GetPinInfo still answers false; hosts read the table
// through opcode 6 alone.
#pragma once

#include <cstdint>
#include <type_traits>

#include "se_protocol.h"

// One pin. Null texts are words the module leaves as the host put them.
template <typename Module>
struct SEPinRow {
  const char* name;
  PinDirection direction;
  PinDataType datatype;
  const char* default_value;
  const char* list_items;             // List pins: "label=number" pairs joined by commas
  void* (*variable)(Module& module);  // null for a Forwarded pin, which has no field
};

template <typename Module, int32_t Count>
struct SEPinTable {
  static_assert(Count > 0, "a module has at least one pin");
  static constexpr int32_t kCount = Count;

  SEPinRow<Module> rows[Count];

  // Fills *info for pin `index` of `module` and answers true; any other
  // number, negative ones included, writes nothing and answers false.
  bool Describe(Module& module, int index, PinInfo* info) const {
    // Unsigned, so that a negative number is out of range too.
    if (static_cast<unsigned>(index) >= static_cast<unsigned>(Count)) return false;
    const SEPinRow<Module>& pin = rows[index];
    info->variable = pin.variable != nullptr ? pin.variable(module) : nullptr;
    info->direction = ToCode(pin.direction);
    info->datatype = ToCode(pin.datatype);
    info->name = pin.name;
    if (pin.default_value != nullptr) info->default_value = pin.default_value;
    if (pin.list_items != nullptr) info->list_items = pin.list_items;
    return true;
  }
};

namespace se_sdk_detail {

template <typename MemberPointer>
struct FieldOf;
template <typename Class, typename Type>
struct FieldOf<Type Class::*> {
  using Module = Class;
  using Field = Type;
};

template <auto Member>
using ModuleOf = typename FieldOf<decltype(Member)>::Module;

template <auto Member>
void* FieldAddress(ModuleOf<Member>& module) {
  return &(module.*Member);
}

template <auto Member, typename Expected>
constexpr SEPinRow<ModuleOf<Member>> Row(const char* name, PinDirection direction,
                                         PinDataType datatype, const char* default_value,
                                         const char* list_items) {
  static_assert(std::is_same<typename FieldOf<decltype(Member)>::Field, Expected>::value,
                "the bound field's type does not fit the pin's data type");
  return {name, direction, datatype, default_value, list_items, &FieldAddress<Member>};
}

}  // namespace se_sdk_detail

// An Audio pin bound to a float* field, which the host points at its buffer.
template <auto Member>
constexpr SEPinRow<se_sdk_detail::ModuleOf<Member>> SEAudioPin(
    const char* name, PinDirection direction, const char* default_value = nullptr) {
  return se_sdk_detail::Row<Member, float*>(name, direction, PinDataType::Audio, default_value,
                                            nullptr);
}

// A List pin bound to a 16-bit field holding the chosen item's number.
template <auto Member>
constexpr SEPinRow<se_sdk_detail::ModuleOf<Member>> SEListPin(const char* name,
                                                              PinDirection direction,
                                                              const char* default_value,
                                                              const char* list_items) {
  return se_sdk_detail::Row<Member, int16_t>(name, direction, PinDataType::List, default_value,
                                             list_items);
}

// A Bool pin bound to a one-byte field, 0 or 1.
template <auto Member>
constexpr SEPinRow<se_sdk_detail::ModuleOf<Member>> SEBoolPin(const char* name,
                                                              PinDirection direction,
                                                              const char* default_value = nullptr) {
  return se_sdk_detail::Row<Member, bool>(name, direction, PinDataType::Bool, default_value,
                                          nullptr);
}

// An Int32 pin bound to a 32-bit field.
template <auto Member>
constexpr SEPinRow<se_sdk_detail::ModuleOf<Member>> SEInt32Pin(
    const char* name, PinDirection direction, const char* default_value = nullptr) {
  return se_sdk_detail::Row<Member, int32_t>(name, direction, PinDataType::Int32, default_value,
                                             nullptr);
}

// A Forwarded pin: no field; its updates go back to the host.
template <typename Module>
constexpr SEPinRow<Module> SEForwardedPin(const char* name, PinDirection direction) {
  return {name, direction, PinDataType::Forwarded, nullptr, nullptr, nullptr};
}
