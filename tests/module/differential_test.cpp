// The module against the reference model, bit for bit, over random streams
// built to reach every path of the processing: steady and per-sample widths
// and holds, rebuilds to longer and shorter windows with the ring full or
// not, switches of measure and shape at any sample, Open again and new sample
// rates in mid-stream, special values on every input, thresholds a few ulps
// from the level, and random process calls at random buffer offsets.
//
// LEVELHAWK_DIFFERENTIAL_EPISODES and LEVELHAWK_DIFFERENTIAL_SEED set how
// many streams run and where their seeds start (long_runs/differential.sh is a long run).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "envelope_test_support.h"
#include "kernel_sets.h"
#include "module_harness.h"
#include "pin_units.h"
#include "reference_envelope.h"
#include "reference_run.h"
#include "scenario_catalogue.h"
#include "seeded_random.h"

namespace {

using levelhawk_harness::ModuleHarness;
using levelhawk_reference::ReferenceEnvelope;
using levelhawk_reference::SampleInputs;
using levelhawk_reference::SampleOutputs;
using levelhawk_scenarios::SeededRandom;
using levelhawk_test::Bits;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

uint64_t EnvironmentNumber(const char* name, uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 0) : otherwise;
}

float FromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// `value` moved by `ulps` steps along the floats; non-finite values stay.
float Nudged(float value, int32_t ulps) {
  if (!std::isfinite(value)) return value;
  for (; ulps > 0; --ulps) value = std::nextafter(value, kInf);
  for (; ulps < 0; ++ulps) value = std::nextafter(value, -kInf);
  return value;
}

// Output: any NaN stands for any NaN, since the sign of a NaN made where
// Inf - Inf meets another NaN is not fixed by the arithmetic. Everything
// else, and Preroll always, to the bit.
bool SameOutput(float expected, float actual) {
  if (std::isnan(expected) && std::isnan(actual)) return true;
  return Bits(expected) == Bits(actual);
}

const float kSpecials[] = {kNaN,    -kNaN, kInf,   -kInf,   FromBits(1), -1e-40f,
                           FLT_MIN, 3e38f, -3e38f, FLT_MAX, -0.0f,       FromBits(0x7FA00001u)};

// One stretch of a stream: what each input does over it.
struct Stretch {
  enum class Input { Noise, Constant, Silence, Clipped, Falling, Rising, Tiny, Specials, Pcm16 };
  enum class Threshold { Fixed, NearLevel };
  Input input = Input::Noise;
  float amplitude = 1.0f;
  Threshold threshold = Threshold::Fixed;
  float fixed_threshold = 0.1f;
  std::vector<float> widths;  // one: steady; more: a different one on most samples
  std::vector<float> holds;
  int32_t length = 0;
};

class DifferentialStream {
 public:
  explicit DifferentialStream(uint64_t seed)
      : m_random(seed),
        m_calm(m_random.Below(2) == 0),
        m_rate(PickRate()),
        m_host(&levelhawk_test::CreateEnvelopeFromSources),
        m_model(m_rate) {
    m_host.SetSampleRate(m_rate);
    m_host.Open();
    m_host.AllocateBuffers(kBufferFrames);
    m_model.Open();
  }

  // Runs about `samples` samples; false, with *failure, at the first
  // difference.
  bool Run(int64_t samples, std::string* failure) {
    while (m_compared < samples) {
      const Stretch stretch = PickStretch();
      for (int32_t done = 0; done < stretch.length;) {
        BetweenCalls();
        const int32_t frames = std::min(stretch.length - done, PickCallLength());
        if (!Call(stretch, frames, failure)) return false;
        done += frames;
      }
    }
    if (!m_host.Faults().empty()) {
      *failure = "harness fault: " + m_host.Faults().front();
      return false;
    }
    return true;
  }

  int64_t Compared() const { return m_compared; }

 private:
  static constexpr int32_t kBufferFrames = 1400;
  static constexpr int32_t kLongestCall = 1200;

  float PickRate() {
    const float rates[] = {4000.0f, 4000.0f, 8000.0f, 8000.0f, 44100.0f, 48000.0f,
                           1000.0f, 3.0f,    1.0f,    0.5f,    kNaN,     22050.0f};
    if (m_calm) return m_random.Below(2) == 0 ? 44100.0f : 8000.0f;
    return rates[m_random.Below(sizeof rates / sizeof rates[0])];
  }

