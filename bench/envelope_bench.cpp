// Throughput of the envelope's processing, driven through the module's own
// entry points as a host drives it (no harness checks in the timed loop).
// Sweeps block size x window x measure; a warm-up second of audio is run and
// discarded before timing. Reports samples per second; per-block time is the
// iteration time, with min / mean / max over the repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "EnvelopeGateModule.h"
#include "length_conversions.h"

namespace {

constexpr float kSampleRate = 44100.0f;

int32_t SE_CALL QuietHost(SEModuleRecord*, int32_t opcode, int32_t, int32_t, void*, float) {
  return opcode == ToCode(HostOpcode::GetPinCount) ? EnvelopeGateModule::kPinCount : 0;
}

// One opened instance with its pin buffers bound. The buffers hold two
// seconds of a deterministic mix of noise bursts and near silence, and each
// block is processed at the next offset into them, as a host with long
// buffers would, so the input does not repeat with the block.
class BenchInstance {
 public:
  static constexpr int32_t kSignalSamples = 2 * 44100;

  BenchInstance(int32_t block, float width_pin, int16_t math, bool constant_input,
                bool width_changes_every_sample = false)
      : m_block(block), m_buffers(EnvelopeGateModule::kPinOutput + 2) {
    m_record = (new EnvelopeGateModule(&QuietHost))->Record();
    Dispatch(ModuleOpcode::SetSampleRate, 0, nullptr, kSampleRate);
    Dispatch(ModuleOpcode::SetBlockSize, block, nullptr, 0.0f);
    Dispatch(ModuleOpcode::Open, 0, nullptr, 0.0f);
    for (int32_t pin = 0; pin < static_cast<int32_t>(m_buffers.size()); ++pin) {
      m_buffers[pin].assign(static_cast<size_t>(kSignalSamples), 0.0f);
      PinInfo info;
      std::memset(&info, 0, sizeof info);
      Dispatch(ModuleOpcode::GetPinInfo, pin, &info, 0.0f);
      float* samples = m_buffers[pin].data();
      std::memcpy(info.variable, &samples, sizeof samples);
    }
    uint32_t noise = 0x1234567u;
    for (int32_t k = 0; k < kSignalSamples; ++k) {
      noise = noise * 1664525u + 1013904223u;
      const float white = static_cast<float>(static_cast<int32_t>(noise >> 8) - (1 << 23)) /
                          static_cast<float>(1 << 23);
      const bool burst = (k / 7000) % 2 == 0;
      m_buffers[EnvelopeGateModule::kPinIn][k] =
          constant_input ? 0.5f : (burst ? white * 0.5f : white * 0.001f);
      m_buffers[EnvelopeGateModule::kPinDenoise][k] = 0.01f;
      // Alternating widths rebuild the window, with an allocation, per sample.
      m_buffers[EnvelopeGateModule::kPinWidthMs][k] =
          width_changes_every_sample && k % 2 != 0 ? width_pin * 1.25f : width_pin;
      m_buffers[EnvelopeGateModule::kPinNopumpMs][k] = 1.0f;
    }
    SetList(EnvelopeGateModule::kPinMath, math);
    SetList(EnvelopeGateModule::kPinMode, 2);
  }
  ~BenchInstance() { Dispatch(ModuleOpcode::Close, 0, nullptr, 0.0f); }

  void ProcessBlock() {
    if (m_offset + m_block > kSignalSamples) m_offset = 0;
    m_record->process(m_record, m_offset, m_block);
    m_offset += m_block;
  }
  float* Output() { return m_buffers[EnvelopeGateModule::kPinOutput].data(); }

 private:
  int32_t Dispatch(ModuleOpcode opcode, int32_t value, void* data, float float_value) {
    return m_record->dispatcher(m_record, ToCode(opcode), value, value, data, float_value);
  }
  void SetList(int32_t pin, int16_t value) {
    TimedEvent event;
    std::memset(&event, 0, sizeof event);
    event.time_stamp = static_cast<SEModule_base*>(m_record->object)->SampleClock();
    event.type = ToCode(TimedEventType::PinUpdate);
    event.value2 = value;
    event.target = pin;
    Dispatch(ModuleOpcode::AddEvent, 0, &event, 0.0f);
  }

  int32_t m_block;
  int32_t m_offset = 0;
  SEModuleRecord* m_record;
  std::vector<std::vector<float>> m_buffers;
};

void WarmUp(BenchInstance& instance, int32_t block) {
  for (int32_t done = 0; done < static_cast<int32_t>(kSampleRate); done += block) {
    instance.ProcessBlock();
  }
}

// Warms the instance up, then times one block per iteration.
void TimeBlocks(benchmark::State& state, BenchInstance& instance, int32_t block) {
  WarmUp(instance, block);
  for (auto _ : state) {
    instance.ProcessBlock();
    benchmark::DoNotOptimize(instance.Output());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * block);
}

// Arguments: block size, "Width ms" sample times 1000, measure.
void ProcessEnvelope(benchmark::State& state) {
  const auto block = static_cast<int32_t>(state.range(0));
  const float width_pin = static_cast<float>(state.range(1)) / 1000.0f;
  const auto math = static_cast<int16_t>(state.range(2));
  BenchInstance instance(block, width_pin, math, false);
  TimeBlocks(state, instance, block);
  state.counters["window"] =
      levelhawk::WindowLength(kSampleRate, levelhawk::MillisecondsFromPin(width_pin));
}

// The peak's worst case: a constant input makes a full pass on every sample.
void ProcessPeakOfConstantInput(benchmark::State& state) {
  const auto block = static_cast<int32_t>(state.range(0));
  const float width_pin = static_cast<float>(state.range(1)) / 1000.0f;
  BenchInstance instance(block, width_pin, 0, true);
  TimeBlocks(state, instance, block);
}

// A width that changes on every sample: a rebuild, and a ring allocation, each.
void ProcessWithWidthChangingEverySample(benchmark::State& state) {
  const auto block = static_cast<int32_t>(state.range(0));
  const float width_pin = static_cast<float>(state.range(1)) / 1000.0f;
  BenchInstance instance(block, width_pin, 1, false, true);
  TimeBlocks(state, instance, block);
}

double Smallest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}
double Largest(const std::vector<double>& v) {
  return *std::max_element(v.begin(), v.end());
}

void Sweep(benchmark::internal::Benchmark* bench) {
  // Widths: 0.1 ms (4 samples), 1 ms (44), 10 ms (441), 100 ms (4410).
  bench->ArgsProduct({{32, 256, 2048}, {10, 100, 1000, 10000}, {0, 1, 2}})
      ->ArgNames({"block", "width_pin_x1000", "math"})
      ->Repetitions(3)
      ->ComputeStatistics("min", Smallest)
      ->ComputeStatistics("max", Largest);
}

}  // namespace

BENCHMARK(ProcessEnvelope)->Apply(Sweep);
BENCHMARK(ProcessPeakOfConstantInput)
    ->ArgsProduct({{256}, {10, 100, 1000}})
    ->ArgNames({"block", "width_pin_x1000"});

BENCHMARK(ProcessWithWidthChangingEverySample)
    ->ArgsProduct({{256}, {10, 100, 1000}})
    ->ArgNames({"block", "width_pin_x1000"});

BENCHMARK_MAIN();
