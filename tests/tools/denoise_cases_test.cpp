// denoise at its defaults where recordings differ from the plain fixtures:
// stereo with one channel quieter, noise that rises halfway, speech only
// 20 dB over its noise, plucked notes that decay into the noise, a file that
// starts with speech, and a threshold under the noise. The speech is
// espeak-ng's, made once per build tree and kept; the noises are made here.
// The figures printed are the command-line reference's table (docs/).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

constexpr int kRate = 48000;
constexpr size_t kMs = kRate / 1000;
// `levelhawk denoise --release 0` of BurstsInNoise(), digested, as the tool
// gave it before this de-noiser (with its defaults of then).
constexpr uint64_t kEarlierDigest = 3355168142300647545ull;

double Db(double power_ratio) {
  return 10.0 * std::log10(power_ratio);
}

// The number after "key": in a JSON line; NaN when absent.
double JsonNumber(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return NAN;
  return std::strtod(json.c_str() + at + key.size() + 4, nullptr);
}

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Clean speech at 48 kHz peaking at -3 dBFS, with pauses between phrases;
// `lead_ms` of silence before it. Made with espeak-ng and sox once, then
// read from the build tree's cache.
std::vector<float> Speech(double lead_ms) {
  const std::string cache = std::string(LEVELHAWK_SCRATCH_ROOT) + "/cache";
  mkdir(LEVELHAWK_SCRATCH_ROOT, 0777);
  mkdir(cache.c_str(), 0777);
  char name[64];
  std::snprintf(name, sizeof name, "/speech-%g.wav", lead_ms);
  const std::string clean = cache + name;
  struct stat info;
  if (stat(clean.c_str(), &info) != 0) {
    // Tests run in parallel: each makes its own files, and the last rename wins.
    const std::string own = clean + "." + std::to_string(getpid());
    const std::string text =
        "Levelhawk listens for the gaps between the words. [[_:_:]] It keeps every word, and "
        "the breath before it. [[_:_:_:]] Then the noise is gone, and only the voice remains.";
    EXPECT_EQ(0, Shell("espeak-ng -v en -s 150 -w '" + own + ".espeak.wav' '" + text + "'"));
    char pad[64];
    std::snprintf(pad, sizeof pad, " pad %g 0.7", lead_ms / 1000.0);
    // sox trims espeak's own lead, then pads: the speech starts at lead_ms.
    EXPECT_EQ(0, Shell("sox '" + own + ".espeak.wav' -e floating-point -b 32 '" + own +
                       ".part.wav' rate 48000 silence 1 1 0.0005 norm -3" + pad + " && mv '" + own +
                       ".part.wav' '" + clean + "' && rm '" + own + ".espeak.wav'"));
  }
  return ReadAudio(clean).channels.at(0);
}

// Gaussian noise, white or pink (Paul Kellet's filter), at `dbfs` RMS.
std::vector<double> Noise(size_t frames, double dbfs, bool pink, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> gaussian(0.0, 1.0);
  std::vector<double> x(frames);
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  for (double& value : x) {
    const double white = gaussian(random);
    if (!pink) {
      value = white;
      continue;
    }
    b0 = 0.99886 * b0 + white * 0.0555179;
    b1 = 0.99332 * b1 + white * 0.0750759;
    b2 = 0.96900 * b2 + white * 0.1538520;
    b3 = 0.86650 * b3 + white * 0.3104856;
    b4 = 0.55000 * b4 + white * 0.5329522;
    b5 = -0.7616 * b5 - white * 0.0168980;
    value = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
    b6 = white * 0.115926;
  }
  double sum = 0.0;
  for (double value : x) sum += value * value;
  const double scale = std::pow(10.0, dbfs / 20.0) / std::sqrt(sum / static_cast<double>(frames));
  for (double& value : x) value *= scale;
  return x;
}

