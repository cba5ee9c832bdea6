/*
 * Connects the envelope follower to its host: the pin table ties each pin to a member, and Open
 * and Close bracket the processing. Open installs ProcessSamples and resets the state before it
 * reports the outputs. Close releases the ring and the sliding peak, so it has to run before the
 * module is destroyed.
 */
#include "EnvelopeGateModule.h"

#include "help_text.h"

using Self = EnvelopeGateModule;

// A row's place is its pin number, so the order has to match PinIndex. The numbers in the list
// texts are the values m_math and m_mode take.
const SEPinTable<EnvelopeGateModule, EnvelopeGateModule::kPinCount> EnvelopeGateModule::kPinTable =
    {{
        SEAudioPin<&Self::m_in>("In", PinDirection::In, "0"),
        SEAudioPin<&Self::m_denoise>("Denoise", PinDirection::In, ".01"),
        SEAudioPin<&Self::m_width_ms>("Width ms", PinDirection::In, "1"),
        SEAudioPin<&Self::m_nopump_ms>("Nopump ms", PinDirection::In, "100"),
        SEAudioPin<&Self::m_output>("Output", PinDirection::Out),
        SEAudioPin<&Self::m_preroll>("Preroll", PinDirection::Out),
        SEListPin<&Self::m_math>("Math", PinDirection::Setting, "0", "peak=0,avgabs=1,rms=2"),
        SEListPin<&Self::m_mode>("Mode", PinDirection::Setting, "0",
                                 "continuous=0,rectangle=1,trapezoid=2"),
    }};

// A window of 1 is the smallest allowed W, and capacity 0 goes with the null ring.
EnvelopeGateModule::EnvelopeGateModule(HostCallback host)
    : SEModule_base(host),
      m_in(nullptr),
      m_denoise(nullptr),
      m_width_ms(nullptr),
      m_nopump_ms(nullptr),
      m_output(nullptr),
      m_preroll(nullptr),
      m_mode(0),  // the list pins' default text, until the host sends updates
      m_math(0),
      m_window(1),
      m_nopump_samples(0),
      m_ramp_pos(0),
      m_ring(nullptr),
      m_ring_capacity(0),
      m_ring_written(0) {
  ResetProcessingState();
}

EnvelopeGateModule::~EnvelopeGateModule() = default;

void EnvelopeGateModule::OnPinChanged(SEPin*) {}

void EnvelopeGateModule::Open() {
  SetProcessFunction(&EnvelopeGateModule::ProcessSamples);
  SEModule_base::Open();
  ResetProcessingState();

  // Without a pin array (its allocation failed) there is nobody to report for.
  if (PinCount() > kPinPreroll) {
    // Preroll has the higher of the two pin numbers, so the count test covers Output as well.
    PinAt(kPinOutput)->SendStatus(SampleClock(), 2);
    PinAt(kPinPreroll)->SendStatus(SampleClock(), 2);
  }
}

void EnvelopeGateModule::Close() {
  ReleaseRing();
  m_sliding_peak.Release();
}

bool EnvelopeGateModule::GetModuleInfo(ModuleInfo* info) {
  info->name = "Levelhawk2";
  info->unique_id = "QDM Levelhawk2";
  info->help_text = kLevelhawkHelpText;
  return true;
}

bool EnvelopeGateModule::GetPinInfo(int index, PinInfo* info) {
  return kPinTable.Describe(*this, index, info);
}
