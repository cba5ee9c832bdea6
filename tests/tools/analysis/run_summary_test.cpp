// The summary's figures: where the noise between sounds lies, its levels in
// JSON (digital silence is a level, below every one a float can hold, and
// only nothing measured is null), what the text says of it and why, and one
// gate's openings counted once.
#include "analysis/run_summary.h"

#include <gtest/gtest.h>

#include <string>

#include "analysis/silent_output.h"
#include "analysis/sound_gaps.h"

namespace {

using levelhawk_tool::FloorTrack;
using levelhawk_tool::GapContext;
using levelhawk_tool::GapPlace;
using levelhawk_tool::RunSummary;
using levelhawk_tool::SilenceContext;
using levelhawk_tool::SilenceWatch;
using levelhawk_tool::SoundGaps;

// The text after "KEY": up to the next comma or brace.
std::string Value(const std::string& json, const std::string& key) {
  // The first match wins, and the pattern takes in both quotes, the colon and the space, so a key
  // that is only part of a longer one is not taken for it. Those four characters are the 4 added
  // below.
  const size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return "(missing)";
  const size_t start = at + key.size() + 4;
  // A string value that holds a comma is cut there, so this reads numbers, null and short words.
  // With neither mark left, substr stops at the end of the text.
  return json.substr(start, json.find_first_of(",}", start) - start);
}

TEST(SoundGaps, NoiseBetweenSoundsLiesAtLeastTheGuardFromEverySound) {
  FloorTrack track;
  track.frame_samples = 10;
  // Frame 2 (samples 20 to 29) is a sound, the rest quiet.
  track.quiet = {1, 1, 0, 1, 1, 1, 1, 1};
  // 15 samples is no whole number of 10-sample frames, so the edges fall inside frames. Sample 5
  // is 15 before the sound's first sample, 20, and still near; sample 4 is 16 before it and lies
  // between sounds. After the sound, whose last sample is 29, 44 and 45 split the same way.
  const SoundGaps gaps(track, 15);
  const struct {
    uint64_t sample;
    GapPlace place;
  } cases[] =
      {
          {0, GapPlace::kBetweenSounds},  {4, GapPlace::kBetweenSounds},
          {5, GapPlace::kNearSound},      {19, GapPlace::kNearSound},
          {20, GapPlace::kSound},         {29, GapPlace::kSound},
          {30, GapPlace::kNearSound},     {44, GapPlace::kNearSound},
          {45, GapPlace::kBetweenSounds}, {79, GapPlace::kBetweenSounds},
          {80, GapPlace::kSound},  // past the track: nothing is known of it
      };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.place), static_cast<int>(gaps.At(c.sample))) << c.sample;
  }
  // No sound at all: every quiet sample lies between sounds.
  track.quiet.assign(8, 1);
  // The guard is longer than the whole track of 80 samples, so this also holds that the track's
  // two ends do not count as sounds to keep away from.
  const SoundGaps quiet(track, 1000);
  EXPECT_EQ(static_cast<int>(GapPlace::kBetweenSounds), static_cast<int>(quiet.At(40)));
}