double Power(const std::vector<float>& x, size_t begin, size_t end) {
  double sum = 0.0;
  for (size_t i = begin; i < end; ++i) sum += static_cast<double>(x[i]) * x[i];
  return end > begin ? sum / static_cast<double>(end - begin) : 0.0;
}

// The reference's definitions, on the clean signal. Gaps: more than 150 ms from
// any clean sample above -60 dBFS. Words: runs of samples within 10 ms of a
// clean sample above -40 dBFS. A word's onset is the 10 ms from its first
// clean sample above -40 dBFS after at least 50 ms below it.
struct Regions {
  std::vector<uint8_t> gap;
  std::vector<std::pair<size_t, size_t>> words;
  std::vector<size_t> onsets;
};

Regions FindRegions(const std::vector<float>& clean) {
  const size_t n = clean.size();
  const double word = std::pow(10.0, -40.0 / 20.0);
  const double quiet = std::pow(10.0, -60.0 / 20.0);
  Regions regions;
  regions.gap.assign(n, 1);
  std::vector<uint8_t> speech(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const double a = std::fabs(clean[i]);
    if (a > quiet) {
      std::fill(
          regions.gap.begin() + static_cast<std::ptrdiff_t>(i > 150 * kMs ? i - 150 * kMs : 0),
          regions.gap.begin() + static_cast<std::ptrdiff_t>(std::min(n, i + 150 * kMs)), 0);
    }
    if (a > word) {
      std::fill(speech.begin() + static_cast<std::ptrdiff_t>(i > 10 * kMs ? i - 10 * kMs : 0),
                speech.begin() + static_cast<std::ptrdiff_t>(std::min(n, i + 10 * kMs)), 1);
    }
  }
  for (size_t i = 0; i < n;) {
    if (!speech[i]) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < n && speech[end]) ++end;
    regions.words.push_back({i, end});
    i = end;
  }
  size_t below = 50 * kMs;
  for (size_t i = 0; i < n; ++i) {
    if (std::fabs(clean[i]) > word) {
      if (below >= 50 * kMs && i + 10 * kMs <= n) regions.onsets.push_back(i);
      below = 0;
    } else {
      ++below;
    }
  }
  return regions;
}

struct Figures {
  double gap_down_db = 0.0;     // +inf: exact zeros
  double worst_word_db = 0.0;   // the word changed most
  double worst_onset_db = 0.0;  // the onset changed most
  size_t words = 0;
  size_t onsets = 0;
};

// `keep_gap(i)`: whether gap sample i counts.
template <typename Keep>
Figures Measure(const Regions& regions, const std::vector<float>& noisy,
                const std::vector<float>& out, Keep keep_gap) {
  Figures figures;
  double gap_in = 0.0, gap_out = 0.0;
  size_t gap_samples = 0;
  for (size_t i = 0; i < noisy.size(); ++i) {
    if (!regions.gap[i] || !keep_gap(i)) continue;
    gap_in += static_cast<double>(noisy[i]) * noisy[i];
    gap_out += static_cast<double>(out[i]) * out[i];
    ++gap_samples;
  }
  EXPECT_GT(gap_samples, kMs * 300);
  figures.gap_down_db = gap_out == 0.0 ? INFINITY : Db(gap_in / gap_out);
  for (const auto& [begin, end] : regions.words) {
    const double change = Db(Power(out, begin, end) / Power(noisy, begin, end));
    if (std::fabs(change) > std::fabs(figures.worst_word_db)) figures.worst_word_db = change;
    ++figures.words;
  }
  for (size_t onset : regions.onsets) {
    const double change =
        Db(Power(out, onset, onset + 10 * kMs) / Power(noisy, onset, onset + 10 * kMs));
    if (std::fabs(change) > std::fabs(figures.worst_onset_db)) figures.worst_onset_db = change;
    ++figures.onsets;
  }
  return figures;
}

Figures Measure(const Regions& regions, const std::vector<float>& noisy,
                const std::vector<float>& out) {
  return Measure(regions, noisy, out, [](size_t) { return true; });
}

