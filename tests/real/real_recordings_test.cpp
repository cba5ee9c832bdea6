// A few cases of the real-recording set, each checked on the goals it
// covers: real voices and a real drum kit over real room noise and sox's
// noises, at the de-noiser's defaults. The whole set and its table are
// long_runs/real_recordings.sh's.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "real_cases.h"

namespace {

using namespace levelhawk_real;

// A fresh folder for case `name` of the running test.
std::string Folder(const std::string& name) {
  const std::string root = LEVELHAWK_SCRATCH_ROOT;
  mkdir(root.c_str(), 0755);
  const std::string folder =
      root + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + name;
  const std::string command = "rm -rf '" + folder + "' && mkdir -p '" + folder + "'";
  EXPECT_EQ(0, std::system(command.c_str()));
  return folder;
}

CaseFigures RunChecked(const Case& c) {
  const std::string missing = MissingMaterial();
  EXPECT_EQ("", missing) << "./run test installs it";
  if (!missing.empty()) return CaseFigures{};
  const CaseFigures figures = RunCase(c, LEVELHAWK_TOOL_PATH, Folder(c.Name()));
  EXPECT_EQ("", figures.error) << c.Name();
  for (size_t ch = 0; ch < figures.channels.size(); ++ch) {
    const ChannelFigures& f = figures.channels[ch];
    std::printf(
        "%s channel %zu: onsets cut %zu of %zu, runs cut %zu of %zu, gaps %.1f dB down, "
        "words %+.2f dB, clicks %zu, tails cut %zu of %zu\n",
        c.Name().c_str(), ch, f.onsets_cut, f.onsets, f.runs_cut, f.runs, f.gaps_down_db,
        f.words_db, f.clicks, f.tails_cut, f.tails);
  }
  return figures;
}

double Share(size_t part, size_t whole) {
  return whole == 0 ? 1.0 : static_cast<double>(part) / static_cast<double>(whole);
}

TEST(RealRecordingsTest, SpeechAtOrdinaryRatiosKeepsItsOnsetsAndSilencesItsGaps) {
  // Real voices over real room noise and over sox's: the commonest case, a
  // clean-ish recording, where soft word starts were cut. (Room noise with
  // a long upper tail still costs onsets or gaps: long_runs/ measures it.)
  const struct {
    const char* voice;
    NoiseKind noise;
    double snr_db;
    int rate;
    bool stereo;
  } cases[] = {
      {"en", NoiseKind::kWhite, 30.0, 44100, false},
      {"el", NoiseKind::kPink, 40.0, 48000, true},
      {"uk", NoiseKind::kRoomBusy, 20.0, 44100, false},
  };
  for (const auto& k : cases) {
    Case c;
    c.language = k.voice;
    c.noise = k.noise;
    c.snr_db = k.snr_db;
    c.rate = k.rate;
    c.stereo = k.stereo;
    c.seconds = 16.0;
    const CaseFigures figures = RunChecked(c);
    ASSERT_EQ(k.stereo ? 2u : 1u, figures.channels.size()) << c.Name();
    for (const ChannelFigures& f : figures.channels) {
      EXPECT_GE(f.onsets, 8u) << c.Name();
      EXPECT_LE(Share(f.onsets_cut, f.onsets), 0.02) << c.Name();
      EXPECT_LE(Share(f.runs_cut, f.runs), 0.01) << c.Name();
      EXPECT_GE(f.gaps_down_db, 30.0) << c.Name();
      EXPECT_LE(std::fabs(f.words_db), 0.5) << c.Name();
      EXPECT_EQ(0u, f.clicks) << c.Name();
    }
  }
}

TEST(RealRecordingsTest, DenseSpeechKeepsTheFloorOnTheNoise) {
  // Pauses of 80-200 ms between runs of words: the floor stays on the noise
  // alone's, flat over time, and the onsets and both channels' gaps hold.
  Case c;
  c.material = Material::kDenseSpeech;
  c.language = "en";
  c.noise = NoiseKind::kWhite;
  c.snr_db = 30.0;
  c.rate = 48000;
  c.stereo = true;
  c.seconds = 30.0;  // long enough for a share of onsets
  const CaseFigures figures = RunChecked(c);
  ASSERT_EQ(2u, figures.channels.size());
  EXPECT_NEAR(figures.noise_alone_floor_dbfs, figures.floor_dbfs, 2.0);
  EXPECT_LE(figures.floor_high_dbfs - figures.floor_low_dbfs, 3.0);
  for (const ChannelFigures& f : figures.channels) {
    EXPECT_LE(Share(f.onsets_cut, f.onsets), 0.03);
    EXPECT_GE(f.gaps_down_db, 30.0);
    EXPECT_LE(std::fabs(f.words_db), 0.5);
  }
}

TEST(RealRecordingsTest, AtTenDbTheGapsComeDownAndTheWordsStay) {
  Case c;
  c.language = "en";
  c.noise = NoiseKind::kWhite;
  c.snr_db = 10.0;
  c.seconds = 16.0;
  const CaseFigures figures = RunChecked(c);
  ASSERT_EQ(1u, figures.channels.size());
  EXPECT_GE(figures.channels[0].gaps_down_db, 10.0);
  EXPECT_LE(std::fabs(figures.channels[0].words_db), 1.0);
}

TEST(RealRecordingsTest, DrumRestsAreGatedAndTheMusicAdviceKeepsTheTails) {
  Case c;
  c.material = Material::kDrums;
  c.noise = NoiseKind::kRoomBusy;
  c.snr_db = 30.0;
  c.rate = 48000;
  c.seconds = 16.0;
  const CaseFigures plain = RunChecked(c);
  ASSERT_EQ(1u, plain.channels.size());
  EXPECT_GE(plain.channels[0].gaps_down_db, 30.0);
  EXPECT_EQ(0u, plain.channels[0].clicks);
  c.options = {"--release", "300ms"};
  const CaseFigures advised = RunChecked(c);
  ASSERT_EQ(1u, advised.channels.size());
  EXPECT_GE(advised.channels[0].tails, 20u);
  EXPECT_LE(Share(advised.channels[0].tails_cut, advised.channels[0].tails), 0.05);
}

TEST(RealRecordingsTest, AShortClipAndAPaddedTakeAreGatedLikeAnyOther) {
  // A clip of about 1.2 s has a few dozen frames of noise to measure; a
  // take padded with dithered 16-bit silence has a floor of 2 LSB at its
  // ends that is not the noise under the speech.
  const struct {
    Material material;
    const char* voice;
    NoiseKind noise;
    double snr_db;
    bool stereo;
    double gaps_down_db;
  } cases[] = {
      {Material::kShortClip, "en", NoiseKind::kPink, 20.0, false, 20.0},
      {Material::kShortClip, "el", NoiseKind::kWhite, 30.0, true, 20.0},
      {Material::kShortClip, "el", NoiseKind::kRoomBusy, 20.0, false, 20.0},
      {Material::kPadded, "en", NoiseKind::kWhite, 20.0, false, 30.0},
      {Material::kPadded, "uk", NoiseKind::kPink, 40.0, false, 30.0},
  };
  for (const auto& k : cases) {
    Case c;
    c.material = k.material;
    c.language = k.voice;
    c.noise = k.noise;
    c.snr_db = k.snr_db;
    c.stereo = k.stereo;
    c.rate = k.stereo ? 48000 : 44100;
    c.seconds = 16.0;
    const CaseFigures figures = RunChecked(c);
    ASSERT_EQ(k.stereo ? 2u : 1u, figures.channels.size()) << c.Name();
    for (const ChannelFigures& f : figures.channels) {
      EXPECT_GE(f.onsets, 1u) << c.Name();
      EXPECT_LE(Share(f.onsets_cut, f.onsets), 0.02) << c.Name();
      EXPECT_GE(f.gaps_down_db, k.gaps_down_db) << c.Name();
      EXPECT_LE(std::fabs(f.words_db), 0.5) << c.Name();
      EXPECT_EQ(0u, f.clicks) << c.Name();
    }
  }
}

TEST(RealRecordingsTest, ARealNoisyTakeHasItsGapsBroughtDown) {
  // A speaker's own takes, their room noise and all: no clean source, the
  // gaps found from the input alone.
  Case c;
  c.material = Material::kOwnNoise;
  c.language = "da";
  c.seconds = 20.0;  // files
  const CaseFigures figures = RunChecked(c);
  ASSERT_EQ(1u, figures.channels.size());
  EXPECT_GE(figures.channels[0].gaps_down_db, 10.0);
  EXPECT_LE(std::fabs(figures.channels[0].words_db), 0.5);
}

}  // namespace
