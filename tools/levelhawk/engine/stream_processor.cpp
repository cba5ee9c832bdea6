#include "engine/stream_processor.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/tool_error.h"
#include "engine/progress.h"
#include "engine/worker_pool.h"
#include "pin_values.h"

namespace levelhawk_tool {
namespace {

// Samples per channel read and handed on at once: a whole number of blocks,
// and enough that the threads' hand-over costs little.
constexpr size_t kChunkTarget = 16384;

size_t ChunkFrames(int32_t block_frames) {
  const size_t block = static_cast<size_t>(block_frames);
  return std::max<size_t>(1, (kChunkTarget + block - 1) / block) * block;
}

}  // namespace

StreamVariant ChosenVariant(const ModuleSettings& settings) {
  StreamVariant variant;
  variant.math = settings.math;
  variant.mode = settings.mode;
  variant.changes = settings.changes;
  return variant;
}

StreamInfo DescribeStream(const PreparedRun& run) {
  StreamInfo info;
  info.sample_rate = run.input->SampleRate();
  info.channels = run.input->Channels();
  info.input_format = run.input->Format();
  info.frames = run.input->Frames();
  const bool constant_width = run.settings.width.IsConstant();
  info.aligned = !run.settings.raw && constant_width;
  info.window = constant_width ? levelhawk_host::WindowSamples(static_cast<float>(info.sample_rate),
                                                               run.settings.width.ConstantValue())
                               : 0;
  return info;
}

void RunStream(PreparedRun& run, const std::vector<StreamVariant>& variants, bool with_input,
               StreamSink& sink) {
  const StreamInfo info = DescribeStream(run);
  sink.Begin(info);
  ModuleSettings& settings = run.settings;
  const size_t channels = static_cast<size_t>(info.channels);
  const size_t variant_count = variants.size();
  const size_t chunk = ChunkFrames(settings.block_frames);
  const uint64_t skip = info.aligned ? static_cast<uint64_t>(info.window) - 1 : 0;

  // One instance per channel and variant, made where they will run.
  std::vector<std::unique_ptr<ChannelRunner>> runners(channels * variant_count);
  auto for_each_runner = [&](const std::function<void(size_t)>& task) {
    if (run.pool != nullptr) {
      run.pool->ParallelFor(runners.size(), task);
    } else {
      for (size_t i = 0; i < runners.size(); ++i) task(i);
    }
  };
  for_each_runner([&](size_t i) {
    const StreamVariant& variant = variants[i / channels];
    runners[i] =
        std::make_unique<ChannelRunner>(*run.library, info.sample_rate, settings.block_frames,
                                        variant.math, variant.mode, variant.changes);
  });

  std::vector<float> interleaved(chunk * channels);
  std::vector<std::vector<float>> in(channels, std::vector<float>(chunk));
  std::vector<std::vector<float>> output(runners.size(), std::vector<float>(chunk));
  std::vector<std::vector<float>> preroll(runners.size(), std::vector<float>(chunk));
  std::vector<std::vector<float>> fixed_threshold(variant_count);
  for (size_t v = 0; v < variant_count; ++v) {
    if (variants[v].threshold) fixed_threshold[v].assign(chunk, *variants[v].threshold);
  }
  // IN waits here until the output it lines up with comes out.
  std::vector<std::vector<float>> pending_input(channels);

  StreamBlock block;
  block.channels = info.channels;
  block.output.assign(variant_count, std::vector<const float*>(channels));
  block.preroll.assign(variant_count, std::vector<const float*>(channels));
  block.input.assign(channels, nullptr);
  block.threshold.assign(channels, nullptr);

  uint64_t position = 0;      // stream samples fed so far
  uint64_t tail_left = skip;  // zeros still to feed after the input
  bool input_ended = false;
  for (;;) {
    size_t frames = 0;
    if (!input_ended) {
      frames = run.input->Read(interleaved.data(), chunk);
      if (frames < chunk) input_ended = true;
      for (size_t c = 0; c < channels; ++c) {
        float* row = in[c].data();
        for (size_t i = 0; i < frames; ++i) row[i] = interleaved[i * channels + c];
      }
    }
    if (input_ended && frames < chunk && tail_left > 0) {
      const size_t zeros = static_cast<size_t>(std::min<uint64_t>(tail_left, chunk - frames));
      for (size_t c = 0; c < channels; ++c) std::fill_n(in[c].data() + frames, zeros, 0.0f);
      frames += zeros;
      tail_left -= zeros;
    }
    if (frames == 0) break;

    settings.threshold.Advance(frames);
    settings.width.Advance(frames);
    settings.hold.Advance(frames);
    for_each_runner([&](size_t i) {
      const size_t v = i / channels;
      const int c = static_cast<int>(i % channels);
      const float* threshold =
          variants[v].threshold ? fixed_threshold[v].data() : settings.threshold.Row(c);
      runners[i]->Process(in[static_cast<size_t>(c)].data(), threshold, settings.width.Row(c),
                          settings.hold.Row(c), frames, output[i].data(), preroll[i].data());
    });

    // Stream sample s is output sample s - skip.
    const size_t dropped =
        position >= skip ? 0 : static_cast<size_t>(std::min<uint64_t>(skip - position, frames));
    const size_t emitted = frames - dropped;
    if (with_input) {
      for (size_t c = 0; c < channels; ++c) {
        pending_input[c].insert(pending_input[c].end(), in[c].begin(),
                                in[c].begin() + static_cast<std::ptrdiff_t>(frames));
      }
    }
    if (emitted > 0) {
      block.first = position + dropped - skip;
      block.frames = emitted;
      for (size_t v = 0; v < variant_count; ++v) {
        for (size_t c = 0; c < channels; ++c) {
          block.output[v][c] = output[v * channels + c].data() + dropped;
          block.preroll[v][c] = preroll[v * channels + c].data() + dropped;
        }
      }
      for (size_t c = 0; c < channels; ++c) {
        block.threshold[c] = settings.threshold.Row(static_cast<int>(c)) + dropped;
        block.input[c] = with_input ? pending_input[c].data() : nullptr;
      }
      sink.Consume(block);
    }
    if (with_input) {
      for (size_t c = 0; c < channels; ++c) {
        pending_input[c].erase(pending_input[c].begin(),
                               pending_input[c].begin() + static_cast<std::ptrdiff_t>(emitted));
      }
    }
    position += frames;
    if (run.progress != nullptr) {
      run.progress->Update(run.progress_part, run.input->Fraction(),
                           static_cast<double>(position) / info.sample_rate);
    }
  }
  for (std::unique_ptr<ChannelRunner>& runner : runners) runner->Finish();
}

}  // namespace levelhawk_tool
