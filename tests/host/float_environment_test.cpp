// Whatever a module does to the floating-point environment, in main, in a
// dispatcher call or in a process call, the driver's caller has its own
// back when the call returns: the rounding mode and the exception masks.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfenv>
#include <cstring>

#include "instance_driver.h"
#include "stand_in_module.h"

namespace levelhawk_host {
namespace {

constexpr unsigned kInvalidMask = 0x80;  // MXCSR's invalid-operation mask
constexpr unsigned kAllMasks = 0x1F80;

// Round toward zero and FE_INVALID unmasked, as a careless module leaves them.
void Spoil() {
  std::fesetround(FE_TOWARDZERO);
  _mm_setcsr(_mm_getcsr() & ~kInvalidMask);
}

struct SpoilingModule {
  SEModuleRecord record = {};
  float* audio = nullptr;
} g_module;

int32_t SE_CALL SpoilingDispatch(SEModuleRecord*, int32_t opcode, int32_t index, int32_t,
                                 void* data, float) {
  Spoil();
  if (static_cast<ModuleOpcode>(opcode) != ModuleOpcode::GetPinInfo || index != 0) return 0;
  PinInfo* info = static_cast<PinInfo*>(data);
  info->name = "a";
  info->datatype = ToCode(PinDataType::Audio);
  info->direction = ToCode(PinDirection::In);
  info->variable = &g_module.audio;
  return 1;
}

void SE_CALL SpoilingProcess(SEModuleRecord*, int32_t, int32_t) {
  Spoil();
}

SEModuleRecord* SE_CALL SpoilingMain(HostCallback) {
  Spoil();
  stand_in::FillRecord(g_module.record, nullptr, SpoilingDispatch, SpoilingProcess);
  return &g_module.record;
}

bool CallerEnvironmentKept() {
  return std::fegetround() == FE_TONEAREST && (_mm_getcsr() & kAllMasks) == kAllMasks;
}

TEST(DriverFloatEnvironment, EveryCallIntoTheModuleGivesTheCallerItsOwnBack) {
  ASSERT_TRUE(CallerEnvironmentKept());
  InstanceDriver driver;
  ASSERT_TRUE(driver.Create(SpoilingMain, DriverSettings()));
  EXPECT_TRUE(CallerEnvironmentKept()) << "after main, the table and Open";
  float buffer[64] = {};
  driver.Connect(0, buffer);
  ASSERT_TRUE(driver.Process(64));
  EXPECT_TRUE(CallerEnvironmentKept()) << "after Process";
  driver.ProcessCall(0, 64);
  EXPECT_TRUE(CallerEnvironmentKept()) << "after a bare process call";
  driver.SendListValue(0, 0, 1);
  EXPECT_TRUE(CallerEnvironmentKept()) << "after a bare event";
  (void)driver.ModuleHoldsNoEvent();
  EXPECT_TRUE(CallerEnvironmentKept()) << "after opcode 10";
  driver.Destroy();
  EXPECT_TRUE(CallerEnvironmentKept()) << "after Close";
  // The caller's own choice is what comes back, not a default.
  std::fesetround(FE_UPWARD);
  ASSERT_TRUE(driver.Create(SpoilingMain, DriverSettings()));
  driver.Destroy();
  EXPECT_EQ(FE_UPWARD, std::fegetround());
  std::fesetround(FE_TONEAREST);
}

}  // namespace
}  // namespace levelhawk_host
