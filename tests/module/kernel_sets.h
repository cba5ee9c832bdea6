// Running a test on each kernel set: the SSE2 fallback everywhere, the
// AVX2/FMA set where the processor offers it (skipped elsewhere).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kernel_choice.h"

namespace levelhawk_test {

inline const levelhawk::KernelSet kKernelSets[] = {levelhawk::KernelSet::kSse2,
                                                   levelhawk::KernelSet::kAvx2Fma};

inline std::string KernelSetName(const testing::TestParamInfo<levelhawk::KernelSet>& info) {
  return info.param == levelhawk::KernelSet::kSse2 ? "Sse2" : "Avx2Fma";
}

// Forces the fallback for its lifetime, or leaves the offered set on.
class KernelSetScope {
 public:
  explicit KernelSetScope(levelhawk::KernelSet set) {
    levelhawk::ForceFallbackKernels(set == levelhawk::KernelSet::kSse2);
  }
  ~KernelSetScope() { levelhawk::ForceFallbackKernels(false); }
  KernelSetScope(const KernelSetScope&) = delete;
  KernelSetScope& operator=(const KernelSetScope&) = delete;
};

// A test over the kernel sets; GetParam() is the set, in force for the test.
class KernelSetTest : public testing::TestWithParam<levelhawk::KernelSet> {
 protected:
  void SetUp() override {
    if (GetParam() != levelhawk::KernelSet::kSse2 && levelhawk::OfferedKernels() != GetParam()) {
      GTEST_SKIP() << "this processor does not offer the kernel set";
    }
    levelhawk::ForceFallbackKernels(GetParam() == levelhawk::KernelSet::kSse2);
    ASSERT_EQ(GetParam(), levelhawk::ActiveKernels());
  }
  void TearDown() override { levelhawk::ForceFallbackKernels(false); }
};

}  // namespace levelhawk_test
