// Control-port values as they enter: clamped to the ranges the plug-ins
// declare, with NaN taking the default.
#pragma once

#include <cstdint>

#include "denoise/controls.h"
#include "sample_rates.h"

namespace levelhawk_lv2 {

// Sample rates the module's window supports: 1 Hz to 2^24 Hz, as for any
// plug-in of the kit.
using se_lv2::IsSupportedSampleRate;

// An enumeration port's value as a list number: the de-noiser's one rule.
using levelhawk_denoise::ListValueFromControl;

}  // namespace levelhawk_lv2
