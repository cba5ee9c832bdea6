// A module whose plain operator new throws on request: the one the
// allocation of the instance and of its own members goes through, here
// replaced for this library alone. SE_MODULE_ENTRY must turn the throw into
// a null record.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "SEModule_base.h"
#include "se_module_entry.h"

#if defined(_WIN32)
#define TEST_EXPORT  // exported by name through se_add_module's .def file
#else
#define TEST_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// The allocation, counted from 1, that throws; 0 throws none.
int32_t g_throwing_allocation = 0;
int32_t g_allocations = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (++g_allocations == g_throwing_allocation) throw std::bad_alloc();
  void* block = std::malloc(size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
// As the standard library defines it: the plain one, its throw caught.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
// Called when a constructor throws after the nothrow allocation.
void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}

// Sets which allocation from now on throws (1: the instance's own, 2: its
// member's), 0 for none.
extern "C" TEST_EXPORT void se_test_throw_at_allocation(int32_t allocation) {
  g_throwing_allocation = allocation;
  g_allocations = 0;
}

class AllocatingModule : public SEModule_base {
 public:
  explicit AllocatingModule(HostCallback host) : SEModule_base(host), m_history(64, 0.0f) {}

 private:
  std::vector<float> m_history;  // an allocation of the constructor's own
};

SE_MODULE_ENTRY(AllocatingModule)
