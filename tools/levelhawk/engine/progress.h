// One progress line on stderr for a whole run, a batch of files included,
// drawn only when stderr is a terminal, the work is long and the user did
// not ask for quiet. It shows the share done, the speed as a multiple of
// real time and the time left; a pass before the run (the noise floor's) is
// a phase of its own, on its own line. Safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace levelhawk_tool {

// What a progress line shows, at one moment.
struct ProgressFigures {
  std::string label;           // "levelhawk", or with the phase's name
  double fraction = -1.0;      // of the work done; -1: not known (a pipe)
  double audio_seconds = 0.0;  // through, in all files
  double wall_seconds = 0.0;   // since the phase began
  size_t files = 1;
};
// The line, without its leading carriage return: "levelhawk [####    ]  40%,
// 12.5x real time, 0:03 left", or "levelhawk 0:01:05 of audio done, 12.5x
// real time" when the total is not known.
std::string ProgressText(const ProgressFigures& figures);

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
  // Part `part` starts a phase named `name` (empty: the run itself): its
  // share done starts again from 0, and a line drawn so far is ended.
  void BeginPhase(int part, const std::string& name);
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
  std::string m_phase;  // shown with one part only
  std::chrono::steady_clock::time_point m_phase_start;
  std::chrono::steady_clock::time_point m_last_draw;
  bool m_started = false;
  bool m_shown = false;
  std::string m_drawn;  // the last line drawn, so that an unchanged one is not redrawn
};

}  // namespace levelhawk_tool
