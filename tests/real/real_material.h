// Real recordings for the de-noiser's tests, from Debian's packages: words
// spoken by real voices (ktuberling-data), a real drum kit and its cymbals
// (hydrogen-data), and the real room noise between the words of other
// speakers' takes; beside them sox's noises and mains hum. Mixed here into
// takes of speech, dense speech and drum phrases at a chosen signal-to-noise
// ratio, mono or stereo with the right channel 9 dB down, at 44.1 or 48 kHz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace levelhawk_real {

using Signal = std::vector<double>;

constexpr int kSourceRate = 44100;
constexpr const char* kVoicesFolder = "/usr/share/ktuberling/sounds";
constexpr const char* kDrumKitFolder = "/usr/share/hydrogen/data/drumkits/GMRockKit";
// The right channel of a stereo take, under the left: signal and noise.
constexpr double kQuieterChannelDb = -9.0;

// "" when the packages' files are there, else what is missing and which
// package brings it.
std::string MissingMaterial();

// A sound file as mono (the channels' mean) at its own rate; throws
// std::runtime_error when it cannot be read.
Signal ReadMono(const std::string& path, int* rate);

// `language`'s recorded words, each cut to where it stands clear of its
// own recording's background, at kSourceRate.
std::vector<Signal> Words(const std::string& language);

// The room tone of `language`'s takes: their stretches between and around
// the words, joined with short fades, scaled to RMS 1; decoded once.
Signal RoomTone(const std::string& language);
// The room noise of `language`'s takes: their stretches between and around
// the words, joined with short fades and repeated to `frames`, scaled to
// RMS 1.
Signal RoomNoise(const std::string& language, size_t frames);

enum class NoiseKind { kWhite, kPink, kBrown, kHum, kRoomQuiet, kRoomBusy };
const char* NoiseName(NoiseKind kind);
// Noise of `kind`, RMS 1, `frames` long at `rate`; the seed picks sox's
// realisation or the room noise's starting point.
Signal MakeNoise(NoiseKind kind, size_t frames, int rate, uint32_t seed);

// A clean take and where its sound is.
struct CleanTake {
  Signal x;  // peaking at -3 dBFS
  int rate = kSourceRate;
  double level_dbfs = 0.0;  // RMS over its active samples
};

// Words one after another: `dense` joins runs of one to three words with at
// most 30 ms between them and pauses of 80-200 ms between runs; otherwise
// each word is followed by a pause of 300-1200 ms. About `seconds` long,
// with half a second of noise before the first word.
CleanTake SpeechTake(const std::vector<Signal>& words, bool dense, double seconds, uint32_t seed);
// A short clip: 150 ms before the first word, words with 150-300 ms between
// them until about 1.05 s, then 150 ms after.
CleanTake ShortClip(const std::vector<Signal>& words, uint32_t seed);
// TPDF dither of +-1 LSB of 16-bit samples, on the 16-bit grid: the padding
// of a file whose silence was dithered.
Signal DitheredSilence(size_t frames, uint32_t seed);
// Drum phrases of two to four bars at 120 bpm (kick, snare, closed hat at
// varied strengths, a crash or ride on the phrase's last beat), with rests
// of one to two seconds between phrases.
CleanTake DrumTake(double seconds, uint32_t seed);
// A speaker's whole recorded files one after another, their own noise
// included (those recorded in one room: their backgrounds within 2 dB of
// the median file's): a real noisy take without a clean source.
CleanTake OwnNoiseTake(const std::string& language, size_t files);

// The same take at `rate` (sox's resampler).
CleanTake Resampled(const CleanTake& take, int rate);

// clean + noise at `snr_db` under the take's active level.
Signal Mix(const Signal& clean, const Signal& noise, double level_dbfs, double snr_db,
           double gain_db = 0.0);
double NoiseRmsDbfs(double level_dbfs, double snr_db);

}  // namespace levelhawk_real
