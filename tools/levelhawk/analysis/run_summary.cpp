#include "analysis/run_summary.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "base/text.h"
#include "base/tool_error.h"

namespace levelhawk_tool {
namespace {

// NaN when there is nothing to measure; -inf for digital silence.
double PowerDb(double sum_of_squares, uint64_t count) {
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
  if (std::isnan(value)) return json ? "null" : "n/a";
  if (std::isinf(value))
    return json ? (value < 0 ? kSilenceJson : "null") : (value < 0 ? "-inf" : "n/a");
  char text[32];
  std::snprintf(text, sizeof text, json ? "%.3f" : "%.1f", value);
  return text;
}

}  // namespace

void RunSummary::Add(int channel, float input, float gate, float written, bool quiet) {
  const size_t index = channel < 0 ? 0 : static_cast<size_t>(channel);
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
  if (quiet) {
    ++figures.quiet_samples;
    figures.quiet_open += open;
    figures.quiet_input += in * in;
    figures.quiet_output += out * out;
  }
  if (gate == 1.0f) {
    figures.open_input += in * in;
    figures.open_output += out * out;
  }
  figures.was_open = open;
}

RunSummary::Figures RunSummary::Of(int channel) const {
  if (channel >= 0) {
    return static_cast<size_t>(channel) < m_channels.size()
               ? m_channels[static_cast<size_t>(channel)]
               : Figures{};
  }
  Figures all;
  for (const Figures& figures : m_channels) {
    all.samples += figures.samples;
    all.open += figures.open;
    all.openings += figures.openings;
    all.quiet_samples += figures.quiet_samples;
    all.quiet_open += figures.quiet_open;
    all.quiet_input += figures.quiet_input;
    all.quiet_output += figures.quiet_output;
    all.open_input += figures.open_input;
    all.open_output += figures.open_output;
  }
  return all;
}

double RunSummary::OpenShare(int channel) const {
  const Figures figures = Of(channel);
  return figures.samples == 0
             ? 0.0
             : static_cast<double>(figures.open) / static_cast<double>(figures.samples);
}

double RunSummary::GapInputDbfs(int channel) const {
  const Figures figures = Of(channel);
  return PowerDb(figures.quiet_input, figures.quiet_samples);
}

double RunSummary::GapOutputDbfs(int channel) const {
  const Figures figures = Of(channel);
  return PowerDb(figures.quiet_output, figures.quiet_samples);
}

double RunSummary::QuietOpenShare(int channel) const {
  const Figures figures = Of(channel);
  if (figures.quiet_samples == 0) return std::numeric_limits<double>::quiet_NaN();
  return static_cast<double>(figures.quiet_open) / static_cast<double>(figures.quiet_samples);
}

double RunSummary::KeptDb(int channel) const {
  const Figures figures = Of(channel);
  if (!(figures.open_input > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  return figures.open_output > 0.0 ? 10.0 * std::log10(figures.open_output / figures.open_input)
                                   : -std::numeric_limits<double>::infinity();
}

namespace {

std::string Share(double share, bool json) {
  if (std::isnan(share)) return json ? "null" : "n/a";
  char text[32];
  std::snprintf(text, sizeof text, json ? "%.6f" : "%.1f%%", json ? share : 100.0 * share);
  return text;
}

}  // namespace

std::string RunSummary::Text(const NoiseFloorEstimate* estimate, bool gate_only) const {
  char text[512];
  std::string lines;
  if (estimate != nullptr && estimate->found) {
    std::snprintf(text, sizeof text, "noise floor   %s dBFS",
                  Decibels(estimate->floor_db, false).c_str());
    lines += text;
    if (estimate->floor_high_db > estimate->floor_low_db) {
      std::snprintf(text, sizeof text, " (%s to %s over time%s)",
                    Decibels(estimate->floor_low_db, false).c_str(),
                    Decibels(estimate->floor_high_db, false).c_str(),
                    estimate->follows ? "; the threshold follows it" : "");
      lines += text;
    }
    std::snprintf(text, sizeof text, "; threshold %s dBFS (%.1f dB above)\n",
                  Decibels(estimate->threshold_db, false).c_str(), estimate->offset_db);
    lines += text;
  }
  if (gate_only) {
    std::snprintf(text, sizeof text, "gate open     %.1f%% of the time, %llu opening%s\n",
                  100.0 * OpenShare(), static_cast<unsigned long long>(Openings()),
                  Openings() == 1 ? "" : "s");
    return lines + text;
  }
  std::snprintf(text, sizeof text,
                "gate open     %.1f%% of the time, %llu opening%s\n"
                "gaps          %s dBFS before, %s dBFS after (the input's quiet stretches, %s of "
                "them left open)\n"
                "level kept    %s dB where open\n",
                100.0 * OpenShare(), static_cast<unsigned long long>(Openings()),
                Openings() == 1 ? "" : "s", Decibels(GapInputDbfs(), false).c_str(),
                Decibels(GapOutputDbfs(), false).c_str(), Share(QuietOpenShare(), false).c_str(),
                Decibels(KeptDb(), false).c_str());
  return lines + text;
}

namespace {

std::string EstimateFields(const NoiseFloorEstimate& estimate) {
  char text[512];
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
  char text[512];
  const auto figures = [&](int channel) {
    if (gate_only) {
      std::snprintf(text, sizeof text, "\"open_share\": %.6f, \"openings\": %llu",
                    OpenShare(channel), static_cast<unsigned long long>(Openings(channel)));
    } else {
      std::snprintf(text, sizeof text,
                    "\"open_share\": %.6f, \"openings\": %llu, \"gap_input_dbfs\": %s, "
                    "\"gap_output_dbfs\": %s, \"quiet_open_share\": %s, \"level_kept_db\": %s",
                    OpenShare(channel), static_cast<unsigned long long>(Openings(channel)),
                    Decibels(GapInputDbfs(channel), true).c_str(),
                    Decibels(GapOutputDbfs(channel), true).c_str(),
                    Share(QuietOpenShare(channel), true).c_str(),
                    Decibels(KeptDb(channel), true).c_str());
    }
    return std::string(text);
  };
  std::string json = m_truncated ? "{\"truncated\": true, " : "{\"truncated\": false, ";
  if (estimate != nullptr && estimate->found) json += EstimateFields(*estimate);
  json += figures(-1) + ", \"channels\": [";
  for (int c = 0; c < Channels(); ++c) {
    json += c == 0 ? "{" : ", {";
    if (per_channel != nullptr && static_cast<size_t>(c) < per_channel->size() &&
        (*per_channel)[static_cast<size_t>(c)].found) {
      json += EstimateFields((*per_channel)[static_cast<size_t>(c)]);
    }
    json += figures(c) + "}";
  }
  return json + "]}\n";
}

StatsChoice ParseStatsChoice(const std::string& option, const std::string& text) {
  if (text == "text" || text.empty()) return StatsChoice::kText;
  if (text == "json") return StatsChoice::kJson;
  throw ToolError(ExitStatus::kUsage, option + ": '" + text + "' is not text or json");
}

bool SummaryWanted(StatsChoice choice, bool quiet) {
  return !quiet && (choice != StatsChoice::kWhenTerminal || isatty(STDERR_FILENO));
}

void ReportSummary(const RunSummary& summary, const NoiseFloorEstimate* estimate,
                   const std::vector<NoiseFloorEstimate>* per_channel, StatsChoice choice,
                   bool quiet, bool gate_only, bool stdout_taken, JobReport* report) {
  if (!SummaryWanted(choice, quiet)) return;
  if (choice == StatsChoice::kJson) {
    // Named as analyze --json names its inputs: "file" first.
    const std::string file = report != nullptr ? report->file : std::string();
    Report(report, !stdout_taken,
           "{\"file\": " + JsonString(file) + ", " +
               summary.Json(estimate, gate_only, per_channel).substr(1));
  } else if (choice == StatsChoice::kText || isatty(STDERR_FILENO)) {
    const std::string heading =
        report != nullptr && report->batch ? report->file + ":\n" : std::string();
    Report(report, false, heading + summary.Text(estimate, gate_only));
  }
}

}  // namespace levelhawk_tool