void Print(const char* name, const Figures& figures) {
  std::printf(
      "%-28s gaps %5.1f dB down, worst word %+6.2f dB of %zu, worst onset %+6.2f dB of %zu\n", name,
      figures.gap_down_db, figures.worst_word_db, figures.words, figures.worst_onset_db,
      figures.onsets);
}

std::vector<float> Mix(const std::vector<float>& clean, double gain,
                       const std::vector<double>& noise) {
  std::vector<float> x(clean.size());
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(gain * clean[i] + noise[i]);
  return x;
}

class DenoiseCaseTest : public ToolTest {
 protected:
  // denoise at its defaults (and `extra`) on `in`; the output's channels.
  Channels Denoise(const Channels& in, std::vector<std::string> extra = {},
                   ToolRun* seen = nullptr) {
    WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, in);
    std::vector<std::string> arguments{"denoise", Path("in.wav"), Path("out.wav")};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(0, run.exit_status) << run.err;
    if (seen != nullptr) *seen = run;
    return ReadAudio(Path("out.wav")).channels;
  }
};

TEST_F(DenoiseCaseTest, StereoWithOneChannel12DbDownIsGatedAsOne) {
  const std::vector<float> clean = Speech(700);
  const Regions regions = FindRegions(clean);
  const std::vector<float> left = Mix(clean, 1.0, Noise(clean.size(), -55.0, false, 1));
  const std::vector<float> right = Mix(clean, 0.25, Noise(clean.size(), -67.0, false, 2));
  for (const char* release : {"0", "100ms", "200ms", "300ms"}) {
    const Channels tried = Denoise({left, right}, {"--release", release});
    std::printf("stereo, release %-6s gaps L %.1f dB down\n", release,
                Measure(regions, left, tried[0]).gap_down_db);
  }
  const Channels out = Denoise({left, right});
  ASSERT_EQ(2u, out.size());
  const Figures l = Measure(regions, left, out[0]);
  const Figures r = Measure(regions, right, out[1]);
  Print("stereo, right 12 dB down: L", l);
  Print("stereo, right 12 dB down: R", r);
  for (const Figures& figures : {l, r}) {
    EXPECT_GE(figures.gap_down_db, 30.0);
    EXPECT_LE(std::fabs(figures.worst_word_db), 1.0);
    EXPECT_GE(figures.words, 8u);
  }
  // Linked, the two channels share one gate: where one is silenced, so is
  // the other.
  for (size_t i = 0; i < clean.size(); ++i) {
    if (right[i] != 0.0f && left[i] != 0.0f) {
      ASSERT_EQ(out[0][i] == 0.0f, out[1][i] == 0.0f) << i;
    }
  }
}

TEST_F(DenoiseCaseTest, NoiseRising12DbHalfwayIsFollowed) {
  const std::vector<float> once = Speech(700);
  std::vector<float> clean = once;
  clean.insert(clean.end(), once.begin(), once.end());
  const size_t step = once.size();
  std::vector<double> noise = Noise(clean.size(), -55.0, false, 3);
  for (size_t i = step; i < noise.size(); ++i) noise[i] *= std::pow(10.0, 12.0 / 20.0);
  const std::vector<float> noisy = Mix(clean, 1.0, noise);
  ToolRun run;
  const Channels out = Denoise({noisy}, {"--stats=json"}, &run);
  const Regions regions = FindRegions(clean);
  // The gap around the step is left out: from the last gap start before it
  // to the first sound after it.
  size_t from = step, to = step;
  while (from > 0 && regions.gap[from - 1]) --from;
  while (to < clean.size() && regions.gap[to]) ++to;
  ASSERT_LT(from, step);
  ASSERT_GT(to, step);
  const Figures first = Measure(regions, noisy, out[0], [&](size_t i) { return i < from; });
  const Figures second = Measure(regions, noisy, out[0], [&](size_t i) { return i >= to; });
  Print("noise rising 12 dB: first half", first);
  Print("noise rising 12 dB: second half", second);
  EXPECT_GE(first.gap_down_db, 30.0);
  EXPECT_GE(second.gap_down_db, 30.0);
  // The summary says the floor moved, by about the step.
  const std::string& json = run.out;
  EXPECT_NE(std::string::npos, json.find("\"threshold_follows\": true")) << json;
  // The floor read over time is each half's: 12 dB apart, the threshold
  // the same offset over each, and every word kept in both halves.
  const double low = JsonNumber(json, "noise_floor_low_dbfs");
  const double high = JsonNumber(json, "noise_floor_high_dbfs");
  EXPECT_NEAR(12.0, high - low, 1.5) << json;
  EXPECT_GE(first.worst_word_db, -1.0);
  EXPECT_GE(second.worst_word_db, -1.0);
  // The first word after the step too: the look-ahead opens the gate over
  // its start, which the new floor's threshold would clip.
  EXPECT_GE(first.worst_onset_db, -1.0);
  EXPECT_GE(second.worst_onset_db, -1.0);
}

