// One progress line on stderr for a whole run, a batch of files included,
// drawn only when stderr is a terminal, the work is long and the user did
// not ask for quiet. Safe from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace levelhawk_tool {

class Progress {
 public:
  // `long_enough`: the least total weight worth a line.
  Progress(bool quiet, std::string label, double long_enough);
  ~Progress();  // ends the line

  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // A part of the work (a file), weighed by its size in bytes, or -1 when
  // its size is not known (a pipe). Add every part before the first Update.
  int AddPart(double weight);
  // Part `part` is `fraction` done (-1: not known), with `seconds` of audio
  // through.
  void Update(int part, double fraction, double seconds);

 private:
  void Draw();

  bool m_terminal;
  std::string m_label;
  double m_long_enough;
  std::mutex m_mutex;
  struct Part {
    double weight = 0.0;
    double fraction = 0.0;
    double seconds = 0.0;
  };
  std::vector<Part> m_parts;
  bool m_started = false;
  bool m_shown = false;
  int m_drawn = -1;  // percent, or whole seconds when the total is not known
};

}  // namespace levelhawk_tool
