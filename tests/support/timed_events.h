// A timed event as a test writes one: the fields in the record's own order,
// everything else zero, so that no test reads stale bytes as a link.
#pragma once

#include <cstdint>
#include <cstring>

#include "se_protocol.h"

namespace levelhawk_test_support {

inline TimedEvent MakeTimedEvent(uint32_t time_stamp, int32_t type, int32_t value = 0,
                                 int32_t value2 = 0, int32_t target = 0) {
  TimedEvent event;
  std::memset(&event, 0, sizeof event);
  event.time_stamp = time_stamp;
  event.type = type;
  event.value = value;
  event.value2 = value2;
  event.target = target;
  return event;
}

}  // namespace levelhawk_test_support
