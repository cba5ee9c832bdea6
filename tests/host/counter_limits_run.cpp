// The long run across the counters' limits, outside CI: Module.sep through
// the host harness beside the reference model, on inputs made block by block
// from a seed, with the host's clock starting at 0xFFFFFF00 so that it wraps
// at once. The model keeps only the last windows of its history, so memory
// stays bounded over billions of samples. Running digests of both outputs
// are compared after every block; the run fails at the first block where
// they differ, naming the sample.
//   counter_limits_run PATH_TO_MODULE_SEP average-then-peak|hold-at-limit
//
// average-then-peak: 2^31 + 10^6 samples under average |x|, then 10^6 more
// after a switch to peak, so that every count of samples since Open passes
// INT32_MAX. hold-at-limit: a hold of INT32_MAX samples (the longest), an
// open gate, then quiet input until the below-threshold count reaches its
// limit and closes the gate, which must happen exactly then.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "module_harness.h"
#include "module_library.h"
#include "output_digest.h"
#include "reference_envelope.h"

namespace {

using levelhawk_harness::HarnessSettings;
using levelhawk_harness::ModuleHarness;
using levelhawk_reference::ReferenceEnvelope;
using levelhawk_reference::SampleInputs;
using levelhawk_scenarios::OutputDigest;

constexpr float kRate = 44100.0f;
constexpr uint32_t kStartClock = 0xFFFFFF00u;
constexpr int32_t kBlock = 4096;
constexpr int64_t kInt32Max = 2147483647;

// splitmix64, one value per call.
class Noise {
 public:
  explicit Noise(uint64_t seed) : m_state(seed) {}
  float Unit() {  // in [-1, 1)
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return static_cast<float>(static_cast<int32_t>(z >> 40) - (1 << 23)) * (1.0f / 8388608.0f);
  }

