/*
 * Builds four seconds of synthetic test audio in memory. MakeDemoSignal first fills the whole
 * buffer with quiet noise, then walks the phrases of Script and has AddSyllable mix each syllable
 * on top, so the noise has to be written before the voices. FormantGain sets the weight of each
 * harmonic and Envelope fades the syllable in and out. Each phrase also leaves a sample range in
 * the result, so later code can tell speech from bare noise.
 */
#include "commands/demo_signal.h"

#include <cmath>
#include <cstdint>

namespace levelhawk_tool {
namespace {

constexpr int kSampleRate = 44100;
constexpr double kSeconds = 4.0;
constexpr double kNoiseRms = 0.001;  // -60 dBFS
constexpr double kPi = 3.14159265358979323846;

// One voiced syllable: a pitch glide with harmonics shaped by two formants.
struct Syllable {
  double seconds;
  double pitch_from, pitch_to;  // Hz
  double formant1, formant2;    // Hz
  double peak;                  // linear amplitude of the loudest moment
};

struct Phrase {
  double start;  // seconds
  std::vector<Syllable> syllables;
};

// A pause inside a phrase, shorter than any sensible hold.
constexpr double kSyllableGapSeconds = 0.04;

std::vector<Phrase> Script() {
  return {
      {0.30,
       {{0.18, 150, 130, 700, 1200, 0.45},
        {0.12, 135, 125, 400, 2000, 0.30},
        {0.22, 140, 105, 600, 1000, 0.40}}},
      {1.35, {{0.25, 170, 140, 500, 1500, 0.50}, {0.15, 130, 120, 300, 2300, 0.25}}},
      {2.30,
       {{0.10, 160, 150, 650, 1100, 0.35},
        {0.20, 155, 120, 450, 1800, 0.45},
        {0.14, 125, 120, 350, 2200, 0.28},
        {0.16, 130, 100, 700, 1250, 0.38}}},
      {3.40, {{0.20, 180, 120, 600, 1400, 0.42}}},
  };
}

// Weight of harmonic frequency f under a formant at `centre`.
double FormantGain(double f, double centre) {
  const double bandwidth = 0.25 * centre;
  // The gain falls to one half where d is 1: with a centre of 700 Hz that is 175 Hz away, at 525
  // or 875 Hz.
  const double d = (f - centre) / bandwidth;
  return 1.0 / (1.0 + d * d);
}

// Raised-cosine attack and release, flat between.
double Envelope(double t, double length) {
  constexpr double kAttack = 0.025;
  constexpr double kRelease = 0.040;
  if (t < kAttack) return 0.5 - 0.5 * std::cos(kPi * t / kAttack);
  // Reaches zero at t equal to length, so a syllable ends without a click. Attack and release stay
  // apart only when length is at least 0.065 s; the shortest syllable in Script is 0.10 s.
  if (t > length - kRelease) return 0.5 - 0.5 * std::cos(kPi * (length - t) / kRelease);
  return 1.0;
}

void AddSyllable(const Syllable& syllable, size_t first, std::vector<float>* samples) {
  const size_t length = static_cast<size_t>(syllable.seconds * kSampleRate);
  constexpr int kHarmonics = 16;
  double gains[kHarmonics];
  double gain_sum = 0.0;
  for (int h = 0; h < kHarmonics; ++h) {
    // The weights use the mean pitch and stay fixed through the glide: for 150 to 130 Hz the
    // harmonics are weighed at 140, 280, 420 Hz and so on.
    const double f = (h + 1) * 0.5 * (syllable.pitch_from + syllable.pitch_to);
    gains[h] =
        (FormantGain(f, syllable.formant1) + 0.6 * FormantGain(f, syllable.formant2)) / (h + 1);
    gain_sum += gains[h];
  }
  double phase = 0.0;  // of the fundamental, in cycles
  for (size_t i = 0; i < length && first + i < samples->size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double pitch =
        syllable.pitch_from + (syllable.pitch_to - syllable.pitch_from) * t / syllable.seconds;
    // Phase is summed step by step because the pitch moves; multiplying the current pitch by t
    // would bend the glide to the wrong frequency.
    phase += pitch / kSampleRate;
    double voice = 0.0;
    for (int h = 0; h < kHarmonics; ++h) voice += gains[h] * std::sin(2.0 * kPi * (h + 1) * phase);
    // Dividing by gain_sum keeps the voice within -1 to 1, so the syllable never exceeds its peak.
    const double value = syllable.peak * Envelope(t, syllable.seconds) * voice / gain_sum;
    (*samples)[first + i] = static_cast<float>((*samples)[first + i] + value);
  }
}

}  // namespace

DemoSignal MakeDemoSignal() {
  DemoSignal signal;
  signal.sample_rate = kSampleRate;
  signal.noise_rms = kNoiseRms;
  const size_t frames = static_cast<size_t>(kSeconds * kSampleRate);
  signal.samples.assign(frames, 0.0f);

  // White noise, uniform, from a fixed xorshift sequence.
  uint32_t state = 0x2545F491u;
  // Uniform noise between -a and a has an RMS of a divided by the square root of 3, so the
  // amplitude is about 0.00173 for an RMS of 0.001.
  const double amplitude = kNoiseRms * std::sqrt(3.0);
  for (float& sample : signal.samples) {
    // The state must start nonzero: these shifts turn zero into zero for ever, and a nonzero state
    // never reaches it.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const double uniform = static_cast<double>(state) / 4294967296.0 * 2.0 - 1.0;
    sample = static_cast<float>(amplitude * uniform);
  }

  for (const Phrase& phrase : Script()) {
    size_t at = static_cast<size_t>(phrase.start * kSampleRate);
    const size_t begin = at;
    for (const Syllable& syllable : phrase.syllables) {
      AddSyllable(syllable, at, &signal.samples);
      at += static_cast<size_t>((syllable.seconds + kSyllableGapSeconds) * kSampleRate);
    }
    // The loop adds a gap after the last syllable too, so it is taken off again. The second phrase
    // starts at 1.35 s, steps by 0.29 and 0.19 s, and so ends at 1.79 s.
    const size_t end = at - static_cast<size_t>(kSyllableGapSeconds * kSampleRate);
    signal.bursts.push_back(SampleRange{begin, end < frames ? end : frames});
  }
  return signal;
}

}  // namespace levelhawk_tool
