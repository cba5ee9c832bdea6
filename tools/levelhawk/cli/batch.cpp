/*
 * Runs the jobs of one command line on a shared pool and turns their failures into messages and
 * one exit status. Whatever can refuse the whole batch comes first: the output paths, each job's
 * own check, the module and its pins. An exception from those steps leaves RunBatch, while one
 * from a job is caught in that job's turn and the others go on. Jobs share the library, pool,
 * progress and pins; their progress parts and report slots are found by the job's index.
 */
#include "cli/batch.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "analysis/run_summary.h"
#include "audio/output_files.h"
#include "audio/temp_files.h"
#include "base/console.h"
#include "base/tool_error.h"
#include "engine/module_loading.h"
#include "engine/progress.h"
#include "engine/worker_pool.h"

namespace levelhawk_tool {
namespace {

// A bar only for work of this many bytes or more (about 20 s of 16-bit
// stereo at 48 kHz).
constexpr double kBytesWorthABar = 20.0 * 48000 * 4;

// A failure's message, naming its input when the message does not already.
std::string NamedMessage(const BatchJob& job, const std::string& message, bool batch) {
  // The quotes are part of the search, so 'aa.wav' in a message does not pass for 'a.wav'.
  if (!batch || message.find("'" + job.input + "'") != std::string::npos) return message;
  return "'" + job.input + "': " + message;
}

// What Ctrl-C leaves: every output is written whole or not at all.
std::string InterruptLine(const std::vector<BatchJob>& jobs,
                          const std::vector<std::string>& outputs) {
  // With several jobs some outputs may be complete when the interrupt comes, so the line names
  // none of them.
  if (jobs.size() > 1) {
    return "interrupted: the outputs not yet finished were not written; those finished are "
           "kept\n";
  }
  std::string names;
  bool stream = false;
  for (size_t i = 0; i < outputs.size(); ++i) {
    // Bytes already sent to standard output cannot be taken back, so the stream is reported apart
    // from the named files.
    if (outputs[i] == kStandardStream) {
      stream = true;
      continue;
    }
    names += (names.empty() ? "" : " and ") + outputs[i];
  }
  if (stream) {
    return names.empty()
               ? "interrupted: standard output was cut short; no file changed\n"
               : "interrupted: standard output was cut short; " + names + " not written\n";
  }
  return "interrupted: " + names + " not written; nothing changed\n";
}

}  // namespace

int RunBatch(const std::vector<BatchJob>& jobs, const std::string& module_path, int threads,
             bool quiet, const std::function<void(const ModulePins&)>& check_with_module) {
  // Gathered over all jobs, so that a clash between two different jobs is found as well.
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  for (const BatchJob& job : jobs) {
    inputs.insert(inputs.end(), job.inputs.begin(), job.inputs.end());
    outputs.insert(outputs.end(), job.outputs.begin(), job.outputs.end());
  }
  CheckOutputPaths(inputs, outputs);
  SetInterruptLine(InterruptLine(jobs, outputs));
  for (const BatchJob& job : jobs) {
    if (job.check) job.check();
  }
  const auto library = LoadModuleLibrary(module_path);
  const ModulePins pins = ReadModulePins(*library);
  if (check_with_module) check_with_module(pins);

  Progress progress(quiet, "levelhawk", kBytesWorthABar);
  std::vector<int> parts;
  for (const BatchJob& job : jobs) {
    struct stat status;
    // Only a regular file has a size to measure progress by; standard input, a pipe or a failed
    // stat gives -1. One part is added per job, which keeps parts[i] in step with jobs[i].
    const bool sized = job.input != kStandardStream && stat(job.input.c_str(), &status) == 0 &&
                       S_ISREG(status.st_mode);
    parts.push_back(progress.AddPart(sized ? static_cast<double>(status.st_size) : -1.0));
  }

  // A count of zero or less still gives one thread.
  WorkerPool pool(std::max(1, threads));
  std::vector<std::string> names;
  for (const BatchJob& job : jobs) names.push_back(job.input);
  // Summaries come out in input order; errors as they happen.
  OrderedReports reports(names);
  // Guards `worst` and keeps the error lines of jobs that fail together from mixing.
  std::mutex report;
  int worst = 0;
  const bool batch = jobs.size() > 1;
  pool.ParallelFor(jobs.size(), [&](size_t i) {
    // The job gets the pool it runs on, so its inner work shares the same threads.
    RunContext context{library.get(), &pool, &progress, &pins, reports.At(i)};
    Failure failure;
    try {
      jobs[i].run(context, parts[i]);
      reports.Done(i);
      return;
    } catch (...) {
      // CurrentFailure rethrows the exception being handled, so it must be called inside this
      // block; the copy in `failure` is used after it.
      failure = CurrentFailure();
    }
    {
      std::lock_guard<std::mutex> lock(report);
      PrintToStderr("error: " + NamedMessage(jobs[i], failure.message, batch) + "\n");
      // The highest status wins: failures with 3 and 5 make the batch return 5.
      worst = std::max(worst, static_cast<int>(failure.status));
    }
    if (jobs[i].json_report) {
      // On stdout, unless it carries this job's audio.
      const bool stdout_taken = std::find(jobs[i].outputs.begin(), jobs[i].outputs.end(),
                                          kStandardStream) != jobs[i].outputs.end();
      Report(reports.At(i), !stdout_taken,
             FailureJson(jobs[i].input, failure.message, static_cast<int>(failure.status)));
    }
    // Reached after a failure, as the call above is after a success, so each job marks its slot
    // done once its report is in.
    reports.Done(i);
  });
  return worst;
}

}  // namespace levelhawk_tool
