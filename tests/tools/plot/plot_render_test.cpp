// The plot's renderer, on column bands made here: the layout's text never
// meets or leaves the picture, and the gate's shading keeps every closure
// that spans a column visible.
#include "plot/plot_render.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "plot/plot_columns.h"
#include "plot/plot_style.h"

namespace {

using levelhawk_tool::ColumnOfSample;
using levelhawk_tool::DrawnText;
using levelhawk_tool::DrawPlot;
using levelhawk_tool::PlotChannelColumns;
using levelhawk_tool::PlotColumn;
using levelhawk_tool::PlotColumnCount;
using levelhawk_tool::PlotColumns;
using levelhawk_tool::PlotSize;

// Drives DrawPlot against an in-memory cairo image and judges the result in two ways: by the text
// boxes and panels it returns, and by the pixels it leaves. The layout tests draw evenly
// alternating loud and quiet columns over a range of sizes, channel counts and lengths. The
// shading test makes random closures, reduces them to open counts per column, draws them and looks
// each long closure up in the picture. That lookup rests on one column being one pixel wide, which
// both kinds of test assert from the panel's width.
class Image {
 public:
  explicit Image(PlotSize size)
      : m_surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height)),
        m_cr(cairo_create(m_surface)) {}
  ~Image() {
    cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
  }
  cairo_t* Context() const { return m_cr; }
  // The pixel's red, green and blue.
  uint32_t Pixel(int x, int y) const {
    // Cairo may still hold drawing back; its image data is only up to date for direct reading
    // after a flush.
    cairo_surface_flush(m_surface);
    // The stride counts bytes and may be more than four times the width, so the row is found with
    // a byte pointer before the cast to 32-bit pixels.
    const unsigned char* row =
        cairo_image_surface_get_data(m_surface) + y * cairo_image_surface_get_stride(m_surface);
    // RGB24 leaves the top byte of each pixel unused, so it is masked off and the value is
    // 0xRRGGBB.
    return reinterpret_cast<const uint32_t*>(row)[x] & 0xffffffu;
  }

 private:
  // Declared before the context because members are initialised in this order and cairo_create
  // needs the finished surface.
  cairo_surface_t* m_surface;
  cairo_t* m_cr;
};

// Columns with speech-like bands and a gate open on every other stretch.
PlotColumns SomeColumns(size_t channels, size_t columns, uint64_t frames, bool linear) {
  PlotColumns data;
  // Long on purpose, to crowd the narrowest pictures. The layout test looks only for its first
  // word, "levelhawk: ".
  data.title =
      "levelhawk: a rather long file name.wav, math peak, width 10 ms, hold 100 ms, "
      "threshold 0.01 (-40 dB), mode trapezoid";
  data.output_label = "Output (trapezoid)";
  data.sample_rate = 48000;
  data.frames = frames;
  data.linear = linear;
  for (size_t c = 0; c < channels; ++c) {
    PlotChannelColumns channel;
    channel.columns.resize(columns);
    for (size_t x = 0; x < columns; ++x) {
      PlotColumn& column = channel.columns[x];
      // Columns 0 to 39 are loud (0.5, about -6 dB), 40 to 79 quiet (0.002, about -54 dB), and so
      // on, so the threshold of 0.01 lies between the two.
      const float loud = (x / 40) % 2 == 0 ? 0.5f : 0.002f;
      column.input.Add(-loud);
      column.input.Add(loud);
      column.level.Add(loud * 0.5f);
      column.level.Add(loud);
      column.output.Add(loud);
      column.threshold.Add(0.01f);
      column.denoised.Add(loud > 0.01f ? loud : 0.0f);
      column.samples = 100;
      // Each column is either wholly open or wholly closed here; partly closed ones appear only in
      // the shading test.
      column.open_samples = loud > 0.01f ? 100 : 0;
    }
    data.channels.push_back(channel);
  }
  return data;
}

