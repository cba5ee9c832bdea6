/*
 * Adds up what a gate did to the audio and reports it as text or as one JSON object. Add and
 * AddStretch feed counts and sums of squares for each channel; Of picks one channel or totals them
 * all, and the share and decibel methods derive their figures from that. GapCause explains noise
 * that got through from the run's settings and the measured floor. Text and Json join these, and
 * ReportSummary and ReportNoFloor choose the form. A channel's samples must come in order, since
 * openings are found by comparing neighbours.
 */
#include "analysis/run_summary.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "analysis/auto_threshold.h"
#include "base/text.h"
#include "base/tool_error.h"

namespace levelhawk_tool {
namespace {

// NaN when there is nothing to measure; -inf for digital silence.
double PowerDb(double sum_of_squares, uint64_t count) {
  // The logarithm of the mean square with a factor of 10 is the RMS level: a sum of 0.02 over 200
  // samples has a mean of 0.0001 and gives -40 dB.
  if (count == 0) return std::numeric_limits<double>::quiet_NaN();
  if (!(sum_of_squares > 0.0)) return -std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(sum_of_squares / static_cast<double>(count));
}

// Digital silence in JSON, which has no infinity: a number below every level
// a float sample can hold (the smallest, 2^-149, is about -897 dBFS), so that
// scripts compare it as they compare any level.
constexpr const char* kSilenceJson = "-999.000";

// "-55.0", "-inf" for digital silence, "n/a" for nothing measured; in JSON
// silence is kSilenceJson and nothing measured null.
std::string Decibels(double value, bool json) {
  // NaN and infinities are caught before the formatting, which would print them as words that JSON
  // does not allow. Positive infinity is treated like nothing measured.
  if (std::isnan(value)) return json ? "null" : "n/a";
  if (std::isinf(value))
    return json ? (value < 0 ? kSilenceJson : "null") : (value < 0 ? "-inf" : "n/a");
  char text[32];
  std::snprintf(text, sizeof text, json ? "%.3f" : "%.1f", value);
  return text;
}

}  // namespace

// Takes one sample of one channel. `gate` is the gain at that sample: anything but 0 counts as
// open, and only exactly 1 counts as fully open. A negative channel is counted as the first.
void RunSummary::Add(int channel, float input, float gate, float written, GapPlace place) {
  const size_t index = channel < 0 ? 0 : static_cast<size_t>(channel);
  // Channels appear as they are first seen. The reference below is taken after the resize, which
  // may move the elements.
  if (index >= m_channels.size()) m_channels.resize(index + 1);
  Figures& figures = m_channels[index];
  ++figures.samples;
  const double in = input;
  const double out = written;
  const bool open = gate != 0.0f;
  if (open) {
    ++figures.open;
    if (!figures.was_open) ++figures.openings;
  }
  // Each gap sample is either open or closed, so gap_open and gap_closed add up to gap_samples.
  // Zeros are counted from the written sample, not from the gate, because a closed gate may still
  // let a reduced level through.
  if (place == GapPlace::kBetweenSounds) {
    ++figures.gap_samples;
    figures.gap_open += open;
    figures.gap_closed += !open;
    figures.gap_zero += written == 0.0f;
    figures.gap_input += in * in;
    figures.gap_output += out * out;
  } else if (place == GapPlace::kNearSound) {
    figures.held_open += open;
  }
  // The level kept is compared only where the gate is fully open, so that samples on a ramp
  // between 0 and 1 do not read as lost level.
  if (gate == 1.0f) {
    figures.open_input += in * in;
    figures.open_output += out * out;
  }
  figures.was_open = open;
}

// Has to leave the same figures as calling Add on each sample in turn, with one `place` for the
// whole stretch. A change to what Add counts must be made here too.
void RunSummary::AddStretch(int channel, const float* input, const float* gate,
                            const float* written, size_t count, GapPlace place) {
  const size_t index = channel < 0 ? 0 : static_cast<size_t>(channel);
  if (index >= m_channels.size()) m_channels.resize(index + 1);
  Figures& figures = m_channels[index];
  figures.samples += count;
  // The counts first, free of any order; then each sum in sample order, as
  // Add takes them, so that every rounding falls where it did.
  // An opening is an open sample after a closed one: each pair is looked
  // at on its own, so that the counts take whole lanes at a time.
  uint64_t open = 0;
  uint64_t openings = 0;
  uint64_t zero = 0;
  for (size_t i = 0; i < count; ++i) {
    open += gate[i] != 0.0f;
    zero += written[i] == 0.0f;
  }
  // The first sample has its neighbour in the stretch before, which was_open remembers. For a
  // closed channel the gates 0, 1, 1, 0, 1 give nothing here and two openings in the loop below.
  if (count > 0) openings += gate[0] != 0.0f && !figures.was_open;
  for (size_t i = 1; i < count; ++i) {
    openings += static_cast<unsigned>(gate[i] != 0.0f) & static_cast<unsigned>(gate[i - 1] == 0.0f);
  }
  figures.open += open;
  figures.openings += openings;
  // An empty stretch leaves was_open alone, as there is no last sample to take it from.
  if (count > 0) figures.was_open = gate[count - 1] != 0.0f;
  // The running sums go on from the stored totals. Summing the stretch from zero and adding it
  // afterwards would round differently from Add.
  double open_input = figures.open_input;
  double open_output = figures.open_output;
  if (place == GapPlace::kBetweenSounds) {
    figures.gap_samples += count;
    figures.gap_open += open;
    // `open` never exceeds `count`, so this unsigned subtraction cannot wrap.
    figures.gap_closed += count - open;
    figures.gap_zero += zero;
    // All four sums in one pass: their chains overlap.
    double gap_input = figures.gap_input;
    double gap_output = figures.gap_output;
    for (size_t i = 0; i < count; ++i) {
      const double in = input[i];
      const double out = written[i];
      gap_input += in * in;
      gap_output += out * out;
      if (gate[i] == 1.0f) {
        open_input += in * in;
        open_output += out * out;
      }
    }
    figures.gap_input = gap_input;
    figures.gap_output = gap_output;
  } else {
    if (place == GapPlace::kNearSound) figures.held_open += open;
    for (size_t i = 0; i < count; ++i) {
      if (gate[i] == 1.0f) {
        const double in = input[i];
        const double out = written[i];
        open_input += in * in;
        open_output += out * out;
      }
    }
  }
  figures.open_input = open_input;
  figures.open_output = open_output;
}

// A negative channel asks for the total over all channels, and a channel that was never fed gives
// empty figures instead of reading past the end. The result is a copy.
RunSummary::Figures RunSummary::Of(int channel) const {
  if (channel >= 0) {
    return static_cast<size_t>(channel) < m_channels.size()
               ? m_channels[static_cast<size_t>(channel)]
               : Figures{};
  }
  // Sums and counts are added separately, so a level worked out from the total is the mean power
  // over every channel's samples, not a mean of decibels. was_open has no meaning for a total and
  // is left out.
  Figures all;
  for (const Figures& figures : m_channels) {
    all.samples += figures.samples;
    all.open += figures.open;
    all.openings += figures.openings;
    all.gap_samples += figures.gap_samples;
    all.gap_open += figures.gap_open;
    all.gap_closed += figures.gap_closed;
    all.gap_zero += figures.gap_zero;
    all.held_open += figures.held_open;
    all.gap_input += figures.gap_input;
    all.gap_output += figures.gap_output;
    all.open_input += figures.open_input;
    all.open_output += figures.open_output;
  }
  return all;
}

namespace {

double ShareOf(uint64_t part, uint64_t whole) {
  // NaN keeps "nothing to measure" apart from a true share of 0; the formatting turns it into n/a
  // or null.
  return whole == 0 ? std::numeric_limits<double>::quiet_NaN()
                    : static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

double RunSummary::OpenShare(int channel) const {
  const Figures figures = Of(channel);
  // Gives 0 where the other shares give NaN, because Text and Json print this one as a plain
  // number with no form for a missing value.
  return figures.samples == 0 ? 0.0 : ShareOf(figures.open, figures.samples);
}

uint64_t RunSummary::Openings(int channel) const {
  // Adding up linked channels would count each opening once per channel: two channels with 5
  // openings each would show 10 instead of 5.
  if (channel >= 0 || !m_linked) return Of(channel).openings;
  // Every channel follows the one gate; the first has its openings.
  return m_channels.empty() ? 0 : m_channels.front().openings;
}

double RunSummary::GapInputDbfs(int channel) const {
  const Figures figures = Of(channel);
  return PowerDb(figures.gap_input, figures.gap_samples);
}

double RunSummary::GapOutputDbfs(int channel) const {
  const Figures figures = Of(channel);
  return PowerDb(figures.gap_output, figures.gap_samples);
}

double RunSummary::GapOpenShare(int channel) const {
  const Figures figures = Of(channel);
  return ShareOf(figures.gap_open, figures.gap_samples);
}

double RunSummary::GapClosedShare(int channel) const {
  const Figures figures = Of(channel);
  return ShareOf(figures.gap_closed, figures.gap_samples);
}

double RunSummary::GapZeroShare(int channel) const {
  const Figures figures = Of(channel);
  return ShareOf(figures.gap_zero, figures.gap_samples);
}

double RunSummary::HeldOpenShare(int channel) const {
  // The whole here is every sample of the run, not only those in gaps, unlike the gap shares.
  const Figures figures = Of(channel);
  return ShareOf(figures.held_open, figures.samples);
}

double RunSummary::KeptDb(int channel) const {
  const Figures figures = Of(channel);
  // Without input energy under a fully open gate there is no ratio to take. Otherwise a quarter of
  // the energy left reads as -6.0 dB, and none at all as -inf.
  if (!(figures.open_input > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  return figures.open_output > 0.0 ? 10.0 * std::log10(figures.open_output / figures.open_input)
                                   : -std::numeric_limits<double>::infinity();
}

namespace {

std::string Share(double share, bool json) {
  if (std::isnan(share)) return json ? "null" : "n/a";
  char text[32];
  // JSON carries the fraction and text the percentage: 0.25 becomes 0.250000 or 25.0%.
  std::snprintf(text, sizeof text, json ? "%.6f" : "%.1f%%", json ? share : 100.0 * share);
  return text;
}

// "100%" and "0%" only when exact, else one decimal: 99.96% is "100.0%".
std::string Percent(double share) {
  // NaN would pass both tests and reach the formatting, so a caller must first make sure there was
  // something to measure, as GapText does.
  if (share >= 1.0) return "100%";
  if (share <= 0.0) return "0%";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * share);
  return text;
}

std::string Milliseconds(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%g ms", ms);
  return text;
}

// A level as --threshold takes it, rounded up to a whole dB.
std::string OptionLevel(double dbfs) {
  char text[32];
  // Rounding up keeps the suggestion from falling under the level it is meant to clear: -47.3
  // becomes -47dB, not -48dB.
  std::snprintf(text, sizeof text, "%.0fdB", std::ceil(dbfs));
  return text;
}

}  // namespace

// Gives the likeliest reason why noise between sounds got through, or an empty string when none
// did or none of the cases fits. The first match wins, so the cases that make a comparison of
// levels pointless come first.
std::string RunSummary::GapCause() const {
  const Figures figures = Of(-1);
  if (figures.gap_open == 0) return "";
  const GapContext& context = m_context;
  const NoiseFloorEstimate& floor = context.floor;
  // Goes by `measured`, not `found`, since the floor and its reach are enough for the comparisons
  // below even when no threshold came of them.
  const bool floor_known = context.floor_measured && floor.measured;
  char text[512];
  if (context.width_changes) {
    return "the width changes as the run goes, and each change rebuilds and empties the window, "
           "so the gate does not follow the input's level; give a --width-ms that holds still";
  }
  // Minus infinity has to be told apart here, as the finite test below would pass over it.
  if (std::isinf(context.threshold_dbfs) && context.threshold_dbfs < 0) {
    return "the threshold -infdB keeps the gate open throughout; leave --threshold out for auto";
  }
  if (std::isfinite(context.threshold_dbfs) && floor_known) {
    const double threshold = context.threshold_dbfs;
    // With a floor of -60 and a reach of -50, a threshold of -62 is reported as under the floor
    // and one of -55 as under the floor's reach. Both suggest a level over -50dB, the point the
    // noise's frames get to.
    if (threshold <= floor.floor_db || threshold < floor.reach_db) {
      std::snprintf(text, sizeof text,
                    "the threshold %.1f dBFS lies under the noise %s (%.1f dBFS), so the noise "
                    "itself opens the gate; leave --threshold out for auto, or give one over %s",
                    threshold, threshold <= floor.floor_db ? "floor" : "floor's reach",
                    threshold <= floor.floor_db ? floor.floor_db : floor.reach_db,
                    OptionLevel(floor.reach_db).c_str());
      return text;
    }
    // Here the threshold is at or over the reach, so only stray peaks can have opened the gate.
    std::snprintf(text, sizeof text,
                  "the noise's peaks pass the threshold %.1f dBFS here and there; a higher "
                  "--threshold closes the gate to them",
                  threshold);
    return text;
  }
  if (context.threshold_from_file) {
    return "the threshold from the file lies under the noise's peaks in places";
  }
  // Comes before the general automatic case, whose advice of a larger margin would work against a
  // threshold that was lowered on purpose to keep quiet words.
  if (context.automatic && floor_known && floor.lowered) {
    std::snprintf(text, sizeof text,
                  "low SNR: the sounds stand only %.0f dB over the noise's reach, so the "
                  "threshold lies within the noise's top to keep quiet words; --floor -20dB keeps "
                  "that noise down",
                  floor.separation_db);
    return text;
  }
  if (context.automatic && floor_known) {
    std::snprintf(text, sizeof text,
                  "the noise's peaks pass the threshold here and there (the noise is not "
                  "steady); a --margin over %g dB closes the gate to them",
                  floor.margin_db);
    return text;
  }
  // No cause is known: GapText leaves its line out and Json writes null.
  return "";
}

std::string RunSummary::GapText() const {
  const Figures figures = Of(-1);
  // Gaps are told from sounds by the noise floor, so without one this line says so instead of
  // showing empty figures.
  if (!m_context.floor_measured || !m_context.floor.found) {
    return "noise between sounds: not measured (no noise floor found in the input)\n";
  }
  // Returning here also keeps the shares below from being NaN, as all of them divide by
  // gap_samples or by a total at least as large.
  if (figures.gap_samples == 0) {
    return "noise between sounds: none (no quiet stretch lies " + Milliseconds(m_context.guard_ms) +
           " from every sound)\n";
  }
  std::string text = "noise between sounds: ";
  const double closed = GapClosedShare();
  const std::string was = Decibels(GapInputDbfs(), false);
  const std::string now = Decibels(GapOutputDbfs(), false);
  // A gate that stayed closed can still write a reduced level, so "exact zeros" is claimed only
  // when every gap sample was written as 0. One that is not zero moves the wording to the next
  // case, with its level after the run.
  if (figures.gap_open == 0 && figures.gap_zero == figures.gap_samples) {
    text += "100% silenced (exact zeros), was " + was + " dBFS";
  } else if (figures.gap_open == 0) {
    text += "100% silenced to the floor, was " + was + " dBFS, now " + now + " dBFS";
  } else {
    text += Percent(closed) + " silenced, " + Percent(GapOpenShare()) + " left open, was " + was +
            " dBFS, now " + now + " dBFS";
  }
  text += "; held open after sounds: " + Percent(HeldOpenShare()) + " of the time (hold " +
          Milliseconds(m_context.hold_ms);
  if (m_context.release_ms > 0.0) text += ", release " + Milliseconds(m_context.release_ms);
  text += ")\n";
  const std::string cause = GapCause();
  if (!cause.empty()) text += "  left open: " + cause + "\n";
  return text;
}

namespace {

std::string FloorAndThreshold(const NoiseFloorEstimate& estimate) {
  char text[512];
  // Text cuts the first 12 characters, "noise floor ", to set its own column, so this opening must
  // keep its length.
  std::string line = "noise floor " + Decibels(estimate.floor_db, false) + " dBFS";
  // A floor that held still has equal ends, and the range would say nothing new.
  if (estimate.floor_high_db > estimate.floor_low_db) {
    std::snprintf(text, sizeof text, " (%s to %s over time%s)",
                  Decibels(estimate.floor_low_db, false).c_str(),
                  Decibels(estimate.floor_high_db, false).c_str(),
                  estimate.follows ? "; the threshold follows it" : "");
    line += text;
  }
  // Reuses `text`, which is fine because `line` already holds a copy of the range.
  std::snprintf(text, sizeof text, "; threshold %s dBFS (%.1f dB above)",
                Decibels(estimate.threshold_db, false).c_str(), estimate.offset_db);
  return line + text;
}

}  // namespace

std::string RunSummary::Text(const NoiseFloorEstimate* estimate, bool gate_only,
                             const std::vector<NoiseFloorEstimate>* per_channel) const {
  char text[512];
  std::string lines;
  // A single entry says nothing that `estimate` does not, so the list by channel is used only from
  // two channels on.
  if (per_channel != nullptr && per_channel->size() > 1) {
    // Each channel's own gate, floor and threshold.
    for (size_t c = 0; c < per_channel->size(); ++c) {
      // Channels count from 0 in the code and from 1 for the reader. The padding makes the label
      // 14 characters wide, the same as "gate open" with its spaces, so the values line up.
      std::snprintf(text, sizeof text, "channel %-5zu ", c + 1);
      const NoiseFloorEstimate& own = (*per_channel)[c];
      lines += text + (own.found ? FloorAndThreshold(own) : "no noise floor found") + "\n";
    }
  } else if (estimate != nullptr && estimate->found) {
    // "noise floor   ..." in the summary's column.
    lines += "noise floor   " + FloorAndThreshold(*estimate).substr(12) + "\n";
  }
  std::snprintf(text, sizeof text, "gate open     %.1f%% of the time, %llu opening%s",
                100.0 * OpenShare(), static_cast<unsigned long long>(Openings()),
                Openings() == 1 ? "" : "s");
  lines += text;
  // The total above is the sum over channels when each has its own gate, so the parts are listed
  // beside it. Linked channels would only repeat one number.
  if (!m_linked && Channels() > 1) {
    lines += " (";
    for (int c = 0; c < Channels(); ++c) {
      std::snprintf(text, sizeof text, "%schannel %d: %llu", c == 0 ? "" : ", ", c + 1,
                    static_cast<unsigned long long>(Openings(c)));
      lines += text;
    }
    lines += ")";
  }
  lines += "\n";
  // The gap and level figures compare input with output, and a run for the gate alone stops before
  // them.
  if (gate_only) return lines;
  lines += GapText();
  return lines + "level kept    " + Decibels(KeptDb(), false) + " dB where open\n";
}

namespace {

// Ends with a comma and a space, so another field has to follow. In Json that is open_share, which
// comes after it both for the total and for each channel.
std::string EstimateFields(const NoiseFloorEstimate& estimate) {
  char text[512];
  // The strings made by Decibels live until the call is over, which is what keeps their c_str()
  // pointers valid.
  std::snprintf(text, sizeof text,
                "\"noise_floor_dbfs\": %s, \"noise_floor_low_dbfs\": %s, "
                "\"noise_floor_high_dbfs\": %s, \"threshold_follows\": %s, "
                "\"threshold_dbfs\": %s, \"margin_db\": %g, \"threshold_offset_db\": %.3f, "
                "\"noise_reach_dbfs\": %s, \"separation_db\": %.2f, \"threshold_lowered\": %s, ",
                Decibels(estimate.floor_db, true).c_str(),
                Decibels(estimate.floor_low_db, true).c_str(),
                Decibels(estimate.floor_high_db, true).c_str(), estimate.follows ? "true" : "false",
                Decibels(estimate.threshold_db, true).c_str(), estimate.margin_db,
                estimate.offset_db, Decibels(estimate.reach_db, true).c_str(),
                estimate.separation_db, estimate.lowered ? "true" : "false");
  return text;
}

}  // namespace

std::string RunSummary::Json(const NoiseFloorEstimate* estimate, bool gate_only,
                             const std::vector<NoiseFloorEstimate>* per_channel) const {
  char text[768];
  // Builds the same set of fields for the total, with channel -1, and for each channel. It writes
  // into the shared buffer and returns a copy, so a later use of `text` cannot change it.
  const auto figures = [&](int channel) {
    if (gate_only) {
      std::snprintf(text, sizeof text, "\"open_share\": %.6f, \"openings\": %llu",
                    OpenShare(channel), static_cast<unsigned long long>(Openings(channel)));
    } else {
      // "quiet_open_share" keeps its name: of the noise between sounds, the
      // share the gate let through.
      std::snprintf(
          text, sizeof text,
          "\"open_share\": %.6f, \"openings\": %llu, \"gap_input_dbfs\": %s, "
          "\"gap_output_dbfs\": %s, \"quiet_open_share\": %s, \"level_kept_db\": %s, "
          "\"gap_silenced_share\": %s, \"gap_zero_share\": %s, \"held_open_share\": %s",
          OpenShare(channel), static_cast<unsigned long long>(Openings(channel)),
          Decibels(GapInputDbfs(channel), true).c_str(),
          Decibels(GapOutputDbfs(channel), true).c_str(),
          Share(GapOpenShare(channel), true).c_str(), Decibels(KeptDb(channel), true).c_str(),
          Share(GapClosedShare(channel), true).c_str(), Share(GapZeroShare(channel), true).c_str(),
          Share(HeldOpenShare(channel), true).c_str());
    }
    return std::string(text);
  };
  // The opening brace must stay the first character: ReportSummary strips it to put the file's
  // name in front.
  std::string json = m_truncated ? "{\"truncated\": true, " : "{\"truncated\": false, ";
  if (estimate != nullptr) json += estimate->found ? "\"found\": true, " : "\"found\": false, ";
  if (estimate != nullptr && estimate->found) json += EstimateFields(*estimate);
  json += figures(-1);
  if (!gate_only) {
    std::snprintf(text, sizeof text, ", \"hold_ms\": %g, \"release_ms\": %g, \"gap_guard_ms\": %g",
                  m_context.hold_ms, m_context.release_ms, m_context.guard_ms);
    json += text;
    const std::string cause = GapCause();
    json += ", \"gap_cause\": " + (cause.empty() ? std::string("null") : JsonString(cause));
  }
  json += ", \"warnings\": [";
  for (size_t w = 0; w < m_warnings.size(); ++w) {
    json += (w == 0 ? "" : ", ") + JsonString(m_warnings[w]);
  }
  json += "], \"channels\": [";
  for (int c = 0; c < Channels(); ++c) {
    json += c == 0 ? "{" : ", {";
    // The list may be missing or shorter than the channels, and a channel may have no floor; such
    // a channel shows only its gate figures.
    if (per_channel != nullptr && static_cast<size_t>(c) < per_channel->size() &&
        (*per_channel)[static_cast<size_t>(c)].found) {
      json += EstimateFields((*per_channel)[static_cast<size_t>(c)]);
    }
    json += figures(c) + "}";
  }
  return json + "]}\n";
}

StatsChoice ParseStatsChoice(const std::string& option, const std::string& text) {
  // An empty value counts as text, so only a value that is neither empty nor a known name is a
  // usage error.
  if (text == "text" || text.empty()) return StatsChoice::kText;
  if (text == "json") return StatsChoice::kJson;
  throw ToolError(ExitStatus::kUsage, option + ": '" + text + "' is not text or json");
}

bool SummaryWanted(StatsChoice choice, bool quiet) {
  // `quiet` wins over any choice, JSON included. An explicit choice is honoured without a
  // terminal; only kWhenTerminal asks whether stderr is one.
  return !quiet && (choice != StatsChoice::kWhenTerminal || isatty(STDERR_FILENO));
}

void ReportSummary(const RunSummary& summary, const NoiseFloorEstimate* estimate,
                   const std::vector<NoiseFloorEstimate>* per_channel, StatsChoice choice,
                   bool quiet, bool gate_only, bool stdout_taken, JobReport* report) {
  if (!SummaryWanted(choice, quiet)) return;
  if (choice == StatsChoice::kJson) {
    // Named as analyze --json names its inputs: "file" first.
    const std::string file = report != nullptr ? report->file : std::string();
    // substr(1) drops the brace that Json opened, since the one before "file" takes its place.
    // Json already ends the line.
    Report(report, !stdout_taken,
           "{\"file\": " + JsonString(file) + ", " +
               summary.Json(estimate, gate_only, per_channel).substr(1));
  } else if (choice == StatsChoice::kText || isatty(STDERR_FILENO)) {
    // In a batch the file's name heads the text, so that the summaries can be told apart; a single
    // job goes without.
    const std::string heading =
        report != nullptr && report->batch ? report->file + ":\n" : std::string();
    Report(report, false, heading + summary.Text(estimate, gate_only, per_channel));
  }
}

void ReportNoFloor(const NoiseFloorEstimate& estimate, const std::string& measure, bool truncated,
                   StatsChoice choice, bool quiet, bool stdout_taken, JobReport* report) {
  if (!SummaryWanted(choice, quiet)) return;
  const bool batch = report != nullptr && report->batch;
  const std::string file = report != nullptr ? report->file : std::string();
  // The plain message goes out for each choice, JSON too, because the output being the same as the
  // input is something the user should hear of.
  Report(report, false,
         (batch ? file + ": " : std::string()) + "no noise floor found; output = input (" +
             estimate.why_not + ")\n");
  if (choice != StatsChoice::kJson) return;
  // EstimateJson has to end in its brace with nothing after it, or the next step would cut the
  // wrong character and leave the object closed too early.
  std::string json = EstimateJson(file, estimate, measure);
  json.pop_back();  // its closing brace
  json += std::string(", \"truncated\": ") + (truncated ? "true" : "false") +
          ", \"output_is_input\": true, \"warnings\": []}\n";
  Report(report, !stdout_taken, json);
}

// The file's name and the message may hold quotes or backslashes and are escaped; the status is
// written as a bare number. The newline keeps one object to a line, as in the other reports.
std::string FailureJson(const std::string& file, const std::string& message, int status) {
  return "{\"file\": " + JsonString(file) + ", \"error\": " + JsonString(message) +
         ", \"exit_status\": " + std::to_string(status) + "}\n";
}

}  // namespace levelhawk_tool
