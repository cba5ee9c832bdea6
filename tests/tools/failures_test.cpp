// Every class of failure and every misuse: one "error: ..." line on stderr
// (for misuse, the very line), its own exit status, and no output file,
// complete or partial, under any name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

// In each case's arguments, these words stand for files in the test's
// folder: IN (a short mono float WAV), OUT, and any other name given.
struct FailureCase {
  // This becomes the last part of the test's full name, so GoogleTest's rules bind it: letters,
  // digits or underscores only, not empty, and different in every row. A space or a hyphen in it,
  // or a row copied without renaming, stops the test program before it runs a test.
  const char* name;
  // The status sorts failures by kind: 2 for misuse, 3 for an input missing or unreadable, 4 for
  // an input that cannot be used, 5 for an output that cannot be written, 6 for a module library.
  // Near neighbours can differ: the threshold 'loud' gives 2 because it is no level, while
  // '@nothing' gives 3 because the @ says it is a file, and that file is missing.
  int exit_status;
  // The words after the program's name, the command first. Each element reaches the tool as one
  // word, so the unit split off by a space in AUnitAfterASpace is written as two elements, "-40"
  // and "dB".
  std::vector<std::string> arguments;
  // Adds the files a case needs beside in.wav. It runs after in.wav is written, so it may link to
  // it, and before the folder is listed, so what it makes is not taken for output of the tool. It
  // is given the folder because its own calls do not run there, unlike the tool. Left null,
  // nothing is added.
  std::function<void(const std::string& folder)> prepare = nullptr;
  // Null leaves the wording free, but the prefix and the single line are still checked. IN and OUT
  // are replaced in the arguments only, not here: where a message says "the end of IN", the tool
  // itself must print the word IN.
  const char* message = nullptr;  // the whole of stderr: "error: " + this + "\n"; or any one line
};

// Test names show the case.
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

