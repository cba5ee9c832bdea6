// The slew limiter's pins with one more, "Extra", an Audio output inserted
// after "In": a newer Module.sep as it might be copied into a bundle that
// was generated for the old one. Its ports would shift, and the control
// port "Limit" would take an audio output's block. Out copies In.
#include "se_module_entry.h"
#include "stand_in_module.h"

namespace {

constexpr stand_in::Pin kPins[] = {
    {"In", PinDirection::In, PinDataType::Audio, "0", nullptr},
    {"Extra", PinDirection::Out, PinDataType::Audio, "0", nullptr},
    {"Step", PinDirection::In, PinDataType::Audio, ".001", nullptr},
    {"Out", PinDirection::Out, PinDataType::Audio, "0", nullptr},
    {"Limit", PinDirection::Setting, PinDataType::List, "0", "both=0,rising=1,falling=2"},
};
using Instance = stand_in::Instance<sizeof kPins / sizeof kPins[0]>;
enum : int32_t { kIn = 0, kExtra = 1, kOut = 3 };

int32_t SE_CALL Dispatch(SEModuleRecord* record, int32_t opcode, int32_t index, int32_t, void* data,
                         float) {
  Instance* instance = static_cast<Instance*>(record->object);
  switch (static_cast<ModuleOpcode>(opcode)) {
    case ModuleOpcode::Close:
      delete instance;
      return 0;
    case ModuleOpcode::GetPinInfo:
      return stand_in::DescribePin(kPins, *instance, index, static_cast<PinInfo*>(data));
    case ModuleOpcode::GetModuleInfo:
      return stand_in::DescribeModule(static_cast<ModuleInfo*>(data), "Slew Limiter",
                                      "QDM Slew Limiter", "The slew limiter's pins and one more.");
    default:
      return 0;
  }
}

void SE_CALL Process(SEModuleRecord* record, int32_t offset, int32_t frames) {
  Instance* instance = static_cast<Instance*>(record->object);
  for (int32_t i = offset; i < offset + frames; ++i) {
    instance->buffers[kExtra][i] = 0.0f;
    instance->buffers[kOut][i] = instance->buffers[kIn][i];
  }
}

}  // namespace

SE_MODULE_MAIN() {
  return stand_in::NewRecord<Instance>(Dispatch, Process);
}
