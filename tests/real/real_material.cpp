/*
 * Builds the test signals from recordings, decoded with libsndfile, and from noises that the sox
 * program writes to temporary files. Recordings are split into 10 ms frames whose peaks are
 * compared with the file's own background, so loud stretches become words and quiet ones become
 * room noise. The take builders then string words, drum hits or whole files together from a seeded
 * generator and finish by setting the peak and measuring the active level. Mixing relies on that
 * level and on noise of RMS 1, so noise must be scaled before it is mixed. Decoded words and room
 * tone are kept per language behind mutexes.
 */
#include "real_material.h"

#include <dirent.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>

namespace levelhawk_real {
namespace {

bool IsFolder(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The .ogg files of `folder`, sorted.
std::vector<std::string> OggFiles(const std::string& folder) {
  std::vector<std::string> names;
  // A folder that cannot be opened gives an empty list, not an error; callers decide what that
  // means.
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".ogg") == 0) {
        names.push_back(folder + "/" + name);
      }
    }
    closedir(dir);
  }
  // readdir gives no particular order, while word indices, the joined room tone and the choice of
  // files all follow this list, so without the sort one seed could give different signals on
  // different machines.
  std::sort(names.begin(), names.end());
  return names;
}

// Peak levels over frames of `n` samples, dB.
std::vector<double> FramePeaks(const Signal& x, size_t n) {
  std::vector<double> peaks;
  // A tail shorter than `n` is dropped, so frame f always covers samples f*n to (f+1)*n - 1, which
  // callers use to turn frame numbers back into sample positions.
  for (size_t start = 0; start + n <= x.size(); start += n) {
    double peak = 0.0;
    for (size_t i = start; i < start + n; ++i) peak = std::max(peak, std::fabs(x[i]));
    // The small addend keeps a frame of pure zeros at -240 dB instead of minus infinity.
    peaks.push_back(20.0 * std::log10(peak + 1e-12));
  }
  return peaks;
}

// Nearest-rank percentile without interpolation: 5 percent of 200 values takes rank 10, the
// eleventh smallest, and 50 percent of 4 values takes the upper of the middle two. `values` is a
// copy because nth_element reorders it. An empty list gives 0.
double Percentile(std::vector<double> values, double percent) {
  if (values.empty()) return 0.0;
  const size_t rank = std::min(
      values.size() - 1, static_cast<size_t>(percent / 100.0 * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(rank),
                   values.end());
  return values[rank];
}

// Scales the take in place to the given peak, then measures its level on the scaled samples, so
// the gain has to come first. A take of zeros keeps its samples, since there is no peak to divide
// by.
void Normalize(CleanTake* take, double peak_dbfs) {
  double peak = 0.0;
  for (double v : take->x) peak = std::max(peak, std::fabs(v));
  const double gain = peak > 0.0 ? std::pow(10.0, peak_dbfs / 20.0) / peak : 1.0;
  for (double& v : take->x) v *= gain;
  // The active level: RMS over the 10 ms frames within 40 dB of the peak.
  const size_t n = static_cast<size_t>(take->rate / 100);
  double sum = 0.0;
  size_t count = 0;
  for (size_t start = 0; start + n <= take->x.size(); start += n) {
    double frame = 0.0;
    double frame_peak = 0.0;
    for (size_t i = start; i < start + n; ++i) {
      frame += take->x[i] * take->x[i];
      frame_peak = std::max(frame_peak, std::fabs(take->x[i]));
    }
    // With a peak of -3 dBFS, a frame counts when its own peak is above -43 dBFS. Pauses therefore
    // do not pull the level down, and a signal-to-noise ratio refers to the sound itself, however
    // long the rests are.
    if (20.0 * std::log10(frame_peak + 1e-30) > peak_dbfs - 40.0) {
      sum += frame;
      count += n;
    }
  }
  // The divisor is at least 1, so a take without a counted frame gets a level of minus infinity,
  // not NaN.
  take->level_dbfs = 10.0 * std::log10(sum / static_cast<double>(std::max<size_t>(1, count)));
}

// Linear ramps at both ends; the very first and last samples become 0, so pieces can be joined to
// each other or to silence without a step. The length is held to half the signal so that the two
// ramps never overlap.
void Fade(Signal* x, size_t length) {
  length = std::min(length, x->size() / 2);
  for (size_t i = 0; i < length; ++i) {
    const double g = static_cast<double>(i) / static_cast<double>(length);
    (*x)[i] *= g;
    (*x)[x->size() - 1 - i] *= g;
  }
}

// Gives the command's exit status, or -1 when it did not end by exiting, so comparing with 0
// covers both kinds of failure.
int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A path of its own for every call, threads and processes apart.
std::string TempPath(const std::string& stem) {
  // The process id separates processes, and the atomic counter separates calls and threads within
  // one.
  static std::atomic<unsigned> made{0};
  const char* root = std::getenv("TMPDIR");
  return std::string(root != nullptr ? root : "/tmp") + "/levelhawk-real-" +
         std::to_string(getpid()) + "-" + std::to_string(made++) + "-" + stem + ".wav";
}

void WriteMono(const std::string& path, const Signal& x, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  sf_write_double(file, x.data(), static_cast<sf_count_t>(x.size()));
  sf_close(file);
}

}  // namespace

