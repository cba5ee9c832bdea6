// The tool's processing as it was before it streamed: the whole input in
// memory, every list change queued at the start, the stream run in one pass
// per channel. The streaming tool must match it bit for bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace levelhawk_tool_tests {

using Channels = std::vector<std::vector<float>>;

struct ReferenceChange {
  uint64_t sample;
  int32_t pin;  // 6 Math, 7 Mode
  int32_t value;
};

struct ReferenceSettings {
  // Per-sample pin values, one row or one per channel; a single value means
  // a constant. Past the end of a row its last value holds.
  Channels threshold{{0.01f}};
  Channels width{{1.0f}};  // "Width ms" pin values (ms / 10)
  Channels hold{{100.0f}};
  int32_t math = 0;
  int32_t mode = 0;
  std::vector<ReferenceChange> changes;  // in command-line order
  int32_t block = 1024;
  bool raw = false;
};

struct ReferenceStreams {
  Channels output;
  Channels preroll;
};

// Runs `module_path`'s module over `input` at `rate`, aligned unless
// settings.raw or the width varies.
ReferenceStreams RunWholeFile(const std::string& module_path, int rate, const Channels& input,
                              const ReferenceSettings& settings);

}  // namespace levelhawk_tool_tests
