// What a run did, for the summary after denoise and envelope: how much of
// the time the gate was open, how often it opened, the level of the gaps
// before and after, and how much of the level the open stretches kept.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/noise_floor.h"
#include "base/console.h"

namespace levelhawk_tool {

// When the summary is shown: on a terminal (stderr), always as text, or as
// JSON on stdout; never with --quiet.
enum class StatsChoice { kWhenTerminal, kText, kJson };

// "--stats" gives "text", "--stats=json" "json". Throws ToolError(kUsage).
StatsChoice ParseStatsChoice(const std::string& option, const std::string& text);

// Prints the summary (and the estimate that chose the threshold, if any) as
// `choice` and `quiet` say, into `report` (or at once, when it is null).
// JSON goes to stderr instead of stdout when stdout carries audio
// (`stdout_taken`); its first key is "file", the report's input. Text in a
// batch is headed by the input's name.
class RunSummary;
// Whether ReportSummary would print anything: only then is a run's summary
// worth gathering, sample by sample.
bool SummaryWanted(StatsChoice choice, bool quiet);

void ReportSummary(const RunSummary& summary, const NoiseFloorEstimate* estimate,
                   StatsChoice choice, bool quiet, bool gate_only, bool stdout_taken,
                   JobReport* report);

class RunSummary {
 public:
  // One sample of one channel: the input as lined up with the output
  // (Preroll), the gate (trapezoid Output: 0 closed, 1 open, between on a
  // ramp) and what was written.
  void Add(int channel, float input, float gate, float written);

  uint64_t Samples() const { return m_samples; }
  double OpenShare() const;  // samples with the gate not closed
  uint64_t Openings() const { return m_openings; }
  double GapInputDbfs() const;   // RMS of the input where the gate was closed
  double GapOutputDbfs() const;  // RMS of what was written there
  double KeptDb() const;         // written over input RMS where fully open
  // An input that ended before its header said (JSON's "truncated").
  void SetTruncated(bool truncated) { m_truncated = truncated; }

  // One line per figure, for people; or one JSON object. An estimate that
  // chose the threshold is included when given. `gate_only` leaves out the
  // levels, for an output that is not the input de-noised.
  std::string Text(const NoiseFloorEstimate* estimate, bool gate_only = false) const;
  std::string Json(const NoiseFloorEstimate* estimate, bool gate_only = false) const;

 private:
  uint64_t m_samples = 0;
  uint64_t m_open = 0;
  uint64_t m_openings = 0;
  uint64_t m_gap_samples = 0;
  double m_gap_input = 0.0;  // sums of squares
  double m_gap_output = 0.0;
  double m_open_input = 0.0;
  double m_open_output = 0.0;
  std::vector<uint8_t> m_was_open;  // per channel
  bool m_truncated = false;
};

}  // namespace levelhawk_tool
