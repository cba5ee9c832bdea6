// A host that runs with floating-point exceptions unmasked: every call into
// a module masks them for its length, leaves FTZ and DAZ as the host set
// them, and gives the host back its exact control state on return. NaN and
// Inf inputs then give the same outputs as under the usual masked state.
#include <gtest/gtest.h>

#if defined(__SSE__)
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "EnvelopeGateModule.h"
#include "recording_assertions.h"
#include "recording_module.h"

namespace {

using levelhawk_harness::ModuleHarness;

constexpr unsigned kMasks =
    0x1F80u;  // invalid, denormal, zero divide, overflow, underflow, precision
constexpr unsigned kFlushToZero = 0x8000u;
constexpr unsigned kDenormalsAreZero = 0x0040u;

// Sets MXCSR for a scope and puts back what was there.
class ControlState {
 public:
  explicit ControlState(unsigned value) : m_saved(_mm_getcsr()) { _mm_setcsr(value); }
  ~ControlState() { _mm_setcsr(m_saved); }

 private:
  unsigned m_saved;
};

// Records MXCSR as its process routine sees it, and compares a NaN the way
// ordered comparisons do (comiss), which traps when invalid is unmasked.
class ControlWordModule : public RecordingModule {
 public:
  static SEModuleRecord* SE_CALL Create(HostCallback host) {
    return (new ControlWordModule(host))->Record();
  }
  static std::vector<unsigned>& Seen() {
    static std::vector<unsigned> seen;
    return seen;
  }
  explicit ControlWordModule(HostCallback host) : RecordingModule(host) {
    SetProcessFunction(static_cast<ProcessFunction>(&ControlWordModule::Run));
  }

 private:
  void Run(int32_t, int32_t) {
    Seen().push_back(_mm_getcsr());
    volatile float nan = std::numeric_limits<float>::quiet_NaN();
    volatile bool below = nan < 1.0f;
    (void)below;
  }
};

SEModuleRecord* SE_CALL CreateEnvelope(HostCallback host) {
  return (new EnvelopeGateModule(host))->Record();
}

TEST(FloatGuard, TheRoutineRunsMaskedWithTheHostsFlushModesAndTheHostGetsItsStateBack) {
  ResetRecordingModule({});
  // Each host state: every exception unmasked, with the flush modes in
  // each combination, and a status flag already raised.
  const unsigned states[] = {
      0u,      kFlushToZero,      kDenormalsAreZero, kFlushToZero | kDenormalsAreZero,
      0x0001u, 0x1F80u & ~0x0080u};
  for (const unsigned host_state : states) {
    ControlWordModule::Seen().clear();
    ModuleHarness host(&ControlWordModule::Create);
    unsigned after = 0;
    {
      ControlState unmasked(host_state);
      host.Record()->process(host.Record(), 0, 16);
      after = _mm_getcsr();
    }
    ASSERT_EQ(1u, ControlWordModule::Seen().size()) << std::hex << host_state;
    const unsigned seen = ControlWordModule::Seen()[0];
    EXPECT_EQ(kMasks, seen & kMasks) << std::hex << host_state;
    EXPECT_EQ(host_state & (kFlushToZero | kDenormalsAreZero),
              seen & (kFlushToZero | kDenormalsAreZero))
        << std::hex << host_state;
    EXPECT_EQ(host_state, after) << std::hex << host_state;
  }
  EXPECT_TRUE(RecordedAssertions().empty());
}

TEST(FloatGuard, TheDispatcherRunsMaskedAndTheHostGetsItsStateBack) {
  ResetRecordingModule({});
  ModuleHarness host(&CreateEnvelope);
  host.SetSampleRate(std::numeric_limits<float>::quiet_NaN());
  ControlState unmasked(0u);
  host.Open();  // the module computes its window from a NaN rate
  EXPECT_EQ(0u, _mm_getcsr());
}

// The envelope module over NaN, Inf and ordinary samples: its outputs'
// bits, with the host's MXCSR as given.
std::vector<uint32_t> EnvelopeBits(unsigned host_state) {
  ModuleHarness host(&CreateEnvelope);
  host.SetSampleRate(44100.0f);
  host.Open();
  constexpr int32_t kFrames = 64;
  host.AllocateBuffers(kFrames);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float* in = host.Buffer(EnvelopeGateModule::kPinIn);
  for (int32_t i = 0; i < kFrames; ++i) {
    in[i] = i % 7 == 0 ? nan : (i % 5 == 0 ? -inf : (i % 3 == 0 ? inf : 0.25f * (i % 4)));
  }
  std::fill_n(host.Buffer(EnvelopeGateModule::kPinDenoise), kFrames, 0.1f);
  std::fill_n(host.Buffer(EnvelopeGateModule::kPinWidthMs), kFrames, 0.1f);
  std::fill_n(host.Buffer(EnvelopeGateModule::kPinNopumpMs), kFrames, 0.1f);
  {
    ControlState state(host_state);
    host.Record()->process(host.Record(), 0, kFrames);
    EXPECT_EQ(host_state, _mm_getcsr());
  }
  std::vector<uint32_t> bits;
  for (const int32_t pin : {EnvelopeGateModule::kPinOutput, EnvelopeGateModule::kPinPreroll}) {
    for (int32_t i = 0; i < kFrames; ++i) {
      uint32_t word;
      std::memcpy(&word, host.Buffer(pin) + i, sizeof word);
      bits.push_back(word);
    }
  }
  return bits;
}

TEST(FloatGuard, NanAndInfInputsGiveTheMaskedOutputsUnderAnUnmaskedHost) {
  ResetRecordingModule({});
  EXPECT_EQ(EnvelopeBits(0x1F80u), EnvelopeBits(0u));
  EXPECT_TRUE(RecordedAssertions().empty());
}

}  // namespace

#endif  // __SSE__