  // A "Width ms" sample. Mostly windows of tens to a few thousand samples,
  // with full passes among them, and now and then the degenerate ones.
  float PickWidth() {
    const float widths[] = {0.0f, -1.0f, 0.001f, 0.01f, 0.05f, 0.1f,  0.25f, 0.5f,  1.0f,   2.5f,
                            5.0f, 10.0f, 15.0f,  20.0f, 25.0f, 30.0f, 40.0f, 60.0f, 100.0f, kNaN};
    float width = widths[m_random.Below(sizeof widths / sizeof widths[0])];
    if (m_random.Below(3) == 0 && std::isfinite(width)) width *= 0.5f + m_random.Unit();
    return width;
  }

  float PickHold() {
    const float holds[] = {0.0f, -1.0f, 0.01f, 0.1f, 1.0f, 5.0f, 50.0f, 1e30f, kNaN, 0.3f};
    return holds[m_random.Below(sizeof holds / sizeof holds[0])];
  }

  Stretch PickStretch() {
    Stretch stretch;
    stretch.input = static_cast<Stretch::Input>(m_random.Below(9));
    const float amplitudes[] = {1.0f, 0.5f, 1e-3f, 30.0f, 1e-20f, 1e20f};
    stretch.amplitude = amplitudes[m_random.Below(6)];
    stretch.threshold =
        m_random.Below(2) == 0 ? Stretch::Threshold::Fixed : Stretch::Threshold::NearLevel;
    const float thresholds[] = {0.1f, 0.0f, -1.0f, 0.5f, 1e-4f, kNaN, kInf, -kInf, 0.02f, 2.0f};
    stretch.fixed_threshold = thresholds[m_random.Below(10)];
    const uint32_t width_kind = m_random.Below(6);
    stretch.widths.push_back(PickWidth());
    if (width_kind == 0) stretch.widths.push_back(PickWidth());
    if (width_kind == 1) {
      // Two lengths close together: rebuilds on most samples with the ring
      // mostly unwritten.
      stretch.widths.push_back(stretch.widths.front() * 1.01f);
    }
    stretch.holds.push_back(PickHold());
    if (m_random.Below(8) == 0) stretch.holds.push_back(PickHold());
    // The constant input makes the model's peak pass walk the window on
    // every sample; keep those windows short enough for a quick run.
    if (stretch.input == Stretch::Input::Constant && LongestWindow(stretch) > 6000) {
      stretch.input = Stretch::Input::Clipped;
    }
    const int32_t lengths[] = {1, 17, 300, 2000, 6000, 15000};
    stretch.length = lengths[m_random.Below(6)] + m_random.Between(0, 999);
    if (m_calm && m_random.Below(2) == 0) {
      // Windows of thousands of samples, run for several window lengths.
      const float long_widths[] = {10.0f, 12.5f, 25.0f, 50.0f};
      stretch.widths.assign(1, long_widths[m_random.Below(4)]);
      stretch.length = 30000 + m_random.Between(0, 60000);
      if (stretch.input == Stretch::Input::Constant) stretch.input = Stretch::Input::Noise;
    }
    return stretch;
  }

  int64_t LongestWindow(const Stretch& stretch) const {
    int64_t longest = 0;
    for (float width : stretch.widths) {
      longest = std::max<int64_t>(longest, levelhawk::WindowSamples(m_rate, width));
    }
    return longest;
  }

  int32_t PickCallLength() {
    switch (m_random.Below(4)) {
      case 0:
        return m_random.Between(1, 8);
      case 1:
        return m_random.Between(1, 128);
      default:
        return m_random.Between(1, kLongestCall);
    }
  }

