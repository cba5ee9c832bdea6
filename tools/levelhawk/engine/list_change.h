// A Math or Mode change at an exact sample, and the longest process call.
#pragma once

#include <cstdint>

namespace levelhawk_tool {

// A Math or Mode change, sent as a timed event at `sample`, counted from the
// first sample of the module's input stream.
struct ListChange {
  uint64_t sample = 0;
  int32_t pin = 0;
  int32_t value = 0;
};

constexpr int32_t kLargestBlock = 1 << 20;

}  // namespace levelhawk_tool