// Looks at the English voices and the drum kit only. For another language without usable takes,
// Words gives an empty list and RoomTone throws.
std::string MissingMaterial() {
  if (OggFiles(std::string(kVoicesFolder) + "/en").empty()) {
    return std::string(kVoicesFolder) + "/en/*.ogg (Debian's ktuberling-data)";
  }
  if (!IsFolder(kDrumKitFolder)) return std::string(kDrumKitFolder) + " (Debian's hydrogen-data)";
  return "";
}

Signal ReadMono(const std::string& path, int* rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) throw std::runtime_error("cannot read " + path);
  std::vector<double> interleaved(static_cast<size_t>(info.frames) *
                                  static_cast<size_t>(info.channels));
  const sf_count_t got =
      sf_readf_double(file, interleaved.data(), static_cast<sf_count_t>(info.frames));
  sf_close(file);
  // Sized by the frames actually decoded, which can be fewer than the header announced; a failed
  // read gives an empty signal.
  Signal x(static_cast<size_t>(std::max<sf_count_t>(0, got)));
  for (size_t i = 0; i < x.size(); ++i) {
    double sum = 0.0;
    for (int c = 0; c < info.channels; ++c) {
      sum += interleaved[i * static_cast<size_t>(info.channels) + static_cast<size_t>(c)];
    }
    x[i] = sum / info.channels;
  }
  *rate = info.samplerate;
  return x;
}

std::vector<Signal> Words(const std::string& language) {
  // Decoded once per language and kept: every case of a set asks again.
  static std::mutex guard;
  // Both statics are shared by all threads. The lock is released while decoding, so two threads
  // may decode the same language at once; both arrive at the same words, and the later store
  // replaces the earlier. Callers get copies, never references into the map.
  static std::map<std::string, std::vector<Signal>> kept;
  {
    std::lock_guard<std::mutex> lock(guard);
    const auto found = kept.find(language);
    if (found != kept.end()) return found->second;
  }
  std::vector<Signal> words;
  const size_t n = kSourceRate / 100;
  for (const std::string& path : OggFiles(std::string(kVoicesFolder) + "/" + language)) {
    int rate = 0;
    const Signal x = ReadMono(path, &rate);
    // Files at another rate are skipped, not resampled, because frame sizes and pauses assume
    // kSourceRate.
    if (rate != kSourceRate) continue;
    const std::vector<double> peaks = FramePeaks(x, n);
    if (peaks.size() < 10) continue;
    // The background is the level that about 5 percent of the frames lie below. Measuring it per
    // file lets the 25 dB threshold follow each recording's own noise floor.
    const double background = Percentile(peaks, 5.0);
    size_t first = peaks.size(), last = 0;
    for (size_t f = 0; f < peaks.size(); ++f) {
      if (peaks[f] > background + 25.0) {
        first = std::min(first, f);
        last = f;
      }
    }
    // `first` still holds its starting value when no frame rose above the threshold, so there is
    // no word to cut.
    if (first >= peaks.size()) continue;
    // Keeps one frame before the first loud one and two after the last, for soft onsets and
    // endings. With first = 12, last = 40 and n = 441 the word runs from sample 4851 up to, not
    // including, 18963. Dips between loud frames stay in.
    const size_t begin = (first > 0 ? first - 1 : 0) * n;
    const size_t end = std::min(x.size(), (last + 3) * n);
    Signal word(x.begin() + static_cast<std::ptrdiff_t>(begin),
                x.begin() + static_cast<std::ptrdiff_t>(end));
    Fade(&word, n / 2);
    words.push_back(std::move(word));
  }
  std::lock_guard<std::mutex> lock(guard);
  kept[language] = words;
  return words;
}