 private:
  uint64_t m_state;
};

struct Case {
  const char* name;
  int64_t length;     // samples
  int64_t switch_at;  // sample from which Math is `math_after`; -1 for none
  int16_t math_before, math_after, mode;
  float width_pin, nopump_pin, threshold;
  // "In" of sample n.
  float (*in)(int64_t n, Noise& noise);
};

float Bursts(int64_t n, Noise& noise) {
  // Loud and quiet stretches of 0.3 s and 0.2 s, with noise in both.
  const bool loud = n % 22050 < 13230;
  return noise.Unit() * (loud ? 0.8f : 0.02f);
}

constexpr int64_t kLoudUntil = 20000;
float LoudThenQuiet(int64_t n, Noise& noise) {
  return noise.Unit() * (n < kLoudUntil ? 0.9f : 0.05f);
}

const Case kCases[] = {
    {"average-then-peak", (int64_t{1} << 31) + 2000000, (int64_t{1} << 31) + 1000000, 1, 0, 2, 1.0f,
     10.0f, 0.1f, &Bursts},
    // A hold pin of 1e30 is 1e31 ms: far past the longest hold, INT32_MAX.
    {"hold-at-limit", kLoudUntil + kInt32Max + 1000000, -1, 0, 0, 1, 1.0f, 1e30f, 0.1f,
     &LoudThenQuiet},
};

int RunCase(ModuleMainFunction main, const Case& c) {
  HarnessSettings settings;
  settings.sample_clock = kStartClock;
  ModuleHarness host(main, settings);
  host.SetSampleRate(kRate);
  host.SetBlockSize(kBlock);
  host.Open();
  host.AllocateBuffers(kBlock);
  ReferenceEnvelope model(kRate);
  model.Open();

  // The list values take effect at the first sample; the first call ends
  // one sample short of the clock's wrap, since a call reaching the wrap
  // delivers no event.
  host.QueueListValue(kStartClock, 6, c.math_before);
  host.QueueListValue(kStartClock, 7, c.mode);
  Noise noise(0x1E5E1u);
  OutputDigest module_digest;
  OutputDigest model_digest;
  int64_t gate_closed_at = -1;
  float last_output = 0.0f;
  for (int64_t done = 0; done < c.length;) {
    int64_t frames = std::min<int64_t>(kBlock, c.length - done);
    if (done == 0) frames = 255;
    if (c.switch_at >= done && c.switch_at < done + frames) {
      host.QueueListValue(host.HostClock() + static_cast<uint32_t>(c.switch_at - done), 6,
                          c.math_after);
    }
    float* in = host.Buffer(0);
    for (int64_t i = 0; i < frames; ++i) {
      in[i] = c.in(done + i, noise);
      host.Buffer(1)[i] = c.threshold;
      host.Buffer(2)[i] = c.width_pin;
      host.Buffer(3)[i] = c.nopump_pin;
    }
    host.Process(0, static_cast<int32_t>(frames));
    const float* output = host.Buffer(4);
    const float* preroll = host.Buffer(5);
    for (int64_t i = 0; i < frames; ++i) {
      const int64_t n = done + i;
      SampleInputs inputs;
      inputs.in = in[i];
      inputs.denoise = c.threshold;
      inputs.width_pin = c.width_pin;
      inputs.nopump_pin = c.nopump_pin;
      inputs.math = c.switch_at >= 0 && n >= c.switch_at ? c.math_after : c.math_before;
      inputs.mode = c.mode;
      const auto expected = model.Step(inputs);
      model_digest.Add({expected.output, expected.preroll});
      module_digest.Add({output[i], preroll[i]});
      if (module_digest.Value() != model_digest.Value()) {
        std::printf("%s: sample %" PRId64
                    " differs: Output %.9g (model %.9g), Preroll %.9g "
                    "(model %.9g)\n",
                    c.name, n, output[i], expected.output, preroll[i], expected.preroll);
        return 1;
      }
      if (last_output != 0.0f && output[i] == 0.0f && gate_closed_at < 0 && n > kLoudUntil) {
        gate_closed_at = n;
      }
      last_output = output[i];
    }
    if (!host.Faults().empty()) {
      std::printf("%s: %s\n", c.name, host.Faults().front().c_str());
      return 1;
    }
    done += frames;
    if (done % (int64_t{1} << 28) < frames) {
      std::printf("%s: %" PRId64 " samples, digest %016" PRIx64 "\n", c.name, done,
                  module_digest.Value());
      std::fflush(stdout);
    }
  }
  std::printf("%s: %" PRId64 " samples, module and model digests equal: %016" PRIx64
              ", host clock at the end %08" PRIx32 "\n",
              c.name, c.length, module_digest.Value(), host.HostClock());
  if (std::strcmp(c.name, "hold-at-limit") == 0) {
    // The gate was open at the end of the loud stretch and must close when
    // the count of quiet samples reaches INT32_MAX, not before, not never.
    std::printf("%s: the gate closed at sample %" PRId64 ", %" PRId64
                " samples after the loud stretch\n",
                c.name, gate_closed_at, gate_closed_at - kLoudUntil);
    if (gate_closed_at < kLoudUntil + kInt32Max - 100000 ||
        gate_closed_at > kLoudUntil + kInt32Max + 100000) {
      std::printf("%s: the gate did not close when the count reached its limit\n", c.name);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: counter_limits_run MODULE average-then-peak|hold-at-limit\n");
    return 64;
  }
  try {
    std::string error;
    auto library = levelhawk_host::ModuleLibrary::Load(argv[1], &error);
    if (!library) {
      std::fprintf(stderr, "error: %s\n", error.c_str());
      return 2;
    }
    for (const Case& c : kCases) {
      if (std::strcmp(c.name, argv[2]) == 0) return RunCase(library->Main(), c);
    }
    std::fprintf(stderr, "error: no case %s\n", argv[2]);
    return 64;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 3;
  }
}
