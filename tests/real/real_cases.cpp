/*
 * Makes a noisy take, writes it as a float WAV, runs the tool on it as a child process and turns
 * input and output into figures per channel. RunCase drives the whole path and keeps the scaled
 * clean take and noise in memory, as the reference the marks for Measure are drawn from. Power
 * over a stretch comes from running sums of squares. Child output goes through fixed file names in
 * the folder, so runs that overlap in time need folders of their own. Standard exceptions on the
 * way become the case's error text.
 */
#include "real_cases.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace levelhawk_real {
namespace {

// `status` stays -1 when the child could not be started or waited for, or was ended by a signal,
// so anything but 0 means failure.
struct Run {
  int status = -1;
  std::string out, err;
};

// A file that cannot be opened reads as an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs the program to its end and returns its exit status and both outputs. The outputs go to
// files, so the child cannot stall on a full pipe while the parent waits. The next call in the
// same folder overwrites them, which is why they are read before returning.
Run RunProgram(const std::vector<std::string>& arguments, const std::string& folder) {
  const std::string out_path = folder + "/stdout.txt", err_path = folder + "/stderr.txt";
  // execv wants writable char pointers. They point into `copy`, which must stay unchanged and
  // alive until the call.
  std::vector<std::string> copy = arguments;
  std::vector<char*> argv;
  for (std::string& argument : copy) argv.push_back(argument.data());
  argv.push_back(nullptr);
  Run run;
  const pid_t child = fork();
  if (child == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // execv does not search PATH, so the first argument must be a path to the binary.
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit leaves without flushing stdio buffers inherited from
    // the parent, and the parent sees 127 as the status.
    _exit(127);
  }
  int status = 0;
  // The test on `child` comes first because after a failed fork it is -1, and waitpid(-1) would
  // wait for any child.
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  }
  run.out = ReadWhole(out_path);
  run.err = ReadWhole(err_path);
  return run;
}