Signal RoomNoise(const std::string& language, size_t frames) {
  static std::mutex guard;
  static std::map<std::string, Signal> kept;
  Signal joined;
  {
    std::lock_guard<std::mutex> lock(guard);
    const auto found = kept.find(language);
    if (found != kept.end()) joined = found->second;
  }
  // RoomTone decodes the files on every call; the result is kept here. It throws when it finds
  // nothing, so the joined tone is never empty and the modulo below never divides by zero.
  if (joined.empty()) joined = RoomTone(language);
  {
    std::lock_guard<std::mutex> lock(guard);
    kept[language] = joined;
  }
  Signal noise(frames);
  // Every joined run fades to zero at both ends, so wrapping from the last sample to the first
  // makes no click.
  for (size_t i = 0; i < frames; ++i) noise[i] = joined[i % joined.size()];
  return noise;
}

// The room tone of `language`'s takes, RMS 1.
Signal RoomTone(const std::string& language) {
  Signal joined;
  const size_t n = kSourceRate / 100;
  for (const std::string& path : OggFiles(std::string(kVoicesFolder) + "/" + language)) {
    int rate = 0;
    const Signal x = ReadMono(path, &rate);
    if (rate != kSourceRate) continue;
    const std::vector<double> peaks = FramePeaks(x, n);
    const double background = Percentile(peaks, 5.0);
    // Runs of at least five frames within 6 dB of the background, less a
    // frame at each end, where no word reaches.
    for (size_t f = 0; f < peaks.size();) {
      // The frame is too loud to be background, so the search moves on by one; otherwise a run
      // starts here.
      if (!(peaks[f] < background + 6.0)) {
        ++f;
        continue;
      }
      size_t g = f;
      while (g < peaks.size() && peaks[g] < background + 6.0) ++g;
      // Dropping a frame at each end leaves at least three: a run of five frames of 441 samples
      // yields 1323.
      if (g - f >= 5) {
        Signal run(x.begin() + static_cast<std::ptrdiff_t>((f + 1) * n),
                   x.begin() + static_cast<std::ptrdiff_t>((g - 1) * n));
        Fade(&run, n / 2);
        joined.insert(joined.end(), run.begin(), run.end());
      }
      f = g;
    }
  }
  if (joined.empty()) throw std::runtime_error("no room noise in " + language);
  // The scale is taken over the whole joined tone, so a shorter cut from it need not have RMS 1;
  // MakeNoise scales its cut again.
  double sum = 0.0;
  for (double v : joined) sum += v * v;
  const double scale = 1.0 / std::sqrt(sum / static_cast<double>(joined.size()));
  for (double& v : joined) v *= scale;
  return joined;
}

