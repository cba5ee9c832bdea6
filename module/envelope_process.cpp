#include "EnvelopeGateModule.h"

// Placeholder until the signal processing lands: both outputs silent.
void EnvelopeGateModule::ProcessSamples(int32_t bufferOffset, int32_t sampleFrames) {
  for (int32_t i = 0; i < sampleFrames; ++i) {
    m_output[bufferOffset + i] = 0.0f;
    m_preroll[bufferOffset + i] = 0.0f;
  }
}