  // Settings a host changes between calls: the lists (as events at a sample
  // of the coming call), the sample rate, and Open again.
  void BetweenCalls() {
    m_event_at = -1;
    const bool first = m_first_call;
    m_first_call = false;
    if (m_random.Below(m_calm ? 2000 : 40) == 0) {
      m_rate = PickRate();
      m_host.SetSampleRate(m_rate);
      m_model.SetSampleRate(m_rate);
    }
    if (m_random.Below(m_calm ? 3000 : 300) == 0) {
      m_host.Open();
      m_host.AllocateBuffers(kBufferFrames);
      m_model.Open();
    }
    if (first || m_random.Below(m_calm ? 400 : 12) == 0) {
      const int16_t maths[] = {0, 1, 2, 0, 1, 2, 7};
      const int16_t modes[] = {0, 1, 2, 0, 1, 2, -3};
      m_next_math = maths[m_random.Below(7)];
      m_next_mode = modes[m_random.Below(7)];
      // A calm stream mostly averages, and mostly shows the level itself.
      if (m_calm && m_random.Below(5) != 0) {
        m_next_math = static_cast<int16_t>(1 + m_random.Below(2));
        if (m_random.Below(2) == 0) m_next_mode = 0;
      }
      m_event_at = first ? 0 : static_cast<int32_t>(m_random.Below(kLongestCall));
    }
  }

  float NextIn(const Stretch& stretch) {
    const float a = stretch.amplitude;
    ++m_phase;
    switch (stretch.input) {
      case Stretch::Input::Noise:
        return m_random.Signed() * a;
      case Stretch::Input::Constant:
        return a;
      case Stretch::Input::Silence:
        return m_random.Below(500) == 0 ? m_random.Signed() * a : 0.0f;
      case Stretch::Input::Clipped: {
        // Runs of equal magnitudes of both signs.
        const float x = m_random.Signed() * 2.0f * a;
        return x > a ? a : (x < -a ? -a : x);
      }
      case Stretch::Input::Falling:
        return a * static_cast<float>(1.0 - static_cast<double>(m_phase % 5000) / 5000.0);
      case Stretch::Input::Rising:
        return a * static_cast<float>(static_cast<double>(m_phase % 3000) / 3000.0);
      case Stretch::Input::Tiny:
        return FromBits(m_random.Below(64)) * (m_random.Below(2) ? 1.0f : -1.0f);
      case Stretch::Input::Specials:
        if (m_random.Below(16) == 0) return kSpecials[m_random.Below(12)];
        return m_random.Signed() * a;
      case Stretch::Input::Pcm16: {
        // Decoded 16-bit PCM, full scale at most: the running sums' grid.
        const float scale = a < 1.0f ? a : 1.0f;
        return std::nearbyint(m_random.Signed() * scale * 32768.0f) / 32768.0f;
      }
    }
    return 0.0f;
  }

  // A rare special value on any input pin.
  float Spoiled(float value) {
    return m_random.Below(4000) == 0 ? kSpecials[m_random.Below(12)] : value;
  }
  // The same for the lengths, far rarer in a calm stream, where each one
  // would rebuild the window.
  float SpoiledLength(float value) {
    return m_random.Below(m_calm ? 400000 : 4000) == 0 ? kSpecials[m_random.Below(12)] : value;
  }