TEST_F(DenoiseCaseTest, SpeechOnly20DbOverPinkNoiseKeepsItsWordsAndSaysSo) {
  const std::vector<float> clean = Speech(700);
  const Regions regions = FindRegions(clean);
  // The noise 20 dB under the speech's RMS over its words.
  double sum = 0.0;
  size_t count = 0;
  for (const auto& [begin, end] : regions.words) {
    sum += Power(clean, begin, end) * static_cast<double>(end - begin);
    count += end - begin;
  }
  const double speech_dbfs = Db(sum / static_cast<double>(count));
  const std::vector<float> noisy =
      Mix(clean, 1.0, Noise(clean.size(), speech_dbfs - 20.0, true, 4));
  ToolRun run;
  const Channels out = Denoise({noisy}, {"-q"}, &run);
  const Figures figures = Measure(regions, noisy, out[0]);
  Print("speech 20 dB over pink noise", figures);
  EXPECT_GE(figures.worst_word_db, -3.0);
  EXPECT_GE(figures.worst_onset_db, -6.0);
  EXPECT_GE(figures.gap_down_db, 12.0);
  // One line, even under -q, that suggests --floor.
  EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("the speech is only ")) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("--floor")) << run.err;
  // The JSON summary carries it too.
  ToolRun json;
  Denoise({noisy}, {"--stats=json"}, &json);
  EXPECT_NE(std::string::npos, json.out.find("\"warnings\": [\"the speech is only ")) << json.out;
}

// Plucked notes: a few harmonics decaying with a time constant of 0.3 s,
// peaking at -6 dBFS, one every 1.6 s, with a pause of 2 s between phrases.
std::vector<float> PluckedNotes() {
  const double starts[] = {0.3, 1.9, 3.5, 7.1, 8.7};
  const double pitches[] = {196.0, 247.0, 294.0, 220.0, 262.0};
  std::vector<float> x(static_cast<size_t>(11.0 * kRate), 0.0f);
  for (size_t note = 0; note < 5; ++note) {
    const size_t first = static_cast<size_t>(starts[note] * kRate);
    for (size_t i = first; i < x.size(); ++i) {
      const double t = static_cast<double>(i - first) / kRate;
      double value = 0.0;
      for (int h = 1; h <= 4; ++h) {
        value += std::sin(2.0 * M_PI * pitches[note] * h * t) * std::exp(-t * h / 0.3) / h;
      }
      x[i] += static_cast<float>(0.3 * value);
    }
  }
  return x;
}

