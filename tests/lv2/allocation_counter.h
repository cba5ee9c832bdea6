// Counts the heap allocations made by this thread's code while a scope is
// open, whoever makes them: the plug-in, the module, the C++ runtime.
#pragma once

#include <cstdint>

namespace levelhawk_lv2_test {

class AllocationCount {
 public:
  AllocationCount();  // starts counting
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;
  int64_t Allocations() const;  // since construction
};

}  // namespace levelhawk_lv2_test
