// The per-sample signal processing: the follower over each run, on a copy of
// the processing state written back once after it.
#include "EnvelopeGateModule.h"
#include "envelope_follower.h"

void EnvelopeGateModule::ProcessSamples(int32_t bufferOffset, int32_t sampleFrames) {
  if (sampleFrames <= 0) return;
  const levelhawk::RunPins pins{m_in + bufferOffset,       m_denoise + bufferOffset,
                                m_width_ms + bufferOffset, m_nopump_ms + bufferOffset,
                                m_output + bufferOffset,   m_preroll + bufferOffset};
  levelhawk::EnvelopeFollower follower(LoadFollowerState(), m_ring, m_math, m_mode, m_sliding_peak,
                                       m_pass_folds);
  follower.Run(pins, sampleFrames,
               [this](const levelhawk::WindowLengths& lengths, levelhawk::BuiltWindow* built) {
                 if (!RebuildWindow(lengths.width_ms, lengths.hold_ms)) return false;
                 *built = levelhawk::BuiltWindow{m_ring, m_window, m_nopump_samples};
                 return true;
               });
  StoreFollowerState(follower.State());
}
