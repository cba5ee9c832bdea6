// The summary taken a stretch at a time gives every figure that it gives a
// sample at a time, bit for bit: where the noise between sounds lies, the
// counts, and the sums of squares, whose roundings depend on their order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/run_summary.h"
#include "analysis/silent_output.h"
#include "analysis/sound_gaps.h"

namespace {

using levelhawk_tool::FloorTrack;
using levelhawk_tool::GapPlace;
using levelhawk_tool::RunSummary;
using levelhawk_tool::SilenceContext;
using levelhawk_tool::SilenceWatch;
using levelhawk_tool::SoundGaps;

// A float of any exponent, sign and mantissa; now and then NaN or infinity.
float AnyFloat(std::mt19937* random) {
  const uint32_t bits = (*random)();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Every figure as its bits, NaN included, per channel and of all.
std::vector<uint64_t> Bits(const RunSummary& summary) {
  std::vector<uint64_t> bits;
  const auto add = [&bits](double value) {
    uint64_t word;
    std::memcpy(&word, &value, sizeof word);
    bits.push_back(word);
  };
  for (int c = -1; c < summary.Channels(); ++c) {
    bits.push_back(summary.Samples(c));
    bits.push_back(summary.Openings(c));
    add(summary.OpenShare(c));
    add(summary.GapInputDbfs(c));
    add(summary.GapOutputDbfs(c));
    add(summary.GapOpenShare(c));
    add(summary.GapClosedShare(c));
    add(summary.GapZeroShare(c));
    add(summary.HeldOpenShare(c));
    add(summary.KeptDb(c));
  }
  return bits;
}

TEST(SoundGapStretches, EachStretchHoldsThePlaceOfEverySampleInIt) {
  std::mt19937 random(7);
  const struct {
    size_t frame_samples;
    uint64_t guard;
  } cases[] = {{10, 0}, {10, 1}, {10, 9}, {10, 10}, {10, 15}, {10, 35}, {7, 1000}, {2205, 6615}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.guard);
    for (int track_shape = 0; track_shape < 4; ++track_shape) {
      FloorTrack track;
      track.frame_samples = c.frame_samples;
      // Sounds dense, sparse, none and everywhere.
      const unsigned odds[] = {2, 9, 1000000, 0};
      for (int f = 0; f < 60; ++f) {
        track.quiet.push_back(odds[track_shape] == 0 ? 0 : random() % odds[track_shape] != 0);
      }
      const SoundGaps gaps(track, c.guard);
      const uint64_t samples = (track.quiet.size() + 2) * c.frame_samples;
      for (uint64_t sample = 0; sample < samples;) {
        uint64_t end = 0;
        const GapPlace place = gaps.At(sample, &end);
        ASSERT_GT(end, sample);
        for (uint64_t s = sample; s < std::min(end, samples); ++s) {
          ASSERT_EQ(static_cast<int>(gaps.At(s)), static_cast<int>(place)) << s;
        }
        sample = std::min(end, samples);
      }
    }
  }
}

TEST(RunSummaryStretches, GiveEveryFigureOfTheSampleBySamplePath) {
  std::mt19937 random(11);
  const GapPlace places[] = {GapPlace::kSound, GapPlace::kNearSound, GapPlace::kBetweenSounds};
  for (int episode = 0; episode < 40; ++episode) {
    SCOPED_TRACE(episode);
    const int channels = 1 + episode % 3;
    RunSummary one_by_one;
    RunSummary stretched;
    for (int stretch = 0; stretch < 30; ++stretch) {
      const int channel = static_cast<int>(random() % channels);
      const size_t count = random() % 4 == 0 ? random() % 3 : random() % 700;
      const GapPlace place = places[random() % 3];
      std::vector<float> input(count);
      std::vector<float> gate(count);
      std::vector<float> written(count);
      // Gate runs of closed, open and ramps; inputs of speech-like size or
      // of any exponent, so that a sum out of order shows in its bits.
      float level = 0.0f;
      for (size_t i = 0; i < count; ++i) {
        if (random() % 40 == 0) level = random() % 3 == 0 ? 0.0f : random() % 2 == 0 ? 1.0f : 0.5f;
        gate[i] = level;
        input[i] = episode % 4 == 3 ? AnyFloat(&random)
                                    : static_cast<float>(random() % 65536) / 32768.0f - 1.0f;
        written[i] = random() % 5 == 0 ? 0.0f : input[i] * gate[i];
      }
      for (size_t i = 0; i < count; ++i) {
        one_by_one.Add(channel, input[i], gate[i], written[i], place);
      }
      stretched.AddStretch(channel, input.data(), gate.data(), written.data(), count, place);
    }
    EXPECT_EQ(Bits(one_by_one), Bits(stretched));
    EXPECT_EQ(one_by_one.Json(nullptr), stretched.Json(nullptr));
  }
}

TEST(RunSummaryStretches, TheFixtureTellsASumOutOfOrder) {
  // The comparison above sees order: these squares summed forwards and
  // backwards round apart.
  std::mt19937 random(11);
  std::vector<float> input(700);
  for (float& value : input) value = static_cast<float>(random() % 65536) / 3.0f;
  double forwards = 0.0;
  double backwards = 0.0;
  for (size_t i = 0; i < input.size(); ++i) {
    forwards += static_cast<double>(input[i]) * input[i];
    backwards += static_cast<double>(input[input.size() - 1 - i]) * input[input.size() - 1 - i];
  }
  EXPECT_NE(forwards, backwards);
}

TEST(SilenceWatchBlocks, GiveTheWarningOfTheSampleBySamplePath) {
  std::mt19937 random(5);
  SilenceContext context;
  context.width_ms = 1.0;
  context.sample_rate = 1000;
  context.threshold_dbfs = 200.0;  // above every level: the warning names the loudest
  for (int episode = 0; episode < 30; ++episode) {
    SCOPED_TRACE(episode);
    SilenceWatch one_by_one;
    SilenceWatch blocked;
    for (int block = 0; block < 6; ++block) {
      const size_t count = random() % 40;
      std::vector<float> input(count);
      std::vector<float> gate(count, 0.0f);
      std::vector<float> written(count, 0.0f);
      for (size_t i = 0; i < count; ++i) {
        // NaN is no level, wherever it falls among the lanes.
        input[i] = random() % 7 == 0 ? std::nanf("")
                                     : static_cast<float>(random() % 100000) /
                                           static_cast<float>(1 + random() % 100);
        if (episode % 3 == 1 && random() % 50 == 0) gate[i] = 1.0f;
        if (episode % 3 == 2 && random() % 50 == 0) written[i] = 0.25f;
        one_by_one.Add(input[i], gate[i], written[i]);
      }
      blocked.AddBlock(input.data(), gate.data(), written.data(), count);
      one_by_one.CountFrames(count);
      blocked.CountFrames(count);
    }
    EXPECT_EQ(one_by_one.Silent(), blocked.Silent());
    EXPECT_EQ(one_by_one.Warning(context), blocked.Warning(context));
  }
}

}  // namespace