const char* NoiseName(NoiseKind kind) {
  switch (kind) {
    case NoiseKind::kWhite:
      return "white";
    case NoiseKind::kPink:
      return "pink";
    case NoiseKind::kBrown:
      return "brown";
    case NoiseKind::kHum:
      return "hum";
    case NoiseKind::kRoomQuiet:
      return "room-lt";
    case NoiseKind::kRoomBusy:
      return "room-da";
  }
  // Reached only for a value outside the listed kinds, so a new enumerator needs its own case
  // above.
  return "?";
}

Signal MakeNoise(NoiseKind kind, size_t frames, int rate, uint32_t seed) {
  Signal x;
  if (kind == NoiseKind::kRoomQuiet || kind == NoiseKind::kRoomBusy) {
    // Each step of the seed moves the start by 7919 samples at kSourceRate, before any resampling.
    const size_t offset = static_cast<size_t>(seed) * 7919u;
    // Asks for as many source samples as `frames` need at `rate`, plus the skipped offset and 64
    // spare for rounding. For 48000 frames at 48 kHz that is 44100 + 64 after the offset. The
    // resize below trims the surplus.
    const Signal room = RoomNoise(kind == NoiseKind::kRoomQuiet ? "lt" : "da",
                                  frames * kSourceRate / static_cast<size_t>(rate) + offset + 64);
    Signal at_source(room.begin() + static_cast<std::ptrdiff_t>(offset), room.end());
    if (rate == kSourceRate) {
      x = at_source;
    } else {
      // Resampled well under full scale, so that no peak clips.
      CleanTake take;
      take.x = at_source;
      for (double& v : take.x) v /= 16.0;
      x = Resampled(take, rate).x;
    }
    x.resize(frames, 0.0);
  } else if (kind == NoiseKind::kHum) {
    // 50 Hz mains hum with its odd harmonics, as a transformer hums.
    x.resize(frames);
    // The seed plays no part here: hum starts at the same phase every time.
    for (size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      x[i] = std::sin(2.0 * M_PI * 50.0 * t) + 0.4 * std::sin(2.0 * M_PI * 150.0 * t + 0.3) +
             0.2 * std::sin(2.0 * M_PI * 250.0 * t + 1.1);
    }
  } else {
    const std::string path = TempPath("noise");
    const char* name = kind == NoiseKind::kWhite  ? "whitenoise"
                       : kind == NoiseKind::kPink ? "pinknoise"
                                                  : "brownnoise";
    // sox's noise is the same on every run (-R); the seed picks where in
    // a longer stretch of it the noise starts.
    const size_t offset = static_cast<size_t>(seed % 64) * static_cast<size_t>(rate) / 8;
    char command[512];
    // The `s` after the count makes sox read it as samples, not seconds. The seed skips eighths of
    // a second: at 48 kHz seed 3 drops the first 18000 samples, and seeds 64 apart give the same
    // noise.
    std::snprintf(command, sizeof command,
                  "sox -R -r %d -n -c 1 -e floating-point -b 32 '%s' synth %zus %s", rate,
                  path.c_str(), frames + offset, name);
    if (Run(command) != 0) throw std::runtime_error("sox could not make noise");
    int got_rate = 0;
    const Signal longer = ReadMono(path, &got_rate);
    unlink(path.c_str());
    if (longer.size() > offset)
      x.assign(longer.begin() + static_cast<std::ptrdiff_t>(offset), longer.end());
    x.resize(frames, 0.0);
  }
  // Scaling comes last, after every cut, resampling and the division by 16, so each kind leaves
  // with RMS 1 over exactly `frames` samples, as Mix expects. The floor of 1 avoids 0/0 when no
  // frames are asked for.
  double sum = 0.0;
  for (double v : x) sum += v * v;
  const double scale = 1.0 / std::sqrt(sum / static_cast<double>(std::max<size_t>(1, frames)));
  for (double& v : x) v *= scale;
  return x;
}

