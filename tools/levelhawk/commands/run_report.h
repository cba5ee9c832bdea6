// What denoise and envelope say about a run besides their output: the
// settings that shape the summary's gaps, and the one warning of a silent
// output, with its cause read from the settings.
#pragma once

#include <string>

#include "analysis/auto_threshold.h"
#include "analysis/run_summary.h"
#include "analysis/silent_output.h"
#include "commands/commands.h"

namespace levelhawk_tool {

// The hold, the release and the guard of the noise between sounds, and
// what tells why noise was let through. `floors`: the input's, when
// measured; `automatic`: the threshold is theirs.
GapContext MakeGapContext(const PreparedRun& run, const InputFloors* floors, bool automatic);

// For the warning of a silent output. `estimate`: the one that chose the
// threshold, with --threshold auto.
SilenceContext MakeSilenceContext(const PreparedRun& run, const NoiseFloorEstimate* estimate,
                                  bool auto_allowed);

// Says `warning` (its text after "warning: ") on stderr, even under -q,
// named by its input in a batch, and keeps it for the JSON summary.
void SayWarning(const std::string& warning, const RunContext& context, RunSummary* summary);

}  // namespace levelhawk_tool