double ShareOfAudibleStretchesCut(const std::vector<float>& clean, const std::vector<double>& noise,
                                  const std::vector<float>& noisy, const std::vector<float>& out,
                                  size_t* audible) {
  size_t cut = 0;
  *audible = 0;
  const size_t length = 50 * kMs;
  for (size_t begin = 0; begin + length <= clean.size(); begin += length) {
    double noise_power = 0.0;
    for (size_t i = begin; i < begin + length; ++i) noise_power += noise[i] * noise[i];
    noise_power /= static_cast<double>(length);
    if (Db(Power(clean, begin, begin + length) / noise_power) < 6.0) continue;
    ++*audible;
    if (Db(Power(out, begin, begin + length) / Power(noisy, begin, begin + length)) <= -10.0) {
      ++cut;
    }
  }
  return static_cast<double>(cut) / static_cast<double>(std::max<size_t>(1, *audible));
}

TEST_F(DenoiseCaseTest, PluckedNotesKeepTheirAudibleDecays) {
  const std::vector<float> clean = PluckedNotes();
  const std::vector<double> noise = Noise(clean.size(), -60.0, false, 5);
  const std::vector<float> noisy = Mix(clean, 1.0, noise);
  // The releases the default was chosen among, for the reference; music with
  // decays takes the reference's 300 ms, speech the default (its gaps would
  // keep the tails of a longer one).
  for (const char* release : {"", "0", "100ms", "200ms", "300ms", "500ms"}) {
    std::vector<std::string> extra;
    if (*release != '\0') extra = {"--release", release};
    const Channels out = Denoise({noisy}, extra);
    size_t audible = 0;
    const double share = ShareOfAudibleStretchesCut(clean, noise, noisy, out[0], &audible);
    std::printf("plucked notes, release %-8s %.1f%% of %zu audible 50 ms stretches cut by 10 dB\n",
                *release ? release : "default", 100.0 * share, audible);
    EXPECT_GT(audible, 100u);
    if (std::string(release) == "300ms") {
      EXPECT_LE(share, 0.05);
    }
    if (std::string(release) == "0") {
      EXPECT_GT(share, 0.05);  // what the release is for
    }
  }
}