CleanTake SpeechTake(const std::vector<Signal>& words, bool dense, double seconds, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  CleanTake take;
  // Every pause draws from the generator, even one of fixed length. Adding, removing or moving a
  // call therefore changes all later words and pauses for the same seed.
  const auto pause = [&](double low, double high) {
    take.x.insert(take.x.end(),
                  static_cast<size_t>((low + (high - low) * unit(random)) * kSourceRate), 0.0);
  };
  pause(0.5, 0.5);
  std::vector<size_t> order(words.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  size_t next = 0;
  // The length is tested only between runs, so the last run is finished past `seconds` and the
  // closing half second comes on top. An empty word list leaves just the two half-second pauses
  // and avoids a modulo by zero.
  while (static_cast<double>(take.x.size()) < seconds * kSourceRate && !words.empty()) {
    const int run = dense ? 1 + static_cast<int>(random() % 3) : 1;
    for (int w = 0; w < run; ++w) {
      // Walks the shuffled order and starts it over when it runs out, so each word is used once
      // before one repeats.
      const Signal& word = words[order[next++ % order.size()]];
      take.x.insert(take.x.end(), word.begin(), word.end());
      if (dense && w + 1 < run) pause(0.0, 0.03);
    }
    if (dense) {
      pause(0.08, 0.2);
    } else {
      pause(0.3, 1.2);
    }
  }
  pause(0.5, 0.5);
  Normalize(&take, -3.0);
  return take;
}

CleanTake ShortClip(const std::vector<Signal>& words, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  CleanTake take;
  const auto pause = [&](double low, double high) {
    take.x.insert(take.x.end(),
                  static_cast<size_t>((low + (high - low) * unit(random)) * kSourceRate), 0.0);
  };
  pause(0.15, 0.15);
  // Only the starting word is random; the rest follow in list order, wrapping at the end. The
  // floor of 1 keeps the modulo valid for an empty list.
  size_t next = random() % std::max<size_t>(1, words.size());
  while (static_cast<double>(take.x.size()) < 1.05 * kSourceRate && !words.empty()) {
    // Right after the lead-in the size equals this bound exactly, so the first word gets no extra
    // pause. Later words always do, and the clip never ends on a doubled pause.
    if (take.x.size() > static_cast<size_t>(0.15 * kSourceRate)) pause(0.15, 0.3);
    const Signal& word = words[next++ % words.size()];
    take.x.insert(take.x.end(), word.begin(), word.end());
  }
  pause(0.15, 0.15);
  Normalize(&take, -3.0);
  return take;
}

Signal DitheredSilence(size_t frames, uint32_t seed) {
  std::mt19937 random(seed);
  Signal x(frames);
  // The sum of two uniform steps of -1, 0 or +1 LSB halves, rounded: the
  // integers -1, 0 and 1 with the triangle's weights 1:2:1.
  for (double& v : x) {
    const int step = static_cast<int>(random() % 2) - static_cast<int>(random() % 2);
    v = static_cast<double>(step) / 32768.0;
  }
  return x;
}

CleanTake DrumTake(double seconds, uint32_t seed) {
  std::mt19937 random(seed);
  const std::string kit = kDrumKitFolder;
  const char* strengths[] = {"Softest", "Soft", "Med", "Hard", "Hardest"};
  // Each hit draws one of five strengths and reads that recording afresh.
  const auto hit = [&](const std::string& piece) {
    int rate = 0;
    return ReadMono(kit + "/" + piece + "-" + strengths[random() % 5] + ".wav", &rate);
  };
  CleanTake take;
  const size_t beat = kSourceRate / 2;  // 120 bpm
  size_t at = kSourceRate / 2;
  // Adds into the take, growing it where needed, so a ringing drum or cymbal carries on beneath
  // later hits instead of being cut off.
  const auto place = [&take](const Signal& sound, size_t where) {
    if (take.x.size() < where + sound.size()) take.x.resize(where + sound.size(), 0.0);
    for (size_t i = 0; i < sound.size(); ++i) take.x[where + i] += sound[i];
  };
  while (static_cast<double>(at) < seconds * kSourceRate) {
    // Two to four bars make 8, 12 or 16 beats. At 22050 samples a beat, two bars last 176400
    // samples, or 4 s; the closed hat also falls halfway between beats.
    const int bars = 2 + static_cast<int>(random() % 3);
    for (int b = 0; b < bars * 4; ++b) {
      const size_t when = at + static_cast<size_t>(b) * beat;
      place(hit(b % 2 == 0 ? "Kick" : "Snare"), when);
      place(hit("HatClosed"), when);
      place(hit("HatClosed"), when + beat / 2);
    }
    at += static_cast<size_t>(bars * 4) * beat;
    place(hit(random() % 2 == 0 ? "Crash" : "Ride"), at);
    // The next phrase starts 2.5 to 3.499 s after the cymbal is struck, and the cymbal rings into
    // that gap.
    at += static_cast<size_t>((2.5 + random() % 1000 / 1000.0) * kSourceRate);
  }
  // Keeps the rest after the last phrase even if the cymbal has died away before it ends; a longer
  // tail is kept whole.
  take.x.resize(std::max(take.x.size(), at), 0.0);
  Normalize(&take, -3.0);
  return take;
}

CleanTake OwnNoiseTake(const std::string& language, size_t files) {
  // The speaker's files recorded in one room: those whose background lies
  // within 2 dB of the median file's.
  struct File {
    Signal x;
    double background;
  };
  std::vector<File> found;
  for (const std::string& path : OggFiles(std::string(kVoicesFolder) + "/" + language)) {
    int rate = 0;
    Signal x = ReadMono(path, &rate);
    // Requiring a tenth of a second leaves at least ten frames to take the background from.
    if (rate != kSourceRate || x.size() < kSourceRate / 10) continue;
    const double background = Percentile(FramePeaks(x, kSourceRate / 100), 5.0);
    found.push_back({std::move(x), background});
  }
  std::vector<double> backgrounds;
  for (const File& file : found) backgrounds.push_back(file.background);
  const double median = Percentile(backgrounds, 50.0);
  CleanTake take;
  for (const File& file : found) {
    // Files are taken in sorted order until `files` have been used; one outside the 2 dB does not
    // count towards that number, and fewer may be found.
    if (files == 0) break;
    if (std::fabs(file.background - median) > 2.0) continue;
    take.x.insert(take.x.end(), file.x.begin(), file.x.end());
    --files;
  }
  Normalize(&take, -3.0);
  return take;
}

CleanTake Resampled(const CleanTake& take, int rate) {
  if (rate == take.rate) return take;
  const std::string from = TempPath("from"), to = TempPath("to");
  WriteMono(from, take.x, take.rate);
  const int status = Run("sox '" + from + "' -e floating-point -b 32 '" + to + "' rate -v " +
                         std::to_string(rate));
  unlink(from.c_str());
  if (status != 0) throw std::runtime_error("sox could not resample");
  CleanTake out;
  out.x = ReadMono(to, &out.rate);
  unlink(to.c_str());
  // The level is carried over rather than measured again, so the noise gain for a given ratio is
  // the same at every rate.
  out.level_dbfs = take.level_dbfs;
  return out;
}

// A level of -20 dBFS with a ratio of 10 dB puts the noise at -30 dBFS.
double NoiseRmsDbfs(double level_dbfs, double snr_db) {
  return level_dbfs - snr_db;
}

// `noise` must have RMS 1, so that its gain alone sets its level, and must not be empty if `clean`
// is not. Noise shorter than the take repeats. `gain_db` scales both parts together and leaves
// their ratio unchanged; nothing limits the sum.
Signal Mix(const Signal& clean, const Signal& noise, double level_dbfs, double snr_db,
           double gain_db) {
  const double noise_gain = std::pow(10.0, NoiseRmsDbfs(level_dbfs, snr_db) / 20.0);
  const double gain = std::pow(10.0, gain_db / 20.0);
  Signal x(clean.size());
  for (size_t i = 0; i < clean.size(); ++i) {
    x[i] = gain * (clean[i] + noise_gain * noise[i % noise.size()]);
  }
  return x;
}

}  // namespace levelhawk_real
