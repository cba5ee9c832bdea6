// The demo's built-in test signal: a few seconds of speech-like bursts,
// voiced syllables grouped into phrases, over steady noise. Deterministic:
// the same samples on every run and every target.
#pragma once

#include <cstddef>
#include <vector>

namespace levelhawk_tool {

struct SampleRange {
  size_t begin;  // first sample
  size_t end;    // one past the last
};

struct DemoSignal {
  int sample_rate = 44100;
  std::vector<float> samples;
  std::vector<SampleRange> bursts;  // the phrases; everything else is noise only
  double noise_rms = 0.0;           // linear, of the noise alone
};

DemoSignal MakeDemoSignal();

}  // namespace levelhawk_tool
