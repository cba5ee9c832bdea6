// How one host block is cut into process calls so that the module never
// sees a call its framework would report: no count above INT32_MAX, and no
// call that carries a queued event across the wrap of the 32-bit sample
// clock (the framework would then keep the event queued for 2^32 samples).
#pragma once

#include <cstdint>

namespace levelhawk_lv2 {

// Largest count one process call may carry.
constexpr uint32_t kLargestProcessCall = 0x7FFFFFFFu;

// Whether events queued now, at `clock`, would be delivered at the start of
// the next process call. Any call that starts at the clock's last value
// ends at 0, below its own start, so its events would stay queued.
constexpr bool EventsDeliverableAt(uint32_t clock) {
  return clock != UINT32_MAX;
}

// Length of the next process call at `clock`, with `remaining` (> 0)
// samples of the host's block still to go. With `events_waiting`:
// - where they can be delivered, the call ends no later than the clock's
//   last value, so that they are;
// - where they cannot, a one-sample call takes the clock to 0, where they
//   can.
constexpr uint32_t NextProcessCallLength(uint32_t clock, uint64_t remaining, bool events_waiting) {
  uint64_t length = remaining < kLargestProcessCall ? remaining : kLargestProcessCall;
  if (events_waiting) {
    if (!EventsDeliverableAt(clock)) return 1;
    const uint64_t before_wrap = UINT32_MAX - uint64_t{clock};
    if (length > before_wrap) length = before_wrap;
  }
  return static_cast<uint32_t>(length);
}

}  // namespace levelhawk_lv2
