#include "engine/progress.h"

#include <unistd.h>

#include <cstdio>

namespace levelhawk_tool {

Progress::Progress(bool quiet, std::string label, double long_enough)
    : m_terminal(!quiet && isatty(STDERR_FILENO) == 1),
      m_label(std::move(label)),
      m_long_enough(long_enough) {}

Progress::~Progress() {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_shown) return;
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

int Progress::AddPart(double weight) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_parts.push_back(Part{weight, 0.0, 0.0});
  return static_cast<int>(m_parts.size()) - 1;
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
    m_shown = unknown || total >= m_long_enough;
  }
  if (m_shown) Draw();
}

void Progress::Draw() {
  double total = 0.0;
  double done = 0.0;
  double seconds = 0.0;
  bool known = true;
  for (const Part& part : m_parts) {
    seconds += part.seconds;
    if (part.weight < 0.0 || part.fraction < 0.0) known = false;
    total += part.weight;
    done += part.weight * part.fraction;
  }
  const char* kBar = "########################################";
  constexpr int kBarWidth = 40;
  if (known && total > 0.0) {
    const int percent = static_cast<int>(100.0 * done / total);
    if (percent == m_drawn) return;
    m_drawn = percent;
    const int filled = percent * kBarWidth / 100;
    const char* files = m_parts.size() > 1 ? " files" : "";
    std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%%s%s", m_label.c_str(), filled, kBar,
                 kBarWidth - filled, "", percent, m_parts.size() > 1 ? " of " : "",
                 m_parts.size() > 1 ? (std::to_string(m_parts.size()) + files).c_str() : "");
  } else {
    const int whole = static_cast<int>(seconds);
    if (whole == m_drawn) return;
    m_drawn = whole;
    std::fprintf(stderr, "\r%s %d:%02d:%02d of audio done", m_label.c_str(), whole / 3600,
                 whole / 60 % 60, whole % 60);
  }
  std::fflush(stderr);
}

}  // namespace levelhawk_tool
