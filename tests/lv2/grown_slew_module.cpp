// The slew limiter's pins with one more, "Extra", an Audio output inserted
// after "In": a newer Module.sep as it might be copied into a bundle that
// was generated for the old one. Its ports would shift, and the control
// port "Limit" would take an audio output's block. Out copies In.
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
    {"In", PinDirection::In, PinDataType::Audio, "0", nullptr},
    {"Extra", PinDirection::Out, PinDataType::Audio, "0", nullptr},
    {"Step", PinDirection::In, PinDataType::Audio, ".001", nullptr},
    {"Out", PinDirection::Out, PinDataType::Audio, "0", nullptr},
    {"Limit", PinDirection::Setting, PinDataType::List, "0", "both=0,rising=1,falling=2"},
};
constexpr int32_t kPinCount = sizeof kPins / sizeof kPins[0];

struct Instance {
  SEModuleRecord record;
  float* buffers[kPinCount] = {};
  short limit = 0;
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
                           : static_cast<void*>(&instance->limit);
      info->direction = ToCode(pin.direction);
      info->datatype = ToCode(pin.datatype);
      info->name = pin.name;
      info->default_value = pin.default_value;
      if (pin.list_items != nullptr) info->list_items = pin.list_items;
      return 1;
    }
    case ModuleOpcode::GetModuleInfo: {
      ModuleInfo* info = static_cast<ModuleInfo*>(data);
      info->name = "Slew Limiter";
      info->unique_id = "QDM Slew Limiter";
      info->help_text = "The slew limiter's pins and one more.";
      return 1;
    }
    default:
      return 0;
  }
}

void SE_CALL Process(SEModuleRecord* record, int32_t offset, int32_t frames) {
  Instance* instance = static_cast<Instance*>(record->object);
  for (int32_t i = offset; i < offset + frames; ++i) {
    instance->buffers[1][i] = 0.0f;
    instance->buffers[3][i] = instance->buffers[0][i];
  }
}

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