TEST(RunSummaryJson, GapLevelsAreNullOnlyWithoutNoiseBetweenSounds) {
  const struct {
    const char* name;
    // A steady 0.001 is 20 * log10(0.001) = -60 dBFS.
    float quiet_input;  // each quiet sample's input
    float written;      // what was written there
    GapPlace place;
    // Both levels are compared as text, so the three decimals count too. The -999.000 of digital
    // silence is a number JSON can hold, and it lies under the smallest float, about 1.4e-45 or
    // -897 dBFS.
    const char* gap_input;
    const char* gap_output;
  } cases[] = {
      {"noise silenced", 0.001f, 0.0f, GapPlace::kBetweenSounds, "-60.000", "-999.000"},
      {"noise kept", 0.001f, 0.001f, GapPlace::kBetweenSounds, "-60.000", "-60.000"},
      {"silence in, silence out", 0.0f, 0.0f, GapPlace::kBetweenSounds, "-999.000", "-999.000"},
      {"only near sounds", 0.001f, 0.001f, GapPlace::kNearSound, "null", "null"},
      {"no quiet stretch", 0.001f, 0.001f, GapPlace::kSound, "null", "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSummary summary;
    for (int n = 0; n < 1000; ++n) {
      // No place is given, and the burst must stay out of the gap levels: counted in, it would
      // lift -60 to about -9 dBFS.
      summary.Add(0, 0.5f, 1.0f, 0.5f);  // a burst, open
      summary.Add(0, c.quiet_input, 0.0f, c.written, c.place);
    }
    const std::string json = summary.Json(nullptr);
    EXPECT_EQ(c.gap_input, Value(json, "gap_input_dbfs")) << json;
    EXPECT_EQ(c.gap_output, Value(json, "gap_output_dbfs")) << json;
  }
}

// A found floor at -60 dBFS whose noise reaches -55 dBFS.
GapContext Context(double threshold_dbfs, bool automatic) {
  GapContext context;
  context.hold_ms = 100;
  context.release_ms = 50;
  // The guard is the hold and the release together, 100 + 50 ms.
  context.guard_ms = 150;
  context.floor_measured = true;
  context.floor.found = true;
  context.floor.measured = true;
  context.floor.floor_db = -60.0;
  context.floor.reach_db = -55.0;
  context.floor.margin_db = 3.0;
  context.floor.separation_db = 20.0;
  context.automatic = automatic;
  // The callers pass NAN with automatic. The thresholds given by hand pick the cause by where they
  // lie: -70 is under the floor of -60, -57 is between the floor and the reach of -55, and -50 is
  // over both.
  context.threshold_dbfs = threshold_dbfs;
  return context;
}

TEST(RunSummaryText, SaysHowMuchNoiseBetweenSoundsWasSilencedAndWhyAnyWasLeftOpen) {
  const struct {
    const char* name;
    GapContext context;
    int open_of_ten;  // between-sound samples (of every ten) with the gate open
    // 0.1 is 20 dB down, so noise at -60 dBFS comes out at -80.
    float floor;      // what a closed gate writes, as a share of the input
    const char* says;
  } cases[] = {
      {"all silenced", Context(NAN, true), 0, 0.0f,
       "noise between sounds: 100% silenced (exact zeros), was -60.0 dBFS; held open after "
       "sounds: 7.7% of the time (hold 100 ms, release 50 ms)\n"},
      {"down to a floor", Context(NAN, true), 0, 0.1f,
       "noise between sounds: 100% silenced to the floor, was -60.0 dBFS, now -80.0 dBFS;"},
      {"a threshold under the floor", Context(-70.0, false), 10, 0.0f,
       "0% silenced, 100% left open, was -60.0 dBFS, now -60.0 dBFS; held open after sounds: "
       "7.7% of the time (hold 100 ms, release 50 ms)\n  left open: the threshold -70.0 dBFS "
       "lies under the noise floor (-60.0 dBFS), so the noise itself opens the gate; leave "
       "--threshold out for auto, or give one over -55dB\n"},
      {"a threshold under the noise's reach", Context(-57.0, false), 3, 0.0f,
       "70.0% silenced, 30.0% left open, was -60.0 dBFS, now -65.2 dBFS; held open after "
       "sounds: 7.7% of the time (hold 100 ms, release 50 ms)\n  left open: the threshold -57.0 "
       "dBFS lies under the noise floor's reach (-55.0 dBFS)"},
      {"noise peaks over a threshold over the reach", Context(-50.0, false), 1, 0.0f,
       "left open: the noise's peaks pass the threshold -50.0 dBFS here and there; a higher "
       "--threshold closes the gate to them\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunSummary summary;
    summary.SetGapContext(c.context);
    for (int n = 0; n < 1000; ++n) {
      summary.Add(0, 0.5f, 1.0f, 0.5f);                            // a sound
      // Open, but near a sound: it belongs to the held-open share alone. Counted as noise between
      // sounds, it would bring "100% silenced" down to 10 of 11.
      summary.Add(0, 0.001f, 1.0f, 0.001f, GapPlace::kNearSound);  // held open
      for (int k = 0; k < 10; ++k) {
        // With three of ten open, the mean square written is 0.3 * 0.001 * 0.001, which is the
        // -65.2 dBFS of the third threshold case.
        const bool open = k < c.open_of_ten;
        summary.Add(0, 0.001f, open ? 1.0f : 0.0f, open ? 0.001f : c.floor * 0.001f,
                    GapPlace::kBetweenSounds);
      }
      // This adds to the samples that the held-open share is taken of, 1 / 13 = 7.7%, but not to
      // the silenced ones, or the case with everything left open could not say 0%.
      summary.Add(0, 0.001f, 0.0f, 0.0f, GapPlace::kNearSound);  // closed near a sound
    }
    // Of every 13 samples, one is held open near a sound.
    const std::string text = summary.Text(nullptr);
    EXPECT_NE(std::string::npos, text.find(c.says)) << text;
  }
}

TEST(RunSummaryText, LowSnrIsNamedAsTheCauseOfNoiseLeftOpen) {
  GapContext context = Context(NAN, true);
  // A lowered threshold is what makes low SNR the cause; the 20 dB in the text is the separation
  // set in Context.
  context.floor.lowered = true;
  RunSummary summary;
  summary.SetGapContext(context);
  summary.Add(0, 0.001f, 1.0f, 0.001f, GapPlace::kBetweenSounds);
  EXPECT_NE(std::string::npos, summary.GapCause().find("low SNR: the sounds stand only 20 dB"))
      << summary.GapCause();
  // Nothing left open: no cause, in the text or the JSON.
  RunSummary closed;
  closed.SetGapContext(context);
  closed.Add(0, 0.001f, 0.0f, 0.0f, GapPlace::kBetweenSounds);
  EXPECT_EQ("", closed.GapCause());
  // An empty cause is written as a bare null, not as an empty string.
  EXPECT_EQ("null", Value(closed.Json(nullptr), "gap_cause"));
}

TEST(RunSummary, LinkedChannelsCountOneGatesOpenings) {
  for (const bool linked : {true, false}) {
    SCOPED_TRACE(linked ? "linked" : "each channel its own gate");
    RunSummary summary;
    summary.SetLinked(linked);
    for (int opening = 0; opening < 10; ++opening) {
      for (int c = 0; c < 6; ++c) {
        summary.Add(c, 0.5f, 1.0f, 0.5f);
        // Closing again after each open sample makes the next open one a new opening, so each
        // channel has ten.
        summary.Add(c, 0.001f, 0.0f, 0.0f);
      }
    }
    EXPECT_EQ(linked ? 10u : 60u, summary.Openings());
    EXPECT_EQ(linked ? "10" : "60", Value(summary.Json(nullptr, true), "openings"));
    const std::string text = summary.Text(nullptr, true);
    if (linked) {
      EXPECT_EQ(std::string::npos, text.find("(channel")) << text;
    } else {
      // The text looked for stops after the second channel; the total of 60 stands for all six.
      EXPECT_NE(std::string::npos, text.find("60 openings (channel 1: 10, channel 2: 10, "))
          << text;
    }
  }
}

TEST(SilenceWatch, ASilentOutputOfASoundingInputSaysWhyInOneWarning) {
  SilenceContext threshold;
  threshold.math = "peak";
  threshold.width_ms = 10;
  threshold.sample_rate = 48000;
  threshold.threshold_dbfs = 0.0;
  threshold.auto_allowed = true;
  SilenceContext margin = threshold;
  // The copy must drop the threshold given by hand, so that the margin is named instead. 43.8 -
  // 100 puts the noise's reach at -56.2 dBFS, and loud frames 42 dB over that stand at -14.2, far
  // under the threshold.
  margin.threshold_dbfs = NAN;
  margin.automatic = true;
  margin.floor.found = true;
  margin.floor.margin_db = 100.0;
  margin.floor.threshold_db = 43.8;
  margin.floor.separation_db = 42.0;
  SilenceContext width = margin;
  width.automatic = false;
  width.width_frames = 1000;
  // 999 changes in 1000 frames is a change at every frame that has one before it.
  width.width_changes = 999;
  SilenceContext rms = threshold;
  rms.math = "rms";
  // The loudest sample, -6.0 dBFS, lies over this threshold, so the peak cannot explain a shut
  // gate; the warning has to speak of rms levels over the window.
  rms.threshold_dbfs = -8.0;
  const struct {
    const char* name;
    // A reference, so the contexts above must outlive the table.
    const SilenceContext& context;
    float input;
    bool opened;
    bool written;
    const char* says;  // "" for no warning
  } cases[] = {
      {"a threshold over the loudest level", threshold, 0.5f, false, false,
       "the gate never opened, so the output is all zeros: the threshold 0.0 dBFS lies above "
       "every level in the input (loudest -6.0 dBFS); give a --threshold under -6.0dB, or leave "
       "it out for auto"},
      {"a margin over what the input allows", margin, 0.5f, false, false,
       "--margin 100 dB puts the threshold at 43.8 dBFS, above every level in the input "
       "(loudest -6.0 dBFS); the loud frames stand 42 dB over the noise's reach"},
      {"a width that changes on every sample", width, 0.5f, true, false,
       "the output is all zeros: the width changes on every sample, so the window is rebuilt "
       "and empty on every sample"},
      {"a threshold over every rms level", rms, 0.5f, false, false,
       "the threshold -8.0 dBFS lies above every rms level of the input over the 10 ms window"},
      {"a floor kept while the gate stayed shut", threshold, 0.5f, false, true,
       "the gate never opened: the threshold 0.0 dBFS"},
      {"a silent input", threshold, 0.0f, false, false, ""},
      {"a gate that opened and wrote", threshold, 0.5f, true, true, ""},
  };
  // An input shorter than the window gives zeros by design.
  SilenceWatch short_input;
  short_input.Add(0.5f, 0.0f, 0.0f);
  // 10 ms at 48000 Hz is a window of 480 frames, and 100 do not fill it.
  short_input.CountFrames(100);
  EXPECT_EQ("", short_input.Warning(threshold));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SilenceWatch watch;
    watch.Add(c.input, c.opened ? 1.0f : 0.0f, c.written ? 0.01f : 0.0f);
    watch.Add(-c.input, 0.0f, 0.0f);
    // The frame count is told apart from the samples added: two samples stand for a second of
    // input, well past the window.
    watch.CountFrames(48000);
    const std::string warning = watch.Warning(c.context);
    // Silent does not mean all zeros alone: a gate that never opened counts even when a floor was
    // written, and so does one that opened but wrote only zeros. A silent input does not count.
    EXPECT_EQ(*c.says != '\0', watch.Silent());
    if (*c.says == '\0') {
      EXPECT_EQ("", warning);
    } else {
      EXPECT_NE(std::string::npos, warning.find(c.says)) << warning;
    }
  }
}

}  // namespace
