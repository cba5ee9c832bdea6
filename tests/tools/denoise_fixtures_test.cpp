// denoise with its defaults on speech from espeak-ng in three kinds of
// noise, on a steady tone and on digital silence, made at test time. The
// figures it prints are the ones the defaults were chosen by.
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

// Builds noisy recordings, runs the tool on them and measures its output against the clean speech.
// Speech and MakeNoise give two signals of equal length, whose sum is written to a file, passed
// through RunTool and read back. Measure uses the clean signal only as a map of where words and
// pauses lie; its decibel figures compare the output with the noisy input. The tone and silence
// tests need no measuring, as they expect the input back unchanged. The speech test runs espeak-ng
// and sox through the shell, so both must be installed.
constexpr int kRate = 48000;
constexpr double kNoiseDbfs = -55.0;
constexpr double kWordDbfs = -40.0;

double Db(double ratio) {
  return 20.0 * std::log10(ratio);
}

// Gives the command's exit code, or -1 when it did not exit normally, for example when a signal
// ended it.
int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Clean speech at 48 kHz, peaking at -3 dBFS, with pauses between phrases.
std::vector<float> Speech(const std::string& folder) {
  const std::string raw = folder + "/espeak.wav";
  const std::string clean = folder + "/clean.wav";
  // The text is passed to the shell in single quotes, so it must not contain an apostrophe. The
  // [[_:]] marks make espeak-ng pause.
  const std::string text =
      "Levelhawk listens for the gaps between the words. [[_:_:]] It keeps every word, and the "
      "breath before it. [[_:_:_:]] Then the noise is gone, and only the voice remains.";
  EXPECT_EQ(0, Shell("espeak-ng -v en -s 150 -w '" + raw + "' '" + text + "'"));
  // Norm comes last because resampling can move the peak. The two 0.7 s pads alone leave about 1.1
  // s of gap once Measure drops 150 ms beside the speech, above the half second it asks for.
  EXPECT_EQ(0, Shell("sox '" + raw + "' -e floating-point -b 32 '" + clean +
                     "' rate 48000 pad 0.7 0.7 norm -3"));
  return ReadAudio(clean).channels.at(0);
}

std::vector<double> Gaussian(size_t frames, uint64_t seed) {
  // The standard fixes this generator's output for a given seed, which it does not do for
  // std::normal_distribution, so the random draws repeat between standard libraries.
  std::mt19937_64 random(seed);
  std::vector<double> x(frames);
  for (size_t i = 0; i < frames; ++i) {
    // Box-Muller on two uniform values in (0, 1].
    const double u = (static_cast<double>(random() >> 11) + 1.0) / 9007199254740992.0;
    // Without the + 1 this one runs from 0 to just below 1. Only u must stay off zero, where the
    // logarithm would be infinite. The shift by 11 keeps 53 bits, as many as a double holds
    // exactly.
    const double v = static_cast<double>(random() >> 11) / 9007199254740992.0;
    x[i] = std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * M_PI * v);
  }
  return x;
}

enum class NoiseKind { kWhite, kPink, kHum };

// Noise of `kind` at exactly -55 dBFS RMS.
std::vector<double> MakeNoise(NoiseKind kind, size_t frames) {
  std::vector<double> x = Gaussian(frames, 55);
  if (kind == NoiseKind::kPink) {
    // Paul Kellet's filter: -3 dB per octave within 0.05 dB above 9 Hz.
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    for (double& value : x) {
      const double white = value;
      b0 = 0.99886 * b0 + white * 0.0555179;
      b1 = 0.99332 * b1 + white * 0.0750759;
      b2 = 0.96900 * b2 + white * 0.1538520;
      b3 = 0.86650 * b3 + white * 0.3104856;
      b4 = 0.55000 * b4 + white * 0.5329522;
      b5 = -0.7616 * b5 - white * 0.0168980;
      value = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
      // Set after the sum, so that b6 adds the previous white sample to the next value.
      b6 = white * 0.115926;
    }
  } else if (kind == NoiseKind::kHum) {
    for (size_t i = 0; i < frames; ++i) x[i] = std::sin(2.0 * M_PI * 50.0 * i / kRate);
  }
  double sum = 0.0;
  for (double value : x) sum += value * value;
  // Scaling by the measured RMS makes the level independent of the filter's gain. The hum's sine
  // has an RMS near 0.7071, so its scale is 0.001778 / 0.7071, about 0.00251. An empty signal
  // would divide by zero; the caller checks the length first.
  const double scale = std::pow(10.0, kNoiseDbfs / 20.0) / std::sqrt(sum / frames);
  for (double& value : x) value *= scale;
  return x;
}

