// The command line in-process: misuse that CLI11 or the option texts
// refuse, before any file is touched, gives status 2 and one line.
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/tool_error.h"
#include "cli/argument_checks.h"

namespace levelhawk_tool {
namespace {

// One misuse and the exact text it must give. Messages are compared whole, so a change of wording
// in the tool has to be made here too.
struct CommandLineCase {
  std::vector<std::string> arguments;  // after "levelhawk"
  const char* message;                 // stderr, "error: " + this + "\n"
};

// Calls the command line as main would, with the program name as the first word, and returns its
// status. Exceptions pass through to the caller.
int RunLine(const std::vector<std::string>& arguments) {
  std::vector<std::string> words{"levelhawk"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // Pointers are taken only once words is complete: adding a word later could move the strings and
  // leave argv pointing at freed memory. The pointers stay valid until the call returns, as words
  // outlives it.
  for (std::string& word : words) argv.push_back(word.data());
  return RunCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLineTest, MisuseGetsOneLineNamingTheCommand) {
  // The first four show when a command is suggested: a dropped letter, a capital and two swapped
  // letters are near enough, while frobnicate is near none and gets the whole list. Next come
  // values split from their units: -40 and dB arrive as two words and the message joins them
  // again. The rest are wrong file counts, options of another command, incomplete raw formats and
  // values outside the accepted set.
  const CommandLineCase cases[] = {
      {{"frobnicate", "a.wav"},
       "unknown command 'frobnicate'; the commands are denoise, envelope, plot, analyze, demo, "
       "info, live or run (see 'levelhawk --help')"},
      {{"denose", "a.wav", "b.wav"},
       "unknown command 'denose'; did you mean 'denoise'? (see 'levelhawk --help')"},
      {{"Plot", "a.wav", "b.png"},
       "unknown command 'Plot'; did you mean 'plot'? (see 'levelhawk --help')"},
      {{"anaylze", "a.wav"},
       "unknown command 'anaylze'; did you mean 'analyze'? (see 'levelhawk --help')"},
      {{"denoise", "--threshold", "-40", "dB", "a.wav", "b.wav"},
       "--threshold: '-40 dB' has a space before its unit; write -40dB, with no space (see "
       "'levelhawk denoise --help')"},
      {{"denoise", "--margin=6", "dB", "a.wav", "b.wav"},
       "--margin: '6 dB' has a space before its unit; write 6dB, with no space (see 'levelhawk "
       "denoise --help')"},
      {{"plot", "a.wav", "b.png", "--from", "90", "s"},
       "--from: '90 s' has a space before its unit; write 90s, with no space (see 'levelhawk "
       "plot --help')"},
      {{"envelope", "--hold-ms", "100", "ms", "a.wav", "b.wav"},
       "--hold-ms: '100 ms' has a space before its unit; write 100ms, with no space (see "
       "'levelhawk envelope --help')"},
      {{"denoise", "a.wav"},
       "give IN OUT, or IN... with --output-dir DIR or --suffix S (got 1 file name)"},
      {{"denoise", "a.wav", "b.wav", "c.wav"},
       "give IN OUT, or IN... with --output-dir DIR or --suffix S (got 3 file names)"},
      {{"denoise"}, "denoise needs IN and OUT (see 'levelhawk denoise --help')"},
      {{"analyze"}, "analyze needs at least one IN (see 'levelhawk analyze --help')"},
      {{"envelope", "a.wav", "b.wav", "--loudness", "3"},
       "envelope has no option --loudness (see 'levelhawk envelope --help')"},
      {{"denoise", "--mode", "rectangle", "a.wav", "b.wav"},
       "denoise has no option --mode; denoise always runs Mode trapezoid, 'levelhawk envelope "
       "--mode NAME' gives the other shapes (see 'levelhawk denoise --help')"},
      {{"envelope", "--threshold", "auto", "a.wav", "b.wav"},
       "--threshold: auto is for denoise; 'levelhawk analyze IN' prints the level it would "
       "choose"},
      {{"envelope", "--rate", "8000", "a.wav", "b.wav"},
       "raw input needs all of --rate, --channels and --encoding"},
      {{"analyze", "--channels", "2", "--encoding", "pcm16", "a.wav"},
       "raw input needs all of --rate, --channels and --encoding"},
      {{"analyze", "--rate", "8000", "--channels", "2", "--encoding", "pcm12", "a.wav"},
       "--encoding: 'pcm12' is not one of float|double|pcm8|u8|pcm16|pcm24|pcm32|ulaw|alaw"},
      {{"analyze", "--math", "loudest", "a.wav"},
       "--math: 'loudest' is not one of peak|avgabs|rms"},
      {{"denoise", "--stats=xml", "a.wav", "b.wav"}, "--stats: 'xml' is not text or json"},
      {{"denoise", "--format", "pcm8", "a.wav", "b.wav"},
       "--format: 'pcm8' is not one of float|pcm16|pcm24"},
      {{"plot", "--size", "10x10", "a.wav", "b.png"},
       "--size: '10x10' is outside 320x200 to 16384x16384 pixels"},
      {{"envelope", "--preroll", "p.wav", "a.wav", "c.wav", "--suffix", "-x"},
       "--preroll takes one input: give IN OUT --preroll FILE"},
  };
  for (const CommandLineCase& c : cases) {
    ::testing::internal::CaptureStderr();
    // No real status, so a call that neither returns nor throws a usable one cannot pass as 2.
    int status = -1;
    // A refusal can come back as a returned status or as an exception. Both paths have to end in
    // the same status and the same form of line, so the test does not care which one a case takes.
    try {
      status = RunLine(c.arguments);
    } catch (...) {
      // As main reports what leaves the command line.
      const Failure failure = CurrentFailure();
      // Printed while stderr is still being captured, so that err holds the line whichever path
      // was taken.
      std::fprintf(stderr, "error: %s\n", failure.message.c_str());
      status = static_cast<int>(failure.status);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(2, status) << c.message;
    // Equality with the whole of stderr also rules out a second line, such as a usage text after
    // the message.
    EXPECT_EQ(std::string("error: ") + c.message + "\n", err);
  }
}

// A bare levelhawk is a usage error that shows every command.
TEST(CommandLineTest, BareLevelhawkShowsEveryCommand) {
  ::testing::internal::CaptureStderr();
  // Only the program name is passed, so argc is 1.
  const int status = RunLine({});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(2, status);
  for (const char* command : {"denoise", "envelope", "plot", "analyze", "demo", "info", "run"}) {
    // The newline, the two spaces before and the space after the name match an entry of the
    // command list, and not a mention within a sentence or a longer word.
    EXPECT_NE(std::string::npos, err.find("\n  " + std::string(command) + " ")) << command;
  }
}

TEST(CommandLineTest, EditDistanceCountsSwapsAsOneEdit) {
  // In dneoise the n and e are swapped, which plain insertions, deletions and substitutions would
  // count as 2 edits. From the empty text, run takes 3 insertions; xyz to demo takes 3
  // substitutions and 1 insertion, so 4.
  const struct {
    const char* a;
    const char* b;
    size_t distance;
  } cases[] = {{"denose", "denoise", 1}, {"dneoise", "denoise", 1}, {"", "run", 3},
               {"info", "info", 0},      {"plto", "plot", 1},       {"xyz", "demo", 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.distance, EditDistance(c.a, c.b)) << c.a << " " << c.b;
    // The distance has to be the same both ways, so callers may pass the typed word and the
    // command in either order.
    EXPECT_EQ(c.distance, EditDistance(c.b, c.a)) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace levelhawk_tool
