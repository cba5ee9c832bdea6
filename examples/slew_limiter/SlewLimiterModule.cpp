/*
 * Follows an input signal with a bounded change per sample, as a module driven by a host. Open
 * installs the processing routine and clears the level; ProcessSamples then carries the level from
 * one call to the next, so each block continues where the last one ended. The pin table ties the
 * host's pins to the members that the loop reads.
 */
#include "SlewLimiterModule.h"

#include <cfloat>
#include <cmath>
#include <limits>

using Self = SlewLimiterModule;

// The rows stand in PinIndex order. Open reaches "Out" through kPinOut, so a row moved without its
// enumerator would make it report the wrong pin.
const SEPinTable<SlewLimiterModule, SlewLimiterModule::kPinCount> SlewLimiterModule::kPinTable = {{
    SEAudioPin<&Self::m_in>("In", PinDirection::In, "0"),
    SEAudioPin<&Self::m_step>("Step", PinDirection::In, ".001"),
    SEAudioPin<&Self::m_out>("Out", PinDirection::Out),
    SEListPin<&Self::m_limit>("Limit", PinDirection::Setting, "0", "both=0,rising=1,falling=2"),
}};

SlewLimiterModule::SlewLimiterModule(HostCallback host)
    : SEModule_base(host),
      m_in(nullptr),
      m_step(nullptr),
      m_out(nullptr),
      m_limit(kLimitBoth),  // the list's default text, until the host sends updates
      m_level(0.0f) {}

void SlewLimiterModule::Open() {
  SetProcessFunction(&SlewLimiterModule::ProcessSamples);
  SEModule_base::Open();
  m_level = 0.0f;
  // Without a pin array (its allocation failed) there is nobody to report for.
  if (PinCount() > kPinOut) PinAt(kPinOut)->SendStatus(SampleClock(), 2);
}

bool SlewLimiterModule::GetModuleInfo(ModuleInfo* info) {
  info->name = "Slew Limiter";
  info->unique_id = "QDM Slew Limiter";
  info->help_text =
      "Slew limiter: Out follows In, but changes by at most STEP per sample (an audio-rate "
      "input). LIMIT chooses the directions limited: both, rising only or falling only; the "
      "other direction follows at once. A STEP that is not above 0 holds Out, and so does an "
      "In that is not finite.";
  return true;
}

bool SlewLimiterModule::GetPinInfo(int index, PinInfo* info) {
  return kPinTable.Describe(*this, index, info);
}

void SlewLimiterModule::ProcessSamples(int32_t bufferOffset, int32_t sampleFrames) {
  const float* in = m_in + bufferOffset;
  const float* step = m_step + bufferOffset;
  float* out = m_out + bufferOffset;
  const bool limit_rising = m_limit != kLimitFalling;
  const bool limit_falling = m_limit != kLimitRising;
  constexpr double kUnlimited = std::numeric_limits<double>::infinity();
  float level = m_level;
  for (int32_t i = 0; i < sampleFrames; ++i) {
    // In double, the difference of two finite floats cannot overflow, even between opposite
    // extremes.
    const double target = in[i];
    // Arranged so that NaN takes the safe branch: it holds.
    const double largest = step[i] > 0.0f ? static_cast<double>(step[i]) : 0.0;
    // No finite change exceeds an infinite bound, so an unlimited direction falls through to the
    // branch that copies the input.
    const double up = limit_rising ? largest : kUnlimited;
    const double down = limit_falling ? largest : kUnlimited;
    if (std::fabs(target) <= FLT_MAX) {
      const double change = target - level;
      // From level 0 with "In" at 1 and "Step" at 0.25, the outputs are 0.25, 0.5, 0.75 and 1: the
      // last change equals the bound and lands on the input exactly.
      if (change > up) {
        level = static_cast<float>(level + up);
      } else if (change < -down) {
        level = static_cast<float>(level - down);
      } else {
        level = in[i];
      }
    }
    out[i] = level;
  }
  m_level = level;
}