struct Figures {
  double gap_attenuation_db = 0.0;  // +inf: the gaps are exact zeros
  double silent_gap_share = 0.0;
  double speech_change_db = 0.0;
  // The change of largest magnitude, with its sign kept.
  double worst_onset_change_db = 0.0;
  size_t onsets = 0;
};

double Rms(const std::vector<float>& x, size_t begin, size_t end) {
  double sum = 0.0;
  for (size_t i = begin; i < end; ++i) sum += static_cast<double>(x[i]) * x[i];
  return end > begin ? std::sqrt(sum / static_cast<double>(end - begin)) : 0.0;
}

// Gaps: samples more than 150 ms from any clean sample above -60 dBFS (the
// hold and the closing ramp belong to the word before).
// Speech: samples within 10 ms of a clean sample above -40 dBFS. A word
// starts at the first clean sample above -40 dBFS after at least 50 ms
// below it; its onset is the 10 ms from there.
Figures Measure(const std::vector<float>& clean, const std::vector<float>& noisy,
                const std::vector<float>& out) {
  // Sample i must be the same moment in all three signals, so a delay in the output would count as
  // a change.
  const size_t n = clean.size();
  const double word = std::pow(10.0, kWordDbfs / 20.0);
  const double quiet = std::pow(10.0, -60.0 / 20.0);
  const size_t ms = kRate / 1000;
  std::vector<uint8_t> near_sound(n, 0), speech(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (std::fabs(clean[i]) > quiet) {
      // The comparison comes before the subtraction because size_t would wrap below zero. With 48
      // samples per ms, a sound at 10000 marks 2800 to 17199.
      for (size_t j = i > 150 * ms ? i - 150 * ms : 0; j < std::min(n, i + 150 * ms); ++j) {
        near_sound[j] = 1;
      }
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (std::fabs(clean[i]) > word) {
      for (size_t j = i > 10 * ms ? i - 10 * ms : 0; j < std::min(n, i + 10 * ms); ++j) {
        speech[j] = 1;
      }
    }
  }
  double gap_in = 0, gap_out = 0, speech_in = 0, speech_out = 0;
  size_t gap_samples = 0, gap_zeros = 0;
  // Samples between 10 and 150 ms from a word can fall in neither sum. None falls in both, as
  // whatever marks speech also marks the wider near_sound.
  for (size_t i = 0; i < n; ++i) {
    const double a = noisy[i], b = out[i];
    if (!near_sound[i]) {
      gap_in += a * a;
      gap_out += b * b;
      ++gap_samples;
      gap_zeros += out[i] == 0.0f;
    }
    if (speech[i]) {
      speech_in += a * a;
      speech_out += b * b;
    }
  }
  Figures figures;
  EXPECT_GT(gap_samples, static_cast<size_t>(kRate / 2));
  // The sums are energies, hence 10 and not 20: a ratio of 10000 is 40 dB. Infinity passes the
  // test's lower limit.
  figures.gap_attenuation_db = gap_out == 0.0 ? std::numeric_limits<double>::infinity()
                                              : 10.0 * std::log10(gap_in / gap_out);
  figures.silent_gap_share = static_cast<double>(gap_zeros) / std::max<size_t>(1, gap_samples);
  figures.speech_change_db = 10.0 * std::log10(speech_out / speech_in);
  size_t below = 50 * ms;  // the file starts after a pause
  for (size_t i = 0; i < n; ++i) {
    if (std::fabs(clean[i]) > word) {
      // Zero crossings within a word give only short runs below the threshold; 2400 samples in a
      // row are needed for a new onset. One too close to the end for a full 10 ms window is not
      // counted.
      if (below >= 50 * ms && i + 10 * ms <= n) {
        const double change = Db(Rms(out, i, i + 10 * ms) / Rms(noisy, i, i + 10 * ms));
        if (std::fabs(change) > std::fabs(figures.worst_onset_change_db)) {
          figures.worst_onset_change_db = change;
        }
        ++figures.onsets;
      }
      below = 0;
    } else {
      ++below;
    }
  }
  return figures;
}

class DenoiseFixtureTest : public ToolTest {};

TEST_F(DenoiseFixtureTest, TheDefaultsSilenceTheGapsOfNoisySpeechAndKeepTheWords) {
  const std::vector<float> clean = Speech(folder);
  ASSERT_GT(clean.size(), static_cast<size_t>(3 * kRate));
  const struct {
    const char* name;
    NoiseKind kind;
  } kinds[] = {{"white", NoiseKind::kWhite}, {"pink", NoiseKind::kPink}, {"hum", NoiseKind::kHum}};
  std::vector<std::string> extra;
  if (const char* arguments = std::getenv("LEVELHAWK_FIXTURE_ARGUMENTS")) {
    std::string word;
    // The closing null also ends a word, so the last one is kept, and repeated spaces add no empty
    // arguments. Quotes have no special meaning.
    for (const char* c = arguments;; ++c) {
      if (*c == ' ' || *c == '\0') {
        if (!word.empty()) extra.push_back(word);
        word.clear();
        if (*c == '\0') break;
      } else {
        word += *c;
      }
    }
  }
  for (const auto& kind : kinds) {
    const std::vector<double> noise = MakeNoise(kind.kind, clean.size());
    std::vector<float> noisy(clean.size());
    for (size_t i = 0; i < clean.size(); ++i) {
      noisy[i] = static_cast<float>(clean[i] + noise[i]);
    }
    const std::string in = Path(std::string(kind.name) + ".wav");
    const std::string out = Path(std::string(kind.name) + "-out.wav");
    // A float file holds the samples exactly, so Measure compares with what the tool read.
    WriteAudio(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {noisy});
    std::vector<std::string> arguments{"denoise", "--stats", in, out};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ToolRun run = RunTool(arguments);
    ASSERT_EQ(0, run.exit_status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("noise floor")) << run.err;
    const Figures figures = Measure(clean, noisy, ReadAudio(out).channels.at(0));
    std::printf(
        "%-5s gaps %.1f dB down (%.1f%% exact zeros), speech %+.3f dB, worst onset %+.3f dB of "
        "%zu\n%s",
        kind.name, figures.gap_attenuation_db, 100.0 * figures.silent_gap_share,
        figures.speech_change_db, figures.worst_onset_change_db, figures.onsets, run.err.c_str());
    // These limits also apply with extra arguments. 40 dB is a hundredth of the amplitude, and 0.1
    // dB a change of about 1.2 percent.
    EXPECT_GE(figures.gap_attenuation_db, 40.0) << kind.name;
    EXPECT_LE(std::fabs(figures.speech_change_db), 0.1) << kind.name;
    EXPECT_LE(std::fabs(figures.worst_onset_change_db), 0.5) << kind.name;
    EXPECT_GE(figures.onsets, 8u) << kind.name;
    // Full silence is demanded of the defaults only. The text ends at "-5" so that -54.9 and -55.0
    // both match.
    if (extra.empty()) {
      // What the gaps' measure finds, the summary says too.
      EXPECT_EQ(1.0, figures.silent_gap_share) << kind.name;
      EXPECT_NE(std::string::npos,
                run.err.find("noise between sounds: 100% silenced (exact zeros), was -5"))
          << run.err;
    }
  }
}

TEST_F(DenoiseFixtureTest, AToneHasNoFloorAndComesOutToTheBit) {
  std::vector<float> tone;
  for (size_t i = 0; i < 3u * kRate; ++i) {
    // 997 shares no factor with 48000, so the sampled sine repeats only after a full second and
    // takes many different values.
    tone.push_back(static_cast<float>(0.5 * std::sin(2.0 * M_PI * 997.0 * i / kRate)));
  }
  WriteAudio(Path("tone.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, kRate, {tone});
  const ToolRun run = RunTool({"denoise", "--stats", Path("tone.wav"), Path("out.wav")});
  EXPECT_EQ(0, run.exit_status);
  // Searching backwards from position 0 finds the text only at the very start of the output.
  EXPECT_EQ(0u, run.err.rfind("no noise floor found; output = input", 0)) << run.err;
  // Both sides are read from files, since writing 24-bit samples already rounds the tone.
  EXPECT_EQ(ReadAudio(Path("tone.wav")).codes, ReadAudio(Path("out.wav")).codes);
}

TEST_F(DenoiseFixtureTest, SilenceStaysSilence) {
  WriteAudio(Path("silence.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate,
             {std::vector<float>(2u * kRate, 0.0f), std::vector<float>(2u * kRate, 0.0f)});
  const ToolRun run = RunTool({"denoise", "--stats", Path("silence.wav"), Path("out.wav")});
  EXPECT_EQ(0, run.exit_status);
  EXPECT_NE(std::string::npos, run.err.find("no noise floor found; output = input")) << run.err;
  const AudioRead out = ReadAudio(Path("out.wav"));
  // Without this check, a file with no channels would pass the loop below. Comparing whole vectors
  // checks the length too.
  ASSERT_EQ(2u, out.channels.size());
  for (const std::vector<float>& channel : out.channels) {
    EXPECT_EQ(std::vector<float>(2u * kRate, 0.0f), channel);
  }
}

}  // namespace
}  // namespace levelhawk_tool_tests
