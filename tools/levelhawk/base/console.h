// The terminal's one stderr line of progress and the messages around it: a
// message never lands on the end of a drawn bar, and a batch's reports come
// out in input order, each headed by its file's name.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace levelhawk_tool {

// Held while anything is written to stderr around the progress line.
std::mutex& ConsoleMutex();

// Whether a progress line is drawn and not yet ended by a line break. Safe
// in a signal handler.
bool ProgressLineOpen();
void SetProgressLineOpen(bool open);

// Writes `text` to stderr at once, ending an open progress line first.
void PrintToStderr(const std::string& text);

// Prints "note: `text`" on stderr, once per process for each text: a batch
// of files that share a surprise hears of it once.
void NoteOnce(const std::string& text);

// What one job of a run prints once it is done: its summary for stdout and
// for stderr, kept until the jobs before it have printed theirs.
struct JobReport {
  std::string file;    // the input, as named on the command line
  bool batch = false;  // text is headed by the file's name
  std::string out;
  std::string err;
};

// Adds `text` to `report`'s stdout (or stderr) part; with no report, prints
// it at once.
void Report(JobReport* report, bool to_stdout, const std::string& text);

// Prints what `report` holds, stdout first, and empties it.
void ReleaseReport(JobReport* report);

// The reports of a run's jobs, one per input, each released once it and
// every one before it are done: in input order, whatever the finishing
// order. Safe from any thread.
class OrderedReports {
 public:
  // `files`: the inputs' names; more than one makes a batch.
  explicit OrderedReports(const std::vector<std::string>& files);
  JobReport* At(size_t index) { return &m_reports[index]; }
  // Job `index` is done: releases what can be released.
  void Done(size_t index);

 private:
  std::mutex m_mutex;
  std::vector<JobReport> m_reports;
  std::vector<bool> m_done;
  size_t m_next = 0;
};

}  // namespace levelhawk_tool
