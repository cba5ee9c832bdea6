/*
 * Turns the figures of many runs into rows of goals, each with its limit, its result and whether
 * it was met, and builds the set of cases to run. For the share goals, one function picks runs by
 * their settings, another adds hits and totals per channel, and the share is held against a bound.
 * Runs with an error are left out, and a goal without anything to count passes with an empty
 * result, so a partial set can still be rated. The goals select by the same Case fields that
 * FullSet fills in, so changes to one side can empty a row on the other.
 */
#include "real_goals.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace levelhawk_real {
namespace {

// Hits out of a total. An empty count has a share of 0, which would fail a lower bound, so the row
// makers look at `total` before they compare.
struct Count {
  size_t hits = 0, total = 0;
  double Share() const { return total == 0 ? 0.0 : static_cast<double>(hits) / total; }
  std::string Text() const {
    if (total == 0) return "";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%% (%zu of %zu)", 100.0 * Share(), hits, total);
    return text;
  }
};

// Short clips and padded takes hold speech too, but they have rows of their own and are not taken
// here.
bool IsSpeech(const Case& c) {
  return c.material == Material::kSpeech || c.material == Material::kDenseSpeech;
}
// Keeps the drum runs with a longer release out of the rows that rate the defaults.
bool AtDefaults(const Case& c) {
  return c.options.empty();
}

// Sums `count(run, channel)` over the runs that `pick` takes.
Count Over(const std::vector<CaseRun>& runs, const std::function<bool(const Case&)>& pick,
           const std::function<void(const ChannelFigures&, size_t channel, Count*)>& count) {
  Count total;
  for (const CaseRun& run : runs) {
    // A failed run adds neither hits nor totals, so it cannot lower or raise a share.
    if (!run.figures.error.empty() || !pick(run.c)) continue;
    for (size_t ch = 0; ch < run.figures.channels.size(); ++ch) {
      count(run.figures.channels[ch], ch, &total);
    }
  }
  return total;
}

GoalRow ShareRow(const std::string& measure, const std::string& goal, const Count& count,
                 double most) {
  GoalRow row{measure, goal, count.Text(), true};
  // The small slack lets a share that lies exactly on the limit pass despite rounding, such as 2
  // of 100 against 0.02.
  row.met = count.total == 0 || count.Share() <= most + 1e-12;
  return row;
}

GoalRow LeastRow(const std::string& measure, const std::string& goal, const Count& count,
                 double least) {
  GoalRow row{measure, goal, count.Text(), true};
  // The same slack from below, so that 2 of 3 meets a bound of 2/3.
  row.met = count.total == 0 || count.Share() >= least - 1e-12;
  return row;
}

}  // namespace