// The summary's figures of the noise between sounds against the reference's
// own, measured on the clean signal: the noise more than the hold plus the
// release (the window's ramp when longer) from any clean sample above
// -60 dBFS. On speech, music and six channels both find it all exact zeros
// and the same level, and the text says what the JSON says.
TEST_F(DenoiseCaseTest, TheSummaryMeasuresTheGapsAsTheReferenceDoes) {
  const std::vector<float> speech = Speech(700);
  const std::vector<float> notes = PluckedNotes();
  struct Case {
    const char* name;
    Channels clean;
    Channels noisy;
    std::vector<std::string> extra;
    double guard_ms;  // hold + release
  };
  std::vector<Case> cases;
  cases.push_back(
      {"speech", {speech}, {Mix(speech, 1.0, Noise(speech.size(), -55.0, false, 11))}, {}, 150.0});
  cases.push_back({"plucked notes, --release 300ms",
                   {notes},
                   {Mix(notes, 1.0, Noise(notes.size(), -60.0, false, 12))},
                   {"--release", "300ms"},
                   400.0});
  Case six{"six channels, each 3 dB under the one before", {}, {}, {}, 150.0};
  for (int c = 0; c < 6; ++c) {
    const double gain = std::pow(10.0, -3.0 * c / 20.0);
    std::vector<float> clean(speech.size());
    for (size_t i = 0; i < clean.size(); ++i) clean[i] = static_cast<float>(gain * speech[i]);
    six.noisy.push_back(Mix(clean, 1.0, Noise(speech.size(), -55.0 - 3.0 * c, false, 20 + c)));
    six.clean.push_back(std::move(clean));
  }
  cases.push_back(std::move(six));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> json_arguments{"--stats=json"};
    json_arguments.insert(json_arguments.end(), c.extra.begin(), c.extra.end());
    ToolRun json_run;
    const Channels out = Denoise(c.noisy, json_arguments, &json_run);
    std::vector<std::string> text_arguments{"--stats"};
    text_arguments.insert(text_arguments.end(), c.extra.begin(), c.extra.end());
    ToolRun text_run;
    Denoise(c.noisy, text_arguments, &text_run);
    const std::string& json = json_run.out;
    const std::string& text = text_run.err;

    // The reference: gaps from the clean signal of every channel.
    const size_t n = c.clean[0].size();
    const size_t guard = static_cast<size_t>(c.guard_ms) * kMs;
    const double quiet = std::pow(10.0, -60.0 / 20.0);
    std::vector<uint8_t> gap(n, 1);
    for (const std::vector<float>& channel : c.clean) {
      for (size_t i = 0; i < n; ++i) {
        if (std::fabs(channel[i]) <= quiet) continue;
        std::fill(gap.begin() + static_cast<std::ptrdiff_t>(i > guard ? i - guard : 0),
                  gap.begin() + static_cast<std::ptrdiff_t>(std::min(n, i + guard + 1)), 0);
      }
    }
    double power = 0.0;
    size_t samples = 0, zeros = 0;
    for (size_t ch = 0; ch < c.noisy.size(); ++ch) {
      for (size_t i = 0; i < n; ++i) {
        if (!gap[i]) continue;
        power += static_cast<double>(c.noisy[ch][i]) * c.noisy[ch][i];
        ++samples;
        zeros += out[ch][i] == 0.0f;
      }
    }
    ASSERT_GT(samples, c.noisy.size() * 300 * kMs);
    const double reference_db = Db(power / static_cast<double>(samples));
    std::printf("%-46s gaps: reference %.2f dBFS, %.1f%% exact zeros; summary %.2f dBFS, %.1f%%\n",
                c.name, reference_db, 100.0 * zeros / samples, JsonNumber(json, "gap_input_dbfs"),
                100.0 * JsonNumber(json, "gap_zero_share"));
    EXPECT_EQ(samples, zeros);
    EXPECT_EQ(1.0, JsonNumber(json, "gap_zero_share")) << json;
    EXPECT_EQ(0.0, JsonNumber(json, "quiet_open_share")) << json;
    EXPECT_NEAR(reference_db, JsonNumber(json, "gap_input_dbfs"), 1.0) << json;
    EXPECT_NEAR(c.guard_ms, JsonNumber(json, "gap_guard_ms"), 1e-9) << json;
    // The text's figures are the JSON's, rounded.
    char said[160];
    std::snprintf(said, sizeof said,
                  "noise between sounds: 100%% silenced (exact zeros), was %.1f dBFS; held open "
                  "after sounds: %.1f%%",
                  JsonNumber(json, "gap_input_dbfs"), 100.0 * JsonNumber(json, "held_open_share"));
    EXPECT_NE(std::string::npos, text.find(said)) << said << "\n" << text;
    // Linked channels share one gate: its openings, once.
    const size_t first_channel = json.find("\"channels\": [");
    ASSERT_NE(std::string::npos, first_channel);
    EXPECT_EQ(JsonNumber(json, "openings"), JsonNumber(json.substr(first_channel), "openings"));
  }
}

TEST_F(DenoiseCaseTest, AFileThatStartsWithSpeechKeepsItsFirstMilliseconds) {
  const std::vector<float> clean = Speech(0);
  const std::vector<float> noisy = Mix(clean, 1.0, Noise(clean.size(), -55.0, false, 6));
  for (const char* keep : {"on", "off"}) {
    // Without the look-ahead, which would open the gate over the fade-in too.
    const Channels out = Denoise({noisy}, {"--keep-start", keep, "--lookahead", "0"});
    const double change = Db(Power(out[0], 0, 10 * kMs) / Power(noisy, 0, 10 * kMs));
    std::printf("starts with speech, --keep-start %-3s first 10 ms %+.2f dB\n", keep, change);
    if (std::string(keep) == "on") {
      EXPECT_LE(std::fabs(change), 3.0);
    } else {
      EXPECT_LT(change, -3.0);  // the fade-in the mirror removes
    }
  }
}

