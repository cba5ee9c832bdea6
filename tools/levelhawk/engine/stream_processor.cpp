#include "engine/stream_processor.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "audio/read_ahead.h"
#include "base/tool_error.h"
#include "denoise/channel_link.h"
#include "denoise/denoiser.h"
#include "denoise/opening.h"
#include "engine/progress.h"
#include "engine/worker_pool.h"
#include "pin_units.h"

namespace levelhawk_tool {
namespace {

// Samples per channel read and handed on at once: a whole number of blocks,
// and enough that the threads' hand-overs, a wake-up each, cost little
// (with 16384, they were a fifth of a run's time on a loaded machine).
constexpr size_t kChunkTarget = 65536;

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

StreamVariant DenoisedVariant(const ModuleSettings& settings, float floor_ratio) {
  StreamVariant variant = ChosenVariant(settings);
  variant.denoised = true;
  variant.floor_ratio = floor_ratio;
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

using levelhawk_denoise::Denoiser;

[[noreturn]] void Misbehaved(const std::string& what) {
  throw ToolError(ExitStatus::kModuleFailed, "the module misbehaved: " + what);
}

void CheckFaults(const Denoiser& denoiser) {
  if (denoiser.Fault() != nullptr) Misbehaved(denoiser.Fault());
}

// One de-noiser of a variant: for a linked variant of several channels,
// one for all of them; otherwise one per channel. Which of its settings
// come as rows of pin values, a row per sample, rather than set once.
struct StreamUnit {
  size_t variant = 0;
  size_t first = 0;     // its first channel
  size_t channels = 1;  // its channel count
  Denoiser denoiser;
  bool threshold_rows = false, width_rows = false, hold_rows = false;
  std::vector<const float*> in, width, hold;  // this call's, per channel of the unit
  std::vector<float*> out;                    // OUT per channel, for a denoised variant
};

std::vector<std::unique_ptr<StreamUnit>> LayOut(const std::vector<StreamVariant>& variants,
                                                size_t channels) {
  std::vector<std::unique_ptr<StreamUnit>> units;
  for (size_t v = 0; v < variants.size(); ++v) {
    const bool linked = variants[v].linked && channels > 1;
    for (size_t c = 0; c < channels; c += linked ? channels : 1) {
      auto unit = std::make_unique<StreamUnit>();
      unit->variant = v;
      unit->first = c;
      unit->channels = linked ? channels : 1;
      units.push_back(std::move(unit));
    }
  }
  return units;
}

// The unit's de-noiser, made and set: its list values and changes queued
// (the changes after the start moved on by the mirror), its constant
// settings set and the others marked for rows. Throws ToolError.
void SetUp(StreamUnit& unit, const StreamVariant& variant,
           const levelhawk_host::ModuleLibrary& library, const ModuleSettings& settings,
           const StreamInfo& info, size_t chunk, uint64_t mirror) {
  levelhawk_denoise::DenoiserSettings setup;
  setup.block_size = settings.block_frames;
  setup.chunk = chunk;
  // The start values and every change wait in the driver's queue.
  setup.event_capacity =
      static_cast<int32_t>(std::min<size_t>(variant.changes.size() + 2, INT32_MAX));
  Denoiser& denoiser = unit.denoiser;
  if (!denoiser.Create(library.Main(), static_cast<float>(info.sample_rate),
                       static_cast<int>(unit.channels), setup)) {
    Misbehaved(denoiser.Error());
  }
  CheckFaults(denoiser);
  const levelhawk_denoise::DenoiserPins& pins = denoiser.Pins();
  bool queued = denoiser.QueueListValue(0, pins.math, variant.math) &&
                denoiser.QueueListValue(0, pins.mode, variant.mode);
  for (const ListChange& change : variant.changes) {
    const uint64_t at = change.sample > 0 ? change.sample + mirror : 0;
    queued = queued && denoiser.QueueListValue(at, change.pin, change.value);
  }
  if (!queued) Misbehaved("a list change went to a pin that is not a list");
  denoiser.SetReleaseStep(variant.release_step);
  if (!denoiser.SetLookahead(settings.lookahead)) Misbehaved("no memory for the look-ahead");
  denoiser.SetFloorRatio(variant.denoised ? variant.floor_ratio : 0.0f);

  const ControlSignal& threshold = settings.threshold;
  if (variant.threshold) {
    denoiser.SetThreshold(*variant.threshold);
  } else if (threshold.IsConstant()) {
    denoiser.SetThreshold(threshold.ConstantValue());
  } else if (threshold.FollowsTracks()) {
    // The track starts at the first sample after the mirror.
    denoiser.SetThreshold(threshold.Track(static_cast<int>(unit.first)), mirror);
  } else {
    unit.threshold_rows = true;
  }
  if (settings.width.IsConstant()) {
    denoiser.SetWidth(settings.width.ConstantValue());
  } else {
    unit.width_rows = true;
  }
  if (settings.hold.IsConstant()) {
    denoiser.SetHold(settings.hold.ConstantValue());
  } else {
    unit.hold_rows = true;
  }
  unit.in.assign(unit.channels, nullptr);
  unit.width.assign(unit.channels, nullptr);
  unit.hold.assign(unit.channels, nullptr);
}

// The opening fed mirrored: only for an aligned run whose opening has sound
// above the threshold at its start (of the linked detector, or of any one
// channel). The settings are held at their first values meanwhile. With a
// look-ahead the opening reaches as far as the window and the look-ahead:
// a gate that opens there would open before the first sample, and the file
// would start partway up its ramp.
size_t MirrorFor(ModuleSettings& settings, const StreamInfo& info,
                 const std::vector<std::vector<float>>& in, size_t frames) {
  if (!settings.keep_start || !info.aligned) return 0;
  const int32_t span = static_cast<int32_t>(std::min<int64_t>(
      INT32_MAX, static_cast<int64_t>(info.window) + std::max<int32_t>(settings.lookahead, 0)));
  const size_t channels = in.size();
  bool sound = false;
  if (settings.linked) {
    std::vector<const float*> rows;
    for (const std::vector<float>& row : in) rows.push_back(row.data());
    std::vector<float> detector(frames);
    levelhawk_denoise::LinkChannels(rows.data(), channels, frames, detector.data());
    sound = levelhawk_denoise::OpensWithSound(detector.data(), frames, span,
                                              settings.threshold.StartValue(0));
  } else {
    for (size_t c = 0; c < channels && !sound; ++c) {
      sound = levelhawk_denoise::OpensWithSound(in[c].data(), frames, span,
                                                settings.threshold.StartValue(static_cast<int>(c)));
    }
  }
  return sound ? levelhawk_denoise::MirrorLength(frames, span) : 0;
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
        ahead ? ahead->Next(&interleaved) : run.input->Read(interleaved.data(), chunk);
    if (frames < chunk) input_ended = true;
    // One channel is its own row: the buffers change places instead.
    if (channels == 1) {
      interleaved.swap(in[0]);
      return frames;
    }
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
  // The look-ahead delays every stream of every variant alike.
  const uint64_t lookahead = static_cast<uint64_t>(std::max<int32_t>(settings.lookahead, 0));
  const uint64_t skip =
      (info.aligned ? static_cast<uint64_t>(info.window) - 1 + lookahead : 0) + mirror;
  sink.Begin(info);

  // The variants' de-noisers, made where they will run.
  std::vector<std::unique_ptr<StreamUnit>> units = LayOut(variants, channels);
  auto for_each_unit = [&](const std::function<void(size_t)>& task) {
    if (run.pool != nullptr) {
      run.pool->ParallelFor(units.size(), task);
    } else {
      for (size_t i = 0; i < units.size(); ++i) task(i);
    }
  };
  // OUT of the denoised variants, [variant][channel].
  std::vector<std::vector<std::vector<float>>> denoised(variant_count);
  for (size_t v = 0; v < variant_count; ++v) {
    if (variants[v].denoised) denoised[v].assign(channels, std::vector<float>(chunk));
  }
  for_each_unit([&](size_t i) {
    StreamUnit& unit = *units[i];
    const StreamVariant& variant = variants[unit.variant];
    SetUp(unit, variant, *run.library, settings, info, chunk, mirror);
    if (variant.denoised) {
      for (size_t k = 0; k < unit.channels; ++k) {
        unit.out.push_back(denoised[unit.variant][unit.first + k].data());
      }
    }
  });
  // IN waits here until the output it lines up with comes out.
  std::vector<std::vector<float>> pending_input(channels);

  // Runs every de-noiser over `frames` samples of `source` (one row per
  // channel), the settings' rows already advanced.
  const auto process = [&](const std::vector<std::vector<float>>& source, size_t frames) {
    for_each_unit([&](size_t i) {
      StreamUnit& unit = *units[i];
      levelhawk_denoise::DenoiserRows rows;
      for (size_t k = 0; k < unit.channels; ++k) {
        const int c = static_cast<int>(unit.first + k);
        unit.in[k] = source[unit.first + k].data();
        if (unit.width_rows) unit.width[k] = settings.width.Row(c);
        if (unit.hold_rows) unit.hold[k] = settings.hold.Row(c);
      }
      // A linked de-noiser measures with its first channel's settings.
      if (unit.threshold_rows)
        rows.threshold = settings.threshold.Row(static_cast<int>(unit.first));
      if (unit.width_rows) rows.width = unit.width.data();
      if (unit.hold_rows) rows.hold = unit.hold.data();
      if (!unit.denoiser.Process(unit.in.data(), unit.out.empty() ? nullptr : unit.out.data(),
                                 frames, &rows)) {
        Misbehaved("a pin of its table was left without a buffer");
      }
      CheckFaults(unit.denoiser);
    });
  };

  StreamBlock block;
  block.channels = info.channels;
  block.output.assign(variant_count, std::vector<const float*>(channels));
  block.preroll.assign(variant_count, std::vector<const float*>(channels));
  block.denoised.assign(variant_count, std::vector<const float*>(channels));
  block.applied.assign(variant_count, std::vector<const float*>(channels));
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
  uint64_t tail_left = info.aligned ? static_cast<uint64_t>(info.window) - 1 + lookahead : 0;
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
      for (const std::unique_ptr<StreamUnit>& unit : units) {
        const size_t v = unit->variant;
        for (size_t k = 0; k < unit->channels; ++k) {
          const size_t c = unit->first + k;
          block.output[v][c] = unit->denoiser.Gain() + dropped;
          block.applied[v][c] = unit->denoiser.AppliedGain() + dropped;
          block.preroll[v][c] = unit->denoiser.Preroll(static_cast<int>(k)) + dropped;
          block.denoised[v][c] = variants[v].denoised ? denoised[v][c].data() + dropped : nullptr;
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
  for (std::unique_ptr<StreamUnit>& unit : units) {
    unit->denoiser.Destroy();
    CheckFaults(unit->denoiser);
  }
}

}  // namespace levelhawk_tool