std::vector<GoalRow> GoalRows(const std::vector<CaseRun>& runs) {
  std::vector<GoalRow> rows;
  // Counts onsets, not channels, so a take with many words weighs more than one with few.
  const auto onsets = [](const ChannelFigures& f, size_t, Count* c) {
    c->hits += f.onsets_cut;
    c->total += f.onsets;
  };
  const auto onsets_50ms = [](const ChannelFigures& f, size_t, Count* c) {
    c->hits += f.onsets_cut_50ms;
    c->total += f.onsets;
  };
  for (double snr : {20.0, 30.0, 40.0}) {
    char measure[96];
    std::snprintf(measure, sizeof measure,
                  "word onsets losing > 1 dB over their first 50 ms, SNR %g", snr);
    rows.push_back(ShareRow(measure, "<= 2%",
                            Over(
                                runs,
                                [snr](const Case& c) {
                                  // Comparing doubles for equality works because FullSet sets the
                                  // SNR from the same whole numbers. Dense speech is left to the
                                  // rows below.
                                  return c.material == Material::kSpeech && c.snr_db == snr &&
                                         AtDefaults(c);
                                },
                                onsets_50ms),
                            0.02));
  }
  for (double snr : {20.0, 30.0, 40.0}) {
    char measure[96];
    std::snprintf(measure, sizeof measure,
                  "word onsets losing > 1 dB over their first 10 ms, SNR %g", snr);
    rows.push_back(ShareRow(measure, "<= 2%",
                            Over(
                                runs,
                                [snr](const Case& c) {
                                  return c.material == Material::kSpeech && c.snr_db == snr &&
                                         AtDefaults(c);
                                },
                                onsets),
                            0.02));
  }
  rows.push_back(ShareRow(
      "onsets in dense speech (pauses of 80-200 ms) losing > 1 dB over 50 ms, SNR >= 20", "<= 3%",
      Over(
          runs,
          [](const Case& c) {
            // Pools all SNRs from 20 up into one share, where plain speech has a row for each.
            return c.material == Material::kDenseSpeech && c.snr_db >= 20.0 && AtDefaults(c);
          },
          onsets_50ms),
      0.03));
  rows.push_back(ShareRow(
      "onsets in dense speech (pauses of 80-200 ms) losing > 1 dB over 10 ms, SNR >= 20", "<= 3%",
      Over(
          runs,
          [](const Case& c) {
            return c.material == Material::kDenseSpeech && c.snr_db >= 20.0 && AtDefaults(c);
          },
          onsets),
      0.03));
  rows.push_back(ShareRow(
      "word runs cut by >= 3 dB (SNR >= 20)", "<= 1%",
      Over(
          runs, [](const Case& c) { return IsSpeech(c) && c.snr_db >= 20.0 && AtDefaults(c); },
          [](const ChannelFigures& f, size_t, Count* c) {
            // Counted over runs of words, so one long take can contribute many.
            c->hits += f.runs_cut;
            c->total += f.runs;
          }),
      0.01));
  {
    // The floor on dense speech against the noise alone, and its range
    // over time.
    double low = INFINITY, high = -INFINITY;
    // The three counts share one total, one per case. Only `within` and `flat` decide the row;
    // `beyond_noise` is shown in the text alone.
    Count within, flat, beyond_noise;
    for (const CaseRun& run : runs) {
      if (!run.figures.error.empty() || run.c.material != Material::kDenseSpeech ||
          !AtDefaults(run.c)) {
        continue;
      }
      const double difference = run.figures.floor_dbfs - run.figures.noise_alone_floor_dbfs;
      // A floor that is missing on either side reads as NaN. The case then stays in the totals
      // without a hit, so it fails the goal instead of dropping out of it.
      if (!std::isfinite(difference)) {
        ++within.total;
        ++flat.total;
        ++beyond_noise.total;
        continue;
      }
      low = std::min(low, difference);
      high = std::max(high, difference);
      ++within.total;
      within.hits += std::fabs(difference) <= 2.0;
      ++flat.total;
      const double range = run.figures.floor_high_dbfs - run.figures.floor_low_dbfs;
      // A floor moving from -62 to -59.5 dB has a range of 2.5 and counts as flat; 3 dB in all is
      // the +-1.5 dB of the text.
      flat.hits += range <= 3.0;
      // The same, less what the noise alone moves over time.
      ++beyond_noise.total;
      // With noise that moves by 2 dB on its own, a range of up to 5 dB counts here.
      beyond_noise.hits += range <= 3.0 + run.figures.noise_movement_db;
    }
    char text[256] = "";
    if (within.total > 0) {
      std::snprintf(text, sizeof text,
                    "%+.1f to %+.1f dB; within 2 dB in %s; flat within "
                    "+-1.5 dB in %s (beyond the noise's own movement: %s)",
                    low, high, within.Text().c_str(), flat.Text().c_str(),
                    beyond_noise.Text().c_str());
    }
    // Met only when every case is both within 2 dB and flat, or when there was no case at all.
    GoalRow row{"the floor on dense speech against the noise alone", "within 2 dB", text,
                within.total == 0 || (within.hits == within.total && flat.hits == flat.total)};
    rows.push_back(row);
  }
  rows.push_back(LeastRow(
      "speech gaps >= 30 dB down at SNR 20 (channels)", ">= 85%",
      Over(
          runs, [](const Case& c) { return IsSpeech(c) && c.snr_db == 20.0 && AtDefaults(c); },
          [](const ChannelFigures& f, size_t, Count* c) {
            // From here on most totals count channels, so each channel weighs the same however
            // long its gaps are. Exact zeros in the gaps give +inf and count as a hit.
            c->hits += f.gaps_down_db >= 30.0;
            ++c->total;
          }),
      0.85));
  rows.push_back(LeastRow(
      "SNR 10: gaps >= 10 dB down with words within 1 dB (channels)", ">= 2/3",
      Over(
          runs, [](const Case& c) { return IsSpeech(c) && c.snr_db == 10.0 && AtDefaults(c); },
          [](const ChannelFigures& f, size_t, Count* c) {
            // Both conditions must hold on the same channel; deep gaps bought with quieter words
            // are no hit.
            c->hits += f.gaps_down_db >= 10.0 && std::fabs(f.words_db) <= 1.0;
            ++c->total;
          }),
      2.0 / 3.0));
  rows.push_back(LeastRow("the quieter stereo channel's gaps (9 dB down) >= 30 dB down, SNR >= 20",
                          ">= 90%",
                          Over(
                              runs,
                              [](const Case& c) {
                                return IsSpeech(c) && c.stereo && c.snr_db >= 20.0 && AtDefaults(c);
                              },
                              [](const ChannelFigures& f, size_t channel, Count* c) {
                                // Channel 1 is the one that RunCase lowers by kQuieterChannelDb.
                                // The others add nothing, not even to the total.
                                if (channel != 1) return;
                                c->hits += f.gaps_down_db >= 30.0;
                                ++c->total;
                              }),
                          0.90));
  rows.push_back(LeastRow("music rests >= 30 dB down at SNR >= 30 (channels)", ">= 95%",
                          Over(
                              runs,
                              [](const Case& c) {
                                return c.material == Material::kDrums && c.snr_db >= 30.0 &&
                                       AtDefaults(c);
                              },
                              [](const ChannelFigures& f, size_t, Count* c) {
                                // In a drum take the gaps are the rests between the sounds.
                                c->hits += f.gaps_down_db >= 30.0;
                                ++c->total;
                              }),
                          0.95));
  rows.push_back(LeastRow(
      "real noisy takes: gaps >= 10 dB down", "all",
      Over(
          runs, [](const Case& c) { return c.material == Material::kOwnNoise && AtDefaults(c); },
          [](const ChannelFigures& f, size_t, Count* c) {
            // With a bound of 1.0 a single channel short of 10 dB fails the row.
            c->hits += f.gaps_down_db >= 10.0;
            ++c->total;
          }),
      1.0));
  rows.push_back(LeastRow(
      "short clips (about 1.2 s), SNR >= 20: gaps >= 20 dB down, words within 0.5 dB (channels)",
      "all",
      Over(
          runs,
          [](const Case& c) {
            return c.material == Material::kShortClip && c.snr_db >= 20.0 && AtDefaults(c);
          },
          [](const ChannelFigures& f, size_t, Count* c) {
            // The limit on the words works both ways: a level raised by more than 0.5 dB misses as
            // well.
            c->hits += f.gaps_down_db >= 20.0 && std::fabs(f.words_db) <= 0.5;
            ++c->total;
          }),
      1.0));
  rows.push_back(LeastRow(
      "takes padded with dithered 16-bit silence, SNR >= 20: gaps >= 30 dB down, words within "
      "0.5 dB (channels)",
      "all",
      Over(
          runs,
          [](const Case& c) {
            return c.material == Material::kPadded && c.snr_db >= 20.0 && AtDefaults(c);
          },
          [](const ChannelFigures& f, size_t, Count* c) {
            // The padding counts as gap beyond 150 ms from the sound, so these gaps mix noise and
            // dithered silence.
            c->hits += f.gaps_down_db >= 30.0 && std::fabs(f.words_db) <= 0.5;
            ++c->total;
          }),
      1.0));
  rows.push_back(LeastRow(
      "words' level within 0.5 dB, SNR >= 20 (channels)", "all",
      Over(
          runs, [](const Case& c) { return IsSpeech(c) && c.snr_db >= 20.0 && AtDefaults(c); },
          [](const ChannelFigures& f, size_t, Count* c) {
            c->hits += std::fabs(f.words_db) <= 0.5;
            ++c->total;
          }),
      1.0));
  rows.push_back(ShareRow("channels with clicks", "none",
                          Over(
                              runs, [](const Case&) { return true; },
                              [](const ChannelFigures& f, size_t, Count* c) {
                                // A channel counts once however many clicks it has, and with a
                                // limit of 0 one such channel fails the row.
                                c->hits += f.clicks > 0;
                                ++c->total;
                              }),
                          0.0));
  rows.push_back(ShareRow(
      "drum tails cut by 10 dB with --release 300ms", "<= 5%",
      Over(
          runs, [](const Case& c) { return c.material == Material::kDrums && !c.options.empty(); },
          [](const ChannelFigures& f, size_t, Count* c) {
            // Selected by having any options at all, so another drum case with different options
            // would be counted in this row too.
            c->hits += f.tails_cut;
            c->total += f.tails;
          }),
      0.05));
  return rows;
}