bool Meet(const DrawnText& a, const DrawnText& b) {
  // The comparisons are strict, so boxes that merely share an edge do not meet: with a from 0 to
  // 10 and b starting at 10, b.x < a.x + a.width is 10 < 10, which is false.
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(PlotRenderTest, TextNeverMeetsOtherTextNorLeavesThePicture) {
  // Small, odd and large pictures, and at the end the two extremes of narrow and tall, wide and
  // low.
  const PlotSize sizes[] = {{320, 200},  {321, 201},   {400, 300},   {640, 360},  {1280, 720},
                            {1600, 900}, {1920, 1080}, {3840, 2160}, {320, 2160}, {3840, 200}};
  // 1.5 seconds, 30 minutes and 2:01:40, so that the time labels' widths differ between the runs.
  const uint64_t lengths[] = {48000 * 3 / 2, 48000ull * 1800, 48000ull * 7300};
  for (const PlotSize size : sizes) {
    for (size_t channels : {1, 2, 3, 8}) {
      for (uint64_t frames : lengths) {
        for (bool linear : {false, true}) {
          auto where_now = [&] {
            return std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
                   std::to_string(channels) + " channels, " + std::to_string(frames) + " frames" +
                   (linear ? ", linear" : "");
          };
          const std::string where = where_now();
          Image image(size);
          const levelhawk_tool::DrawnPlot plot = DrawPlot(
              image.Context(), SomeColumns(channels, PlotColumnCount(size), frames, linear), size);
          const std::vector<DrawnText>& drawn = plot.texts;
          ASSERT_EQ(channels, plot.panels.size());
          for (const levelhawk_tool::DrawnPanel& panel : plot.panels) {
            EXPECT_EQ(PlotColumnCount(size), static_cast<size_t>(panel.width)) << where_now();
            EXPECT_GE(panel.height, 4) << where_now();
          }
          size_t time_labels = 0;
          bool title = false, unit = false, time_name = false;
          for (size_t i = 0; i < drawn.size(); ++i) {
            const DrawnText& a = drawn[i];
            EXPECT_GE(a.x, 0.0) << a.text << " at " << where;
            EXPECT_GE(a.y, 0.0) << a.text << " at " << where;
            EXPECT_LE(a.x + a.width, size.width) << a.text << " at " << where;
            EXPECT_LE(a.y + a.height, size.height) << a.text << " at " << where;
            for (size_t j = i + 1; j < drawn.size(); ++j) {
              EXPECT_FALSE(Meet(a, drawn[j]))
                  << "'" << a.text << "' meets '" << drawn[j].text << "' at " << where;
            }
            // rfind with position 0 can only match at the start, which makes it a prefix test.
            title = title || a.text.rfind("levelhawk: ", 0) == 0;
            unit = unit || a.text == (linear ? "linear" : "dBFS");
            time_name = time_name || a.text.rfind("time (", 0) == 0;
            // Digits alone do not make a time label, since the level axis may carry plain numbers
            // too; the label must also stand in the lowest fifth of the picture, below y = 720 at
            // a height of 900.
            time_labels += a.text.find_first_not_of("0123456789:.") == std::string::npos &&
                           a.y > size.height * 0.8;
          }
          EXPECT_TRUE(title && unit && time_name) << where;
          EXPECT_GE(time_labels, 2u) << where;
        }
      }
    }
  }
}

TEST(PlotRenderTest, TheTimeAxisOfARangeReadsTheInputsTimes) {
  // 10 s from 90 s in: the ticks run from 90 to 100, not from 0 to 10.
  const PlotSize size{1600, 900};
  PlotColumns data = SomeColumns(1, PlotColumnCount(size), 48000 * 10, false);
  // 4,320,000 frames at 48 kHz are the 90 s by which the axis must be shifted.
  data.first_frame = 48000 * 90;
  Image image(size);
  const levelhawk_tool::DrawnPlot plot = DrawPlot(image.Context(), data, size);
  std::vector<double> times;
  for (const DrawnText& text : plot.texts) {
    if (text.text.find_first_not_of("0123456789.") == std::string::npos &&
        text.y > size.height * 0.8) {
      times.push_back(std::atof(text.text.c_str()));
    }
  }
  // Fatal, because the lines below dereference min_element and max_element, which an empty list
  // would not allow.
  ASSERT_GE(times.size(), 3u);
  EXPECT_EQ(90.0, *std::min_element(times.begin(), times.end()));
  EXPECT_EQ(100.0, *std::max_element(times.begin(), times.end()));
}

TEST(PlotRenderTest, TheTimeAxisReadsAsAClockForLongFiles) {
  using levelhawk_tool::TimeLabel;
  EXPECT_EQ("2.5", TimeLabel(2.5, 4.0, 0.5));
  EXPECT_EQ("12", TimeLabel(12.0, 30.0, 2.0));
  // The form does not follow from the value alone: 0 reads as a clock beside 1800, while 12 stays
  // a plain number beside 30.
  EXPECT_EQ("0:00", TimeLabel(0.0, 1800.0, 300.0));
  EXPECT_EQ("25:00", TimeLabel(1500.0, 1800.0, 300.0));
  EXPECT_EQ("1:05", TimeLabel(65.0, 90.0, 5.0));
  EXPECT_EQ("1:00:00", TimeLabel(3600.0, 7300.0, 1800.0));
  // 7300 s are 2 hours, 1 minute and 40 seconds; minutes and seconds are padded to two digits
  // after the hour.
  EXPECT_EQ("2:01:40", TimeLabel(7300.0, 7300.0, 1800.0));
}

// A 30-minute gate pattern at 48 kHz: open stretches and closures of random
// lengths, some shorter than a column, many longer, reduced into columns as
// the plot command does.
struct GatePattern {
  // The shading test gives the plot this same length; if the two differed, closures would be
  // looked up in the wrong columns.
  uint64_t frames = 48000ull * 1800;
  std::vector<std::pair<uint64_t, uint64_t>> closures;  // [first, end)
};

GatePattern MakePattern(uint64_t column_samples) {
  GatePattern pattern;
  // A fixed seed, and a remainder instead of a standard distribution, give the same pattern with
  // every standard library.
  std::mt19937_64 random(20261218);
  // Leaves the first columns open, which the shading test needs for its check of column 0.
  uint64_t at = column_samples * 2;
  while (true) {
    // With 100 samples to a column, gaps run from 50 to 649 samples and closures from 20 to 319.
    at += column_samples / 2 + random() % (column_samples * 6);
    const uint64_t length = column_samples / 5 + random() % (column_samples * 3);
    // No closure reaches the last frame, so each stays within the plot's columns.
    if (at + length >= pattern.frames) break;
    pattern.closures.emplace_back(at, at + length);
    // Moving past the closure keeps the list sorted and free of overlaps. Reduce relies on that: a
    // sample taken off twice could wrap the unsigned open count.
    at += length;
  }
  return pattern;
}

// The open count per column, from the pattern's intervals.
std::vector<PlotColumn> Reduce(const GatePattern& pattern, size_t columns) {
  std::vector<PlotColumn> reduced(columns);
  // Every column's samples, then the closed ones taken off piecewise.
  auto first_of = [&](size_t column) {
    // The smallest index whose column is `column`.
    const unsigned __int128 product = static_cast<unsigned __int128>(column) * pattern.frames;
    // Division rounded up. With 10 frames in 4 columns the columns start at 0, 3, 5 and 8, and
    // column 4 gives 10, the end of the last one.
    return static_cast<uint64_t>((product + columns - 1) / columns);
  };
  for (size_t x = 0; x < columns; ++x) {
    reduced[x].samples = first_of(x + 1) - first_of(x);
    reduced[x].open_samples = reduced[x].samples;
    reduced[x].input.Add(-0.001f);
    reduced[x].input.Add(0.001f);
    reduced[x].level.Add(0.001f);
    reduced[x].output.Add(0.001f);
  }
  for (const auto& [begin, end] : pattern.closures) {
    // The end is exclusive, so the last closed sample is end - 1; using end could touch a column
    // the closure never enters.
    for (size_t x = ColumnOfSample(begin, pattern.frames, columns);
         x <= ColumnOfSample(end - 1, pattern.frames, columns); ++x) {
      // Clips the closure to this column. In the 10-frame example, [4, 9) takes 1 sample from
      // column 1, 3 from column 2 and 1 from column 3, five in all.
      const uint64_t from = std::max(begin, first_of(x));
      const uint64_t to = std::min(end, first_of(x + 1));
      reduced[x].open_samples -= to - from;
    }
  }
  return reduced;
}

TEST(PlotRenderTest, EveryClosureLongerThanAColumnShowsInThePixels) {
  const PlotSize size{1600, 900};
  const size_t columns = PlotColumnCount(size);
  const uint64_t frames = 48000ull * 1800;
  // Rounded down, so a column may hold one sample more than this; hence the + 1 where long
  // closures are picked.
  const uint64_t column_samples = frames / columns;
  const GatePattern pattern = MakePattern(column_samples);
  PlotColumns data;
  data.title = "gate pattern";
  data.sample_rate = 48000;
  data.frames = frames;
  PlotChannelColumns channel;
  channel.columns = Reduce(pattern, columns);
  // Stores a copy, so the open counts in channel can still be read after drawing.
  data.channels.push_back(channel);

  Image image(size);
  const levelhawk_tool::DrawnPlot plot = DrawPlot(image.Context(), data, size);
  ASSERT_EQ(1u, plot.panels.size());
  ASSERT_EQ(columns, static_cast<size_t>(plot.panels[0].width));
  const int left = plot.panels[0].x;
  // In the band of the gate's state along the panel's foot, 40% of its
  // height up: the closed colour there where a column is more than about
  // 40% closed, the open colour where it is all open.
  const int foot = plot.panels[0].y + plot.panels[0].height;
  // Restates the renderer's band height, an eighth of the panel but at least 3 pixels, and has to
  // change along with it.
  const int band = std::max(3, static_cast<int>(std::lround(plot.panels[0].height / 8.0)));
  // The foot is the first row below the panel, hence the - 1. A band of 100 pixels is sampled at
  // foot - 41.
  const int row = foot - 1 - static_cast<int>(band * 0.4);
  const auto is = [](uint32_t pixel, const levelhawk_tool::plot_parts::Rgb& colour) {
    const auto near = [](uint32_t value, double wanted) {
      // The mask drops the higher channels left by the shift, and two steps of 255 allow for
      // rounding when the colour was stored.
      return std::abs(static_cast<double>(value & 0xff) - wanted * 255.0) <= 2.0;
    };
    return near(pixel >> 16, colour.r) && near(pixel >> 8, colour.g) && near(pixel, colour.b);
  };
  // Checks the sampling position on a column known to be open before any closure is judged by it.
  ASSERT_EQ(channel.columns[0].samples, channel.columns[0].open_samples);  // starts open
  ASSERT_TRUE(is(image.Pixel(left, row), levelhawk_tool::plot_parts::kGateOpenColour));

  size_t long_closures = 0;
  for (const auto& [begin, end] : pattern.closures) {
    if (end - begin < column_samples + 1) continue;
    ++long_closures;
    // Longer than a column: more than half of some column is closed.
    bool shown = false;
    for (size_t x = ColumnOfSample(begin, frames, columns);
         x <= ColumnOfSample(end - 1, frames, columns); ++x) {
      shown = shown || is(image.Pixel(left + static_cast<int>(x), row),
                          levelhawk_tool::plot_parts::kGateClosedColour);
    }
    EXPECT_TRUE(shown) << "closure [" << begin << ", " << end << ") is not visible";
  }
  // Keeps the loop above from passing on a pattern with hardly any long closures.
  EXPECT_GT(long_closures, 150u);
  EXPECT_LT(long_closures, pattern.closures.size());  // some are shorter than a column
  // And a fully open column is the open colour over the whole band.
  size_t open_columns = 0;
  for (size_t x = 0; x < columns; ++x) {
    // Partly closed columns are passed over, as their band need not be the open colour throughout.
    if (channel.columns[x].open_samples != channel.columns[x].samples) continue;
    ++open_columns;
    for (int y = foot - band; y < foot; ++y) {
      ASSERT_TRUE(is(image.Pixel(left + static_cast<int>(x), y),
                     levelhawk_tool::plot_parts::kGateOpenColour))
          << "column " << x << ", row " << y;
    }
  }
  EXPECT_GT(open_columns, columns / 4);
}

}  // namespace
