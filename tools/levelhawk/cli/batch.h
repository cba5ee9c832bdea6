// A batch: the commands of one command line over many inputs, files and
// channels sharing one pool of threads, each failure reported on its own
// line.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/commands.h"

namespace levelhawk_tool {

// One input's work in a batch: what it reads and writes, for the checks
// made before anything runs, and the run itself.
struct BatchJob {
  std::string input;                 // names the job in messages
  std::vector<std::string> inputs;   // IN and its setting files
  std::vector<std::string> outputs;  // every file it writes
  std::function<void(const RunContext&, int progress_part)> run;
  std::function<void()> check;  // refuses what is wrong before any job runs; may be empty
  // --stats=json: a failed input gets its JSON object too, in its place.
  bool json_report = false;
};

// Refuses outputs that collide with each other or with an input (before any
// job runs), loads the module library and reads its pins, refuses through
// `check_with_module` (may be empty) what the module's pins show wrong, then
// runs every job on up to
// `threads` threads in all, files and channels together. A failed job does
// not stop the others: each failure prints one "error: ..." line naming its
// input (and, for a job with `json_report`, its JSON object among the
// others'). Returns the highest exit status among the failed jobs, 0 when none
// failed.
int RunBatch(const std::vector<BatchJob>& jobs, const std::string& module_path, int threads,
             bool quiet, const std::function<void(const ModulePins&)>& check_with_module);

}  // namespace levelhawk_tool
