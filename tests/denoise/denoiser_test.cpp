// The de-noiser against the chain assembled by hand from the shipped
// module: for linked channels one instance on max(|x|) for the gain and one
// more instance per channel for its Preroll, the release and the floor
// worked out sample by sample; mono, one instance for both. The de-noiser
// runs in uneven pieces, longer and shorter than its own buffers.
#include "denoise/denoiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "instance_driver.h"
#include "look_ahead_reference.h"
#include "module_library.h"
#include "same_samples.h"

namespace {

using levelhawk_denoise::Denoiser;
using levelhawk_denoise::DenoiserRows;
using levelhawk_denoise::DenoiserSettings;
using levelhawk_denoise::ThresholdAnchor;
using levelhawk_denoise::ThresholdTrack;
using levelhawk_host::InstanceDriver;
using levelhawk_host::ModuleLibrary;
using levelhawk_test_support::SameSamples;
using Rows = std::vector<std::vector<float>>;

constexpr float kRate = 44100.0f;

// The module is loaded on the first call and kept in a static, so the instances and de-noisers of
// these tests are all created from the one loaded copy.
const ModuleLibrary& Library() {
  static const std::unique_ptr<ModuleLibrary> library = [] {
    std::string error;
    auto loaded = ModuleLibrary::Load(LEVELHAWK_MODULE_PATH, &error);
    if (loaded == nullptr) ADD_FAILURE() << error;
    return loaded;
  }();
  return *library;
}

// Bursts of seeded noise with quiet noise between them, each channel its
// own bursts, so that the link and each channel's Preroll matter.
Rows Signal(size_t channels, size_t frames) {
  // The seed runs on from one channel to the next, so the channels carry different noise, while
  // each call with the same arguments gives the same rows.
  Rows rows(channels, std::vector<float>(frames));
  uint32_t seed = 12345;
  for (size_t c = 0; c < channels; ++c) {
    for (size_t i = 0; i < frames; ++i) {
      // Unsigned arithmetic wraps modulo 2^32 by definition, which keeps the sequence the same on
      // every platform.
      seed = seed * 1664525u + 1013904223u;
      // The top 24 bits fit a float exactly; divided by 2^24 and shifted they lie from -0.5 up to,
      // but not including, 0.5.
      const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
      // A burst fills 2900 samples of each 8700, and each channel is 1700 samples ahead of the one
      // before: channel 0 is loud at 0 to 2899, channel 1 at 0 to 1199 and again from 7000.
      const bool burst = ((i + 1700 * c) / 2900) % 3 == 0;
      // Bursts peak at 0.4 and the noise between them at 0.002, on either side of the thresholds
      // from 0.02 to 0.1 that the chain cases use.
      rows[c][i] = noise * (burst ? 0.8f : 0.004f);
    }
  }
  return rows;
}

struct ListValue {
  uint64_t sample;
  const char* pin;  // "Math" or "Mode"
  int32_t value;
};

// What one case sets: a pin value per sample (the same row for every
// channel unless `per_channel` rows are given), and the list values.
struct Chain {
  // One value per sample, so each row must be as long as the signal; they feed the pins "Denoise",
  // "Width ms" and "Nopump ms".
  std::vector<float> threshold, width, hold;
  Rows channel_width;  // when not empty: each channel's Preroll runs with its own
  int32_t math = 0, mode = 2;
  std::vector<ListValue> changes;
  // The release step is the most the gain may fall per sample, with 0 for no release at all; the
  // floor ratio is the gain left when the gate is shut, with 0 for silence.
  float release_step = 0.0f, floor_ratio = 0.0f;
  // In samples; 0 leaves the look-ahead out.
  size_t lookahead = 0;
};

// The mode is not a parameter: a chain starts in mode 2, and a case that wants another one puts it
// in `changes`.
Chain MakeChain(std::vector<float> threshold, std::vector<float> width, std::vector<float> hold,
                float release_step = 0.0f, float floor_ratio = 0.0f, int32_t math = 0,
                std::vector<ListValue> changes = {}, Rows channel_width = {},
                size_t lookahead = 0) {
  Chain chain;
  chain.lookahead = lookahead;
  chain.threshold = std::move(threshold);
  chain.width = std::move(width);
  chain.hold = std::move(hold);
  chain.release_step = release_step;
  chain.floor_ratio = floor_ratio;
  chain.math = math;
  chain.changes = std::move(changes);
  chain.channel_width = std::move(channel_width);
  return chain;
}

// One instance over `in` with the chain's pin values, `width` in place of
// the chain's when given: {Output, Preroll}.
Rows RunInstance(const std::vector<float>& in, const Chain& chain,
                 const std::vector<float>* width = nullptr) {
  // A fresh instance for each call, so no run inherits gate state from the one before.
  InstanceDriver driver;
  levelhawk_host::DriverSettings settings;
  settings.sample_rate = kRate;
  settings.event_capacity = 64;
  EXPECT_TRUE(driver.Create(Library().Main(), settings)) << driver.Error();
  const levelhawk_host::PinTable& table = driver.Pins();
  // The pins are connected by address, so these copies must stay alive and in place until Process
  // has run.
  std::vector<float> input = in, threshold = chain.threshold;
  std::vector<float> widths = width != nullptr ? *width : chain.width, hold = chain.hold;
  Rows out(2, std::vector<float>(in.size()));
  driver.Connect(table.Audio("In"), input.data());
  driver.Connect(table.Audio("Denoise"), threshold.data());
  driver.Connect(table.Audio("Width ms"), widths.data());
  driver.Connect(table.Audio("Nopump ms"), hold.data());
  driver.Connect(table.Audio("Output"), out[0].data());
  driver.Connect(table.Audio("Preroll"), out[1].data());
  // The starting values are queued for sample 0, ahead of the case's own changes, so that they
  // hold from the first sample on.
  EXPECT_TRUE(driver.QueueListValue(0, table.List("Math").pin, chain.math));
  EXPECT_TRUE(driver.QueueListValue(0, table.List("Mode").pin, chain.mode));
  for (const ListValue& change : chain.changes) {
    EXPECT_TRUE(driver.QueueListValue(change.sample, table.List(change.pin).pin, change.value));
  }
  // The whole signal goes through in one call, so a match with the de-noiser's uneven pieces also
  // shows that the cutting leaves no trace.
  EXPECT_TRUE(driver.Process(in.size()));
  return out;
}

// The chain by hand: OUT of every channel, and the gain into *gain.
Rows Reference(const Rows& in, const Chain& chain, std::vector<float>* gain_out = nullptr) {
  const size_t frames = in[0].size();
  // Mono keeps the signed input as its detector; the magnitude is taken just for linked channels.
  std::vector<float> detector = in[0];
  if (in.size() > 1) {
    for (size_t i = 0; i < frames; ++i) {
      float largest = std::fabs(in[0][i]);
      for (const std::vector<float>& channel : in)
        largest = std::max(largest, std::fabs(channel[i]));
      detector[i] = largest;
    }
  }
  // Output of the detector's instance is taken as the gain; its Preroll is dropped here, since
  // each channel needs its own.
  std::vector<float> gain = RunInstance(detector, chain)[0];
  // The gate counts as shut before the first sample.
  float last = 0.0f;
  for (float& g : gain) {
    // The gain rises at once but falls by at most one step per sample, not below 0. With a step of
    // 0.25, gains of 1, 0, 0, 0, 0 become 1, 0.75, 0.5, 0.25, 0.
    const float fallen = std::max(last - chain.release_step, 0.0f);
    // Without the test for a step above 0, a step of 0 would make `fallen` equal to the last gain,
    // and the gain could never fall again.
    if (chain.release_step > 0.0f && fallen > g) g = fallen;
    last = g;
  }
  Rows out;
  for (size_t c = 0; c < in.size(); ++c) {
    const std::vector<float>* width =
        chain.channel_width.empty() ? nullptr : &chain.channel_width[c];
    // Mono runs with the chain's width and ignores `channel_width`, as one instance gives both
    // gain and Preroll there.
    std::vector<float> preroll =
        in.size() == 1 ? RunInstance(in[0], chain)[1] : RunInstance(in[c], chain, width)[1];
    // Each channel hands the look-ahead its own copy, so the shared gain stays as it was for the
    // next channel and for the caller.
    std::vector<float> applied = gain;
    levelhawk_test_support::LookAhead(chain.lookahead, &preroll, &applied);
    std::vector<float> channel(frames);
    // The sum is worked out in double and rounded to float once, at the end; another order could
    // change the last bit. With a ratio of 0.1, a gain of 0 gives 0.1, 0.5 gives 0.55 and 1 gives
    // 1.
    const double r = chain.floor_ratio;
    for (size_t i = 0; i < frames; ++i) {
      channel[i] = static_cast<float>(static_cast<double>(preroll[i]) *
                                      (r + (1.0 - r) * static_cast<double>(applied[i])));
    }
    out.push_back(channel);
  }
  if (gain_out != nullptr) *gain_out = gain;
  return out;
}

// How the de-noiser is given the chain's pin values.
enum class Feed {
  kConstants,    // Set* once: the chain's rows hold one value each
  kSetInPieces,  // Set* before each piece with the piece's first value: rows that step at pieces
  kRows,         // DenoiserRows, every value per sample
};

Rows RunDenoiser(const Rows& in, const Chain& chain, Feed feed, const std::vector<size_t>& pieces,
                 size_t chunk = 256) {
  const size_t channels = in.size();
  Denoiser denoiser;
  DenoiserSettings settings;
  // A block of 100 does not divide the chunk of 256, so the edges of the two seldom fall together.
  settings.block_size = 100;
  settings.chunk = chunk;
  settings.event_capacity = 64;
  EXPECT_TRUE(denoiser.Create(Library().Main(), kRate, static_cast<int>(channels), settings))
      << denoiser.Error();
  const levelhawk_denoise::DenoiserPins& pins = denoiser.Pins();
  denoiser.SetMath(chain.math);
  denoiser.SetMode(chain.mode);
  for (const ListValue& change : chain.changes) {
    // Any name but "Math" is taken for the Mode pin.
    const int32_t pin = std::string(change.pin) == "Math" ? pins.math : pins.mode;
    EXPECT_TRUE(denoiser.QueueListValue(change.sample, pin, change.value));
  }
  denoiser.SetReleaseStep(chain.release_step);
  denoiser.SetFloorRatio(chain.floor_ratio);
  EXPECT_TRUE(denoiser.SetLookahead(static_cast<int32_t>(chain.lookahead)));
  EXPECT_EQ(static_cast<int32_t>(chain.lookahead), denoiser.Lookahead());
  const size_t frames = in[0].size();
  Rows out(channels, std::vector<float>(frames));
  // Each channel gets the chain's width row unless the case brings one row per channel, which must
  // then cover them all.
  Rows width_rows(channels, chain.width);
  if (!chain.channel_width.empty()) width_rows = chain.channel_width;
  for (size_t done = 0, p = 0; done < frames; ++p) {
    // The pieces are taken in turn, over and over, and the last is cut to what remains.
    const size_t length = std::min(pieces[p % pieces.size()], frames - done);
    // The setters read just the value at the piece's first sample, so rows that step inside a
    // piece need kRows. So do widths per channel, because SetWidth here passes the chain's common
    // one.
    if (feed != Feed::kRows && (done == 0 || feed == Feed::kSetInPieces)) {
      denoiser.SetThreshold(chain.threshold[done]);
      denoiser.SetWidth(chain.width[done]);
      denoiser.SetHold(chain.hold[done]);
    }
    std::vector<const float*> from, widths, holds;
    std::vector<float*> to;
    for (size_t c = 0; c < channels; ++c) {
      from.push_back(in[c].data() + done);
      to.push_back(out[c].data() + done);
      widths.push_back(width_rows[c].data() + done);
      holds.push_back(chain.hold.data() + done);
    }
    // The threshold is one row for all channels, while width and hold are given by channel. The
    // rows are filled in for each feed but handed over for kRows alone.
    DenoiserRows rows;
    rows.threshold = chain.threshold.data() + done;
    rows.width = widths.data();
    rows.hold = holds.data();
    EXPECT_TRUE(
        denoiser.Process(from.data(), to.data(), length, feed == Feed::kRows ? &rows : nullptr));
    EXPECT_EQ(denoiser.Fault(), nullptr);
    done += length;
  }
  return out;
}

// A pin value that steps at the given samples: values[k] from steps[k] on.
std::vector<float> Steps(size_t frames, const std::vector<std::pair<size_t, float>>& steps) {
  // Samples before the first step stay 0, so the rows here start with a step at 0.
  std::vector<float> row(frames);
  for (size_t i = 0; i < frames; ++i) {
    // The last step that has been reached wins, so the steps must be in ascending order. With
    // {7000, 2.0} and {7001, 0.5}, sample 7000 alone gets 2.0.
    for (const auto& step : steps) {
      if (i >= step.first) row[i] = step.second;
    }
  }
  return row;
}

TEST(DenoiserTest, GivesTheChainAssembledFromInstancesToTheBit) {
  // One round of the pieces below is 6000 samples, so the signal takes exactly five rounds.
  constexpr size_t kFrames = 30000;
  // Pieces that cross the 256-sample buffers and the 100-sample blocks,
  // with each step of a setting at a piece's first sample.
  const std::vector<size_t> pieces = {1, 99, 300, 7, 593, 5000};
  // Walks the pieces just as RunDenoiser does, so each step lands where a setter is called. The
  // values {1.0, 2.5, 0.3} give 1.0 at sample 0, 2.5 from 1, 0.3 from 100 and 1.0 again from 400.
  const auto at_pieces = [&](std::vector<float> values) {
    std::vector<std::pair<size_t, float>> steps;
    size_t done = 0;
    for (size_t p = 0; done < kFrames; ++p) {
      steps.push_back({done, values[p % values.size()]});
      done += pieces[p % pieces.size()];
    }
    return Steps(kFrames, steps);
  };
  const struct {
    const char* name;
    size_t channels;
    Chain chain;
    Feed feed;
  } cases[] = {
      {"mono, fixed settings, silent gaps", 1,
       MakeChain(Steps(kFrames, {{0, 0.05f}}), Steps(kFrames, {{0, 1.0f}}),
                 Steps(kFrames, {{0, 5.0f}})),
       Feed::kConstants},
      {"stereo, fixed settings, a release and a floor", 2,
       MakeChain(Steps(kFrames, {{0, 0.05f}}), Steps(kFrames, {{0, 1.0f}}),
                 Steps(kFrames, {{0, 5.0f}}), 1.0f / 441.0f, 0.1f),
       Feed::kConstants},
      {"three channels, RMS, a change to peak and to rectangle", 3,
       MakeChain(Steps(kFrames, {{0, 0.03f}}), Steps(kFrames, {{0, 0.5f}}),
                 Steps(kFrames, {{0, 2.0f}}), 0.0f, 0.0f, 2,
                 {{8001, "Math", 0}, {8001, "Mode", 1}, {20000, "Mode", 2}}),
       Feed::kConstants},
      {"stereo, width, hold and threshold set anew before every piece", 2,
       MakeChain(at_pieces({0.05f, 0.02f}), at_pieces({1.0f, 2.5f, 0.3f}),
                 at_pieces({5.0f, 5.0f, 0.0f, 9.0f}), 1.0f / 900.0f),
       Feed::kSetInPieces},
      {"stereo, every setting per sample, each channel's Preroll its own width", 2,
       MakeChain(Steps(kFrames, {{0, 0.05f}, {12345, 0.1f}}),
                 Steps(kFrames, {{0, 1.0f}, {7000, 2.0f}, {7001, 0.5f}, {21000, 1.5f}}),
                 Steps(kFrames, {{0, 5.0f}, {15000, 1.0f}}), 0.0f, 0.0f, 0, {},
                 {Steps(kFrames, {{0, 1.0f}, {7000, 2.0f}, {7001, 0.5f}, {21000, 1.5f}}),
                  Steps(kFrames, {{0, 0.8f}, {3000, 1.2f}, {26000, 0.25f}})}),
       Feed::kRows},
      {"mono, a look-ahead of one sample", 1,
       MakeChain(Steps(kFrames, {{0, 0.05f}}), Steps(kFrames, {{0, 1.0f}}),
                 Steps(kFrames, {{0, 5.0f}}), 0.0f, 0.0f, 0, {}, {}, 1),
       Feed::kConstants},
      {"stereo, a release, a floor and a look-ahead longer than a piece and the buffers", 2,
       MakeChain(at_pieces({0.05f, 0.02f}), at_pieces({1.0f, 2.5f, 0.3f}),
                 at_pieces({5.0f, 5.0f, 0.0f, 9.0f}), 1.0f / 900.0f, 0.1f, 0, {}, {}, 700),
       Feed::kSetInPieces},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rows in = Signal(c.channels, kFrames);
    std::vector<float> gain;
    // The gain returned has the release in it but not the look-ahead.
    const Rows expected = Reference(in, c.chain, &gain);
    const Rows actual = RunDenoiser(in, c.chain, c.feed, pieces);
    for (size_t channel = 0; channel < c.channels; ++channel) {
      EXPECT_TRUE(SameSamples(expected[channel], actual[channel])) << "channel " << channel;
    }
    // The case must gate: open for a while, and shut for a while.
    EXPECT_GT(std::count(gain.begin(), gain.end(), 0.0f), 1000);
    // Fully open and fully shut are counted as exact values; samples on a ramp count for neither.
    EXPECT_GT(std::count(gain.begin(), gain.end(), 1.0f), 1000);
  }
}

TEST(DenoiserTest, ATrackHoldsItsFirstValueThroughTheLeadThenFollows) {
  constexpr size_t kFrames = 12000;
  // Not a multiple of the 500-sample pieces below, so the lead ends inside the second piece.
  constexpr uint64_t kLead = 777;
  const ThresholdTrack track =
      ThresholdTrack::Through({{0, 0.6f}, {800, 0.01f}, {6000, 0.3f}, {9000, 0.01f}});
  Chain chain;
  chain.threshold.resize(kFrames);
  // Sample 1577 gets the track's position 800. The test against the lead also keeps the unsigned
  // subtraction from wrapping.
  for (size_t i = 0; i < kFrames; ++i) chain.threshold[i] = track.At(i < kLead ? 0 : i - kLead);
  chain.width = Steps(kFrames, {{0, 1.0f}});
  chain.hold = Steps(kFrames, {{0, 5.0f}});
  const Rows in = Signal(2, kFrames);
  const Rows expected = Reference(in, chain);

  Denoiser denoiser;
  ASSERT_TRUE(denoiser.Create(Library().Main(), kRate, 2, DenoiserSettings()));
  // The reference runs in mode 2 and Math 0, the defaults of Chain. Math is not set here, so a
  // match needs the de-noiser to start with the same one.
  denoiser.SetMode(denoiser.Pins().trapezoid);
  denoiser.SetWidth(1.0f);
  denoiser.SetHold(5.0f);
  denoiser.SetThreshold(track, kLead);
  Rows out(2, std::vector<float>(kFrames));
  // Each call takes a full 500 samples, so kFrames must stay a multiple of 500.
  for (size_t done = 0; done < kFrames; done += 500) {
    const float* from[] = {in[0].data() + done, in[1].data() + done};
    float* to[] = {out[0].data() + done, out[1].data() + done};
    ASSERT_TRUE(denoiser.Process(from, to, 500));
  }
  EXPECT_TRUE(SameSamples(expected[0], out[0]));
  EXPECT_TRUE(SameSamples(expected[1], out[1]));
}

TEST(DenoiserTest, ResetStartsAfreshAndOutMayBeIn) {
  constexpr size_t kFrames = 9000;
  const Rows in = Signal(2, kFrames);
  Denoiser denoiser;
  ASSERT_TRUE(denoiser.Create(Library().Main(), kRate, 2, DenoiserSettings()));
  denoiser.SetMode(denoiser.Pins().trapezoid);
  denoiser.SetThreshold(0.05f);
  denoiser.SetWidth(1.0f);
  denoiser.SetHold(5.0f);
  denoiser.SetReleaseStep(0.001f);
  ASSERT_TRUE(denoiser.SetLookahead(333));  // its history is emptied too
  // Processing in place overwrites the rows, so `in` is kept whole for the second run.
  Rows first = in;
  float* first_rows[] = {first[0].data(), first[1].data()};
  ASSERT_TRUE(denoiser.Process(first_rows, first_rows, kFrames));
  // Read now, because the run on other input replaces it.
  const float first_gain = denoiser.LastGain();
  // Again from clock 0 after a run on other input, in place.
  const Rows other = Signal(2, 3001);
  const float* other_rows[] = {other[0].data(), other[1].data()};
  // With no output rows the call still has to succeed; it is here to leave other state behind for
  // Reset to clear.
  ASSERT_TRUE(denoiser.Process(other_rows, nullptr, 3001));
  // The settings are not made again after this, so the second run can match the first only if
  // Reset keeps them.
  ASSERT_TRUE(denoiser.Reset());
  Rows again = in;
  float* again_rows[] = {again[0].data(), again[1].data()};
  ASSERT_TRUE(denoiser.Process(again_rows, again_rows, kFrames));
  EXPECT_TRUE(SameSamples(first[0], again[0]));
  EXPECT_TRUE(SameSamples(first[1], again[1]));
  EXPECT_EQ(first_gain, denoiser.LastGain());
  // Gain() is read as the buffer of the latest chunk, where the last sample sits at its position
  // modulo the chunk size: with a chunk of 256, sample 8999 is at index 39.
  EXPECT_EQ(denoiser.Gain()[(kFrames - 1) % denoiser.Chunk()], denoiser.LastGain());
}

// Stands in for the module's entry point and yields no module, which makes Create fail.
SEModuleRecord* SE_CALL NoModule(HostCallback) {
  return nullptr;
}

TEST(DenoiserTest, WithoutAnInstanceItSaysWhyAndGivesSilence) {
  Denoiser denoiser;
  EXPECT_FALSE(denoiser.Create(NoModule, kRate, 2, DenoiserSettings()));
  EXPECT_FALSE(denoiser.Error().empty());
  EXPECT_FALSE(denoiser.Live());
  // The buffers start at 0.5 and serve as both input and output, so the zeros expected below must
  // really be written: Process reports failure yet still clears the output.
  std::vector<float> left(64, 0.5f), right(64, 0.5f);
  const float* in[] = {left.data(), right.data()};
  float* out[] = {left.data(), right.data()};
  EXPECT_FALSE(denoiser.Process(in, out, 64));
  EXPECT_EQ(std::vector<float>(64, 0.0f), left);
  EXPECT_EQ(std::vector<float>(64, 0.0f), right);
}

}  // namespace
