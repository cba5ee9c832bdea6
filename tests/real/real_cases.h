// One case of the real-recording set: a take made from real recordings
// (real_material.h), de-noised by a levelhawk binary at its defaults, and
// the figures its goals are checked on.
//
// The figures, per channel, measured against the clean take where there is
// one:
//  - onsets: where a word's 10 ms RMS first stands 10 dB over the noise's
//    RMS, after at least 50 ms below that; an onset is cut when the 10 ms
//    from there lose more than 1 dB of RMS, the output against the noisy
//    input; and counted apart, when the 50 ms from there do (a soft
//    start's cut part lasts tens of ms);
//  - word runs: stretches standing 10 dB over the noise so, joined across
//    dips of under 50 ms; a run is cut when it loses 3 dB or more;
//  - gaps: samples more than 150 ms from any clean sample above the noise's
//    RMS; how far their RMS goes down (+inf: exact zeros);
//  - words: the samples within 10 ms of a clean sample 20 dB over the
//    noise's RMS; their level, out against in;
//  - clicks: samples where the gain (out over in, where the input is not
//    near zero) jumps by more than a quarter at once;
//  - tails: a drum take's 50 ms stretches whose clean RMS stands 6 dB over
//    the noise; those that lose 10 dB or more.
// A take without a clean source finds its sound from the input alone:
// 10 ms peaks 10 dB over the input's 20th percentile of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "real_material.h"

namespace levelhawk_real {

// kShortClip: a clip of about 1.2 s, a word or two with little noise around
// them; kPadded: a speech take between stretches of dithered 16-bit digital
// silence (TPDF, +-1 LSB), as an editor pads a file.
enum class Material { kSpeech, kDenseSpeech, kDrums, kOwnNoise, kShortClip, kPadded };

struct Case {
  Material material = Material::kSpeech;
  std::string language = "en";  // the voice, or the noisy take's speaker
  NoiseKind noise = NoiseKind::kWhite;
  double snr_db = 30.0;
  int rate = kSourceRate;
  bool stereo = false;
  uint32_t seed = 1;
  double seconds = 20.0;
  std::vector<std::string> options;  // given to denoise after the defaults
  std::string Name() const;
};

struct ChannelFigures {
  size_t onsets = 0, onsets_cut = 0;
  size_t onsets_cut_50ms = 0;
  size_t runs = 0, runs_cut = 0;
  double gaps_down_db = 0.0;
  double words_db = 0.0;
  size_t clicks = 0;
  size_t tails = 0, tails_cut = 0;
  // The gate's openings: output samples off exact zero after at least 1 ms
  // of them (with no floor, a shut gate gives exact zeros).
  size_t openings = 0;
};

struct CaseFigures {
  std::string error;  // "" when the case ran
  std::vector<ChannelFigures> channels;
  std::string said;  // what denoise wrote on stderr
  // analyze --json of the noisy take and of its noise alone (dense speech):
  // the floor, and the floor's range over time.
  double floor_dbfs = 0.0;
  double noise_alone_floor_dbfs = 0.0;
  double floor_low_dbfs = 0.0;
  double floor_high_dbfs = 0.0;
  // How far the noise alone moves over time, read as the floor's range is
  // (the 5th to 95th percentile over 3 s stretches), dB.
  double noise_movement_db = 0.0;
};

// Runs `c` with `tool` (a levelhawk binary) in `folder`, which it fills with
// the case's files.
CaseFigures RunCase(const Case& c, const std::string& tool, const std::string& folder);

// The number after "key": in a JSON line; NaN when absent or null.
double JsonNumber(const std::string& json, const std::string& key);

}  // namespace levelhawk_real
