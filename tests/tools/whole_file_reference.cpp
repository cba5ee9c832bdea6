/*
 * Runs each input channel through its own module instance, block by block, and gathers two of its
 * output buffers into streams as long as the input. In aligned runs the input is extended with
 * zeros and as many leading output samples are dropped, which lines the output up with the input.
 * Settings are looked up by input position, not by the shifted output position.
 */
#include "whole_file_reference.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "module_harness.h"
#include "module_library.h"
#include "pin_units.h"

namespace levelhawk_tool_tests {
namespace {

// Several rows of one value each do not count as constant, so such a width turns alignment off.
bool IsConstant(const Channels& rows) {
  return rows.size() == 1 && rows[0].size() == 1;
}

// A single row serves every channel, and a row that has run out holds its last value; rows must
// not be empty.
float At(const Channels& rows, size_t channel, uint64_t index) {
  const std::vector<float>& row = rows[rows.size() == 1 ? 0 : channel];
  return index < row.size() ? row[index] : row.back();
}

}  // namespace

ReferenceStreams RunWholeFile(const std::string& module_path, int rate, const Channels& input,
                              const ReferenceSettings& settings) {
  std::string error;
  const auto library = levelhawk_host::ModuleLibrary::Load(module_path, &error);
  EXPECT_NE(nullptr, library) << error;
  ReferenceStreams streams;
  if (!library) return streams;
  const bool constant_width = IsConstant(settings.width);
  const bool aligned = !settings.raw && constant_width;
  const int32_t window =
      constant_width ? levelhawk::WindowSamples(static_cast<float>(rate), settings.width[0][0]) : 0;
  // A window of 441 samples gives a skip of 440, so 1000 input frames become a stream of 1440.
  const uint64_t skip = aligned ? static_cast<uint64_t>(window) - 1 : 0;
  const size_t frames = input.empty() ? 0 : input[0].size();
  const uint64_t stream_frames = frames + skip;

  for (size_t c = 0; c < input.size(); ++c) {
    levelhawk_harness::ModuleHarness host(library->Main());
    host.SetSampleRate(static_cast<float>(rate));
    host.SetBlockSize(settings.block);
    host.Open();
    host.AllocateBuffers(settings.block);
    const uint32_t start = host.HostClock();
    host.QueueListValue(start, 6, settings.math);
    host.QueueListValue(start, 7, settings.mode);
    for (const ReferenceChange& change : settings.changes) {
      // Measured against the extended stream, so a change that falls in the zero tail is still
      // queued.
      if (change.sample >= stream_frames) continue;
      host.QueueListValue(start + static_cast<uint32_t>(change.sample), change.pin, change.value);
    }
    std::vector<float> output(frames, 0.0f);
    std::vector<float> preroll(frames, 0.0f);
    for (uint64_t done = 0; done < stream_frames;) {
      // The last block may be short: 1440 samples in blocks of 1024 run as 1024 and 416.
      const int32_t count = static_cast<int32_t>(
          std::min<uint64_t>(stream_frames - done, static_cast<uint64_t>(settings.block)));
      for (int32_t i = 0; i < count; ++i) {
        const uint64_t index = done + static_cast<uint64_t>(i);
        host.Buffer(0)[i] = index < frames ? input[c][index] : 0.0f;
        host.Buffer(1)[i] = At(settings.threshold, c, index);
        host.Buffer(2)[i] = At(settings.width, c, index);
        host.Buffer(3)[i] = At(settings.hold, c, index);
      }
      host.Process(0, count);
      for (int32_t i = 0; i < count; ++i) {
        const uint64_t index = done + static_cast<uint64_t>(i);
        // With a skip of 440, stream index 440 lands on output 0 and index 1439 on output 999.
        if (index < skip || index - skip >= frames) continue;
        output[index - skip] = host.Buffer(4)[i];
        preroll[index - skip] = host.Buffer(5)[i];
      }
      done += static_cast<uint64_t>(count);
    }
    host.Close();
    EXPECT_TRUE(host.Faults().empty());
    streams.output.push_back(std::move(output));
    streams.preroll.push_back(std::move(preroll));
  }
  return streams;
}

}  // namespace levelhawk_tool_tests
