// Throughput of the envelope's processing, compiled in and driven through
// its entry points by the host's instance driver, whose bare process call
// is the timed loop (no harness checks in it).
// Sweeps block size x window x measure; a warm-up second of audio is run and
// discarded before timing. Reports samples per second; per-block time is the
// iteration time, with min / mean / max over the repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "EnvelopeGateModule.h"
#include "instance_driver.h"
#include "length_conversions.h"

namespace {

constexpr float kSampleRate = 44100.0f;

SEModuleRecord* SE_CALL ModuleFromSources(HostCallback host) {
  return (new EnvelopeGateModule(host))->Record();
}

// One opened instance with its pin buffers bound by name. The buffers hold
// two seconds of a deterministic mix of noise bursts and near silence, and
// each block is processed at the next offset into them, as a host with long
// buffers would, so the input does not repeat with the block.
class BenchInstance {
 public:
  static constexpr int32_t kSignalSamples = 2 * 44100;

  BenchInstance(int32_t block, float width_pin, int16_t math, bool constant_input,
                bool width_changes_every_sample = false)
      : m_block(block) {
    levelhawk_host::DriverSettings settings;
    settings.sample_rate = kSampleRate;
    settings.block_size = block;
    if (!m_driver.Create(ModuleFromSources, settings)) std::abort();
    const levelhawk_host::PinTable& pins = m_driver.Pins();
    const char* const names[] = {"In", "Denoise", "Width ms", "Nopump ms", "Output", "Preroll"};
    for (size_t i = 0; i < 6; ++i) {
      m_buffers[i].assign(static_cast<size_t>(kSignalSamples), 0.0f);
      m_driver.Connect(pins.Audio(names[i]), m_buffers[i].data());
    }
    uint32_t noise = 0x1234567u;
    for (int32_t k = 0; k < kSignalSamples; ++k) {
      noise = noise * 1664525u + 1013904223u;
      const float white = static_cast<float>(static_cast<int32_t>(noise >> 8) - (1 << 23)) /
                          static_cast<float>(1 << 23);
      const bool burst = (k / 7000) % 2 == 0;
      m_buffers[0][k] = constant_input ? 0.5f : (burst ? white * 0.5f : white * 0.001f);
      m_buffers[1][k] = 0.01f;
      // Alternating widths rebuild the window, with an allocation, per sample.
      m_buffers[2][k] = width_changes_every_sample && k % 2 != 0 ? width_pin * 1.25f : width_pin;
      m_buffers[3][k] = 1.0f;
    }
    const levelhawk_host::ListPin mode = pins.List("Mode");
    m_driver.SendListValue(0, pins.List("Math").pin, math);
    m_driver.SendListValue(0, mode.pin, mode.Item("trapezoid"));
  }

  void ProcessBlock() {
    if (m_offset + m_block > kSignalSamples) m_offset = 0;
    m_driver.ProcessCall(m_offset, m_block);
    m_offset += m_block;
  }
  float* Output() { return m_buffers[4].data(); }

 private:
  int32_t m_block;
  int32_t m_offset = 0;
  levelhawk_host::InstanceDriver m_driver;
  std::vector<float> m_buffers[6];  // In, Denoise, Width ms, Nopump ms, Output, Preroll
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
