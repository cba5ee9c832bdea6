// A module library with Levelhawk2's pin table and a plain body (Output is
// In times 0.3, Preroll is In) that misbehaves in the one way that
// LEVELHAWK_TEST_MISBEHAVIOUR names, so that the tool's defences against
// a module can be tried one at a time:
//   none                      keeps every rule
//   round-toward-zero-at-load sets the rounding mode when the library loads
//   unmask-invalid-at-load    unmasks FE_INVALID when the library loads
//   round-toward-zero-in-main sets the rounding mode in main
//   unmask-invalid-in-process unmasks FE_INVALID in every process call
//   exit-in-process           calls exit(0) in its first process call
//   endless-pins              describes a pin for every index
//   math-without-rms          its Math list has no "rms"
//   unreadable-default        the default of "Denoise" is no number
#include <cfenv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "se_module_entry.h"
#include "stand_in_module.h"

namespace {

std::string Misbehaviour() {
  const char* chosen = std::getenv("LEVELHAWK_TEST_MISBEHAVIOUR");
  return chosen != nullptr ? chosen : "none";
}

const std::string g_misbehaviour = [] {
  const std::string chosen = Misbehaviour();
  if (chosen == "round-toward-zero-at-load") std::fesetround(FE_TOWARDZERO);
  if (chosen == "unmask-invalid-at-load") feenableexcept(FE_INVALID);
  return chosen;
}();

bool Is(const char* misbehaviour) {
  return g_misbehaviour == misbehaviour;
}

constexpr stand_in::Pin kPins[] = {
    {"In", PinDirection::In, PinDataType::Audio, "0", nullptr},
    {"Denoise", PinDirection::In, PinDataType::Audio, ".01", nullptr},
    {"Width ms", PinDirection::In, PinDataType::Audio, "1", nullptr},
    {"Nopump ms", PinDirection::In, PinDataType::Audio, "100", nullptr},
    {"Output", PinDirection::Out, PinDataType::Audio, "0", nullptr},
    {"Preroll", PinDirection::Out, PinDataType::Audio, "0", nullptr},
    {"Math", PinDirection::Setting, PinDataType::List, "0", "peak=0,avgabs=1,rms=2"},
    {"Mode", PinDirection::Setting, PinDataType::List, "0", "continuous=0,rectangle=1,trapezoid=2"},
};
constexpr int32_t kPinCount = sizeof kPins / sizeof kPins[0];
enum : int32_t { kIn = 0, kOutput = 4, kPreroll = 5 };

// Room for the pin that "endless-pins" describes past the table.
struct Instance : stand_in::Instance<kPinCount> {
  short extra_list = 0;
};

int32_t DescribePin(Instance* instance, int32_t index, PinInfo* info) {
  if (index >= kPinCount) {
    if (!Is("endless-pins") || index < 0) return 0;
    info->variable = &instance->extra_list;
    info->direction = ToCode(PinDirection::Setting);
    info->datatype = ToCode(PinDataType::List);
    info->name = "Extra";
    info->default_value = "0";
    info->list_items = "off=0,on=1";
    return 1;
  }
  if (stand_in::DescribePin(kPins, *instance, index, info) == 0) return 0;
  const stand_in::Pin& pin = kPins[index];
  if (std::strcmp(pin.name, "Math") == 0 && Is("math-without-rms")) {
    info->list_items = "peak=0,avgabs=1";
  }
  if (std::strcmp(pin.name, "Denoise") == 0 && Is("unreadable-default")) {
    info->default_value = "a hundredth";
  }
  return 1;
}

int32_t SE_CALL Dispatch(SEModuleRecord* record, int32_t opcode, int32_t index, int32_t, void* data,
                         float) {
  Instance* instance = static_cast<Instance*>(record->object);
  switch (static_cast<ModuleOpcode>(opcode)) {
    case ModuleOpcode::Close:
      delete instance;
      return 0;
    case ModuleOpcode::GetPinInfo:
      return DescribePin(instance, index, static_cast<PinInfo*>(data));
    case ModuleOpcode::GetModuleInfo:
      return stand_in::DescribeModule(static_cast<ModuleInfo*>(data), "Misbehaving",
                                      "QDM Misbehaving", "A stand-in that breaks one rule.");
    default:
      return 0;
  }
}

void SE_CALL Process(SEModuleRecord* record, int32_t offset, int32_t frames) {
  Instance* instance = static_cast<Instance*>(record->object);
  if (Is("exit-in-process")) std::exit(0);
  if (Is("unmask-invalid-in-process")) feenableexcept(FE_INVALID);
  const float* in = instance->buffers[kIn] + offset;
  float* output = instance->buffers[kOutput] + offset;
  float* preroll = instance->buffers[kPreroll] + offset;
  for (int32_t i = 0; i < frames; ++i) {
    // Quiet NaNs pass through the multiplication without a trap.
    output[i] = in[i] * 0.3f;
    preroll[i] = in[i];
  }
}

}  // namespace

SE_MODULE_MAIN() {
  if (Is("round-toward-zero-in-main")) std::fesetround(FE_TOWARDZERO);
  return stand_in::NewRecord<Instance>(Dispatch, Process);
}
