// The follower's bulk paths against the reference model, on the schedules
// that random streams rarely reach: held and quiet stretches of the peak
// with NaN and louder samples in them, measure switches and rebuilds in the
// middle of a process call, the averaging folds from the first sample after
// Open and after rebuilds, and outputs that share a buffer with an input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "EnvelopeGateModule.h"
#include "envelope_test_support.h"
#include "reference_run.h"
#include "scenario.h"
#include "seeded_random.h"

namespace {

using levelhawk_scenarios::kPinMath;
using levelhawk_scenarios::kPinMode;
using levelhawk_scenarios::Partition;
using levelhawk_scenarios::Scenario;
using levelhawk_scenarios::SeededRandom;
using levelhawk_test::SameSamples;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct BulkCase {
  const char* name;
  std::function<Scenario()> build;
};

// Noise of amplitude `level`, from a seed.
void AppendNoise(Scenario& scenario, SeededRandom& random, int32_t count, float level,
                 float width_pin) {
  for (int32_t k = 0; k < count; ++k) {
    scenario.Append(1, random.Signed() * level, 0.01f, width_pin, 0.5f);
  }
}

std::vector<BulkCase> Cases() {
  return {
      {"held DC with a NaN, a louder sample and a quieter one, 1 ms at 44.1 kHz",
       [] {
         Scenario s;
         s.Append(300, 0.5f, 0.01f, 0.1f, 0.5f);
         s.Append(1, kNaN, 0.01f, 0.1f, 0.5f);
         s.Append(200, 0.5f, 0.01f, 0.1f, 0.5f);
         s.Append(1, 0.75f, 0.01f, 0.1f, 0.5f);
         s.Append(300, 0.5f, 0.01f, 0.1f, 0.5f);
         s.Append(1, 0.25f, 0.01f, 0.1f, 0.5f);
         s.Append(300, 0.5f, 0.01f, 0.1f, 0.5f);
         s.changes.push_back({0, kPinMath, 0});
         s.changes.push_back({0, kPinMode, 2});
         return s;
       }},
      {"held DC across block maxima, 10 ms at 44.1 kHz, threshold crossing it",
       [] {
         Scenario s;
         s.Append(2000, 0.5f, 0.01f, 1.0f, 0.5f);
         // Holding for 150 of the 220 samples, above again, holding again:
         // the count starts over, so the gate stays open.
         s.Append(150, 0.5f, 0.6f, 1.0f, 0.5f);
         s.Append(100, 0.5f, 0.01f, 1.0f, 0.5f);
         s.Append(150, 0.5f, 0.6f, 1.0f, 0.5f);
         s.Append(100, 0.5f, 0.01f, 1.0f, 0.5f);
         s.Append(700, 0.5f, 0.6f, 1.0f, 0.5f);  // the gate closes on a held level
         s.Append(1, kNaN, 0.01f, 1.0f, 0.5f);
         s.Append(1500, -0.5f, 0.01f, 1.0f, 0.5f);
         s.changes.push_back({0, kPinMath, 0});
         s.changes.push_back({0, kPinMode, 0});
         return s;
       }},
      {"noise with NaN and infinities in quiet stretches, 10 ms, rectangle",
       [] {
         Scenario s;
         SeededRandom random(18);
         for (int32_t k = 0; k < 6000; ++k) {
           const uint32_t pick = random.Below(200);
           const float x = pick == 0   ? kNaN
                           : pick == 1 ? std::numeric_limits<float>::infinity()
                                       : random.Signed() * ((k / 1500) % 2 == 0 ? 0.5f : 0.001f);
           s.Append(1, x, 0.01f, 1.0f, 0.5f);
         }
         s.changes.push_back({0, kPinMath, 0});
         s.changes.push_back({0, kPinMode, 1});
         return s;
       }},
      // The peak goes stale under another measure: a louder sample arrives
      // unseen while an equal one of the old peak stays in the window.
      {"peak, average, peak in mid-call with a louder sample unseen, 8 samples",
       [] {
         Scenario s;
         s.sample_rate = 8000.0f;
         s.Append(40, 0.5f, 0.01f, 0.1f, 0.5f);
         s.Append(2, 0.5f, 0.01f, 0.1f, 0.5f);
         s.Append(1, 0.75f, 0.01f, 0.1f, 0.5f);
         s.Append(60, 0.5f, 0.01f, 0.1f, 0.5f);
         s.changes.push_back({0, kPinMath, 0});
         s.changes.push_back({0, kPinMode, 0});
         s.changes.push_back({40, kPinMath, 1});
         s.changes.push_back({44, kPinMath, 0});
         return s;
       }},
      {"the same with 200 samples, past the block maxima's shortest window",
       [] {
         Scenario s;
         s.sample_rate = 8000.0f;
         s.Append(700, 0.5f, 0.01f, 2.5f, 0.5f);
         s.Append(1, 0.75f, 0.01f, 2.5f, 0.5f);
         s.Append(900, 0.5f, 0.01f, 2.5f, 0.5f);
         s.changes.push_back({0, kPinMath, 0});
         s.changes.push_back({0, kPinMode, 0});
         s.changes.push_back({690, kPinMath, 2});
         s.changes.push_back({705, kPinMath, 0});
         return s;
       }},
      {"peak rebuilt in mid-call, longer then shorter, on noise and DC",
       [] {
         Scenario s;
         SeededRandom random(7);
         AppendNoise(s, random, 3000, 0.5f, 1.0f);
         s.Append(1000, 0.25f, 0.01f, 0.5f, 0.5f);
         AppendNoise(s, random, 3000, 0.5f, 2.0f);
         s.Append(2000, 0.25f, 0.01f, 0.3f, 0.5f);
         s.changes.push_back({0, kPinMath, 0});
         s.changes.push_back({0, kPinMode, 2});
         return s;
       }},
      // The sliding levels over stretches: a loud sample beside a NaN, at
      // every place in a group of four, must stay the level.
      {"loud samples between NaNs in quiet noise, 1 ms, continuous",
       [] {
         Scenario s;
         SeededRandom random(21);
         for (int32_t k = 0; k < 3000; ++k) {
           const int32_t at = k % 37;
           const float x = at == 10 || at == 12 ? kNaN
                           : at == 11           ? 0.2f + 0.7f * random.Unit()
                                                : random.Signed() * 0.01f;
           s.Append(1, x, 0.001f, 0.1f, 0.5f);
         }
         s.changes.push_back({0, kPinMath, 0});
         s.changes.push_back({0, kPinMode, 0});
         return s;
       }},
      // A window that falls to digital silence passes once per window length
      // there, which shows in the count that RMS takes over with its stale
      // sum.
      {"RMS, peak over noise into digital silence and out, RMS again, 10 ms",
       [] {
         Scenario s;
         SeededRandom random(22);
         AppendNoise(s, random, 3000, 0.5f, 1.0f);
         s.Append(1500, 0.0f, 0.01f, 1.0f, 0.5f);
         AppendNoise(s, random, 3000, 0.5f, 1.0f);
         s.changes.push_back({0, kPinMath, 2});
         s.changes.push_back({0, kPinMode, 0});
         s.changes.push_back({2000, kPinMath, 0});
         s.changes.push_back({4700, kPinMath, 2});
         return s;
       }},
      // A spike that leaves on the first sample of a 256-sample block, on a
      // rising ramp: the stretch's only pass is its first sample.
      {"a spike leaving on a stretch's first sample of a ramp, then RMS, 10 ms",
       [] {
         Scenario s;
         for (int32_t k = 0; k < 6000; ++k) {
           const bool spike = k == 2 * 256 * 3 - 441 || k == 2 * 256 * 7 - 441;
           s.Append(1, spike ? 0.99f : 0.1f + 1e-5f * static_cast<float>(k), 0.01f, 1.0f, 0.5f);
         }
         s.changes.push_back({0, kPinMath, 0});
         s.changes.push_back({0, kPinMode, 0});
         s.changes.push_back({2 * 256 * 3 + 100, kPinMath, 2});
         s.changes.push_back({2 * 256 * 3 + 1400, kPinMath, 0});
         s.changes.push_back({2 * 256 * 7 + 100, kPinMath, 1});
         return s;
       }},
      // Folds from the first sample after Open: a window past the late
      // anchor's batch (8000 samples) and one short of it (40). The level
      // itself is the output, so that any sum that differs shows.
      {"RMS from Open, 1 s at 8 kHz, with a rebuild in mid-stream, then average |x|",
       [] {
         Scenario s;
         s.sample_rate = 8000.0f;
         SeededRandom random(3);
         // The rebuild halfway between two passes: the next pass's window
         // then begins with the rebuilt ring's first sample.
         AppendNoise(s, random, 20500, 0.5f, 100.0f);
         AppendNoise(s, random, 19500, 0.5f, 80.0f);
         s.changes.push_back({0, kPinMath, 2});
         s.changes.push_back({0, kPinMode, 0});
         s.changes.push_back({30000, kPinMath, 1});
         return s;
       }},
      {"average |x| from Open, 1 s at 8 kHz, with a rebuild in mid-stream, then RMS",
       [] {
         Scenario s;
         s.sample_rate = 8000.0f;
         SeededRandom random(3);
         // The rebuild halfway between two passes: the next pass's window
         // then begins with the rebuilt ring's first sample.
         AppendNoise(s, random, 20500, 0.5f, 100.0f);
         AppendNoise(s, random, 19500, 0.5f, 80.0f);
         s.changes.push_back({0, kPinMath, 1});
         s.changes.push_back({0, kPinMode, 0});
         s.changes.push_back({30000, kPinMath, 2});
         return s;
       }},
      {"RMS from Open, 5 ms at 8 kHz, rebuilt every few hundred samples",
       [] {
         Scenario s;
         s.sample_rate = 8000.0f;
         SeededRandom random(4);
         for (int32_t part = 0; part < 12; ++part) {
           AppendNoise(s, random, 250 + 37 * part, 0.5f, part % 2 == 0 ? 0.5f : 0.4f);
         }
         s.changes.push_back({0, kPinMath, 2});
         s.changes.push_back({0, kPinMode, 0});
         return s;
       }},
      // The peak runs the count past the interval, then an averaging measure
      // and a rebuild meet it there.
      {"peak past the interval, then RMS with a rebuild, 200 samples at 8 kHz",
       [] {
         Scenario s;
         s.sample_rate = 8000.0f;
         s.Append(3000, 0.5f, 0.01f, 2.5f, 0.5f);
         SeededRandom random(5);
         AppendNoise(s, random, 3000, 0.5f, 3.0f);
         s.changes.push_back({0, kPinMath, 0});
         s.changes.push_back({0, kPinMode, 0});
         s.changes.push_back({2990, kPinMath, 2});
         return s;
       }},
      // A held peak passes on every sample, so the count it leaves to the
      // averaging measure is small: the stale sum runs on for a while.
      {"RMS, a held peak for 500 samples, RMS again, 200 samples at 8 kHz",
       [] {
         Scenario s;
         s.sample_rate = 8000.0f;
         SeededRandom random(6);
         AppendNoise(s, random, 2000, 0.5f, 2.5f);
         s.Append(500, 0.5f, 0.01f, 2.5f, 0.5f);
         AppendNoise(s, random, 2000, 0.25f, 2.5f);
         s.changes.push_back({0, kPinMath, 2});
         s.changes.push_back({0, kPinMode, 0});
         s.changes.push_back({2000, kPinMath, 0});
         s.changes.push_back({2500, kPinMath, 2});
         return s;
       }},
  };
}

TEST(BulkPaths, AgreeWithTheReferenceModel) {
  for (const BulkCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Scenario scenario = c.build();
    const auto model = levelhawk_reference::RunReference(scenario);
    for (const Partition& partition :
         {Partition::Fixed(256), Partition::Fixed(4096), Partition::Random(18, 700, 5)}) {
      const auto module = levelhawk_test::RunModule(scenario, partition);
      EXPECT_TRUE(SameSamples(model.output, module.output)) << "Output";
      EXPECT_TRUE(SameSamples(model.preroll, module.preroll)) << "Preroll";
    }
  }
}

// A host may pass one buffer to an input and an output. Each sample's
// inputs are read before its outputs are written, so Preroll written over
// "Denoise" must change nothing that the thresholds decide.
int32_t SE_CALL QuietHost(SEModuleRecord*, int32_t opcode, int32_t, int32_t, void*, float) {
  return opcode == ToCode(HostOpcode::GetPinCount) ? EnvelopeGateModule::kPinCount : 0;
}

class DirectInstance {
 public:
  DirectInstance() : m_record((new EnvelopeGateModule(&QuietHost))->Record()) {
    Dispatch(ModuleOpcode::SetSampleRate, 0, nullptr, 44100.0f);
    Dispatch(ModuleOpcode::SetBlockSize, 512, nullptr, 0.0f);
    Dispatch(ModuleOpcode::Open, 0, nullptr, 0.0f);
  }
  ~DirectInstance() { Dispatch(ModuleOpcode::Close, 0, nullptr, 0.0f); }
  void Bind(int32_t pin, float* samples) {
    PinInfo info;
    std::memset(&info, 0, sizeof info);
    Dispatch(ModuleOpcode::GetPinInfo, pin, &info, 0.0f);
    std::memcpy(info.variable, &samples, sizeof samples);
  }
  void SetPeak() {
    TimedEvent event;
    std::memset(&event, 0, sizeof event);
    event.time_stamp = static_cast<SEModule_base*>(m_record->object)->SampleClock();
    event.type = ToCode(TimedEventType::PinUpdate);
    event.value2 = 0;
    event.target = EnvelopeGateModule::kPinMath;
    Dispatch(ModuleOpcode::AddEvent, 0, &event, 0.0f);
  }
  void Process(int32_t offset, int32_t frames) { m_record->process(m_record, offset, frames); }

