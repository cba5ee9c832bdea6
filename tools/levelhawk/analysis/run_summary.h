// What a run did, for the summary after denoise and envelope: how much of
// the time the gate was open, how often it opened, the input's noise
// between sounds before and after (analysis/sound_gaps.h), the time held
// open around sounds by design, and how much of the level the open
// stretches kept. Every figure is gathered in RunSummary::Add.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/noise_floor.h"
#include "analysis/sound_gaps.h"
#include "base/console.h"

namespace levelhawk_tool {

// When the summary is shown: on a terminal (stderr), always as text, or as
// JSON on stdout; never with --quiet.
enum class StatsChoice { kWhenTerminal, kText, kJson };

// "--stats" gives "text", "--stats=json" "json". Throws ToolError(kUsage).
StatsChoice ParseStatsChoice(const std::string& option, const std::string& text);

// What the summary says of the settings, and needs to tell why noise
// between sounds was let through.
struct GapContext {
  double hold_ms = 0.0;
  double release_ms = 0.0;      // 0: none beyond the window's ramp
  double guard_ms = 0.0;        // the distance from a sound where the noise between sounds starts
  bool floor_measured = false;  // the input's floor was read: `floor` holds it
  NoiseFloorEstimate floor;
  bool automatic = false;                // the threshold is the floor estimate's
  double threshold_dbfs = std::nan("");  // a constant threshold given, in dBFS
  bool threshold_from_file = false;
  bool width_changes = false;  // the width comes from a file whose values change
};

class RunSummary;
// Whether ReportSummary would print anything: only then is a run's summary
// worth gathering, sample by sample.
bool SummaryWanted(StatsChoice choice, bool quiet);

// Prints the summary (and the estimate that chose the threshold, if any) as
// `choice` and `quiet` say, into `report` (or at once, when it is null).
// JSON goes to stderr instead of stdout when stdout carries audio
// (`stdout_taken`); its first key is "file", the report's input. Text in a
// batch is headed by the input's name. `per_channel`, when given: one
// estimate per channel, with --link off.
void ReportSummary(const RunSummary& summary, const NoiseFloorEstimate* estimate,
                   const std::vector<NoiseFloorEstimate>* per_channel, StatsChoice choice,
                   bool quiet, bool gate_only, bool stdout_taken, JobReport* report);

// Where no floor was found, the input passes unchanged: the note on
// stderr, or with --stats=json the object analyze --json gives ("found":
// false and "why_not"), with "output_is_input": true, so that every input
// of a batch has its object.
void ReportNoFloor(const NoiseFloorEstimate& estimate, const std::string& measure, bool truncated,
                   StatsChoice choice, bool quiet, bool stdout_taken, JobReport* report);

// A failed input's object in a JSON batch: "file", "error" (the message),
// "exit_status".
std::string FailureJson(const std::string& file, const std::string& message, int status);

class RunSummary {
 public:
  // One sample of one channel: the input as lined up with the output, the
  // gain (the trapezoid Output after the release: 0 closed, 1 open, between
  // on a ramp), what was written, and where the sample lies among the
  // input's sounds.
  void Add(int channel, float input, float gate, float written, GapPlace place = GapPlace::kSound);
  // `count` samples of one channel in a row, all at `place`: the same
  // figures as Add on each in turn, bit for bit.
  void AddStretch(int channel, const float* input, const float* gate, const float* written,
                  size_t count, GapPlace place);

  // Linked channels share one gate: its openings count once.
  void SetLinked(bool linked) { m_linked = linked; }
  void SetGapContext(const GapContext& context) { m_context = context; }
  // An input that ended before its header said (JSON's "truncated").
  void SetTruncated(bool truncated) { m_truncated = truncated; }
  // What a "warning: ..." line said about the run (the text after
  // "warning: "), for the JSON's "warnings".
  void AddWarning(const std::string& warning) { m_warnings.push_back(warning); }

  // Figures of every channel together (-1), or of one.
  uint64_t Samples(int channel = -1) const { return Of(channel).samples; }
  double OpenShare(int channel = -1) const;  // samples with the gate not closed
  uint64_t Openings(int channel = -1) const;
  // RMS of the input and of what was written over the noise between sounds;
  // NaN when there is none, -inf for digital silence.
  double GapInputDbfs(int channel = -1) const;
  double GapOutputDbfs(int channel = -1) const;
  // Of the noise between sounds: the gate not closed, closed, and written as
  // exact zeros; NaN when there is none.
  double GapOpenShare(int channel = -1) const;
  double GapClosedShare(int channel = -1) const;
  double GapZeroShare(int channel = -1) const;
  // Of all samples: quiet ones near a sound with the gate not closed.
  double HeldOpenShare(int channel = -1) const;
  double KeptDb(int channel = -1) const;  // written over input RMS where fully open
  int Channels() const { return static_cast<int>(m_channels.size()); }
  // Why noise between sounds was left open, with a way out; "" when none
  // was, or when it cannot be told.
  std::string GapCause() const;

  // One line per figure, for people; or one JSON object, with per-channel
  // figures under "channels". The estimate that chose the threshold is
  // included when given (`per_channel`: one per channel, with --link off).
  // `gate_only` leaves out the levels, for an output that is not the input
  // de-noised.
  std::string Text(const NoiseFloorEstimate* estimate, bool gate_only = false,
                   const std::vector<NoiseFloorEstimate>* per_channel = nullptr) const;
  std::string Json(const NoiseFloorEstimate* estimate, bool gate_only = false,
                   const std::vector<NoiseFloorEstimate>* per_channel = nullptr) const;

 private:
  struct Figures {
    uint64_t samples = 0;
    uint64_t open = 0;
    uint64_t openings = 0;
    uint64_t gap_samples = 0;  // the noise between sounds
    uint64_t gap_open = 0;
    uint64_t gap_closed = 0;
    uint64_t gap_zero = 0;
    uint64_t held_open = 0;  // near a sound, quiet, the gate not closed
    double gap_input = 0.0;  // sums of squares
    double gap_output = 0.0;
    double open_input = 0.0;
    double open_output = 0.0;
    bool was_open = false;
  };
  Figures Of(int channel) const;
  std::string GapText() const;
  std::vector<Figures> m_channels;
  GapContext m_context;
  std::vector<std::string> m_warnings;
  bool m_linked = false;
  bool m_truncated = false;
};

}  // namespace levelhawk_tool