  bool Call(const Stretch& stretch, int32_t frames, std::string* failure) {
    const int32_t offset = m_random.Between(0, kBufferFrames - frames);
    std::vector<SampleOutputs> expected(static_cast<size_t>(frames));
    for (int32_t k = 0; k < frames; ++k) {
      if (k == m_event_at) {
        m_inputs.math = m_next_math;
        m_inputs.mode = m_next_mode;
      }
      const size_t w = m_random.Below(static_cast<uint32_t>(stretch.widths.size()));
      const size_t h = m_random.Below(static_cast<uint32_t>(stretch.holds.size()));
      m_inputs.in = Spoiled(NextIn(stretch));
      m_inputs.width_pin = SpoiledLength(stretch.widths[w]);
      m_inputs.nopump_pin = SpoiledLength(stretch.holds[h]);
      m_inputs.denoise =
          stretch.threshold == Stretch::Threshold::Fixed
              ? stretch.fixed_threshold
              : Nudged(static_cast<float>(m_model.LastLevel()), m_random.Between(-3, 3));
      m_inputs.denoise = Spoiled(m_inputs.denoise);
      float* pins[] = {m_host.Buffer(0), m_host.Buffer(1), m_host.Buffer(2), m_host.Buffer(3)};
      pins[0][offset + k] = m_inputs.in;
      pins[1][offset + k] = m_inputs.denoise;
      pins[2][offset + k] = m_inputs.width_pin;
      pins[3][offset + k] = m_inputs.nopump_pin;
      expected[static_cast<size_t>(k)] = m_model.Step(m_inputs);
    }
    if (m_event_at >= 0 && m_event_at < frames) {
      const uint32_t at = m_host.HostClock() + static_cast<uint32_t>(m_event_at);
      m_host.QueueListValue(at, levelhawk_scenarios::kPinMath, m_next_math);
      m_host.QueueListValue(at, levelhawk_scenarios::kPinMode, m_next_mode);
    }
    m_host.Process(offset, frames);
    for (int32_t k = 0; k < frames; ++k) {
      const SampleOutputs& want = expected[static_cast<size_t>(k)];
      const float output = m_host.Buffer(4)[offset + k];
      const float preroll = m_host.Buffer(5)[offset + k];
      if (!SameOutput(want.output, output) || Bits(want.preroll) != Bits(preroll)) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "sample %lld (call of %d at offset %d, index %d): output %a vs %a, "
                      "preroll %a vs %a; rate %g, math %d, mode %d",
                      static_cast<long long>(m_compared + k), frames, offset, k, want.output,
                      output, want.preroll, preroll, m_rate, m_inputs.math, m_inputs.mode);
        *failure = text;
        return false;
      }
    }
    m_compared += frames;
    return true;
  }

  SeededRandom m_random;
  // A calm stream changes its lists and rate seldom and runs long windows
  // for long, so that the averaging passes settle into their schedule.
  bool m_calm;
  float m_rate;
  ModuleHarness m_host;
  ReferenceEnvelope m_model;
  SampleInputs m_inputs;
  int64_t m_phase = 0;
  int64_t m_compared = 0;
  bool m_first_call = true;
  int32_t m_event_at = -1;
  int16_t m_next_math = 0;
  int16_t m_next_mode = 0;
};

// On each kernel set: the fallback everywhere, AVX2 where the processor has it.
class Differential : public levelhawk_test::KernelSetTest {};

TEST_P(Differential, RandomStreamsAgreeWithTheReferenceModelToTheBit) {
  const uint64_t episodes = EnvironmentNumber("LEVELHAWK_DIFFERENTIAL_EPISODES", 24);
  const uint64_t first_seed = EnvironmentNumber("LEVELHAWK_DIFFERENTIAL_SEED", 0xD1FF0000u);
  int64_t compared = 0;
  for (uint64_t episode = 0; episode < episodes; ++episode) {
    const uint64_t seed = first_seed + episode;
    DifferentialStream stream(seed);
    std::string failure;
    const bool agreed = stream.Run(100000, &failure);
    compared += stream.Compared();
    ASSERT_TRUE(agreed) << "seed " << seed << ": " << failure;
  }
  std::printf("differential: %lld samples compared over %llu streams\n",
              static_cast<long long>(compared), static_cast<unsigned long long>(episodes));
  RecordProperty("samples_compared", std::to_string(compared));
}

// The scenarios whose digests the two targets must share agree with the
// model too, the long windows of the fast ways included.
TEST_P(Differential, CrossTargetCatalogueAgreesWithTheReferenceModel) {
  for (const auto& entry : levelhawk_scenarios::CrossTargetCatalogue()) {
    const auto expected = levelhawk_reference::RunReference(entry.scenario);
    const auto actual = levelhawk_test::RunModule(entry.scenario, entry.partition);
    EXPECT_TRUE(actual.faults.empty()) << entry.scenario.name;
    ASSERT_EQ(expected.output.size(), actual.output.size()) << entry.scenario.name;
    for (size_t k = 0; k < expected.output.size(); ++k) {
      ASSERT_TRUE(SameOutput(expected.output[k], actual.output[k]))
          << entry.scenario.name << ", sample " << k << ": " << expected.output[k] << " vs "
          << actual.output[k];
    }
    EXPECT_TRUE(levelhawk_test::SameSamples(expected.preroll, actual.preroll))
        << entry.scenario.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Differential, testing::ValuesIn(levelhawk_test::kKernelSets),
                         levelhawk_test::KernelSetName);

}  // namespace
