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

// `per_channel`, when given: one estimate per channel, with --link off.
void ReportSummary(const RunSummary& summary, const NoiseFloorEstimate* estimate,
                   const std::vector<NoiseFloorEstimate>* per_channel, StatsChoice choice,
                   bool quiet, bool gate_only, bool stdout_taken, JobReport* report);

class RunSummary {
 public:
  // One sample of one channel: the input as lined up with the output
  // (Preroll), the gain (the trapezoid Output after the release: 0 closed,
  // 1 open, between on a ramp), what was written, and whether the input's
  // floor estimate classes the sample's stretch as quiet.
  void Add(int channel, float input, float gate, float written, bool quiet = false);

  // Figures of every channel together (-1), or of one.
  uint64_t Samples(int channel = -1) const { return Of(channel).samples; }
  double OpenShare(int channel = -1) const;  // samples with the gate not closed
  uint64_t Openings(int channel = -1) const { return Of(channel).openings; }
  // RMS of the input and of what was written over the quiet stretches;
  // -inf when there are none.
  double GapInputDbfs(int channel = -1) const;
  double GapOutputDbfs(int channel = -1) const;
  double QuietOpenShare(int channel = -1) const;  // of the quiet samples, the gate not closed
  double KeptDb(int channel = -1) const;          // written over input RMS where fully open
  int Channels() const { return static_cast<int>(m_channels.size()); }
  // An input that ended before its header said (JSON's "truncated").
  void SetTruncated(bool truncated) { m_truncated = truncated; }

  // One line per figure, for people; or one JSON object, with per-channel
  // figures under "channels". The estimate that chose the threshold is
  // included when given (`per_channel`: one per channel, with --link off).
  // `gate_only` leaves out the levels, for an output that is not the input
  // de-noised.
  std::string Text(const NoiseFloorEstimate* estimate, bool gate_only = false) const;
  std::string Json(const NoiseFloorEstimate* estimate, bool gate_only = false,
                   const std::vector<NoiseFloorEstimate>* per_channel = nullptr) const;

 private:
  struct Figures {
    uint64_t samples = 0;
    uint64_t open = 0;
    uint64_t openings = 0;
    uint64_t quiet_samples = 0;
    uint64_t quiet_open = 0;
    double quiet_input = 0.0;  // sums of squares
    double quiet_output = 0.0;
    double open_input = 0.0;
    double open_output = 0.0;
    bool was_open = false;
  };
  Figures Of(int channel) const;
  std::vector<Figures> m_channels;
  bool m_truncated = false;
};

}  // namespace levelhawk_tool
