/*
 * Keeps messages off the end of the progress line and holds back batch reports until their turn. A
 * job's text gathers in its report through Report. Done then marks the job and prints finished
 * reports from m_next on, stopping at the first unfinished one.
 */
#include "base/console.h"

#include <atomic>
#include <cstdio>
#include <set>

namespace levelhawk_tool {
namespace {

// Atomic so that it can be read without ConsoleMutex, which a signal handler must not lock.
std::atomic<bool> g_line_open{false};

}  // namespace

std::mutex& ConsoleMutex() {
  static std::mutex mutex;
  return mutex;
}

bool ProgressLineOpen() {
  return g_line_open.load(std::memory_order_acquire);
}

void SetProgressLineOpen(bool open) {
  g_line_open.store(open, std::memory_order_release);
}

void PrintToStderr(const std::string& text) {
  std::lock_guard<std::mutex> lock(ConsoleMutex());
  if (ProgressLineOpen()) {
    std::fputc('\n', stderr);
    SetProgressLineOpen(false);
  }
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

void NoteOnce(const std::string& text) {
  static std::mutex mutex;
  static std::set<std::string> printed;
  {
    // Held only for the lookup, so printing never happens under this lock.
    std::lock_guard<std::mutex> lock(mutex);
    if (!printed.insert(text).second) return;
  }
  PrintToStderr("note: " + text + "\n");
}

void Report(JobReport* report, bool to_stdout, const std::string& text) {
  if (report != nullptr) {
    (to_stdout ? report->out : report->err) += text;
    return;
  }
  if (to_stdout) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
  } else {
    PrintToStderr(text);
  }
}

void ReleaseReport(JobReport* report) {
  if (!report->out.empty()) {
    std::fputs(report->out.c_str(), stdout);
    std::fflush(stdout);
  }
  if (!report->err.empty()) PrintToStderr(report->err);
  report->out.clear();
  report->err.clear();
}

OrderedReports::OrderedReports(const std::vector<std::string>& files)
    : m_reports(files.size()), m_done(files.size(), false) {
  for (size_t i = 0; i < files.size(); ++i) {
    m_reports[i].file = files[i];
    m_reports[i].batch = files.size() > 1;
  }
}

void OrderedReports::Done(size_t index) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (index >= m_done.size()) return;
  // If jobs finish in the order 2, 0, 1, the first call prints nothing, the second prints report 0
  // and the third prints 1 and 2. Printing under m_mutex keeps that order between threads.
  m_done[index] = true;
  while (m_next < m_done.size() && m_done[m_next]) ReleaseReport(&m_reports[m_next++]);
}

}  // namespace levelhawk_tool