// Needs at least one channel, and all of them as long as the first. The format is float, so
// samples beyond full scale are not clipped to fit.
void Write(const std::string& path, const std::vector<Signal>& channels, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = static_cast<int>(channels.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  const size_t frames = channels[0].size();
  std::vector<float> interleaved(frames * channels.size());
  for (size_t i = 0; i < frames; ++i) {
    for (size_t c = 0; c < channels.size(); ++c) {
      interleaved[i * channels.size() + c] = static_cast<float>(channels[c][i]);
    }
  }
  // The count is in frames, not in single samples.
  sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
}

std::vector<Signal> Read(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error("cannot read " + path);
  std::vector<float> interleaved(static_cast<size_t>(info.frames) *
                                 static_cast<size_t>(info.channels));
  sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  std::vector<Signal> channels(static_cast<size_t>(info.channels),
                               Signal(static_cast<size_t>(info.frames)));
  for (size_t i = 0; i < static_cast<size_t>(info.frames); ++i) {
    for (size_t c = 0; c < channels.size(); ++c) {
      channels[c][i] = interleaved[i * channels.size() + c];
    }
  }
  return channels;
}

// Energy sums over [0, k), for RMS over any stretch.
std::vector<double> Sums(const Signal& x) {
  // One entry longer than the signal, so a stretch from 0 needs no special case. For {1, 2, 3} the
  // sums are {0, 1, 5, 14}, and the power over [1, 3) is (14 - 1) / 2 = 6.5.
  std::vector<double> sums(x.size() + 1, 0.0);
  for (size_t i = 0; i < x.size(); ++i) sums[i + 1] = sums[i] + x[i] * x[i];
  return sums;
}

// Mean square over [begin, end), with the end cut to the signal's length; an empty stretch gives
// 0.
double PowerOver(const std::vector<double>& sums, size_t begin, size_t end) {
  end = std::min(end, sums.size() - 1);
  return end > begin ? (sums[end] - sums[begin]) / static_cast<double>(end - begin) : 0.0;
}

// Silent input counts as unchanged, as it has nothing to lose. Silent output from sounding input
// gives -inf, which falls under every cut limit. Half the power gives about -3 dB.
double RatioDb(double out_power, double in_power) {
  if (in_power <= 0.0) return 0.0;
  if (out_power <= 0.0) return -std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(out_power / in_power);
}

// Marks every sample within `reach` of a marked one.
std::vector<uint8_t> Widen(const std::vector<uint8_t>& marks, size_t reach) {
  const size_t n = marks.size();
  std::vector<uint8_t> wide(n, 0);
  size_t last = std::numeric_limits<size_t>::max();
  // The forward pass covers the samples after a mark and the backward pass those before it. A mark
  // at 5 with a reach of 2 gives 5 to 7 here and 3 to 5 below. The largest size_t stands for no
  // mark seen yet.
  for (size_t i = 0; i < n; ++i) {
    if (marks[i]) last = i;
    if (last != std::numeric_limits<size_t>::max() && i - last <= reach) wide[i] = 1;
  }
  last = std::numeric_limits<size_t>::max();
  for (size_t i = n; i-- > 0;) {
    if (marks[i]) last = i;
    if (last != std::numeric_limits<size_t>::max() && last - i <= reach) wide[i] = 1;
  }
  return wide;
}

// Counts jumps of the gain between neighbouring samples: from 1.0 to 0.7 is a click, from 1.0 to
// 0.8 is not.
size_t Clicks(const Signal& in, const Signal& out) {
  double peak = 0.0;
  for (double v : in) peak = std::max(peak, std::fabs(v));
  // 60 dB under the input's peak. Below that the quotient says little about the gain, and the NaN
  // set there keeps a jump from being counted across the skipped samples.
  const double floor = 1e-3 * peak;
  size_t clicks = 0;
  double last_gain = std::numeric_limits<double>::quiet_NaN();
  for (size_t i = 0; i < in.size(); ++i) {
    if (std::fabs(in[i]) < floor) {
      last_gain = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    const double gain = out[i] / in[i];
    if (std::isfinite(last_gain) && std::fabs(gain - last_gain) > 0.25) ++clicks;
    last_gain = gain;
  }
  return clicks;
}

// `sound`: the samples the figures count as the take's own (clean over a
// level, or the input's loud frames); `level`: per sample, whether a word
// stands 10 dB over the noise there (for onsets and runs), from the clean
// 10 ms RMS or the input's.
ChannelFigures Measure(const Signal& in, const Signal& out, const std::vector<uint8_t>& sound,
                       const std::vector<uint8_t>& over_noise, const std::vector<uint8_t>& words,
                       const Signal* clean, double noise_power, int rate) {
  ChannelFigures figures;
  // Whole samples: 44100 Hz gives 44, so 50 ms are 2200 samples there rather than 2205.
  const size_t ms = static_cast<size_t>(rate / 1000);
  const size_t n = in.size();
  const std::vector<double> in_sums = Sums(in), out_sums = Sums(out);
  // Onsets.
  size_t below = 50 * ms;
  // `below` starts at a full pause, so a word at the very beginning counts as an onset too.
  for (size_t i = 0; i < n; ++i) {
    if (over_noise[i]) {
      // An onset with less than 50 ms left after it is not counted, so both windows below are
      // always whole.
      if (below >= 50 * ms && i + 50 * ms <= n) {
        ++figures.onsets;
        figures.onsets_cut +=
            RatioDb(PowerOver(out_sums, i, i + 10 * ms), PowerOver(in_sums, i, i + 10 * ms)) < -1.0;
        figures.onsets_cut_50ms +=
            RatioDb(PowerOver(out_sums, i, i + 50 * ms), PowerOver(in_sums, i, i + 50 * ms)) < -1.0;
      }
      below = 0;
    } else {
      ++below;
    }
  }
  // Word runs: over-noise stretches joined across dips under 50 ms.
  for (size_t i = 0; i < n;) {
    if (!over_noise[i]) {
      ++i;
      continue;
    }
    size_t end = i, dip = 0;
    // Looks ahead until a dip reaches 50 ms or the take ends. `end` stays just behind the last
    // marked sample, so the closing dip is not measured as part of the run.
    for (size_t j = i; j < n && dip < 50 * ms; ++j) {
      if (over_noise[j]) {
        end = j + 1;
        dip = 0;
      } else {
        ++dip;
      }
    }
    ++figures.runs;
    figures.runs_cut += RatioDb(PowerOver(out_sums, i, end), PowerOver(in_sums, i, end)) <= -3.0;
    // The sample at `end` is already known to be unmarked, or lies past the take, so it can be
    // skipped.
    i = end + 1;
  }
  // Gaps and words.
  const std::vector<uint8_t> near_sound = Widen(sound, 150 * ms);
  const std::vector<uint8_t> near_words = Widen(words, 10 * ms);
  double gap_in = 0.0, gap_out = 0.0, word_in = 0.0, word_out = 0.0;
  for (size_t i = 0; i < n; ++i) {
    // Samples that are neither this far from sound nor this near to words go into neither pair of
    // sums.
    if (!near_sound[i]) {
      gap_in += in[i] * in[i];
      gap_out += out[i] * out[i];
    }
    if (near_words[i]) {
      word_in += in[i] * in[i];
      word_out += out[i] * out[i];
    }
  }
  // Positive means quieter: a gap power falling from 1e-4 to 1e-7 gives 30. A take with no gap
  // samples also gives +inf, as both sums are zero.
  figures.gaps_down_db = gap_out == 0.0 ? std::numeric_limits<double>::infinity()
                                        : 10.0 * std::log10(gap_in / gap_out);
  figures.words_db = RatioDb(word_out, word_in);
  figures.clicks = Clicks(in, out);
  // At 48 kHz, 48 exact zeros followed by another value make an opening and 47 do not. Zeros at
  // the start of the take count as well.
  for (size_t i = 0, zeros = 0; i < n; ++i) {
    if (out[i] == 0.0) {
      ++zeros;
      continue;
    }
    figures.openings += zeros >= ms;
    zeros = 0;
  }
  if (clean != nullptr) {
    // Tails: 50 ms stretches of the clean take 6 dB over the noise.
    const std::vector<double> clean_sums = Sums(*clean);
    for (size_t i = 0; i + 50 * ms <= n; i += 50 * ms) {
      // 3.98 is 6 dB as a ratio of powers. The stretches lie side by side, and a remainder under
      // 50 ms is left out.
      if (PowerOver(clean_sums, i, i + 50 * ms) < noise_power * 3.98) continue;
      ++figures.tails;
      figures.tails_cut +=
          RatioDb(PowerOver(out_sums, i, i + 50 * ms), PowerOver(in_sums, i, i + 50 * ms)) <= -10.0;
    }
  }
  return figures;
}

// Per sample: whether the 10 ms from there have an RMS 10 dB over
// `power`.
std::vector<uint8_t> RmsOverNoise(const Signal& x, double power, int rate) {
  const size_t w = static_cast<size_t>(rate / 100);
  const std::vector<double> sums = Sums(x);
  std::vector<uint8_t> marks(x.size(), 0);
  // The limit is 10 times because these are powers. The last samples, with no whole window ahead
  // of them, stay unmarked.
  for (size_t i = 0; i + w <= x.size(); ++i) marks[i] = PowerOver(sums, i, i + w) >= 10.0 * power;
  return marks;
}

// Per sample: whether the 10 ms from there peak 10 dB over `noise_peak`.
std::vector<uint8_t> OverNoise(const Signal& x, double noise_peak, int rate) {
  const size_t w = static_cast<size_t>(rate / 100);
  // Peaks are amplitudes, so 10 dB is a factor of sqrt(10), about 3.16.
  const double level = noise_peak * std::sqrt(10.0);
  std::vector<uint8_t> marks(x.size(), 0);
  // The next loud sample at or after each index.
  size_t next = x.size();
  for (size_t i = x.size(); i-- > 0;) {
    if (std::fabs(x[i]) >= level) next = i;
    // With no loud sample ahead, `next` is the signal's length, and the two conditions cannot both
    // hold.
    marks[i] = next < i + w && i + w <= x.size();
  }
  return marks;
}

// The comparison is strict, so at a level of 0 exact zeros stay unmarked.
std::vector<uint8_t> Above(const Signal& x, double level) {
  std::vector<uint8_t> marks(x.size(), 0);
  for (size_t i = 0; i < x.size(); ++i) marks[i] = std::fabs(x[i]) > level;
  return marks;
}

// `format` must take exactly one double; longer results are cut at 63 characters.
std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// How far the noise alone moves over time: the 5th to the 95th percentile
// of the median 10 ms peak level (of max |x| across the channels) in
// stretches of 3 s, one every 0.5 s, in dB; the floor is read the same way.
double NoiseMovementDb(const std::vector<Signal>& noises, int rate) {
  const size_t w = static_cast<size_t>(rate / 100);
  std::vector<double> frames;
  for (size_t i = 0; i + w <= noises[0].size(); i += w) {
    double peak = 0.0;
    for (const Signal& noise : noises) {
      for (size_t j = i; j < i + w; ++j) peak = std::max(peak, std::fabs(noise[j]));
    }
    // The lower bound turns frames of exact zeros into -600 dB instead of -inf, which keeps the
    // later differences finite.
    frames.push_back(20.0 * std::log10(std::max(peak, 1e-30)));
  }
  std::vector<double> medians;
  // 300 frames of 10 ms make 3 s, and a step of 50 makes 0.5 s. Noise shorter than 3 s yields no
  // stretch and so a movement of 0.
  for (size_t first = 0; first + 300 <= frames.size(); first += 50) {
    std::vector<double> stretch(frames.begin() + static_cast<std::ptrdiff_t>(first),
                                frames.begin() + static_cast<std::ptrdiff_t>(first + 300));
    std::nth_element(stretch.begin(), stretch.begin() + 150, stretch.end());
    medians.push_back(stretch[150]);
  }
  if (medians.empty()) return 0.0;
  std::sort(medians.begin(), medians.end());
  const auto at = [&](double p) {
    // Takes the nearest rank. Noise of 30 s gives 55 medians, so 0.95 picks index 51 and 0.05
    // picks index 3.
    return medians[static_cast<size_t>(p * static_cast<double>(medians.size() - 1) + 0.5)];
  };
  return at(0.95) - at(0.05);
}

}  // namespace

// A plain text search, not a parser: it takes the first match and expects exactly one space after
// the colon. The quotes in the marker keep a longer key with the same ending from matching.
double JsonNumber(const std::string& json, const std::string& key) {
  const std::string marker = "\"" + key + "\": ";
  const size_t at = json.find(marker);
  if (at == std::string::npos) return std::numeric_limits<double>::quiet_NaN();
  const char* start = json.c_str() + at + marker.size();
  char* end = nullptr;
  const double value = std::strtod(start, &end);
  // strtod reads nothing from null and leaves `end` at the start.
  return end == start ? std::numeric_limits<double>::quiet_NaN() : value;
}

// Names the case's files too, for example take-de-48k-stereo. Seed and length are not in it, so
// cases differing only in those would share file names.
std::string Case::Name() const {
  // Indexed by the enumerator's value, so the order must follow Material.
  const char* kinds[] = {"speech", "dense", "drums", "take", "clip", "padded"};
  std::string name = std::string(kinds[static_cast<int>(material)]) + "-" + language;
  if (material != Material::kOwnNoise) {
    name += std::string("-") + NoiseName(noise) + Format("-%gdB", snr_db);
  }
  name += Format("-%g", rate / 1000.0) + (stereo ? "k-stereo" : "k-mono");
  for (const std::string& option : options) name += "-" + option;
  // Keeps the name a single path component, so the files land directly in the folder.
  for (char& ch : name) {
    if (ch == ' ' || ch == '/') ch = '_';
  }
  return name;
}

CaseFigures RunCase(const Case& c, const std::string& tool, const std::string& folder) {
  CaseFigures figures;
  try {
    CleanTake take;
    switch (c.material) {
      case Material::kShortClip:
        take = ShortClip(Words(c.language), c.seed);
        break;
      case Material::kSpeech:
      case Material::kDenseSpeech:
      case Material::kPadded:
        take =
            SpeechTake(Words(c.language), c.material == Material::kDenseSpeech, c.seconds, c.seed);
        break;
      case Material::kDrums:
        take = DrumTake(c.seconds, c.seed);
        break;
      case Material::kOwnNoise:
        // For this material `seconds` is handed on as a whole count, not as a duration.
        take = OwnNoiseTake(c.language, static_cast<size_t>(c.seconds));
        break;
    }
    // Resampling comes before the noise, so the noise is made at the final rate and `frames` is
    // the final length.
    take = Resampled(take, c.rate);
    size_t frames = take.x.size();
    const size_t layout = c.stereo ? 2 : 1;
    std::vector<Signal> noisy, cleans, noises;
    for (size_t ch = 0; ch < layout; ++ch) {
      const double gain_db = ch == 0 ? 0.0 : kQuieterChannelDb;
      if (c.material == Material::kOwnNoise) {
        const double gain = std::pow(10.0, gain_db / 20.0);
        // There is no clean reference here, so `cleans` and `noises` stay empty, and later steps
        // must not index them for this material.
        Signal x = take.x;
        for (double& v : x) v *= gain;
        noisy.push_back(x);
        continue;
      }
      // Doubling the seed gives each channel its own noise without clashing with the next case:
      // seed 5 uses 10 and 11, seed 6 uses 12 and 13.
      const Signal noise =
          MakeNoise(c.noise, frames, c.rate, c.seed * 2 + static_cast<uint32_t>(ch));
      noisy.push_back(Mix(take.x, noise, take.level_dbfs, c.snr_db, gain_db));
      Signal clean = take.x;
      const double gain = std::pow(10.0, gain_db / 20.0);
      for (double& v : clean) v *= gain;
      cleans.push_back(clean);
      Signal scaled = noise;
      const double noise_gain =
          gain * std::pow(10.0, NoiseRmsDbfs(take.level_dbfs, c.snr_db) / 20.0);
      for (double& v : scaled) v *= noise_gain;
      noises.push_back(scaled);
    }
    std::vector<double> noise_powers;
    // Measured before any padding. Six seconds of added zeros around a 20 s take would otherwise
    // lower the power to 20/26 and shift every threshold built on it.
    for (const Signal& noise : noises) {
      double power = 0.0;
      for (double v : noise) power += v * v;
      noise_powers.push_back(power / static_cast<double>(frames));
    }
    if (c.material == Material::kPadded) {
      // Three seconds of dithered silence either side, the sound's noise
      // stopping at them.
      const size_t pad = static_cast<size_t>(3 * c.rate);
      for (size_t ch = 0; ch < layout; ++ch) {
        const Signal before = DitheredSilence(pad, c.seed * 4 + static_cast<uint32_t>(ch));
        const Signal after = DitheredSilence(pad, c.seed * 4 + 2 + static_cast<uint32_t>(ch));
        const Signal zeros(pad, 0.0);
        noisy[ch].insert(noisy[ch].begin(), before.begin(), before.end());
        noisy[ch].insert(noisy[ch].end(), after.begin(), after.end());
        // The references get exact zeros of the same length, so that an index still means the same
        // moment in all the rows.
        for (Signal* row : {&cleans[ch], &noises[ch]}) {
          row->insert(row->begin(), zeros.begin(), zeros.end());
          row->insert(row->end(), zeros.begin(), zeros.end());
        }
      }
      frames += 2 * pad;
    }
    const std::string in = folder + "/" + c.Name() + ".wav";
    const std::string out = folder + "/" + c.Name() + "-out.wav";
    Write(in, noisy, c.rate);
    std::vector<std::string> arguments{tool, "denoise", "-q", in, out};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Run run = RunProgram(arguments, folder);
    figures.said = run.err;
    // Returns before the output is read or anything is removed, so a failed case leaves its input
    // in the folder.
    if (run.status != 0) {
      figures.error = "denoise exited " + std::to_string(run.status) + ": " + run.err;
      return figures;
    }
    const std::vector<Signal> outs = Read(out);
    for (size_t ch = 0; ch < layout; ++ch) {
      if (c.material == Material::kOwnNoise) {
        // Sound from the input alone: 10 ms peaks 10 dB over their 20th
        // percentile.
        const size_t w = static_cast<size_t>(c.rate / 100);
        std::vector<double> peaks;
        for (size_t i = 0; i + w <= frames; i += w) {
          double peak = 0.0;
          for (size_t j = i; j < i + w; ++j) peak = std::max(peak, std::fabs(noisy[ch][j]));
          peaks.push_back(peak);
        }
        std::sort(peaks.begin(), peaks.end());
        const double background = peaks[peaks.size() / 5];
        // One set of marks serves as sound, onsets and words, as the input offers nothing finer.
        // The squared background is not used by Measure without a clean take.
        const std::vector<uint8_t> loud = OverNoise(noisy[ch], background, c.rate);
        figures.channels.push_back(Measure(noisy[ch], outs.at(ch), loud, loud, loud, nullptr,
                                           background * background, c.rate));
        continue;
      }
      const double noise_power = noise_powers[ch];
      // The levels are amplitudes: the noise's RMS itself marks sound, and 10 times it, 20 dB
      // over, marks words. The third argument to RmsOverNoise works on power instead. `at` throws
      // if the output has fewer channels than the input, which ends the case with an error.
      figures.channels.push_back(Measure(
          noisy[ch], outs.at(ch), Above(cleans[ch], std::sqrt(noise_power)),
          RmsOverNoise(cleans[ch], noise_power, c.rate),
          Above(cleans[ch], 10.0 * std::sqrt(noise_power)), &cleans[ch], noise_power, c.rate));
    }
    if (c.material == Material::kDenseSpeech) {
      const std::string noise_path = folder + "/" + c.Name() + "-noise.wav";
      Write(noise_path, noises, c.rate);
      // Reuses the noisy input, so this must come before the files are removed. If analyze prints
      // no number, the floor becomes NaN and the case carries no error for it.
      const Run noisy_floor = RunProgram({tool, "analyze", "--json", in}, folder);
      const Run alone_floor = RunProgram({tool, "analyze", "--json", noise_path}, folder);
      figures.floor_dbfs = JsonNumber(noisy_floor.out, "floor_dbfs");
      figures.floor_low_dbfs = JsonNumber(noisy_floor.out, "floor_low_dbfs");
      figures.floor_high_dbfs = JsonNumber(noisy_floor.out, "floor_high_dbfs");
      figures.noise_alone_floor_dbfs = JsonNumber(alone_floor.out, "floor_dbfs");
      figures.noise_movement_db = NoiseMovementDb(noises, c.rate);
      unlink(noise_path.c_str());
    }
    // LEVELHAWK_REAL_KEEP=1 keeps the case's files, to listen to or plot.
    if (std::getenv("LEVELHAWK_REAL_KEEP") == nullptr) {
      unlink(in.c_str());
      unlink(out.c_str());
    }
  } catch (const std::exception& e) {
    // Channels measured before the exception stay in the figures, so readers must look at `error`
    // first.
    figures.error = e.what();
  }
  return figures;
}

}  // namespace levelhawk_real
