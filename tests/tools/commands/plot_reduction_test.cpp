// What a plot draws, in-process: each pixel column's input band is exactly
// the range of that column's input samples, across the stream's chunks and
// after the module's delay is taken out; with --from and --to, the columns
// span exactly the range.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "audio/audio_data.h"
#include "audio_files.h"
#include "cli/option_values.h"
#include "commands/commands.h"
#include "engine/module_loading.h"
#include "engine/module_pins.h"
#include "plot/plot_render.h"

namespace levelhawk_tool {
namespace {

TEST(PlotReductionTest, EveryColumnsInputBandIsItsSamplesRange) {
  // Longer than several of the stream's chunks, with a window long enough
  // that a shift by W - 1 samples would show: bursts over a quiet floor.
  constexpr int kRate = 8000;
  constexpr size_t kFrames = 70001;
  std::vector<std::vector<float>> input(2, std::vector<float>(kFrames));
  for (size_t c = 0; c < 2; ++c) {
    for (uint32_t n = 0; n < kFrames; ++n) {
      const double loud = (n / (1700 + 300 * c)) % 2 == 0 ? 0.6 : 0.01;
      input[c][n] =
          static_cast<float>(loud * levelhawk_tool_tests::Noise(static_cast<uint32_t>(c) + 11, n));
    }
  }
  const std::string path = levelhawk_tool_tests::ScratchFolder() + "/in.wav";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  WriteAudioFile(fd, path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, input);
  close(fd);

  const auto library = LoadModuleLibrary(LEVELHAWK_MODULE_PATH);
  const ModulePins pins = ReadModulePins(*library);
  // The whole input, and ranges of it: the columns cover the range exactly.
  const struct {
    const char* from;  // empty: not given
    const char* to;
    size_t begin, end;
  } ranges[] = {{"", "", 0, kFrames},
                {"12345", "6.5s", 12345, 52000},
                {"2.5s", "", 20000, kFrames},
                {"", "54321", 0, 54321}};
  for (const auto& range : ranges) {
    for (const char* width : {"1", "25", "300"}) {
      PlotCommand command;
      command.processing.input_path = path;
      command.processing.width = SettingSource{false, std::atof(width), "", false, false};
      command.processing.block_frames = 1000;
      if (*range.from != '\0') command.processing.from = ParseTimePosition("--from", range.from);
      if (*range.to != '\0') command.processing.to = ParseTimePosition("--to", range.to);
      command.size = PlotSize{640, 400};
      PreparedRun run = PrepareRun(command.processing, pins, true);
      run.library = library.get();
      const PlotReduction reduction = ReducePlot(command, pins, run);

      const size_t columns = PlotColumnCount(command.size);
      const size_t frames = range.end - range.begin;
      const std::string where =
          std::string("width ") + width + ", from " + range.from + " to " + range.to;
      ASSERT_EQ(2u, reduction.columns.channels.size());
      EXPECT_EQ(frames, reduction.columns.frames) << where;
      EXPECT_EQ(range.begin, reduction.columns.first_frame) << where;
      for (size_t c = 0; c < 2; ++c) {
        const std::vector<PlotColumn>& drawn = reduction.columns.channels[c].columns;
        ASSERT_EQ(columns, drawn.size());
        // Each sample's column, floor(n x columns / frames), from the input.
        std::vector<float> low(columns, INFINITY), high(columns, -INFINITY);
        std::vector<uint64_t> count(columns, 0);
        for (size_t n = 0; n < frames; ++n) {
          const size_t x = n * columns / frames;
          low[x] = std::min(low[x], input[c][range.begin + n]);
          high[x] = std::max(high[x], input[c][range.begin + n]);
          ++count[x];
        }
        for (size_t x = 0; x < columns; ++x) {
          ASSERT_EQ(count[x], drawn[x].samples) << where << " column " << x;
          ASSERT_EQ(low[x], drawn[x].input.min) << where << " column " << x;
          ASSERT_EQ(high[x], drawn[x].input.max) << where << " column " << x;
        }
      }
    }
  }
}

TEST(PlotReductionTest, OnALongFileOutputIsEachColumnsOpenShare) {
  // Each column half bursts, half quiet noise: a gate open half of every
  // column. Long columns (half a second) draw Output as that share; short
  // ones (a hundredth of it) as a band.
  constexpr int kRate = 4000;
  const PlotSize size{640, 400};
  const size_t columns = PlotColumnCount(size);
  const auto library = LoadModuleLibrary(LEVELHAWK_MODULE_PATH);
  const ModulePins pins = ReadModulePins(*library);
  for (const size_t per_column : {size_t{2000}, size_t{20}}) {
    const size_t frames = columns * per_column;
    std::vector<float> x(frames);
    for (size_t n = 0; n < frames; ++n) {
      // The quiet half under the threshold but not silent: its input is
      // never 0, its Output always.
      x[n] = static_cast<float>((n % per_column < per_column / 2 ? 0.5 : 0.001) *
                                std::sin(0.9 * static_cast<double>(n)));
    }
    const std::string path = levelhawk_tool_tests::ScratchFolder() + "/half.wav";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    WriteAudioFile(fd, path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {x});
    close(fd);

    PlotCommand command;
    command.processing.input_path = path;
    command.processing.width = SettingSource{false, 1.0, "", false, false};
    command.processing.hold = SettingSource{false, 0.0, "", false, false};
    command.processing.threshold = SettingSource{false, 0.01, "", false, false};
    command.processing.mode_name = "trapezoid";
    command.size = size;
    PreparedRun run = PrepareRun(command.processing, pins, true);
    run.library = library.get();
    const PlotReduction reduction = ReducePlot(command, pins, run);
    const bool long_columns = per_column == 2000;
    EXPECT_EQ(long_columns, reduction.columns.output_as_share) << per_column;
    if (!long_columns) continue;
    const std::vector<PlotColumn>& drawn = reduction.columns.channels.at(0).columns;
    for (size_t c = 1; c < columns; ++c) {
      const double share =
          static_cast<double>(drawn[c].output_nonzero) / static_cast<double>(drawn[c].samples);
      ASSERT_NEAR(0.5, share, 0.01) << "column " << c;
      ASSERT_NEAR(0.5, drawn[c].OpenShare(), 0.01) << "column " << c;
    }
  }
}

}  // namespace
}  // namespace levelhawk_tool
