// --threshold auto as the module's setting, for denoise and plot alike.
#pragma once

#include "analysis/auto_threshold.h"
#include "engine/control_signal.h"

namespace levelhawk_tool {

// Each detector's threshold track of `floors`; a detector without a floor
// of its own (a channel, with --link off) passes open, its threshold under
// every level.
ControlSignal AutomaticThreshold(const InputFloors& floors);

}  // namespace levelhawk_tool
