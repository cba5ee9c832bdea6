// The live route talks to PipeWire through PipeWire's own programs (pw-cli,
// pw-record), as a user would at a shell: the tool then builds and runs on
// machines without PipeWire, and says what is missing there.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace levelhawk_tool {

// What a program run to its end printed on stdout, and how it ended.
struct ProgramResult {
  bool started = false;    // false: not found, or could not be started
  int status = -1;         // its exit status; -1 when a signal ended it
  bool timed_out = false;  // stopped by us after the time allowed
  std::string out;
};
// Runs `argv` (looked up on PATH) with stdin and stderr on /dev/null and
// stdout captured, for at most `timeout_s` seconds (then SIGTERM, and SIGKILL
// a second later). Waits for it; never leaves it running.
ProgramResult RunProgram(const std::vector<std::string>& argv, double timeout_s);

// "" when pw-cli and pw-record are on PATH; else the one line that says which
// packages bring them.
std::string MissingPipeWirePrograms();
// Whether a PipeWire daemon answers (pw-cli can reach it).
bool PipeWireAnswers();

// The node of PipeWire's graph whose node.name is `name`, if there is one.
std::optional<int> FindNode(const std::string& name);
// The node's state as pw-cli reports it: "running", "idle", "suspended", ...
std::string NodeState(int node);
// The node's controls as its Props report them: ("denoiser:threshold",
// -40.0), in the order given.
std::vector<std::pair<std::string, double>> NodeControls(int node);
// Sets one control of the node (a name as NodeControls gives it); true when
// pw-cli took it.
bool SetNodeControl(int node, const std::string& control, double value);
// The graph's default rate in Hz (default.clock.rate), 0 when unknown.
int GraphRate();

// Records `seconds` of `source` (a node.name) into the float WAV `path`, at
// `rate` Hz with `channels` channels, through pw-record. Throws ToolError
// when the recording cannot be made.
void RecordSource(const std::string& source, double seconds, int rate, int channels,
                  const std::string& path);

}  // namespace levelhawk_tool
