// The streaming core: reads the input a chunk at a time, runs it through
// each variant's de-noisers (one for linked channels, else one per channel;
// in parallel where threads are free), lines their streams up with the
// input and hands each chunk to a sink. Memory is O(channels x variants x
// (chunk + W)) whatever the length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/processing.h"

namespace levelhawk_tool {

// One configuration of the de-noiser run beside the others on the same
// input: its list settings, optionally a constant threshold in place of the
// chosen one, and whether OUT is wanted besides Output and Preroll.
struct StreamVariant {
  int32_t math = 0;
  int32_t mode = 0;
  std::vector<ListChange> changes;  // in time order
  std::optional<float> threshold;   // raw pin value
  bool linked = false;              // one gate on max(|x|) gives every channel's Output
  float release_step = 0.0f;        // applied to Output; 0: none
  bool denoised = false;            // OUT = Preroll x (r + (1 - r) x Output)
  float floor_ratio = 0.0f;         // r, with `denoised`
};

// The variant with the run's own settings.
StreamVariant ChosenVariant(const ModuleSettings& settings);
// The same with OUT, its gaps kept at `floor_ratio`.
StreamVariant DenoisedVariant(const ModuleSettings& settings, float floor_ratio);

struct StreamInfo {
  int sample_rate = 0;
  int channels = 0;
  int input_format = 0;  // SF_FORMAT_*
  int64_t frames = -1;   // of the output; -1 when the input does not say
  bool aligned = false;  // W - 1 samples dropped at the start, W - 1 zeros fed at the end
  int32_t window = 0;    // W for a constant width, else 0
  size_t mirror = 0;     // samples of the opening fed mirrored ahead of it, output dropped
};

// A stretch of the output, lined up across every stream: sample i of each
// array belongs to output sample first + i.
struct StreamBlock {
  uint64_t first = 0;
  size_t frames = 0;
  int channels = 0;
  // [variant][channel]
  std::vector<std::vector<const float*>> output;  // after the release
  std::vector<std::vector<const float*>> preroll;
  std::vector<std::vector<const float*>> denoised;  // OUT; null unless the variant asks for it
  // The gain OUT met: `output` widened by the look-ahead (`output` itself
  // without one).
  std::vector<std::vector<const float*>> applied;
  std::vector<const float*> input;      // [channel]; IN at the same sample (when asked for)
  std::vector<const float*> threshold;  // [channel]; "Denoise" as that sample was measured
};

class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // Called once, before any block.
  virtual void Begin(const StreamInfo& info) = 0;
  virtual void Consume(const StreamBlock& block) = 0;
  // True once the sink wants no more blocks: the run stops early.
  virtual bool Finished() const { return false; }
  // True when Finished may come before the input's end: the input is then
  // read only as far as the sink wants, with no chunk read ahead.
  virtual bool MayFinishEarly() const { return false; }
};

// The aligned-or-raw layout of the run, from its settings and input.
StreamInfo DescribeStream(const PreparedRun& run);

// Runs `variants` over the whole input of `run` into `sink`. `with_input`
// asks for IN beside the outputs. Throws ToolError.
void RunStream(PreparedRun& run, const std::vector<StreamVariant>& variants, bool with_input,
               StreamSink& sink);

}  // namespace levelhawk_tool