 private:
  int32_t Dispatch(ModuleOpcode opcode, int32_t value, void* data, float float_value) {
    return m_record->dispatcher(m_record, ToCode(opcode), value, value, data, float_value);
  }
  SEModuleRecord* m_record;
};

TEST(BulkPaths, PrerollOverTheThresholdsBufferChangesNothing) {
  constexpr int32_t kSamples = 8192;
  SeededRandom random(11);
  std::vector<float> in(kSamples), threshold(kSamples), width(kSamples, 1.0f),
      nopump(kSamples, 0.5f);
  for (int32_t k = 0; k < kSamples; ++k) {
    in[k] = (k / 1024) % 2 == 0 ? 0.5f : random.Signed() * 0.5f;  // held, then noise
    threshold[k] = 0.3f;
  }
  std::vector<float> apart_threshold = threshold, apart_output(kSamples), apart_preroll(kSamples);
  std::vector<float> shared_output(kSamples);
  std::vector<float>& shared = threshold;  // "Denoise" in, "Preroll" out

  DirectInstance apart, together;
  const int32_t pins[] = {EnvelopeGateModule::kPinIn, EnvelopeGateModule::kPinWidthMs,
                          EnvelopeGateModule::kPinNopumpMs};
  float* inputs[] = {in.data(), width.data(), nopump.data()};
  for (int32_t p = 0; p < 3; ++p) {
    apart.Bind(pins[p], inputs[p]);
    together.Bind(pins[p], inputs[p]);
  }
  apart.Bind(EnvelopeGateModule::kPinDenoise, apart_threshold.data());
  apart.Bind(EnvelopeGateModule::kPinOutput, apart_output.data());
  apart.Bind(EnvelopeGateModule::kPinPreroll, apart_preroll.data());
  together.Bind(EnvelopeGateModule::kPinDenoise, shared.data());
  together.Bind(EnvelopeGateModule::kPinOutput, shared_output.data());
  together.Bind(EnvelopeGateModule::kPinPreroll, shared.data());
  apart.SetPeak();
  together.SetPeak();
  for (int32_t offset = 0; offset < kSamples; offset += 512) {
    apart.Process(offset, 512);
    together.Process(offset, 512);
  }
  EXPECT_TRUE(SameSamples(apart_output, shared_output)) << "Output";
  EXPECT_TRUE(SameSamples(apart_preroll, shared)) << "Preroll";
}

}  // namespace