// The length and the rate are fixed by the range cases: 2000 samples at 8000 Hz are 0.250 s, as
// their messages say. With them 300ms is sample 2400, past the end, and 100ms is sample 800, the
// same place as "--to 800". Changing either number here means working out those rows again.
void WriteInput(const std::string& folder) {
  std::vector<float> x;
  for (uint32_t n = 0; n < 2000; ++n) x.push_back(static_cast<float>(0.5 * Noise(1, n)));
  // One inner list is one channel, so the input is mono. ASettingFileWithOtherChannels relies on
  // that, as its two channels must differ from the input's.
  WriteAudio(folder + "/in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, {x});
}

// Writes a setting file whose samples are all 1.0, so that a case can vary just the property it is
// about: 44100 Hz against the input's 8000, two channels against one, or no frames at all. For
// OutputIsASettingFile the rate and the channel count match the input, which leaves the clash of
// names as the reason to refuse.
void WriteSetting(const std::string& path, int rate, size_t channels, size_t frames) {
  // With frames at 0 the vectors are empty and the file has a header but no samples. As a setting
  // file that is status 4, whereas an input without samples is status 2.
  WriteAudio(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate,
             Channels(channels, std::vector<float>(frames, 1.0f)));
}

// Each row is one test, and members left out at the end of a row take their defaults. Many rows
// sit just beyond a limit. The smallest picture is 320x200, so 319x200 and 320x199 fail one side
// each. Samples of IN run from 0 to 1999 and --to is exclusive, so --from 2000 and --to 2001 are
// the first refused. 800dB is 10 to the power 800/20, or 1e40, more than a float can hold, as is
// 1e39. Opening /dev/full succeeds and writing to it fails, so those rows reach the errors that
// come after a successful open.
const FailureCase kFailureCases[] = {
    // Usage and bad option values: misuse, each with its one line.
    {"ABareNegativeThreshold",
     2,
     {"envelope", "--threshold", "-40", "IN", "OUT"},
     nullptr,
     "--threshold: '-40' is a negative linear threshold, below every level; did you mean -40dB?"},
    {"ANegativeFractionThreshold",
     2,
     {"denoise", "--threshold", "-0.5", "IN", "OUT"},
     nullptr,
     "--threshold: '-0.5' is a negative linear threshold, below every level; did you mean "
     "-0.5dB?"},
    {"ALevelInAnotherUnit",
     2,
     {"envelope", "--threshold", "-40dBu", "IN", "OUT"},
     nullptr,
     "--threshold: '-40dBu' is not a level: write 0.01 (linear), -40dB, -40dBFS, -infdB (always "
     "open), auto, or @FILE"},
    {"AWordThatIsNoFile",
     2,
     {"envelope", "--threshold", "loud", "IN", "OUT"},
     nullptr,
     "--threshold: 'loud' is not a level: write 0.01 (linear), -40dB, -40dBFS, -infdB (always "
     "open), auto, or @FILE"},
    {"ATimeInAnotherUnit",
     2,
     {"envelope", "--width-ms", "10mss", "IN", "OUT"},
     nullptr,
     "--width-ms: '10mss' is not a time: write 10 or 10ms (milliseconds), 0.01s (seconds), 1:30 "
     "(m:ss), or @FILE"},
    {"ATimeInMinutes",
     2,
     {"denoise", "--hold-ms", "1min", "IN", "OUT"},
     nullptr,
     "--hold-ms: '1min' is not a time: write 10 or 10ms (milliseconds), 0.01s (seconds), 1:30 "
     "(m:ss), or @FILE"},
    {"AnEmptyFileName",
     2,
     {"envelope", "--hold-ms", "@", "IN", "OUT"},
     nullptr,
     "--hold-ms: '@' names no file; write @FILE"},
    {"AMissingFileByAt", 3, {"envelope", "--hold-ms", "@nothing", "IN", "OUT"}, nullptr, nullptr},
    {"AutoOutsideDenoise",
     2,
     {"envelope", "--threshold", "auto", "IN", "OUT"},
     nullptr,
     "--threshold: auto is for denoise; 'levelhawk analyze IN' prints the level it would choose"},
    {"AFloorInLinearUnits",
     2,
     {"denoise", "--floor", "0.1", "IN", "OUT"},
     nullptr,
     "--floor: '0.1' is not a floor: write -30dB, -infdB or off"},
    {"AFloorAboveZero",
     2,
     {"denoise", "--floor", "6dB", "IN", "OUT"},
     nullptr,
     "--floor: '6dB' is above 0 dB (full scale); a floor lowers the gaps, at most to 0dB; did you "
     "mean -6dB?"},
    // Typos that once passed: each refused with a hint, -q or not.
    {"AThresholdInDecibelsAboveFullScale",
     2,
     {"denoise", "-q", "--threshold", "40dB", "IN", "OUT"},
     nullptr,
     "--threshold: '40dB' is above full scale (0 dBFS), so the gate would never open; did you "
     "mean -40dB?"},
    {"ALinearThresholdAboveFullScale",
     2,
     {"denoise", "-q", "--threshold", "40", "IN", "OUT"},
     nullptr,
     "--threshold: '40' is above full scale (1, 0 dBFS), so the gate would never open; did you "
     "mean -40dB?"},
    {"ANegativeWidth",
     2,
     {"envelope", "-q", "--width-ms", "-10", "IN", "OUT"},
     nullptr,
     "--width-ms: '-10' is a negative time; did you mean 10?"},
    {"ANegativeHold",
     2,
     {"denoise", "--hold-ms", "-5ms", "IN", "OUT"},
     nullptr,
     "--hold-ms: '-5ms' is a negative time; did you mean 5ms?"},
    {"ANegativeHoldInSeconds",
     2,
     {"plot", "--hold-ms", "-0.1s", "IN", "out.png"},
     nullptr,
     "--hold-ms: '-0.1s' is a negative time; did you mean 0.1s?"},
    // A range of IN (2000 samples at 8 kHz) that is empty, reaches past its
    // end or starts before it.
    {"ARangeFromPastTheEnd",
     2,
     {"denoise", "-q", "--from", "300ms", "IN", "OUT"},
     nullptr,
     "--from: sample 2400 is at or past the end of IN: IN is 0.250 s (2000 samples) long"},
    {"ARangeFromTheVeryEnd",
     2,
     {"plot", "--from", "2000", "IN", "out.png"},
     nullptr,
     "--from: sample 2000 is at or past the end of IN: IN is 0.250 s (2000 samples) long"},
    {"ARangeToPastTheEnd",
     2,
     {"plot", "--to", "2001", "IN", "out.png"},
     nullptr,
     "--to: sample 2001 is past the end of IN: IN is 0.250 s (2000 samples) long; leave --to out "
     "to end with IN"},
    {"ARangeThatEndsWhereItStarts",
     2,
     {"denoise", "--from", "100ms", "--to", "800", "IN", "OUT"},
     nullptr,
     "--from (sample 800) must come before --to (sample 800): the range would be empty"},
    {"ARangeBackwards",
     2,
     {"plot", "--from", "0.2s", "--to", "0.1s", "IN", "out.png"},
     nullptr,
     "--from (sample 1600) must come before --to (sample 800): the range would be empty"},
    {"ARangeFromANegativeTime",
     2,
     {"denoise", "--from", "-10ms", "IN", "OUT"},
     nullptr,
     "--from: '-10ms' is a negative time; times count from the input's start: did you mean 10ms?"},
    {"ARangeToANegativeSample",
     2,
     {"plot", "--to", "-5", "IN", "out.png"},
     nullptr,
     "--to: '-5' is a negative count of samples; times count from the input's start: did you mean "
     "5?"},
    {"ARangeInMinutes",
     2,
     {"denoise", "--to", "1min", "IN", "OUT"},
     nullptr,
     "--to: '1min' is not a count of samples or a time such as 1:30, 1:30.5, 90s or 10ms"},
    {"AnInputWithNoSamples",
     2,
     {"denoise", "-q", "empty.wav", "OUT"},
     [](const std::string& folder) {
       // The inner braces are one channel without frames, so the file has a proper header and no
       // samples. That is a different failure from AnEmptyFileAsInput, whose file has no bytes at
       // all and gives status 4 rather than 2.
       WriteAudio(folder + "/empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, {{}});
     },
     "'empty.wav' holds no samples, so there is nothing to process: is it the right file, or was "
     "it cut short before its first sample?"},
    {"AnalyzeOfAnInputWithNoSamples",
     2,
     {"analyze", "empty.wav"},
     [](const std::string& folder) {
       // Two empty channels in float, where the case above has one in 16-bit. The expected message
       // is the same, so neither the channel count nor the sample format may change it, nor may a
       // command that takes no OUT.
       WriteAudio(folder + "/empty.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8000, {{}, {}});
     },
     "'empty.wav' holds no samples, so there is nothing to process: is it the right file, or was "
     "it cut short before its first sample?"},
    {"ANegativeMargin",
     2,
     {"denoise", "--margin", "-3dB", "IN", "OUT"},
     nullptr,
     "--margin: '-3dB' is outside 0 to 200 dB"},
    {"AChangeInMinutes",
     2,
     {"envelope", "--set", "1min:mode=rectangle", "IN", "OUT"},
     nullptr,
     "--set: '1min:mode=rectangle' has a TIME that is not a count of samples or a time such as "
     "1:30, 1:30.5, 90s or 10ms"},
    {"StatsInXml",
     2,
     {"denoise", "--stats=xml", "IN", "OUT"},
     nullptr,
     "--stats: 'xml' is not text or json"},
    {"ModeOnDenoise",
     2,
     {"denoise", "--mode", "rectangle", "IN", "OUT"},
     nullptr,
     "denoise has no option --mode; denoise always runs Mode trapezoid, 'levelhawk envelope "
     "--mode NAME' gives the other shapes (see 'levelhawk denoise --help')"},
    {"AnUnknownOptionAfterTheFiles",
     2,
     {"envelope", "IN", "OUT", "--loudness", "3"},
     nullptr,
     "envelope has no option --loudness (see 'levelhawk envelope --help')"},
    // Of several words not expected, the first on the command line is named.
    {"TwoUnknownOptionsAfterTheFiles",
     2,
     {"envelope", "IN", "OUT", "--loudness", "3", "--bogus", "1"},
     nullptr,
     "envelope has no option --loudness (see 'levelhawk envelope --help')"},
    {"TwoUnknownOptionsBeforeTheFiles",
     2,
     {"denoise", "--bogus=1", "--loudness", "3", "IN", "OUT"},
     nullptr,
     "denoise has no option --bogus (see 'levelhawk denoise --help')"},
    {"TwoWordsNotExpected",
     2,
     {"info", "a", "b"},
     nullptr,
     "'a' was not expected (see 'levelhawk info --help')"},
    {"ThreeWordsNotExpected",
     2,
     {"info", "c", "a", "b"},
     nullptr,
     "'c' was not expected (see 'levelhawk info --help')"},
    {"NoFiles",
     2,
     {"denoise"},
     nullptr,
     "denoise needs IN and OUT (see 'levelhawk denoise --help')"},
    {"APictureOfAnotherType",
     2,
     {"plot", "IN", "out.jpg"},
     nullptr,
     "PICTURE: 'out.jpg' must end in .png, .svg or .pdf, which name the picture's type"},
    {"APictureTooNarrow",
     2,
     {"plot", "--size", "319x200", "IN", "out.png"},
     nullptr,
     "--size: '319x200' is outside 320x200 to 16384x16384 pixels"},
    {"APictureTooLow",
     2,
     {"plot", "--size", "320x199", "IN", "out.svg"},
     nullptr,
     "--size: '320x199' is outside 320x200 to 16384x16384 pixels"},
    // Usage and bad option values.
    {"AMistypedCommand",
     2,
     {"denose", "IN", "OUT"},
     nullptr,
     "unknown command 'denose'; did you mean 'denoise'? (see 'levelhawk --help')"},
    {"AUnitAfterASpace",
     2,
     {"denoise", "--threshold", "-40", "dB", "IN", "OUT"},
     nullptr,
     "--threshold: '-40 dB' has a space before its unit; write -40dB, with no space (see "
     "'levelhawk denoise --help')"},
    {"AnUnknownCommand", 2, {"frobnicate", "IN", "OUT"}},
    {"AnUnknownOption", 2, {"envelope", "--loudness", "3", "IN", "OUT"}},
    {"AMissingOutput", 2, {"denoise", "IN"}},
    {"AThresholdThatIsNotANumber", 2, {"envelope", "--threshold", "nan", "IN", "OUT"}},
    {"AThresholdBeyondFloat", 2, {"envelope", "--threshold", "1e39", "IN", "OUT"}},
    {"AThresholdInDecibelsBeyondFloat", 2, {"envelope", "--threshold", "800dB", "IN", "OUT"}},
    {"AnInfiniteWidth", 2, {"envelope", "--width-ms", "inf", "IN", "OUT"}},
    {"AHoldOutOfRange", 2, {"envelope", "--hold-ms", "-1e31", "IN", "OUT"}},
    {"AnUnknownMath", 2, {"envelope", "--math", "loudest", "IN", "OUT"}},
    {"AnUnknownMode", 2, {"envelope", "--mode", "sine", "IN", "OUT"}},
    {"ABlockOfZero", 2, {"envelope", "--block", "0", "IN", "OUT"}},
    {"ABlockTooLarge", 2, {"envelope", "--block", "1048577", "IN", "OUT"}},
    {"ABlockThatIsNotANumber", 2, {"envelope", "--block", "many", "IN", "OUT"}},
    {"AChangeWithoutAName", 2, {"envelope", "--set", "100", "IN", "OUT"}},
    {"AChangeOfAnotherSetting", 2, {"envelope", "--set", "100:gain=2", "IN", "OUT"}},
    {"AChangeAtANegativeTime", 2, {"envelope", "--set", "-1:math=rms", "IN", "OUT"}},
    {"AChangeAtAFractionOfASample", 2, {"envelope", "--set", "1.5:math=rms", "IN", "OUT"}},
    {"AChangeToAnUnknownMode", 2, {"envelope", "--set", "100:mode=sine", "IN", "OUT"}},
    {"AnUnknownSampleFormat", 2, {"envelope", "--format", "pcm8", "IN", "OUT"}},
    {"FloatInFlac", 2, {"envelope", "--format", "float", "IN", "out.flac"}},
    {"PcmInOgg", 2, {"denoise", "--format", "pcm16", "IN", "out.ogg"}},
    {"AFlacRateBeyondFlac",
     2,
     {"denoise", "--encoding", "pcm16", "--rate", "700000", "--channels", "1", "IN", "out.flac"},
     nullptr,
     "cannot write 'out.flac': FLAC takes at most 655350 Hz, not 700000 Hz"},
    {"FlacOntoAFullDevice",
     5,
     {"denoise", "IN", "--format", "pcm16", "--type", "flac", "/dev/full"},
     nullptr,
     "cannot write '/dev/full': No space left on device"},
    {"WavOntoAFullDevice",
     5,
     {"denoise", "IN", "/dev/full"},
     nullptr,
     "cannot write '/dev/full': No space left on device"},
    {"StandardInputTwice",
     2,
     {"envelope", "--threshold", "@-", "-", "OUT"},
     nullptr,
     "standard input ('-') is named twice among the inputs (IN and a @- setting file); it can "
     "be read only once"},
    {"AnUnknownExtension", 2, {"denoise", "IN", "out.xyz"}},
    {"APlotTooSmall", 2, {"plot", "--size", "10x10", "IN", "out.png"}},
    {"APlotSizeWithoutHeight", 2, {"plot", "--size", "1600", "IN", "out.png"}},
    {"OutputIsTheInput", 2, {"denoise", "IN", "in.wav"}},
    {"OutputIsTheInputByAnotherPath",
     2,
     {"denoise", "IN", "./sub/../in.wav"},
     [](const std::string& folder) { mkdir((folder + "/sub").c_str(), 0777); }},
    {"OutputIsAHardLinkToTheInput",
     2,
     {"denoise", "IN", "link.wav"},
     [](const std::string& folder) {
       // A hard link is a second name for the same file, and no path, even fully resolved, shows
       // that the two are one. The refusal therefore has to rest on the file's identity, not its
       // name. link() needs its target to exist, which is why in.wav is written before prepare
       // runs.
       link((folder + "/in.wav").c_str(), (folder + "/link.wav").c_str());
     }},
    {"OutputIsASymbolicLinkToTheInput",
     2,
     {"envelope", "IN", "symlink.wav"},
     [](const std::string& folder) {
       // A symbolic link keeps its target as text, and a relative target would be looked up from
       // the link's own folder, so this relies on the folder's path being absolute. Writing
       // through the link would land in in.wav itself.
       symlink((folder + "/in.wav").c_str(), (folder + "/symlink.wav").c_str());
     }},
    {"OutputIsASettingFile",
     2,
     {"envelope", "--hold-ms", "hold.wav", "IN", "hold.wav"},
     [](const std::string& folder) { WriteSetting(folder + "/hold.wav", 8000, 1, 10); }},
    {"PrerollIsTheOutput", 2, {"envelope", "--preroll", "./out.wav", "IN", "OUT"}},
    {"PlotIsTheInput", 2, {"plot", "IN", "in.wav"}},
    // Inputs missing or unreadable.
    {"AMissingInput", 3, {"denoise", "missing.wav", "OUT"}},
    {"AFolderAsInput",
     3,
     {"denoise", "sub", "OUT"},
     [](const std::string& folder) { mkdir((folder + "/sub").c_str(), 0777); }},
    {"AMissingSettingFile", 3, {"envelope", "--width-ms", "@10ms", "IN", "OUT"}},
    // Inputs the tool cannot use.
    {"ATextFileAsInput",
     4,
     {"denoise", "text.wav", "OUT"},
     [](const std::string& folder) { WriteBytes(folder + "/text.wav", "not audio at all\n"); }},
    {"AnEmptyFileAsInput",
     4,
     {"envelope", "empty.wav", "OUT"},
     [](const std::string& folder) { WriteBytes(folder + "/empty.wav", ""); }},
    {"ASettingFileAtAnotherRate",
     4,
     {"envelope", "--threshold", "rate.wav", "IN", "OUT"},
     [](const std::string& folder) { WriteSetting(folder + "/rate.wav", 44100, 1, 10); }},
    {"ASettingFileWithOtherChannels",
     4,
     {"envelope", "--hold-ms", "stereo.wav", "IN", "OUT"},
     [](const std::string& folder) { WriteSetting(folder + "/stereo.wav", 8000, 2, 10); }},
    {"ASettingFileWithNoSamples",
     4,
     {"envelope", "--width-ms", "none.wav", "IN", "OUT"},
     [](const std::string& folder) { WriteSetting(folder + "/none.wav", 8000, 1, 0); }},
    // Outputs that cannot be written.
    {"AnOutputInAMissingFolder", 5, {"denoise", "IN", "nowhere/out.wav"}},
    {"AnOutputThatIsAFolder",
     5,
     {"denoise", "IN", "sub"},
     [](const std::string& folder) { mkdir((folder + "/sub").c_str(), 0777); }},
    {"AnOutputBelowAFile",
     5,
     {"plot", "IN", "text.txt/out.png"},
     [](const std::string& folder) { WriteBytes(folder + "/text.txt", "a file\n"); }},
    {"ADemoFolderThatIsAFile",
     5,
     {"demo", "text.txt"},
     [](const std::string& folder) { WriteBytes(folder + "/text.txt", "a file\n"); }},
    // Module libraries that cannot be loaded or misbehave.
    {"AMissingModuleLibrary", 6, {"denoise", "--module", "missing.sep", "IN", "OUT"}},
    {"AModuleLibraryThatIsNoLibrary", 6, {"envelope", "--module", "in.wav", "IN", "OUT"}},
    {"AModuleWhoseMainCreatesNothing",
     6,
     {"denoise", "--module", LEVELHAWK_NULL_MAIN_MODULE, "IN", "OUT"}},
    {"InfoOnAMissingLibrary", 6, {"info", "--module", "missing.sep"}},
    {"EnvelopeWithAPinTableWithoutPreroll",
     6,
     {"envelope", "--module", LEVELHAWK_PREROLL_LESS_MODULE, "IN", "OUT"}},
    {"DenoiseWithAPinTableWithoutPreroll",
     6,
     {"denoise", "--threshold", "-40dB", "--module", LEVELHAWK_PREROLL_LESS_MODULE, "IN", "OUT"}},
    {"PlotWithAPinTableWithoutPreroll",
     6,
     {"plot", "--module", LEVELHAWK_PREROLL_LESS_MODULE, "IN", "out.png"}},
    {"ADemoWithAPinTableWithoutPreroll",
     6,
     {"demo", "--module", LEVELHAWK_PREROLL_LESS_MODULE, "demo"}},
    {"InfoOnAModuleWhoseMainCreatesNothing", 6, {"info", "--module", LEVELHAWK_NULL_MAIN_MODULE}},
    {"ADemoWithAMissingLibrary", 6, {"demo", "--module", "missing.sep", "demo"}},
};

// The folder and its helpers come from ToolTest. WithParamInterface adds only GetParam(), where
// TestWithParam would bring in a second ::testing::Test base beside the one ToolTest already has.
class FailureTest : public ToolTest, public ::testing::WithParamInterface<FailureCase> {};

// Sets the folder up, records its state, runs the tool once and compares. The checks are EXPECTs,
// so a wrong status does not hide a wrong message or a file left behind.
TEST_P(FailureTest, FailsWithOneErrorLineItsOwnStatusAndNoOutput) {
  WriteInput(folder);
  // An empty std::function throws when called, so rows without a prepare step are skipped here.
  if (GetParam().prepare) GetParam().prepare(folder);
  const std::string input_bytes = ReadBytes(Path("in.wav"));
  // Taken after prepare and before the run: earlier, the prepared files would count as new ones;
  // later, the tool's own leftovers would count as having been there.
  const std::vector<std::string> before = FolderEntries(folder);

  // IN and OUT stand for in.wav and out.wav; every name is relative to the
  // test's folder, where the tool runs.
  std::vector<std::string> arguments;
  for (const std::string& word : GetParam().arguments) {
    // Only a whole word is replaced. A row may also write in.wav itself, as OutputIsTheInput does
    // to name the input a second time, and names such as out.png or @nothing pass through
    // unchanged.
    arguments.push_back(word == "IN" ? "in.wav" : word == "OUT" ? "out.wav" : word);
  }
  const ToolRun run = RunTool(arguments, 022, folder);

  EXPECT_EQ(GetParam().exit_status, run.exit_status) << CommandText(arguments) << "\n" << run.err;
  // A search backwards from position 0 can match only at the very start, so this is 0 when the
  // text begins with the prefix and npos otherwise.
  EXPECT_EQ(0u, run.err.rfind("error: ", 0)) << run.err;
  // Counts line ends: a message without its closing newline gives 0 and a second full line gives
  // 2, and both fail.
  EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
  // The guard is needed because adding a null pointer to a std::string is undefined.
  if (GetParam().message != nullptr) {
    EXPECT_EQ(std::string("error: ") + GetParam().message + "\n", run.err);
  }
  // The error belongs on stderr alone, so that a program reading the tool's stdout is not handed
  // part of a message or a result.
  EXPECT_EQ("", run.out);
  // Comparing the whole listing, rather than looking for out.wav, also catches a partial file left
  // under a temporary name. The two lists are compared in order, so FolderEntries has to return
  // the same order for an unchanged folder.
  EXPECT_EQ(before, FolderEntries(folder)) << "a file appeared or vanished";
  // Overwriting a file in place leaves its name in the listing, so the input's bytes are compared
  // as well. This matters most in the rows whose output is the input under another path or link.
  EXPECT_EQ(input_bytes, ReadBytes(Path("in.wav")));
}

// The function passed last names each test after its row instead of its index, giving for example
// Cases/FailureTest.FailsWithOneErrorLineItsOwnStatusAndNoOutput/NoFiles, so a single case can be
// picked with a filter and keeps its name when rows are added above it.
INSTANTIATE_TEST_SUITE_P(Cases, FailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A fixture without a parameter, since the test below needs two runs of the tool and looks at
// stdout, while a FailureCase describes one run that prints nothing there.
class PinTableTest : public ToolTest {};

// A library whose table lacks a pin the tool drives is named as such, while
// info still shows the table as it stands.
TEST_F(PinTableTest, ALibraryWithoutAPinIsRefusedByNameAndInfoStillShowsIt) {
  WriteInput(folder);
  // The real file names are written out here, because IN and OUT are replaced only in FailureTest.
  const ToolRun refused = RunTool(
      {"envelope", "--module", LEVELHAWK_PREROLL_LESS_MODULE, "in.wav", "out.wav"}, 022, folder);
  EXPECT_EQ(6, refused.exit_status);
  // The row EnvelopeWithAPinTableWithoutPreroll makes the same run but leaves the wording free;
  // here the message must name the pin that is lacking.
  EXPECT_EQ("error: the module library's pin table has no pin 'Preroll'\n", refused.err);
  // The same library now has to succeed, as info only lists the table and does not need Preroll.
  // It is not blind to bad libraries, though: one whose main creates nothing gives status 6 for
  // info too.
  const ToolRun info = RunTool({"info", "--module", LEVELHAWK_PREROLL_LESS_MODULE}, 022, folder);
  EXPECT_EQ(0, info.exit_status) << info.err;
  // The newline in the searched text makes the name end there, so a longer name that starts the
  // same way would not match.
  EXPECT_NE(std::string::npos, info.out.find("name       Not Levelhawk2\n")) << info.out;
  // The space after In does the same for the pin's name: a longer one beginning with In would not
  // be found.
  EXPECT_NE(std::string::npos, info.out.find("6    In ")) << info.out;
}

}  // namespace
}  // namespace levelhawk_tool_tests
