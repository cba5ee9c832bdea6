/*
 * Keeps one console line current from the figures each part of the work reports. Update stores a
 * part's share, decides once whether the work merits a line, and calls Draw, which weighs the
 * parts together and has ProgressText format the result. Where both locks are held, the object's
 * mutex is taken before the console's; keep that order, or two threads can deadlock. The shared
 * line-open flag tells whether a drawn line still awaits its newline.
 */
#include "engine/progress.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

#include "base/console.h"

namespace levelhawk_tool {
namespace {

// "1:05" or "1:02:05", of whole seconds.
std::string Clock(double seconds) {
  // NaN, negative and huge values fail these comparisons and show as 0:00, which keeps the cast
  // within range.
  const long whole = seconds > 0.0 && seconds < 1e9 ? static_cast<long>(seconds) : 0;
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
  }
  return text;
}

// ", 12.5x real time", once a tenth of a second has passed.
std::string Rate(const ProgressFigures& figures) {
  // Written as a negation so that NaN is turned away as well as a time too short to divide by.
  if (!(figures.wall_seconds >= 0.1)) return "";
  char text[64];
  std::snprintf(text, sizeof text, ", %.1fx real time",
                figures.audio_seconds / figures.wall_seconds);
  return text;
}

}  // namespace

std::string ProgressText(const ProgressFigures& figures) {
  const char* kBar = "########################################";
  constexpr int kBarWidth = 40;
  char text[256];
  if (figures.fraction >= 0.0) {
    const double fraction = figures.fraction > 1.0 ? 1.0 : figures.fraction;
    // Truncated, so 0.999 shows 99% and 100% appears only when all is done. At 45% the bar has 45
    // * 40 / 100 = 18 marks.
    const int percent = static_cast<int>(100.0 * fraction);
    const int filled = percent * kBarWidth / 100;
    const std::string files =
        figures.files > 1 ? " of " + std::to_string(figures.files) + " files" : "";
    std::string left;
    if (fraction > 0.0 && fraction < 1.0 && figures.wall_seconds >= 0.1) {
      // Assumes the pace so far holds: 30 s spent on a quarter of the work leaves 30 * 0.75 / 0.25
      // = 90 s, shown as 1:30.
      left = ", " + Clock(std::ceil(figures.wall_seconds * (1.0 - fraction) / fraction)) + " left";
    }
    // The first field prints `filled` characters of kBar and the second pads an empty string to
    // the full width, so kBar must hold at least kBarWidth marks.
    std::snprintf(text, sizeof text, "%s [%.*s%*s] %3d%%%s", figures.label.c_str(), filled, kBar,
                  kBarWidth - filled, "", percent, files.c_str());
    return text + Rate(figures) + left;
  }
  const long whole = static_cast<long>(figures.audio_seconds);
  std::snprintf(text, sizeof text, "%s %ld:%02ld:%02ld of audio done", figures.label.c_str(),
                whole / 3600, whole / 60 % 60, whole % 60);
  return text + Rate(figures);
}

Progress::Progress(bool quiet, std::string label, double long_enough)
    : m_terminal(!quiet && isatty(STDERR_FILENO) == 1),
      m_label(std::move(label)),
      m_long_enough(long_enough),
      m_phase_start(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::lock_guard<std::mutex> console(ConsoleMutex());
  if (!m_shown || !ProgressLineOpen()) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
  SetProgressLineOpen(false);
}

int Progress::AddPart(double weight) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_parts.push_back(Part{weight, 0.0, 0.0});
  return static_cast<int>(m_parts.size()) - 1;
}

void Progress::BeginPhase(int part, const std::string& name) {
  if (!m_terminal) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  // A run without a part of its own carries index -1 and is ignored here.
  if (part < 0 || static_cast<size_t>(part) >= m_parts.size()) return;
  m_parts[static_cast<size_t>(part)].fraction = 0.0;
  m_parts[static_cast<size_t>(part)].seconds = 0.0;
  if (m_parts.size() > 1) return;  // a batch's line is the files', whatever their phases
  m_phase = name;
  m_phase_start = std::chrono::steady_clock::now();
  std::lock_guard<std::mutex> console(ConsoleMutex());
  // Closing the line also lets the next Draw past its 100 ms limit, which applies only while a
  // line is open.
  if (ProgressLineOpen()) {
    std::fputc('\n', stderr);
    std::fflush(stderr);
    SetProgressLineOpen(false);
  }
}

void Progress::Update(int part, double fraction, double seconds) {
  if (!m_terminal) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  if (part < 0 || static_cast<size_t>(part) >= m_parts.size()) return;
  m_parts[static_cast<size_t>(part)].fraction = fraction;
  m_parts[static_cast<size_t>(part)].seconds = seconds;
  if (!m_started) {
    m_started = true;
    double total = 0.0;
    bool unknown = false;
    for (const Part& each : m_parts) {
      if (each.weight < 0.0) unknown = true;
      total += each.weight;
    }
    // Settled at the first Update, so a part added later cannot change whether the line is shown.
    m_shown = unknown || total >= m_long_enough;
  }
  if (m_shown) Draw();
}

// Runs with m_mutex already held by Update; locking it again here would deadlock.
void Progress::Draw() {
  double total = 0.0;
  double done = 0.0;
  ProgressFigures figures;
  figures.label = m_phase.empty() ? m_label : m_label + " " + m_phase;
  figures.files = m_parts.size();
  bool known = true;
  for (const Part& part : m_parts) {
    figures.audio_seconds += part.seconds;
    // One part of unknown size or share leaves the total at -1, and the line falls back to audio
    // time. Otherwise shares count by weight: 300 bytes half done and 100 finished give 250 / 400
    // = 0.625.
    if (part.weight < 0.0 || part.fraction < 0.0) known = false;
    total += part.weight;
    done += part.weight * part.fraction;
  }
  if (known && total > 0.0) figures.fraction = done / total;
  // At most ten lines a second, and the last one whole.
  const auto now = std::chrono::steady_clock::now();
  if (now - m_last_draw < std::chrono::milliseconds(100) && ProgressLineOpen() &&
      figures.fraction < 1.0) {
    return;
  }
  m_last_draw = now;
  // In a batch BeginPhase returns before resetting the start, so this counts from construction.
  figures.wall_seconds = std::chrono::duration<double>(now - m_phase_start).count();
  const std::string line = ProgressText(figures);
  std::lock_guard<std::mutex> console(ConsoleMutex());
  // Redrawn when it changed, or when a message ended the drawn line.
  if (line == m_drawn && ProgressLineOpen()) return;
  // A carriage return, the line, and the rest of the old one erased.
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  m_drawn = line;
  SetProgressLineOpen(true);
}

}  // namespace levelhawk_tool