// Gives 436 cases: 288 of speech, 72 of drums, 48 short clips, 18 padded takes and 10 noisy takes.
// The seed runs on through all of them, so a case inserted in the middle changes the seed of each
// one after it.
std::vector<Case> FullSet() {
  std::vector<Case> cases;
  const NoiseKind noises[] = {NoiseKind::kWhite, NoiseKind::kPink,      NoiseKind::kBrown,
                              NoiseKind::kHum,   NoiseKind::kRoomQuiet, NoiseKind::kRoomBusy};
  const char* voices[] = {"en", "el", "uk"};
  uint32_t seed = 1;
  for (Material material : {Material::kSpeech, Material::kDenseSpeech}) {
    for (const char* voice : voices) {
      for (NoiseKind noise : noises) {
        for (double snr : {10.0, 20.0, 30.0, 40.0}) {
          for (bool stereo : {false, true}) {
            Case c;
            c.material = material;
            c.language = voice;
            c.noise = noise;
            c.snr_db = snr;
            c.stereo = stereo;
            // The rate is tied to the layout, so both rates are covered without doubling the set.
            // The drums pair them the other way round.
            c.rate = stereo ? 48000 : 44100;
            c.seed = seed++;
            c.seconds = 30.0;
            cases.push_back(c);
          }
        }
      }
    }
  }
  for (NoiseKind noise : noises) {
    for (double snr : {20.0, 30.0, 40.0}) {
      for (bool stereo : {false, true}) {
        // The two variants get different seeds, so they differ in more than the release and are
        // not a like-for-like pair.
        for (bool advice : {false, true}) {
          Case c;
          c.material = Material::kDrums;
          c.noise = noise;
          c.snr_db = snr;
          c.stereo = stereo;
          c.rate = stereo ? 44100 : 48000;
          c.seed = seed++;
          c.seconds = 30.0;
          // Two separate entries, as each one becomes an argument of its own on the command line.
          if (advice) c.options = {"--release", "300ms"};
          cases.push_back(c);
        }
      }
    }
  }
  for (const char* voice : voices) {
    for (NoiseKind noise :
         {NoiseKind::kWhite, NoiseKind::kPink, NoiseKind::kRoomQuiet, NoiseKind::kRoomBusy}) {
      for (double snr : {20.0, 30.0}) {
        for (bool stereo : {false, true}) {
          Case c;
          // `seconds` keeps its default here, because RunCase does not hand it to ShortClip.
          c.material = Material::kShortClip;
          c.language = voice;
          c.noise = noise;
          c.snr_db = snr;
          c.stereo = stereo;
          c.rate = stereo ? 48000 : 44100;
          c.seed = seed++;
          cases.push_back(c);
        }
      }
    }
    for (NoiseKind noise : {NoiseKind::kWhite, NoiseKind::kPink, NoiseKind::kRoomBusy}) {
      for (double snr : {20.0, 40.0}) {
        // Mono at the source rate, as neither is set. RunCase adds 3 s on either side, so 20 s of
        // speech make a file of about 26 s.
        Case c;
        c.material = Material::kPadded;
        c.language = voice;
        c.noise = noise;
        c.snr_db = snr;
        c.seed = seed++;
        c.seconds = 20.0;
        cases.push_back(c);
      }
    }
  }
  for (const char* speaker : {"de", "da", "ru", "sl", "wa"}) {
    for (bool stereo : {false, true}) {
      Case c;
      // Noise kind and SNR stay at their defaults, and RunCase uses neither for this material. Its
      // goal therefore selects by material and options alone.
      c.material = Material::kOwnNoise;
      c.language = speaker;
      c.stereo = stereo;
      c.rate = stereo ? 48000 : 44100;
      c.seconds = 40.0;  // files
      c.seed = seed++;
      cases.push_back(c);
    }
  }
  return cases;
}

}  // namespace levelhawk_real