// Notes that swell in from under the noise over `fade_ms` (an exponential
// rise of 60 dB to -6 dBFS), held, then cut, every 600 ms, over white noise
// at -60 dBFS; the clean notes into *clean.
std::vector<float> SoftStarts(double fade_ms, std::vector<float>* clean) {
  const size_t period = 600 * kMs, fade = static_cast<size_t>(fade_ms * kMs);
  const size_t frames = 12 * period;
  clean->assign(frames, 0.0f);
  for (size_t i = 0; i < frames; ++i) {
    const size_t t = i % period;
    if (i < period || t >= fade + 150 * kMs) continue;
    const double db = t < fade ? -66.0 + 60.0 * static_cast<double>(t) / fade : -6.0;
    (*clean)[i] = static_cast<float>(std::pow(10.0, db / 20.0) *
                                     std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / kRate));
  }
  return Mix(*clean, 1.0, Noise(frames, -60.0, false, 11));
}

TEST_F(DenoiseCaseTest, ALookAheadKeepsSoftStartsThatRiseUnderTheThreshold) {
  // Onsets as the real-recording set counts them: where the clean 10 ms RMS
  // first stands 10 dB over the noise's RMS; cut when the 10 ms from there
  // lose more than 1 dB. The threshold clears the noise's 10 ms peaks, so
  // a swell crosses it some milliseconds after such an onset.
  for (const double fade_ms : {60.0, 100.0}) {
    std::vector<float> clean;
    const std::vector<float> noisy = SoftStarts(fade_ms, &clean);
    std::vector<size_t> onsets;
    const double onset_power = 10.0 * std::pow(10.0, -60.0 / 10.0);
    for (size_t i = 0, below = 50 * kMs; i + 10 * kMs <= clean.size(); ++i) {
      if (Power(clean, i, i + 10 * kMs) >= onset_power) {
        if (below >= 50 * kMs) onsets.push_back(i);
        below = 0;
      } else {
        ++below;
      }
    }
    ASSERT_EQ(11u, onsets.size()) << fade_ms;
    for (const char* lookahead : {"0", "10ms"}) {
      const Channels out = Denoise({noisy}, {"--lookahead", lookahead});
      double worst = 0.0;
      for (size_t onset : onsets) {
        worst = std::min(worst, Db(Power(out[0], onset, onset + 10 * kMs) /
                                   Power(noisy, onset, onset + 10 * kMs)));
      }
      std::printf("swells of %g ms, --lookahead %-4s worst onset %+.2f dB\n", fade_ms, lookahead,
                  worst);
      if (std::string(lookahead) == "0") {
        EXPECT_LT(worst, -1.0) << fade_ms;  // what the look-ahead is for
      } else {
        EXPECT_GE(worst, -1.0) << fade_ms;
      }
    }
  }
}

TEST_F(DenoiseCaseTest, SoundWithinTheLookAheadOfTheStartOpensTheFileAtFullGain) {
  // Noise, then a tone from 15 ms on: past the 10 ms window, within it and
  // the 10 ms look-ahead. The gate opens before the first sample; the
  // mirror reaches that far, so the file starts open rather than partway
  // up the ramp (a step at the first sample).
  std::vector<float> x(kRate / 2);
  const std::vector<double> noise = Noise(x.size(), -60.0, false, 21);
  for (size_t i = 0; i < x.size(); ++i) {
    const double tone = i >= 15 * kMs ? 0.3 * std::sin(0.07 * static_cast<double>(i)) : 0.0;
    x[i] = static_cast<float>(noise[i] + tone);
  }
  const Channels kept = Denoise({x}, {"--threshold", "-30dB"});
  for (size_t i = 0; i < 40 * kMs; ++i) ASSERT_EQ(x[i], kept[0][i]) << "sample " << i;
  // Without the mirror the window fills from the first sample, and the
  // gate's ramp comes later than the start.
  const Channels filled = Denoise({x}, {"--threshold", "-30dB", "--keep-start", "off"});
  EXPECT_EQ(0.0f, filled[0][0]);
  EXPECT_EQ(x[30 * kMs], filled[0][30 * kMs]);
}

