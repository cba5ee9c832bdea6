/*
 * Plays a scenario through one module instance in the host harness and gathers what it puts out,
 * beside the helpers that build scenarios and random partitions. The instance is opened at the
 * scenario's clock and rate, its pins are looked up, and a loop then cuts the samples into calls.
 * Each call queues the list changes due in it, fills the input ranges, processes, and copies both
 * outputs away before the next call can write over them. The running sample count places inputs
 * and changes, while the call count picks the block length and offset.
 */
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "framework_reports.h"
#include "module_harness.h"
#include "scenario.h"
#include "seeded_random.h"

namespace levelhawk_scenarios {
namespace {

// Written into both output ranges before every call, so that a sample the
// module failed to write cannot pass for an old one.
constexpr uint32_t kUnwrittenBits = 0x7FA11A5Eu;

// Copies the bits rather than converting the number. The pattern has a full exponent and a nonzero
// fraction, which makes it a NaN.
float UnwrittenValue() {
  float value;
  std::memcpy(&value, &kUnwrittenBits, sizeof value);
  return value;
}

// Held in 64 bits so that clock plus frames can be compared with it without wrapping: 0xFFFFFF00 +
// 4096 gives 0x100000F00, which is past the range.
constexpr uint64_t kClockRange = uint64_t{1} << 32;

}  // namespace

// Grows the four inputs together, which keeps them the same length; RunThroughHost reads them with
// one index and checks only the length of In. A count of 0 or less adds nothing.
void Scenario::Append(int32_t count, float in_value, float denoise_value, float width_value,
                      float nopump_value) {
  for (int32_t i = 0; i < count; ++i) {
    in.push_back(in_value);
    denoise.push_back(denoise_value);
    width.push_back(width_value);
    nopump.push_back(nopump_value);
  }
}

// Needs longest of at least 1 and max_offset of at least 0, or Between has no range to draw from.
// Having 97 lengths and 13 offsets, with no common factor, the pairs come round again only after
// 1261 calls.
Partition Partition::Random(uint64_t seed, int32_t longest, int32_t max_offset) {
  SeededRandom random(seed);
  Partition partition;
  partition.blocks.clear();
  partition.offsets.clear();
  for (int i = 0; i < 97; ++i) partition.blocks.push_back(random.Between(1, longest));
  for (int i = 0; i < 13; ++i) partition.offsets.push_back(random.Between(0, max_offset));
  return partition;
}

// Block lengths must be positive, because the loop advances by the frames of each call and a
// partition of zeros would not end. Throws invalid_argument for an empty partition, for list pins
// at other numbers, and for a list change due on the last clock before the wrap.
ScenarioOutputs RunThroughHost(ModuleMainFunction main, const Scenario& scenario,
                               const Partition& partition) {
  if (partition.blocks.empty() || partition.offsets.empty()) {
    throw std::invalid_argument("a partition needs blocks and offsets");
  }
  // The longest block and the largest offset together bound offset + frames. Blocks {4096, 1, 333}
  // with offsets {0, 9} give buffers of 4105 samples.
  const int32_t longest = *std::max_element(partition.blocks.begin(), partition.blocks.end());
  const int32_t widest = *std::max_element(partition.offsets.begin(), partition.offsets.end());

  levelhawk_harness::HarnessSettings settings;
  settings.sample_clock = scenario.start_clock;
  levelhawk_harness::ModuleHarness host(main, settings);
  host.SetSampleRate(scenario.sample_rate);
  host.SetBlockSize(longest);
  host.Open();
  host.AllocateBuffers(longest + widest);
  const levelhawk_host::PinTable table(host.ReadPins());
  const int32_t in_pin = table.Audio("In");
  const int32_t denoise_pin = table.Audio("Denoise");
  const int32_t width_pin = table.Audio("Width ms");
  const int32_t nopump_pin = table.Audio("Nopump ms");
  const int32_t output_pin = table.Audio("Output");
  const int32_t preroll_pin = table.Audio("Preroll");
  // List changes carry pin numbers, not names, so a module with another pin order would get the
  // values on the wrong pins.
  if (table.List("Math").pin != kPinMath || table.List("Mode").pin != kPinMode) {
    throw std::invalid_argument("the list pins are not where the scenarios expect them");
  }

  ScenarioOutputs outputs;
  outputs.output.reserve(scenario.in.size());
  outputs.preroll.reserve(scenario.in.size());
  size_t next_change = 0;
  size_t call = 0;
  for (int32_t done = 0; done < scenario.Length(); ++call) {
    int32_t frames =
        std::min(partition.blocks[call % partition.blocks.size()], scenario.Length() - done);
    const int32_t offset = partition.offsets[call % partition.offsets.size()];
    const uint32_t clock = host.HostClock();

    // A process call that reaches the clock's wrap delivers no event, so a
    // host sends none into one: a call with events ends one sample short of
    // the wrap, and the call on the last clock takes that one sample alone.
    const bool has_change = next_change < scenario.changes.size() &&
                            scenario.changes[next_change].sample < done + frames;
    // From clock 0xFFFFFF00, a call of 4096 with a change due is cut to 255 samples and ends just
    // short of the last clock. Without a change due, the call runs across the wrap uncut.
    if (has_change && uint64_t{clock} + static_cast<uint64_t>(frames) >= kClockRange) {
      if (clock != UINT32_MAX) {
        frames = static_cast<int32_t>(UINT32_MAX - clock);
      } else if (scenario.changes[next_change].sample <= done) {
        throw std::invalid_argument("a list change on the last clock before the wrap");
      } else {
        frames = 1;
      }
    }
    // Tested against the frames as they now stand, so a change beyond a shortened call waits for a
    // later one. The changes must be in order of sample, since the first one not yet due stops the
    // loop.
    while (next_change < scenario.changes.size() &&
           scenario.changes[next_change].sample < done + frames) {
      const ListChange& change = scenario.changes[next_change++];
      // A change whose sample is already past takes effect at the start of this call instead of
      // giving a negative distance.
      const int32_t ahead = std::max(change.sample, done) - done;
      host.QueueListValue(clock + static_cast<uint32_t>(ahead), change.pin, change.value);
    }

    for (int32_t i = 0; i < frames; ++i) {
      const size_t k = static_cast<size_t>(done + i);
      host.Buffer(in_pin)[offset + i] = scenario.in[k];
      host.Buffer(denoise_pin)[offset + i] = scenario.denoise[k];
      host.Buffer(width_pin)[offset + i] = scenario.width[k];
      host.Buffer(nopump_pin)[offset + i] = scenario.nopump[k];
      host.Buffer(output_pin)[offset + i] = UnwrittenValue();
      host.Buffer(preroll_pin)[offset + i] = UnwrittenValue();
    }
    host.Process(offset, frames);
    const float* output = host.Buffer(output_pin) + offset;
    const float* preroll = host.Buffer(preroll_pin) + offset;
    outputs.output.insert(outputs.output.end(), output, output + frames);
    outputs.preroll.insert(outputs.preroll.end(), preroll, preroll + frames);
    done += frames;
  }
  outputs.faults = host.Faults();
  // A module compiled into this program reports without stopping it; every
  // report is a fault of the run.
  for (const std::string& report : levelhawk_harness::TakeFrameworkReports()) {
    outputs.faults.push_back("framework report: " + report);
  }
  return outputs;
}

}  // namespace levelhawk_scenarios
