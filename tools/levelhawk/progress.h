// A progress bar on stderr, drawn only when stderr is a terminal, the work
// is long and the user did not ask for quiet.
#pragma once

#include <cstdint>
#include <string>

namespace levelhawk_tool {

class Progress {
 public:
  // `total` in samples; `long_enough` is the least total worth a bar.
  Progress(bool quiet, std::string label, uint64_t total, uint64_t long_enough);
  ~Progress();  // ends the bar's line

  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Advance(uint64_t samples);

 private:
  void Draw();

  bool m_shown;
  std::string m_label;
  uint64_t m_total;
  uint64_t m_done = 0;
  int m_drawn_percent = -1;
};

}  // namespace levelhawk_tool
