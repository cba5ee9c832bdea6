// SE_MODULE_ENTRY's main answers null, and throws nothing towards the host,
// when the instance cannot be allocated: the library's plain operator new
// throws on request, for the instance itself or for its member.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "module_library.h"

namespace {

using levelhawk_host::ModuleLibrary;
using ThrowAt = void (*)(int32_t allocation);

// Each case loads the module library afresh, arms its allocation counter through an exported
// function, calls Main and checks whether a record comes back. The fixture holds both the library
// and the function pointer looked up in it. The counter is the library's own state, so it is
// disarmed as soon as Main returns.
struct EntryCase {
  const char* name;
  int32_t throwing_allocation;
  bool gives_record;
};

class EntryGuard : public ::testing::TestWithParam<EntryCase> {
 protected:
  void SetUp() override {
    std::string error;
    m_library = ModuleLibrary::Load(ENTRY_GUARD_MODULE_PATH, &error);
    ASSERT_NE(nullptr, m_library) << error;
    m_throw_at = reinterpret_cast<ThrowAt>(m_library->Symbol("se_test_throw_at_allocation"));
    ASSERT_NE(nullptr, m_throw_at);
  }
  void TearDown() override {
    // Also runs when SetUp stops at a failed ASSERT, with the pointer still null. The library is
    // still loaded here, as the member is released only after TearDown.
    if (m_throw_at != nullptr) m_throw_at(0);
  }
  std::unique_ptr<ModuleLibrary> m_library;
  ThrowAt m_throw_at = nullptr;
};

TEST_P(EntryGuard, MainAnswersNullWhenTheInstanceCannotBeAllocated) {
  const EntryCase& c = GetParam();
  // Arming restarts the count at 0, so allocations made earlier do not shift the numbers: with 2,
  // the instance's allocation passes and its vector's throws.
  m_throw_at(c.throwing_allocation);
  SEModuleRecord* record = nullptr;
  EXPECT_NO_THROW(record = m_library->Main()(nullptr));
  // With 3 still armed, an allocation during the Close call below could throw.
  m_throw_at(0);
  ASSERT_EQ(c.gives_record, record != nullptr);
  if (record != nullptr) {
    EXPECT_EQ(kSEModuleMagic, record->magic);
    EXPECT_EQ(1, record->dispatcher(record, ToCode(ModuleOpcode::Close), 0, 0, nullptr, 0.0f));
  }
}

INSTANTIATE_TEST_SUITE_P(Entry, EntryGuard,
                         ::testing::Values(EntryCase{"NothingThrows", 0, true},
                                           EntryCase{"TheInstancesOwnAllocationThrows", 1, false},
                                           EntryCase{"ItsMembersAllocationThrows", 2, false},
                                           EntryCase{"ALaterAllocationIsNotMains", 3, true}),
                         [](const ::testing::TestParamInfo<EntryCase>& info) {
                           return info.param.name;
                         });

}  // namespace
