#include "analysis/run_summary.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "base/text.h"
#include "base/tool_error.h"

namespace levelhawk_tool {
namespace {

double PowerDb(double sum_of_squares, uint64_t count) {
  if (count == 0 || !(sum_of_squares > 0.0)) return -std::numeric_limits<double>::infinity();
  return 10.0 * std::log10(sum_of_squares / static_cast<double>(count));
}

// "-55.0" or "-inf"; JSON has no infinity, so it gets null.
std::string Decibels(double value, bool json) {
  if (std::isinf(value) || std::isnan(value)) {
    return json ? "null" : (value < 0 ? "-inf" : "n/a");
  }
  char text[32];
  std::snprintf(text, sizeof text, json ? "%.3f" : "%.1f", value);
  return text;
}

}  // namespace

void RunSummary::Add(int channel, float input, float gate, float written) {
  const size_t index = channel < 0 ? 0 : static_cast<size_t>(channel);
  if (index >= m_was_open.size()) m_was_open.resize(index + 1, 0);
  ++m_samples;
  const double in = input;
  const double out = written;
  const bool open = gate != 0.0f;
  if (open) {
    ++m_open;
    if (!m_was_open[index]) ++m_openings;
  } else {
    ++m_gap_samples;
    m_gap_input += in * in;
    m_gap_output += out * out;
  }
  if (gate == 1.0f) {
    m_open_input += in * in;
    m_open_output += out * out;
  }
  m_was_open[index] = open;
}

double RunSummary::OpenShare() const {
  return m_samples == 0 ? 0.0 : static_cast<double>(m_open) / static_cast<double>(m_samples);
}

double RunSummary::GapInputDbfs() const {
  return PowerDb(m_gap_input, m_gap_samples);
}

double RunSummary::GapOutputDbfs() const {
  return PowerDb(m_gap_output, m_gap_samples);
}

double RunSummary::KeptDb() const {
  if (!(m_open_input > 0.0)) return std::numeric_limits<double>::quiet_NaN();
  return m_open_output > 0.0 ? 10.0 * std::log10(m_open_output / m_open_input)
                             : -std::numeric_limits<double>::infinity();
}

std::string RunSummary::Text(const NoiseFloorEstimate* estimate, bool gate_only) const {
  char text[512];
  std::string lines;
  if (estimate != nullptr && estimate->found) {
    std::snprintf(text, sizeof text, "noise floor   %s dBFS; threshold %s dBFS (%g dB above)\n",
                  Decibels(estimate->floor_db, false).c_str(),
                  Decibels(estimate->threshold_db, false).c_str(), estimate->margin_db);
    lines += text;
  }
  if (gate_only) {
    std::snprintf(text, sizeof text, "gate open     %.1f%% of the time, %llu openings\n",
                  100.0 * OpenShare(), static_cast<unsigned long long>(m_openings));
    return lines + text;
  }
  std::snprintf(text, sizeof text,
                "gate open     %.1f%% of the time, %llu openings\n"
                "gaps          %s dBFS before, %s dBFS after\n"
                "level kept    %s dB where open\n",
                100.0 * OpenShare(), static_cast<unsigned long long>(m_openings),
                Decibels(GapInputDbfs(), false).c_str(), Decibels(GapOutputDbfs(), false).c_str(),
                Decibels(KeptDb(), false).c_str());
  return lines + text;
}

std::string RunSummary::Json(const NoiseFloorEstimate* estimate, bool gate_only) const {
  char text[512];
  std::string json = m_truncated ? "{\"truncated\": true, " : "{\"truncated\": false, ";
  if (estimate != nullptr && estimate->found) {
    std::snprintf(text, sizeof text,
                  "\"noise_floor_dbfs\": %s, \"threshold_dbfs\": %s, \"margin_db\": %g, ",
                  Decibels(estimate->floor_db, true).c_str(),
                  Decibels(estimate->threshold_db, true).c_str(), estimate->margin_db);
    json += text;
  }
  if (gate_only) {
    std::snprintf(text, sizeof text, "\"open_share\": %.6f, \"openings\": %llu}\n", OpenShare(),
                  static_cast<unsigned long long>(m_openings));
    return json + text;
  }
  std::snprintf(text, sizeof text,
                "\"open_share\": %.6f, \"openings\": %llu, \"gap_input_dbfs\": %s, "
                "\"gap_output_dbfs\": %s, \"level_kept_db\": %s}\n",
                OpenShare(), static_cast<unsigned long long>(m_openings),
                Decibels(GapInputDbfs(), true).c_str(), Decibels(GapOutputDbfs(), true).c_str(),
                Decibels(KeptDb(), true).c_str());
  return json + text;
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
                   StatsChoice choice, bool quiet, bool gate_only, bool stdout_taken,
                   JobReport* report) {
  if (!SummaryWanted(choice, quiet)) return;
  if (choice == StatsChoice::kJson) {
    // Named as analyze --json names its inputs: "file" first.
    const std::string file = report != nullptr ? report->file : std::string();
    Report(report, !stdout_taken,
           "{\"file\": " + JsonString(file) + ", " + summary.Json(estimate, gate_only).substr(1));
  } else if (choice == StatsChoice::kText || isatty(STDERR_FILENO)) {
    const std::string heading =
        report != nullptr && report->batch ? report->file + ":\n" : std::string();
    Report(report, false, heading + summary.Text(estimate, gate_only));
  }
}

}  // namespace levelhawk_tool
