// The real-recording set's goals table, for one levelhawk binary or for two
// side by side (before and after a change):
//   real_recordings [--jobs N] [--cases] [--quick] [--only TEXT] LABEL=LEVELHAWK...
// prints a Markdown table with a column per binary and the goal, and with
// --cases every case's figures first; --quick runs every third case,
// --only the cases whose names hold TEXT. LEVELHAWK_REAL_KEEP=1 keeps the
// cases' files. Exits 1 when the last binary
// misses a goal, 2 on misuse or when a case could not run.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "real_goals.h"

using namespace levelhawk_real;

namespace {

// Runs each case once with `tool` on `jobs` threads. Results come back in the order of `cases`,
// whichever thread finishes first, because each is stored under its case's index; the goals table
// and the case listing rely on nothing else for order.
std::vector<CaseRun> RunAll(const std::vector<Case>& cases, const std::string& tool,
                            const std::string& folder, int jobs) {
  // Sized before the threads start: each worker then writes only elements it has claimed, so no
  // lock is needed and the vector never reallocates under them.
  std::vector<CaseRun> runs(cases.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int j = 0; j < jobs; ++j) {
    workers.emplace_back([&, j] {
      // One folder per worker, so that cases running at the same time do not write over each
      // other's files. With a second binary the folder is left from the first's run, and mkdir
      // simply fails.
      const std::string own = folder + "/" + std::to_string(j);
      mkdir(own.c_str(), 0755);
      // The atomic increment hands each index to exactly one worker. With 10 cases and 4 threads,
      // 0 to 9 are claimed once each, and every worker stops on its first index of 10 or more.
      for (size_t k; (k = next++) < cases.size();) {
        runs[k].c = cases[k];
        runs[k].figures = RunCase(cases[k], tool, own);
      }
    });
  }
  // The threads hold references to this function's locals, so all must end before it returns.
  for (std::thread& worker : workers) worker.join();
  return runs;
}

void PrintCases(const std::string& label, const std::vector<CaseRun>& runs) {
  for (const CaseRun& run : runs) {
    // A case that could not run has its error printed in place of its figures.
    if (!run.figures.error.empty()) {
      std::printf("%s %s: error: %s\n", label.c_str(), run.c.Name().c_str(),
                  run.figures.error.c_str());
      continue;
    }
    std::printf("%s %s:", label.c_str(), run.c.Name().c_str());
    for (const ChannelFigures& f : run.figures.channels) {
      std::printf(
          " [onsets %zu/%zu (50 ms: %zu) runs %zu/%zu gaps %.1f dB words %+.2f dB clicks "
          "%zu tails %zu/%zu openings %zu]",
          f.onsets_cut, f.onsets, f.onsets_cut_50ms, f.runs_cut, f.runs, f.gaps_down_db, f.words_db,
          f.clicks, f.tails_cut, f.tails, f.openings);
    }
    if (run.c.material == Material::kDenseSpeech) {
      std::printf(
          " floor %+.1f dB over the noise alone's, %.1f dB over time (the noise alone moves "
          "%.1f dB)",
          run.figures.floor_dbfs - run.figures.noise_alone_floor_dbfs,
          run.figures.floor_high_dbfs - run.figures.floor_low_dbfs, run.figures.noise_movement_db);
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // hardware_concurrency may return 0 when the count is unknown; the maximum then gives one job.
  // With 16 threads it gives 8.
  int jobs = std::max(1u, std::thread::hardware_concurrency() / 2);
  bool cases = false, quick = false;
  std::string only;
  std::vector<std::pair<std::string, std::string>> tools;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--jobs" && i + 1 < argc) {
      // atoi gives 0 for text that is no number, which becomes one job, as a negative count does.
      jobs = std::max(1, std::atoi(argv[++i]));
    } else if (argument == "--cases") {
      cases = true;
    } else if (argument == "--quick") {
      quick = true;
    } else if (argument == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else if (argument.find('=') != std::string::npos) {
      // Splits at the first '=', so the path may hold more of them: "new=/a=b" is label "new" and
      // path "/a=b".
      tools.emplace_back(argument.substr(0, argument.find('=')),
                         argument.substr(argument.find('=') + 1));
    } else {
      std::fprintf(stderr,
                   "usage: real_recordings [--jobs N] [--cases] [--quick] [--only TEXT] "
                   "LABEL=LEVELHAWK...\n");
      return 2;
    }
  }
  if (tools.empty()) {
    std::fprintf(
        stderr,
        "usage: real_recordings [--jobs N] [--cases] [--quick] [--only TEXT] LABEL=LEVELHAWK...\n");
    return 2;
  }
  const std::string missing = MissingMaterial();
  if (!missing.empty()) {
    std::fprintf(stderr, "error: missing %s\n", missing.c_str());
    return 2;
  }
  // mkdtemp writes the final name over the X's, so this must be a writable array, and it must
  // outlive `folder`, which points into it.
  char folder_template[] = "/tmp/levelhawk-real-set-XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (folder == nullptr) return 2;
  std::vector<Case> set;
  const std::vector<Case> full = FullSet();
  for (size_t k = 0; k < full.size(); ++k) {
    // The third is taken by position in the full set, before the name filter: with both options, a
    // matching case at index 4 is still left out.
    if ((!quick || k % 3 == 0) &&
        (only.empty() || full[k].Name().find(only) != std::string::npos)) {
      set.push_back(full[k]);
    }
  }
  std::vector<std::vector<GoalRow>> tables;
  bool failed = false;
  for (const auto& [label, tool] : tools) {
    const std::vector<CaseRun> runs = RunAll(set, tool, folder, jobs);
    // An error in any binary's run counts, but the loop goes on, so the table is still printed.
    for (const CaseRun& run : runs) failed = failed || !run.figures.error.empty();
    if (cases) PrintCases(label, runs);
    tables.push_back(GoalRows(runs));
  }
  // Being set is enough: the value is not looked at.
  if (std::getenv("LEVELHAWK_REAL_KEEP") != nullptr) {
    std::printf("the cases' files are in %s\n", folder);
  } else {
    const std::string command = "rm -rf '" + std::string(folder) + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", folder);
  }
  std::printf("\n| Measure |");
  for (const auto& tool : tools) std::printf(" %s |", tool.first.c_str());
  std::printf(" Goal |\n|---|");
  for (size_t t = 0; t < tools.size(); ++t) std::printf("---|");
  std::printf("---|\n");
  bool missed = false;
  // Rows are paired by index, so GoalRows must give the same rows in the same order for each
  // binary. tables[0] exists because an empty tool list has already returned.
  for (size_t r = 0; r < tables[0].size(); ++r) {
    std::printf("| %s |", tables[0][r].measure.c_str());
    for (size_t t = 0; t < tables.size(); ++t) {
      const GoalRow& row = tables[t][r];
      std::printf(" %s%s |", row.figure.empty() ? "-" : row.figure.c_str(),
                  row.met ? "" : " (missed)");
      if (t + 1 == tables.size()) missed = missed || !row.met;
    }
    std::printf(" %s |\n", tables[0][r].goal.c_str());
  }
  std::printf("\n%zu cases per binary.\n", set.size());
  // A case that could not run outranks a missed goal, since the figures are then incomplete.
  return failed ? 2 : missed ? 1 : 0;
}
