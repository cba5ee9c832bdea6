// What the tool assumes of the module (pin numbers, list names, defaults)
// against the pin table the module declares through its binary interface.
#include <gtest/gtest.h>

#include <string>

#include "module_loading.h"
#include "option_values.h"
#include "pin_values.h"

namespace {

// "peak=0,avgabs=1,rms=2" from the tool's names.
std::string ListText(const char* (*name)(int32_t)) {
  std::string text;
  for (int32_t i = 0; i < 3; ++i) {
    text += std::string(i == 0 ? "" : ",") + name(i) + "=" + std::to_string(i);
  }
  return text;
}

TEST(PinTableTest, TheToolsCopiesAreWhatTheModuleDeclares) {
  const auto library = levelhawk_tool::LoadModuleLibrary(LEVELHAWK_MODULE_PATH);
  const levelhawk_tool::ModuleSelfDescription module = levelhawk_tool::DescribeModule(*library);
  ASSERT_EQ(8u, module.pins.size());
  const auto& math = module.pins[static_cast<size_t>(levelhawk_tool::kMathPin)];
  const auto& mode = module.pins[static_cast<size_t>(levelhawk_tool::kModePin)];
  EXPECT_EQ("Math", math.name);
  EXPECT_EQ("Mode", mode.name);
  EXPECT_EQ(math.list_items, ListText(levelhawk_tool::MathName));
  EXPECT_EQ(mode.list_items, ListText(levelhawk_tool::ModeName));
  // The defaults, in the options' units.
  EXPECT_EQ("Denoise", module.pins[1].name);
  EXPECT_EQ(std::stod(module.pins[1].default_value), levelhawk_host::kDefaultThreshold);
  EXPECT_EQ("Width ms", module.pins[2].name);
  EXPECT_EQ(std::stod(module.pins[2].default_value) * levelhawk_host::kMillisecondsPerPinUnit,
            levelhawk_host::kDefaultWidthMs);
  EXPECT_EQ("Nopump ms", module.pins[3].name);
  EXPECT_EQ(std::stod(module.pins[3].default_value) * levelhawk_host::kMillisecondsPerPinUnit,
            levelhawk_host::kDefaultHoldMs);
}

}  // namespace
