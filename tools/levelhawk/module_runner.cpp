/*
 * Pushes each channel of the input through its own module instance, block by block, and gathers
 * two output streams of the input's length. The entry point decides whether the module's delay is
 * removed, and from that the stream length and the number of leading samples to skip; the
 * per-channel loop only follows these two numbers. Channels run one after another and share the
 * settings, the result and the progress count. Faults are checked after setup, after each block
 * and after closing, and the first one ends the run as a ToolError.
 */
#include "module_runner.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "module_host.h"
#include "pin_values.h"
#include "progress.h"
#include "tool_error.h"

namespace levelhawk_tool {

using levelhawk_host::WindowSamples;
namespace {

using levelhawk_host::HostContractError;
using levelhawk_host::ModuleHost;

// The pins the tool drives, by number.
constexpr int32_t kInPin = 0;
constexpr int32_t kDenoisePin = 1;
constexpr int32_t kWidthPin = 2;
constexpr int32_t kHoldPin = 3;
constexpr int32_t kOutputPin = 4;
constexpr int32_t kPrerollPin = 5;

struct ExpectedPin {
  const char* name;
  PinDataType datatype;
};
// The position in this table is the pin number, so the order has to agree with the pin constants
// above and with the module's own order.
constexpr ExpectedPin kExpectedPins[] = {
    {"In", PinDataType::Audio},       {"Denoise", PinDataType::Audio},
    {"Width ms", PinDataType::Audio}, {"Nopump ms", PinDataType::Audio},
    {"Output", PinDataType::Audio},   {"Preroll", PinDataType::Audio},
    {"Math", PinDataType::List},      {"Mode", PinDataType::List},
};

// Files shorter than this many samples in all get no progress bar.
constexpr uint64_t kSamplesWorthABar = 20u * 48000u;

[[noreturn]] void Misbehaved(const std::string& what) {
  throw ToolError(ExitStatus::kModuleFailed, "the module misbehaved: " + what);
}

void CheckFaults(const ModuleHost& host) {
  if (!host.Faults().empty()) Misbehaved(host.Faults().front());
}

// Count, names and datatypes must all agree before any buffer is touched, because the loop
// addresses pins by bare number. With another module those numbers could mean something else.
void RequireLevelhawkPins(ModuleHost& host) {
  const auto pins = host.ReadPins();
  constexpr size_t kCount = sizeof kExpectedPins / sizeof kExpectedPins[0];
  if (pins.size() != kCount) {
    throw ToolError(ExitStatus::kModuleFailed, "the module library describes " +
                                                   std::to_string(pins.size()) +
                                                   " pins, not Levelhawk2's 8");
  }
  for (size_t i = 0; i < kCount; ++i) {
    if (pins[i].name != kExpectedPins[i].name ||
        pins[i].datatype != ToCode(kExpectedPins[i].datatype)) {
      throw ToolError(ExitStatus::kModuleFailed, "the module library's pin " + std::to_string(i) +
                                                     " is '" + pins[i].name + "', not '" +
                                                     kExpectedPins[i].name + "'");
    }
  }
}

// One channel through one fresh instance. `stream_frames` samples go in: the
// input, then zeros. Output sample s of the stream lands at s - skip.
void RunChannel(const levelhawk_host::ModuleLibrary& library, const AudioData& input, int channel,
                const ModuleSettings& settings, uint64_t stream_frames, uint64_t skip,
                ModuleStreams* streams, Progress* progress) {
  // A new host per channel means no module state carries over from one channel to the next.
  ModuleHost host(library.Main());
  RequireLevelhawkPins(host);
  host.SetSampleRate(static_cast<float>(input.sample_rate));
  host.SetBlockSize(settings.block_frames);
  host.Open();
  host.AllocateBuffers(settings.block_frames);

  // The list pins start from the tool's settings, then change at their times.
  const uint32_t start = host.HostClock();
  // Both starting values are queued at the clock's start, ahead of the listed changes, so a change
  // at sample 0 comes after them in the queue.
  host.QueueListValue(start, kMathPin, settings.math);
  host.QueueListValue(start, kModePin, settings.mode);
  for (const ListChange& change : settings.changes) {
    if (change.sample >= stream_frames) continue;  // after the last sample: no effect
    // The cast loses nothing: change.sample is below stream_frames, which RunModule keeps under
    // 2^32.
    host.QueueListValue(start + static_cast<uint32_t>(change.sample), change.pin, change.value);
  }
  CheckFaults(host);

  const std::vector<float>& samples = input.channels[static_cast<size_t>(channel)];
  std::vector<float>& output = streams->output[static_cast<size_t>(channel)];
  std::vector<float>& preroll = streams->preroll[static_cast<size_t>(channel)];
  const size_t frames_out = samples.size();
  for (uint64_t done = 0; done < stream_frames;) {
    // The last block may be shorter. With 1479 samples to stream and blocks of 1024, the passes
    // take 1024 and then 455.
    const int32_t frames = static_cast<int32_t>(
        std::min<uint64_t>(stream_frames - done, static_cast<uint64_t>(settings.block_frames)));
    float* in = host.Buffer(kInPin);
    for (int32_t i = 0; i < frames; ++i) {
      const uint64_t index = done + static_cast<uint64_t>(i);
      // Past the end of the input, zeros push out the samples the module still holds back.
      in[i] = index < samples.size() ? samples[index] : 0.0f;
    }
    // The control signals are filled for the same stretch of the stream as the input, counted by
    // `done`, and must be in the buffers before Process runs.
    settings.threshold.Fill(channel, done, frames, host.Buffer(kDenoisePin));
    settings.width.Fill(channel, done, frames, host.Buffer(kWidthPin));
    settings.hold.Fill(channel, done, frames, host.Buffer(kHoldPin));
    host.Process(0, frames);
    CheckFaults(host);

    const float* out = host.Buffer(kOutputPin);
    const float* delayed = host.Buffer(kPrerollPin);
    for (int32_t i = 0; i < frames; ++i) {
      const uint64_t index = done + static_cast<uint64_t>(i);
      // The order of the two tests matters: index - skip is unsigned and would wrap to a huge
      // value if index were smaller.
      if (index < skip || index - skip >= frames_out) continue;
      output[index - skip] = out[i];
      preroll[index - skip] = delayed[i];
    }
    done += static_cast<uint64_t>(frames);
    progress->Advance(static_cast<uint64_t>(frames));
  }
  host.Close();
  CheckFaults(host);
}

}  // namespace

ModuleStreams RunModule(const levelhawk_host::ModuleLibrary& library, const AudioData& input,
                        const ModuleSettings& settings, bool quiet) {
  ModuleStreams streams;
  // A varying width has no single delay to remove, so alignment needs a constant one. The window
  // is still reported for a raw run with a constant width.
  streams.aligned = !settings.raw && settings.width.IsConstant();
  streams.window =
      settings.width.IsConstant()
          ? WindowSamples(static_cast<float>(input.sample_rate), settings.width.ConstantValue())
          : 0;
  // For a window of 480 samples and an input of 1000, skip is 479 and 1479 samples are streamed.
  // Stream sample 479 lands at output 0 and sample 1478 at output 999, so the output is as long as
  // the input. Unaligned, skip is 0 and the stream is just the input.
  const uint64_t skip = streams.aligned ? static_cast<uint64_t>(streams.window) - 1 : 0;
  const uint64_t stream_frames = static_cast<uint64_t>(input.Frames()) + skip;
  // The zeros that follow the input count towards the limit too, since event times are 32-bit
  // offsets into the whole stream.
  if (stream_frames >= (uint64_t{1} << 32)) {
    throw ToolError(ExitStatus::kInputUnsupported,
                    "the input is too long for the module's 32-bit sample clock");
  }

  const size_t channels = static_cast<size_t>(input.ChannelCount());
  // Full size is set here because the channel loop writes by index and never grows the vectors.
  streams.output.assign(channels, std::vector<float>(input.Frames(), 0.0f));
  streams.preroll.assign(channels, std::vector<float>(input.Frames(), 0.0f));
  Progress progress(quiet, "levelhawk", stream_frames * channels, kSamplesWorthABar);
  try {
    for (size_t c = 0; c < channels; ++c) {
      RunChannel(library, input, static_cast<int>(c), settings, stream_frames, skip, &streams,
                 &progress);
    }
  } catch (const HostContractError& error) {
    // Contract errors thrown by the host get the same wording and exit status as the faults it
    // merely records.
    Misbehaved(error.what());
  }
  return streams;
}

}  // namespace levelhawk_tool
