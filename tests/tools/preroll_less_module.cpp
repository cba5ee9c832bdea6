// A module library that keeps the host contract but whose pin table is not
// Levelhawk2's: its pins stand in reverse order and "Preroll" is missing.
// The tool must refuse it before it processes anything.
#include "se_module_entry.h"
#include "stand_in_module.h"

namespace {

constexpr stand_in::Pin kPins[] = {
    {"Mode", PinDirection::Setting, PinDataType::List, "0", "continuous=0,rectangle=1,trapezoid=2"},
    {"Math", PinDirection::Setting, PinDataType::List, "0", "peak=0,avgabs=1,rms=2"},
    {"Output", PinDirection::Out, PinDataType::Audio, "0", nullptr},
    {"Nopump ms", PinDirection::In, PinDataType::Audio, "100", nullptr},
    {"Width ms", PinDirection::In, PinDataType::Audio, "1", nullptr},
    {"Denoise", PinDirection::In, PinDataType::Audio, ".01", nullptr},
    {"In", PinDirection::In, PinDataType::Audio, "0", nullptr},
};
using Instance = stand_in::Instance<sizeof kPins / sizeof kPins[0]>;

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
      return stand_in::DescribeModule(static_cast<ModuleInfo*>(data), "Not Levelhawk2",
                                      "QDM Preroll-less", "A pin table without Preroll.");
    default:
      return 0;
  }
}

void SE_CALL Process(SEModuleRecord*, int32_t, int32_t) {}

}  // namespace

SE_MODULE_MAIN() {
  return stand_in::NewRecord<Instance>(Dispatch, Process);
}
