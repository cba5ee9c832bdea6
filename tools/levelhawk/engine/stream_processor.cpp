#include "engine/stream_processor.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "audio/read_ahead.h"
#include "base/tool_error.h"
#include "denoise/channel_link.h"
#include "denoise/gain_release.h"
#include "denoise/opening.h"
#include "engine/progress.h"
#include "engine/worker_pool.h"
#include "pin_units.h"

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
  variant.linked = settings.linked;
  variant.release_step = settings.release_step;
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
  info.window = constant_width ? levelhawk::WindowSamples(static_cast<float>(info.sample_rate),
                                                          run.settings.width.ConstantValue())
                               : 0;
  return info;
}

namespace {

// Where each variant's instances sit among the runners: a linked variant
// of several channels has one instance measuring max(|x|) for the gate and
// one per channel for its Preroll; any other, one per channel for both.
struct RunnerLayout {
  size_t channels = 1;
  std::vector<size_t> first;  // per variant
  std::vector<bool> linked;   // per variant
  size_t count = 0;
  size_t Gate(size_t v, size_t c) const { return linked[v] ? first[v] : first[v] + c; }
  size_t Preroll(size_t v, size_t c) const { return linked[v] ? first[v] + 1 + c : first[v] + c; }
  bool IsGate(size_t v, size_t i) const { return !linked[v] || i == first[v]; }
};

RunnerLayout LayOut(const std::vector<StreamVariant>& variants, size_t channels) {
  RunnerLayout layout;
  layout.channels = channels;
  for (const StreamVariant& variant : variants) {
    const bool linked = variant.linked && channels > 1;
    layout.first.push_back(layout.count);
    layout.linked.push_back(linked);
    layout.count += linked ? channels + 1 : channels;
  }
  return layout;
}

// The opening fed mirrored: only for an aligned run whose opening has sound
// above the threshold at its start (of the linked detector, or of any one
// channel). The settings are held at their first values meanwhile.
size_t MirrorFor(ModuleSettings& settings, const StreamInfo& info,
                 const std::vector<std::vector<float>>& in, size_t frames) {
  if (!settings.keep_start || !info.aligned) return 0;
  const size_t channels = in.size();
  bool sound = false;
  if (settings.linked) {
    std::vector<const float*> rows;
    for (const std::vector<float>& row : in) rows.push_back(row.data());
    std::vector<float> detector(frames);
    levelhawk_denoise::LinkChannels(rows.data(), channels, frames, detector.data());
    sound = levelhawk_denoise::OpensWithSound(detector.data(), frames, info.window,
                                              settings.threshold.StartValue(0));
  } else {
    for (size_t c = 0; c < channels && !sound; ++c) {
      sound = levelhawk_denoise::OpensWithSound(in[c].data(), frames, info.window,
                                                settings.threshold.StartValue(static_cast<int>(c)));
    }
  }
  return sound ? levelhawk_denoise::MirrorLength(frames, info.window) : 0;
}

}  // namespace

