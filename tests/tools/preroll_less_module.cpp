// A module library that keeps the host contract but whose pin table is not
// Levelhawk2's: its pins stand in reverse order and "Preroll" is missing.
// The tool must refuse it before it processes anything.
#include <cstring>
#include <new>

#include "se_module_entry.h"

namespace {

struct Pin {
  const char* name;
  PinDirection direction;
  PinDataType datatype;
  const char* default_value;
  const char* list_items;
};
constexpr Pin kPins[] = {
    {"Mode", PinDirection::Setting, PinDataType::List, "0", "continuous=0,rectangle=1,trapezoid=2"},
    {"Math", PinDirection::Setting, PinDataType::List, "0", "peak=0,avgabs=1,rms=2"},
    {"Output", PinDirection::Out, PinDataType::Audio, "0", nullptr},
    {"Nopump ms", PinDirection::In, PinDataType::Audio, "100", nullptr},
    {"Width ms", PinDirection::In, PinDataType::Audio, "1", nullptr},
    {"Denoise", PinDirection::In, PinDataType::Audio, ".01", nullptr},
    {"In", PinDirection::In, PinDataType::Audio, "0", nullptr},
};
constexpr int32_t kPinCount = sizeof kPins / sizeof kPins[0];

struct Instance {
  SEModuleRecord record;
  float* buffers[kPinCount] = {};
  short lists[kPinCount] = {};
};

int32_t SE_CALL Dispatch(SEModuleRecord* record, int32_t opcode, int32_t index, int32_t, void* data,
                         float) {
  Instance* instance = static_cast<Instance*>(record->object);
  switch (static_cast<ModuleOpcode>(opcode)) {
    case ModuleOpcode::Close:
      delete instance;
      return 0;
    case ModuleOpcode::GetPinInfo: {
      if (index < 0 || index >= kPinCount) return 0;
      const Pin& pin = kPins[index];
      PinInfo* info = static_cast<PinInfo*>(data);
      info->variable = pin.datatype == PinDataType::Audio
                           ? static_cast<void*>(&instance->buffers[index])
                           : static_cast<void*>(&instance->lists[index]);
      info->direction = ToCode(pin.direction);
      info->datatype = ToCode(pin.datatype);
      info->name = pin.name;
      info->default_value = pin.default_value;
      if (pin.list_items != nullptr) info->list_items = pin.list_items;
      return 1;
    }
    case ModuleOpcode::GetModuleInfo: {
      ModuleInfo* info = static_cast<ModuleInfo*>(data);
      info->name = "Not Levelhawk2";
      info->unique_id = "QDM Preroll-less";
      info->help_text = "A pin table without Preroll.";
      return 1;
    }
    default:
      return 0;
  }
}

void SE_CALL Process(SEModuleRecord*, int32_t, int32_t) {}

}  // namespace

SE_MODULE_MAIN() {
  Instance* instance = new (std::nothrow) Instance;
  if (instance == nullptr) return nullptr;
  std::memset(&instance->record, 0, sizeof instance->record);
  instance->record.magic = kSEModuleMagic;
  instance->record.dispatcher = Dispatch;
  instance->record.object = instance;
  instance->record.fixed_one = 1;
  instance->record.process = Process;
  return &instance->record;
}
