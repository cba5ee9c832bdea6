/*
 * Redraws one stderr line in place as samples are counted off, but only when the whole percentage
 * has changed, and ends the line on destruction.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace levelhawk_tool {

// The total > 0 test also keeps Draw from dividing by zero.
Progress::Progress(bool quiet, std::string label, uint64_t total, uint64_t long_enough)
    : m_shown(!quiet && total >= long_enough && total > 0 && isatty(STDERR_FILENO) == 1),
      m_label(std::move(label)),
      m_total(total) {
  if (m_shown) Draw();
}

Progress::~Progress() {
  if (!m_shown) return;
  m_done = m_total;
  Draw();
  std::fputc('\n', stderr);
}

void Progress::Advance(uint64_t samples) {
  m_done += samples;
  if (m_done > m_total) m_done = m_total;
  if (m_shown) Draw();
}

void Progress::Draw() {
  constexpr int kBarWidth = 40;
  const int percent = static_cast<int>(m_done * 100 / m_total);
  if (percent == m_drawn_percent) return;
  m_drawn_percent = percent;
  // At 37 percent this gives 14 marks, and 26 spaces fill the rest.
  const int filled = percent * kBarWidth / 100;
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", m_label.c_str(), filled,
               "########################################", kBarWidth - filled, "", percent);
  std::fflush(stderr);
}

}  // namespace levelhawk_tool