void RunStream(PreparedRun& run, const std::vector<StreamVariant>& variants, bool with_input,
               StreamSink& sink) {
  StreamInfo info = DescribeStream(run);
  ModuleSettings& settings = run.settings;
  const size_t channels = static_cast<size_t>(info.channels);
  const size_t variant_count = variants.size();
  const size_t chunk = ChunkFrames(settings.block_frames);

  std::vector<float> interleaved(chunk * channels);
  std::vector<std::vector<float>> in(channels, std::vector<float>(chunk));
  // Reads the next chunk of the input into `in`: the frames read, fewer
  // than a chunk at its end.
  bool input_ended = false;
  // After the first chunk, decoding runs a chunk ahead on its own thread,
  // unless the sink may stop before the end.
  std::unique_ptr<ReadAhead> ahead;
  const auto read = [&]() -> size_t {
    const size_t frames =
        ahead ? ahead->Next(interleaved.data()) : run.input->Read(interleaved.data(), chunk);
    if (frames < chunk) input_ended = true;
    for (size_t c = 0; c < channels; ++c) {
      float* row = in[c].data();
      for (size_t i = 0; i < frames; ++i) row[i] = interleaved[i * channels + c];
    }
    return frames;
  };
  // The first chunk comes before the instances: it decides the mirror.
  size_t first_frames = read();
  if (!input_ended && !sink.MayFinishEarly()) {
    ahead = std::make_unique<ReadAhead>(run.input.get(), chunk);
  }
  info.mirror = MirrorFor(settings, info, in, first_frames);
  const uint64_t mirror = info.mirror;
  const uint64_t skip = (info.aligned ? static_cast<uint64_t>(info.window) - 1 : 0) + mirror;
  sink.Begin(info);

  // One instance per channel and variant (and a linked variant's gate),
  // made where they will run. Changes after the start move with the mirror.
  const RunnerLayout layout = LayOut(variants, channels);
  std::vector<std::unique_ptr<ChannelRunner>> runners(layout.count);
  std::vector<levelhawk_denoise::GainRelease> releases(layout.count);
  std::vector<size_t> variant_of(layout.count);
  for (size_t v = 0; v < variant_count; ++v) {
    const size_t end = v + 1 < variant_count ? layout.first[v + 1] : layout.count;
    for (size_t i = layout.first[v]; i < end; ++i) {
      variant_of[i] = v;
      if (layout.IsGate(v, i))
        releases[i] = levelhawk_denoise::GainRelease(variants[v].release_step);
    }
  }
  auto for_each_runner = [&](const std::function<void(size_t)>& task) {
    if (run.pool != nullptr) {
      run.pool->ParallelFor(runners.size(), task);
    } else {
      for (size_t i = 0; i < runners.size(); ++i) task(i);
    }
  };
  for_each_runner([&](size_t i) {
    const StreamVariant& variant = variants[variant_of[i]];
    std::vector<ListChange> changes = variant.changes;
    for (ListChange& change : changes) {
      if (change.sample > 0) change.sample += mirror;
    }
    runners[i] =
        std::make_unique<ChannelRunner>(*run.library, info.sample_rate, settings.block_frames,
                                        variant.math, variant.mode, std::move(changes));
  });

  std::vector<std::vector<float>> output(runners.size(), std::vector<float>(chunk));
  std::vector<std::vector<float>> preroll(runners.size(), std::vector<float>(chunk));
  std::vector<std::vector<float>> fixed_threshold(variant_count);
  for (size_t v = 0; v < variant_count; ++v) {
    if (variants[v].threshold) fixed_threshold[v].assign(chunk, *variants[v].threshold);
  }
  std::vector<float> detector(chunk);  // max(|x|) across the channels, for linked variants
  std::vector<const float*> rows(channels);
  bool any_linked = false;
  for (size_t v = 0; v < variant_count; ++v) any_linked = any_linked || layout.linked[v];
  // IN waits here until the output it lines up with comes out.
  std::vector<std::vector<float>> pending_input(channels);

  // Runs every instance over `frames` samples of `source` (one row per
  // channel), the settings' rows already advanced.
  const auto process = [&](const std::vector<std::vector<float>>& source, size_t frames) {
    if (any_linked) {
      for (size_t c = 0; c < channels; ++c) rows[c] = source[c].data();
      levelhawk_denoise::LinkChannels(rows.data(), channels, frames, detector.data());
    }
    for_each_runner([&](size_t i) {
      const size_t v = variant_of[i];
      const bool gate_of_linked = layout.linked[v] && i == layout.first[v];
      const int c = gate_of_linked ? 0
                                   : static_cast<int>(layout.linked[v] ? i - layout.first[v] - 1
                                                                       : i - layout.first[v]);
      const float* threshold =
          variants[v].threshold ? fixed_threshold[v].data() : settings.threshold.Row(c);
      const float* signal =
          gate_of_linked ? detector.data() : source[static_cast<size_t>(c)].data();
      runners[i]->Process(signal, threshold, settings.width.Row(c), settings.hold.Row(c), frames,
                          output[i].data(), preroll[i].data());
      releases[i].Apply(output[i].data(), frames);
    });
  };

  StreamBlock block;
  block.channels = info.channels;
  block.output.assign(variant_count, std::vector<const float*>(channels));
  block.preroll.assign(variant_count, std::vector<const float*>(channels));
  block.input.assign(channels, nullptr);
  block.threshold.assign(channels, nullptr);

  uint64_t position = 0;  // stream samples fed so far
  if (mirror > 0) {
    // The opening reflected, its output dropped with the window's delay.
    std::vector<std::vector<float>> mirrored(channels, std::vector<float>(mirror));
    for (size_t c = 0; c < channels; ++c) {
      levelhawk_denoise::MirrorOpening(in[c].data(), mirror, mirrored[c].data());
    }
    settings.threshold.HoldStart(mirror);
    settings.width.HoldStart(mirror);
    settings.hold.HoldStart(mirror);
    process(mirrored, mirror);
    position += mirror;
  }
  uint64_t tail_left = info.aligned ? static_cast<uint64_t>(info.window) - 1 : 0;
  bool first = true;
  for (;;) {
    size_t frames = 0;
    if (first) {
      frames = first_frames;
      first = false;
    } else if (!input_ended) {
      frames = read();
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
    process(in, frames);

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
          block.output[v][c] = output[layout.Gate(v, c)].data() + dropped;
          block.preroll[v][c] = preroll[layout.Preroll(v, c)].data() + dropped;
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
      run.progress->Update(run.progress_part, ahead ? ahead->Fraction() : run.input->Fraction(),
                           static_cast<double>(position) / info.sample_rate);
    }
    if (sink.Finished()) break;
  }
  for (std::unique_ptr<ChannelRunner>& runner : runners) runner->Finish();
}

}  // namespace levelhawk_tool