TEST_F(DenoiseCaseTest, ALookAheadIsATimeFromNoneToASecond) {
  const std::vector<float> x(4800, 0.25f);
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, kRate, {x});
  for (const char* text : {"-5ms", "2s", "1001", "soon", "@" LEVELHAWK_SCRATCH_ROOT "/none.wav"}) {
    const ToolRun run = RunTool({"denoise", "--lookahead", text, Path("in.wav"), Path("out.wav")});
    EXPECT_EQ(2, run.exit_status) << text;
    EXPECT_NE(std::string::npos, run.err.find("--lookahead")) << run.err;
  }
  for (const char* text : {"0", "1s", "2.5ms", "30"}) {
    const ToolRun run = RunTool(
        {"denoise", "--lookahead", text, "--threshold", "0.1", Path("in.wav"), Path("out.wav")});
    EXPECT_EQ(0, run.exit_status) << text << ": " << run.err;
    // Aligned whatever the look-ahead: as long as IN, and IN from the start.
    const std::vector<float> out = ReadAudio(Path("out.wav")).channels.at(0);
    ASSERT_EQ(x.size(), out.size()) << text;
    EXPECT_EQ(0.25f, out[0]) << text;
  }
}

TEST_F(DenoiseCaseTest, AThresholdUnderTheNoiseReportsTheGapsAsTheyWere) {
  const std::vector<float> clean = Speech(700);
  const std::vector<float> noisy = Mix(clean, 1.0, Noise(clean.size(), -55.0, false, 7));
  ToolRun run;
  Denoise({noisy}, {"--threshold", "-80dB", "--stats=json"}, &run);
  const std::string& json = run.out;
  ASSERT_EQ(std::string::npos, json.find("null")) << json;
  const auto field = [&](const char* name) {
    const size_t at = json.find(std::string("\"") + name + "\": ");
    EXPECT_NE(std::string::npos, at) << name << " in " << json;
    return std::strtod(json.c_str() + at + std::string(name).size() + 4, nullptr);
  };
  EXPECT_NEAR(field("gap_input_dbfs"), field("gap_output_dbfs"), 1.0) << json;
  EXPECT_NEAR(-55.0, field("gap_input_dbfs"), 3.0) << json;
  EXPECT_NEAR(1.0, field("quiet_open_share"), 1e-9) << json;
}

// Bursts of a tone over hashed noise, starting in noise: the same samples on
// every machine.
std::vector<float> BurstsInNoise() {
  std::vector<float> x(3 * kRate);
  uint32_t state = 12345;
  for (size_t i = 0; i < x.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(state >> 8) / 16777216.0 - 0.5) * 0.004;
    const bool burst = (i / (kRate / 4)) % 3 == 1;
    x[i] =
        static_cast<float>(noise + (burst ? 0.4 * std::sin(0.05 * static_cast<double>(i)) : 0.0));
  }
  return x;
}

uint64_t Digest(const std::vector<float>& samples) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a over the float bits
  for (float value : samples) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int b = 0; b < 4; ++b) {
      hash ^= (bits >> (8 * b)) & 0xff;
      hash *= 1099511628211ull;
    }
  }
  return hash;
}

TEST_F(DenoiseCaseTest, AMonoFileThatStartsInNoiseWithoutAReleaseIsTheEarlierOutput) {
  // The digest of the tool's output before the noise floor followed the
  // noise, the channels linked, the release, the mirror and the look-ahead
  // came: the first four leave this file as it was, and the look-ahead does
  // when it is 0.
  const Channels out = Denoise({BurstsInNoise()}, {"--release", "0", "--lookahead", "0"});
  EXPECT_EQ(kEarlierDigest, Digest(out.at(0)));
}

}  // namespace
}  // namespace levelhawk_tool_tests
