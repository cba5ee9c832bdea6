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
#include <memory>

#include "audio/audio_data.h"
#include "audio_files.h"
#include "cli/option_values.h"
#include "commands/commands.h"
#include "engine/module_loading.h"
#include "engine/module_pins.h"
#include "plot/plot_render.h"
#include "plot/plot_style.h"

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

// Two hours, drawn at a glance: quarter hours of a loud tone and of quiet
// noise by turns, against a fixed threshold between them. The band along the
// panel's foot is the gate's open colour over the loud quarters, its closed
// colour over the quiet ones, and shows the hold where each tone ends.
TEST(PlotReductionTest, TheGateBandOfATwoHourFileShowsWhereTheGateWorked) {
  // A low rate keeps two hours cheap; the module sees samples, not seconds.
  constexpr int kRate = 1000;
  constexpr uint64_t kQuarter = 15 * 60 * kRate;
  constexpr uint64_t kFrames = 8 * kQuarter;
  std::vector<std::vector<float>> input(1, std::vector<float>(kFrames));
  for (uint32_t n = 0; n < kFrames; ++n) {
    const bool loud = (n / kQuarter) % 2 == 0;
    input[0][n] = static_cast<float>(loud ? 0.5 * std::sin(0.7 * n)
                                          : 0.001 * levelhawk_tool_tests::Noise(5, n));
  }
  const std::string path = levelhawk_tool_tests::ScratchFolder() + "/two_hours.wav";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  WriteAudioFile(fd, path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, input);
  close(fd);

  const auto library = LoadModuleLibrary(LEVELHAWK_MODULE_PATH);
  const ModulePins pins = ReadModulePins(*library);
  PlotCommand command;
  command.processing.input_path = path;
  command.processing.threshold = SettingSource{false, 0.03, "", false, false};
  command.processing.hold = SettingSource{false, 3000.0, "", false, false};  // 3 s
  command.processing.mode_name = "trapezoid";
  command.processing.release_ms = 40.0;
  command.size = PlotSize{800, 400};
  PreparedRun run = PrepareRun(command.processing, pins, true);
  run.library = library.get();
  const PlotReduction reduction = ReducePlot(command, pins, run);

  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 400), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cr(cairo_create(surface.get()), cairo_destroy);
  const DrawnPlot drawn = DrawPlot(cr.get(), reduction.columns, command.size);
  cairo_surface_flush(surface.get());
  ASSERT_EQ(1u, drawn.panels.size());
  const DrawnPanel& panel = drawn.panels[0];
  const unsigned char* pixels = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  // The pixel's colour in the band's rows, from the foot up to `rows`.
  const auto band_has = [&](int column, const plot_parts::Rgb& colour, int rows) {
    for (int row = 1; row <= rows; ++row) {
      const unsigned char* p =
          pixels + (panel.y + panel.height - row) * stride + 4 * (panel.x + column);
      const auto near = [](unsigned char value, double wanted) {
        return std::abs(value - wanted * 255.0) <= 2.0;
      };
      if (near(p[2], colour.r) && near(p[1], colour.g) && near(p[0], colour.b)) return true;
    }
    return false;
  };
  const size_t columns = reduction.columns.channels[0].columns.size();
  ASSERT_EQ(static_cast<size_t>(panel.width), columns);
  const int band_rows = std::max(3, static_cast<int>(std::lround(panel.height / 8.0)));
  for (uint64_t quarter = 0; quarter < 8; ++quarter) {
    const bool loud = quarter % 2 == 0;
    // Columns well inside the quarter: the gate there is all open or all shut.
    const size_t first = ColumnOfSample(quarter * kQuarter, kFrames, columns) + 2;
    const size_t last = ColumnOfSample((quarter + 1) * kQuarter - 1, kFrames, columns) - 2;
    for (size_t x = first; x <= last; ++x) {
      const int column = static_cast<int>(x);
      EXPECT_TRUE(band_has(
          column, loud ? plot_parts::kGateOpenColour : plot_parts::kGateClosedColour, band_rows))
          << "quarter " << quarter << ", column " << x;
      EXPECT_FALSE(band_has(
          column, loud ? plot_parts::kGateClosedColour : plot_parts::kGateOpenColour, band_rows))
          << "quarter " << quarter << ", column " << x;
    }
    if (loud) {
      // The tone's end: the hold follows it, in that column or the next.
      const size_t end = ColumnOfSample((quarter + 1) * kQuarter, kFrames, columns);
      EXPECT_TRUE(band_has(static_cast<int>(end), plot_parts::kGateHeldColour, band_rows) ||
                  band_has(static_cast<int>(end) + 1, plot_parts::kGateHeldColour, band_rows))
          << "quarter " << quarter;
    }
  }
  // The title says what was drawn, in the user's units.
  EXPECT_NE(std::string::npos, reduction.columns.title.find("0:00 to 2:00:00"))
      << reduction.columns.title;
  EXPECT_NE(std::string::npos, reduction.columns.title.find("release 40 ms"))
      << reduction.columns.title;
}

}  // namespace
}  // namespace levelhawk_tool
