// The audio wing end to end: float rounded to PCM as sox -D does and PCM
// kept to the code, dither, the nearest format a container holds, WAV
// headers that tell the truth on files, standard output and pipes, short
// inputs noted and still written, streams that cannot forge audio, inputs
// that are never overwritten, and messages that name the real cause.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

// Runs the built command-line tool on audio made on the spot and checks what a user can observe:
// exit status, standard error, output bytes and decoded samples. The fixture's helpers write
// inputs into the test's folder and return their paths; the tests hand those to RunTool, Succeed,
// RunToolWithStreams or Shell and read the results back with ReadAudio or ReadBytes. Helpers and
// loops reuse file names, so each result has to be read before the next run replaces it. Little32
// and Chunk look at raw RIFF bytes, apart from ReadAudio; Little32 checks no bounds, so its
// callers must know that four bytes are there.
uint32_t Little32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Where chunk `tag` of a RIFF file starts (its id), or npos.
size_t Chunk(const std::string& bytes, const char* tag) {
  // The first 12 bytes are the RIFF id, its size and the WAVE id. The loop condition guarantees a
  // whole 8-byte chunk header at `at`, so both the tag and the size can be read.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    if (bytes.compare(at, 4, tag) == 0) return at;
    // Chunk bodies start on even offsets, and the pad byte is not part of the stated size: a
    // 5-byte body moves `at` by 8 + 5 + 1 = 14.
    at += 8 + Little32(bytes, at + 4) + (Little32(bytes, at + 4) & 1);
  }
  return std::string::npos;
}

// Counts newlines, so a message without a final newline counts as no line at all.
int Lines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The helpers here fix the signal layout that the tests index into: 4000 silent samples at the
// head of FloatInput, and two channels in PcmInput.
class AudioIoTest : public ToolTest {
 protected:
  // Runs `script` under bash with $L the tool, in the test's folder.
  ToolRun Shell(const std::string& script) {
    const std::string err_path = Path("shell.err");
    // The script stands inside single quotes, so it must hold none itself; in return the outer
    // shell leaves $L alone and the inner bash expands it from its environment. The redirection of
    // standard error covers the whole inner bash, its own complaints included, and leaves
    // descriptors 0 and 1 for the script to rearrange.
    const std::string command = "cd '" + folder + "' && L='" + LEVELHAWK_TOOL_PATH + "' bash -c '" +
                                script + "' 2>'" + err_path + "'";
    ToolRun run;
    const int status = std::system(command.c_str());
    // -1 stands for a shell that did not exit normally, and matches no status that a test expects.
    run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadBytes(err_path);
    unlink(err_path.c_str());
    return run;
  }

  // `values` in LSB of `bits` bits after a lead-in of silence, as float.
  std::string FloatInput(const std::vector<double>& values, int bits) {
    // The silence lets the tests skip the tool's start-up: the values under test begin at sample
    // 4000.
    Channels input(1, std::vector<float>(4000, 0.0f));
    for (int repeat = 0; repeat < 200; ++repeat) {
      // One LSB is 2^(1 - bits) of full scale, so 1.5 at 16 bits is stored as 1.5 / 32768. Scaling
      // by a power of two keeps ties such as 1.5 and 2.5 exact in float.
      for (double value : values)
        input[0].push_back(static_cast<float>(std::ldexp(value, 1 - bits)));
    }
    WriteAudio(Path("float.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, input);
    return Path("float.wav");
  }

  std::string PcmInput(const std::string& name, int format, int bits, uint32_t frames = 20000) {
    Channels input(2);
    // The noise differs between the channels, so swapped or merged channels would show in a
    // comparison. The samples are put on the grid of `bits`, which has to match the depth in
    // `format`.
    for (uint32_t c = 0; c < 2; ++c) {
      for (uint32_t n = 0; n < frames; ++n)
        input[c].push_back(OnPcmGrid(0.6 * Noise(c + 3, n), bits));
    }
    WriteAudio(Path(name), format, 44100, input);
    return Path(name);
  }
};

TEST_F(AudioIoTest, FloatBecomesPcmRoundedToNearestAsSoxDoes) {
  const std::vector<double> values{0.7, -0.3, 1.5, -1.4, 2.5};
  const std::vector<int32_t> expected{1, 0, 2, -1, 2};  // ties to even
  // The same fractions of an LSB are tried at both depths, so the expected codes stay the same
  // while the float values shrink by 2^8.
  for (int bits : {16, 24}) {
    const std::string input = FloatInput(values, bits);
    const std::string format = bits == 16 ? "pcm16" : "pcm24";
    Succeed({"denoise", "-q", "--threshold", "-infdB", "--format", format, input, Path("o.wav")});
    const AudioRead out = ReadAudio(Path("o.wav"));
    const AudioRead in = ReadAudio(input);
    // The loop below indexes the output by the input's length, so a difference must stop the test
    // here.
    ASSERT_EQ(in.channels[0].size(), out.codes[0].size());
    for (size_t n = 4000; n < in.channels[0].size(); ++n) {
      // ReadAudio's codes are left-justified in 32 bits: at 16 bits, code -1 is 0xFFFF0000, and
      // the shift by 16 brings back -1. The remainder picks the expected value, as FloatInput
      // repeats its list from sample 4000 on.
      ASSERT_EQ(expected[(n - 4000) % values.size()], out.codes[0][n] >> (32 - bits))
          << bits << " bits, sample " << n;
    }
  }
}

TEST_F(AudioIoTest, PcmInGivesTheSameCodesOutWithOrWithoutDither) {
  struct Case {
    int format;
    int bits;
  };
  for (const Case c :
       {Case{SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16}, Case{SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
        Case{SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16}, Case{SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24}}) {
    const bool flac = (c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    const std::string input = PcmInput(flac ? "in.flac" : "in.wav", c.format, c.bits);
    for (const char* dither : {"", "--dither"}) {
      // The output path has to stay at index 5, where it is read back below; the dither flag is
      // therefore appended after it.
      std::vector<std::string> arguments{"denoise", "-q",  "--threshold",
                                         "-infdB",  input, Path(flac ? "o.flac" : "o.wav")};
      if (*dither != '\0') arguments.push_back(dither);
      Succeed(arguments);
      const AudioRead in = ReadAudio(input);
      const AudioRead out = ReadAudio(arguments[5]);
      // With no --format given, both the container and the sample format carry over from the
      // input.
      EXPECT_EQ(c.format, out.format);
      // Past the gate's first ramp, the gate is open and OUT is IN.
      for (size_t ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(in.codes[ch].size(), out.codes[ch].size());
        // This form of std::equal takes no end for the second range, so it relies on the size
        // check above. Both sides are left-justified alike and need no shift.
        EXPECT_TRUE(std::equal(in.codes[ch].begin() + 2000, in.codes[ch].end(),
                               out.codes[ch].begin() + 2000))
            << c.bits << " bits " << dither;
      }
    }
  }
}

TEST_F(AudioIoTest, DitherIsOffByDefaultDeterministicAndSilenceStaysSilent) {
  // A third of an LSB over the first half, exact silence over the second.
  Channels input(1);
  for (int n = 0; n < 40000; ++n) {
    // The peak is 0.33 LSB at 16 bits, below the half LSB where rounding would leave 0. Any code
    // other than 0 in this half must therefore come from dither.
    input[0].push_back(n < 20000 ? static_cast<float>(std::ldexp(0.33, -15) * std::sin(n * 0.01))
                                 : 0.0f);
  }
  WriteAudio(Path("quiet.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, input);
  const std::vector<std::string> plain{"denoise",  "-q",    "--threshold",     "-infdB",
                                       "--format", "pcm16", Path("quiet.wav"), Path("plain.wav")};
  Succeed(plain);
  const AudioRead undithered = ReadAudio(Path("plain.wav"));
  for (int32_t code : undithered.codes[0]) ASSERT_EQ(0, code);
  for (const char* name : {"d1.wav", "d2.wav"}) {
    std::vector<std::string> dithered = plain;
    // Index 7 is the output path; everything else stays as in the undithered run.
    dithered[7] = Path(name);
    dithered.push_back("--dither");
    Succeed(dithered);
  }
  // Whole files are compared, header included, so a dither seeded differently from run to run
  // would fail here.
  EXPECT_EQ(ReadBytes(Path("d1.wav")), ReadBytes(Path("d2.wav")));
  const std::vector<int32_t> codes = ReadAudio(Path("d1.wav")).codes[0];
  // The window from 1000 to 19000 keeps clear of the start and of the change to silence at 20000.
  const auto loud_end = codes.begin() + 19000;
  EXPECT_GT(std::count_if(codes.begin() + 1000, loud_end, [](int32_t c) { return c != 0; }), 1000);
  // Starts 1000 samples into the silent half. Dither is still on here, yet exact zeros must come
  // out as zeros.
  for (auto it = codes.begin() + 21000; it != codes.end(); ++it) ASSERT_EQ(0, *it);
}

TEST_F(AudioIoTest, AContainerThatCannotHoldTheInputsFormatTakesItsNearest) {
  const std::string input = FloatInput({0.25, -0.5}, 16);
  Channels stereo(2, std::vector<float>(20000));
  for (size_t n = 0; n < 20000; ++n) {
    stereo[0][n] = static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(n)));
    stereo[1][n] = -stereo[0][n];
  }
  WriteAudio(Path("take.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, stereo);
  WriteAudio(Path("take.ogg"), SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, stereo);
  struct Case {
    std::string input;
    std::vector<std::string> extra;
    int format;
    const char* note;  // nullptr: none
  };
  // The output is FLAC in each case, and `format` is what it must hold. An explicit --format is
  // the user's own choice and brings no note; a format picked by the tool does.
  const Case cases[] = {
      {input, {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "flac holds no float; writing pcm24"},
      // Decoded inputs have no depth of their own: 16-bit, as sox writes them.
      {Path("take.mp3"), {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "writing 16-bit PCM"},
      {Path("take.ogg"), {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "writing 16-bit PCM"},
      {input, {"--format", "pcm16"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments{"denoise", "-q", c.input, Path("clean.flac")};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(0, run.exit_status) << CommandText(arguments) << "\n" << run.err;
    EXPECT_EQ(c.format, ReadAudio(Path("clean.flac")).format) << c.input;
    if (c.note == nullptr) {
      EXPECT_EQ("", run.err);
    } else {
      // The note appears even though -q is given, as exactly one line that names the output.
      EXPECT_EQ(1, Lines(run.err)) << run.err;
      EXPECT_NE(std::string::npos, run.err.find(c.note)) << run.err;
      EXPECT_NE(std::string::npos, run.err.find("clean.flac")) << run.err;
    }
  }
}

TEST_F(AudioIoTest, WavHeadersTellTheTruthOnFilesStandardOutputAndPipes) {
  const std::string input = FloatInput({0.5}, 16);
  // 4000 silent samples and 200 repeats of one value make 4200 frames, or 16800 bytes of mono
  // float.
  const size_t frames = ReadAudio(input).channels[0].size();
  // A file and standard output on a file: the sizes patched, a JUNK chunk
  // kept for RF64, and float's fmt chunk with its cbSize.
  Succeed({"denoise", "-q", input, Path("file.wav")});
  const ToolRun to_stdout = Succeed({"denoise", "-q", input, "-"});
  for (const std::string& bytes : {ReadBytes(Path("file.wav")), to_stdout.out}) {
    ASSERT_GT(bytes.size(), 100u);
    // RIFF's size field leaves out the 8 bytes of its own id and size.
    EXPECT_EQ(bytes.size() - 8, Little32(bytes, 4));
    EXPECT_NE(std::string::npos, Chunk(bytes, "JUNK"));
    const size_t fmt = Chunk(bytes, "fmt ");
    ASSERT_NE(std::string::npos, fmt);
    EXPECT_EQ(18u, Little32(bytes, fmt + 4));
    const size_t data = Chunk(bytes, "data");
    ASSERT_NE(std::string::npos, data);
    EXPECT_EQ(frames * 4, Little32(bytes, data + 4));
    // Nothing may follow the samples: the data chunk ends exactly where the file does.
    EXPECT_EQ(data + 8 + frames * 4, bytes.size());
  }
  WriteBytes(Path("stdout.wav"), to_stdout.out);
  EXPECT_EQ(ReadAudio(Path("file.wav")).channels, ReadAudio(Path("stdout.wav")).channels);
  // A pipe from a file of known length: the true sizes, no reservation;
  // from a pipe: the streaming sizes.
  ASSERT_EQ(0,
            RunToolWithStreams({"denoise", "-q", input, "-"}, "", Path("piped.wav")).exit_status);
  const std::string piped = ReadBytes(Path("piped.wav"));
  EXPECT_EQ(piped.size() - 8, Little32(piped, 4));
  EXPECT_EQ(std::string::npos, Chunk(piped, "JUNK"));
  // float.wav's header states its length, yet with a pipe as input the output still carries the
  // open size.
  ASSERT_EQ(0, RunToolWithStreams({"envelope", "-q", "-", "-"}, input, Path("s.wav")).exit_status);
  EXPECT_EQ(0xFFFFFFFFu, Little32(ReadBytes(Path("s.wav")), 4));
}

TEST_F(AudioIoTest, AShortInputIsNotedOnceWrittenAndFlaggedInTheJson) {
  const std::string wav = PcmInput("whole.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, 44100);
  PcmInput("whole.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 16, 44100);
  PcmInput("whole.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, 441000);
  const std::string flac = ReadBytes(Path("whole.flac"));
  // Half the bytes of a compressed file do not tell how many frames survive, so its cases use -1
  // and check only that some, but not all, frames come out.
  WriteBytes(Path("half.flac"), flac.substr(0, flac.size() / 2));
  // 3000 bytes less the 44-byte header leave 2956, or 739 frames of 4 bytes; 43361 of 44100 are
  // missing. The AU below has a 24-byte header, so 744 frames remain.
  WriteBytes(Path("cut.wav"), ReadBytes(wav).substr(0, 3000));
  WriteBytes(Path("cut.au"), ReadBytes(Path("whole.au")).substr(0, 3000));
  // An AU whose size field claims more than it holds, by one frame.
  std::string au = ReadBytes(Path("whole.au"));
  const uint32_t size = 44100 * 4 + 4;
  // AU keeps its data size big-endian at byte 8: 176404 is written as 00 02 B1 14. That claims
  // 44101 frames where 44100 exist.
  for (int i = 0; i < 4; ++i) au[8 + i] = static_cast<char>(size >> (24 - 8 * i));
  WriteBytes(Path("claims.au"), au);
  struct Case {
    const char* name;
    bool through_pipe;
    int64_t declared;  // frames
    int64_t missing;   // frames; -1: not checked
  };
  const Case cases[] = {
      {"half.flac", false, 441000, -1},           {"cut.wav", false, 44100, 44100 - 2956 / 4},
      {"cut.au", false, 44100, 44100 - 2976 / 4}, {"claims.au", false, 44101, 1},
      {"cut.wav", true, 44100, 44100 - 2956 / 4}, {"half.flac", true, 441000, -1}};
  for (const Case& c : cases) {
    // The statistics go to standard output, so the audio is sent to a file to keep the two apart.
    const std::vector<std::string> arguments{"envelope", "--stats=json",
                                             c.through_pipe ? "-" : Path(c.name), Path("o.wav")};
    const ToolRun run = c.through_pipe
                            ? RunToolWithStreams(arguments, Path(c.name), Path("json.txt"))
                            : RunTool(arguments);
    EXPECT_EQ(0, run.exit_status) << c.name << "\n" << run.err;
    EXPECT_EQ(1, Lines(run.err)) << run.err;
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(
        0u, run.err.rfind("warning: input '" + (c.through_pipe ? std::string("-") : Path(c.name)) +
                              "' ends early",
                          0))
        << run.err;
    if (c.missing >= 0) {
      EXPECT_NE(std::string::npos, run.err.find(": " + std::to_string(c.missing) + " of " +
                                                std::to_string(c.declared) + " frames"))
          << run.err;
    }
    const std::string json = c.through_pipe ? ReadBytes(Path("json.txt")) : run.out;
    EXPECT_NE(std::string::npos, json.find("\"truncated\": true")) << json;
    const AudioRead out = ReadAudio(Path("o.wav"));
    EXPECT_GT(out.channels[0].size(), 0u) << c.name;
    if (c.missing >= 0) {
      EXPECT_EQ(static_cast<size_t>(c.declared - c.missing), out.channels[0].size()) << c.name;
    } else {
      EXPECT_LT(out.channels[0].size(), static_cast<size_t>(c.declared)) << c.name;
    }
  }
  // The uncut file is the counter-check: a flag that was simply stuck at true would pass the loop
  // above.
  const ToolRun whole = Succeed({"envelope", "--stats=json", wav, Path("o.wav")});
  EXPECT_NE(std::string::npos, whole.out.find("\"truncated\": false")) << whole.out;
}

TEST_F(AudioIoTest, AStreamReadsAsTheSameBytesReadAsAFileAndCannotForgeAudio) {
  Channels tone(1);
  for (int n = 0; n < 1010; ++n) tone[0].push_back(static_cast<float>(0.5 * std::sin(n * 0.2)));
  WriteAudio(Path("ima.wav"), SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 8000, tone);
  WriteBytes(Path("m13.bin"),
             std::string("\xff\xff\x0a\xff\xff\x0a\xff\x6b\x6b\xff\xff\xff\x27", 13));
  Succeed({"envelope", "-q", Path("ima.wav"), Path("file.wav")});
  ASSERT_EQ(0, RunToolWithStreams({"envelope", "-q", "-", Path("pipe.wav")}, Path("ima.wav"), "")
                   .exit_status);
  const AudioRead from_file = ReadAudio(Path("file.wav"));
  EXPECT_EQ(from_file.channels, ReadAudio(Path("pipe.wav")).channels);
  // IMA ADPCM is stored in blocks, so a wrong block count would add audio that was never written.
  // The two reads agreeing is not enough, as both could be too long; 1010 samples went in.
  EXPECT_LT(from_file.channels[0].size(), 1100u);
  // Thirteen bytes that libmpg123 once read past: refused in one line, on a
  // pipe and as a file, without the library's own notes.
  for (bool through_pipe : {true, false}) {
    const std::vector<std::string> arguments{"envelope", "-q", through_pipe ? "-" : Path("m13.bin"),
                                             Path("m.wav")};
    const ToolRun run =
        through_pipe ? RunToolWithStreams(arguments, Path("m13.bin"), "") : RunTool(arguments);
    EXPECT_EQ(4, run.exit_status) << run.err;
    EXPECT_EQ(1, Lines(run.err)) << run.err;
    EXPECT_EQ(0u, run.err.rfind("error: input ", 0)) << run.err;
    // The refusal must come before any output file is left behind.
    EXPECT_FALSE(Exists(Path("m.wav")));
  }
}

TEST_F(AudioIoTest, StandardInputAndClosedDescriptorsNeverOverwriteAnInput) {
  const std::string input = PcmInput("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16);
  const std::string bytes = ReadBytes(input);
  struct Case {
    const char* script;
    int status;
  };
  // `1<>` opens in.wav for reading and writing without emptying it; a plain `>` would have the
  // shell destroy the input before the tool starts. With descriptor 1 closed, the next open can be
  // given number 1, since the lowest free one is used, and output meant for \"-\" could then land
  // in that file.
  const Case cases[] = {
      // Standard input is in.wav itself.
      {"$L envelope -q - in.wav < in.wav", 2},
      {"$L envelope -q in.wav - 1<>in.wav", 2},
      // Standard output closed: "-" writes nowhere, never into a file the
      // tool opened.
      {"$L envelope -q in.wav - >&-", 0},
      {"$L envelope -q in.wav --preroll pre.wav - >&-", 0},
      // Standard input closed: an empty input, refused.
      {"$L envelope -q - out.wav <&-", 4},
  };
  for (const Case& c : cases) {
    const ToolRun run = Shell(c.script);
    EXPECT_EQ(c.status, run.exit_status) << c.script << "\n" << run.err;
    // Under -q a success prints nothing, and a refusal gives its reason in a single line.
    EXPECT_EQ(c.status == 0 ? 0 : 1, Lines(run.err)) << c.script << "\n" << run.err;
    // Checked after successes as well as refusals, because an input could be damaged by a run that
    // reports 0.
    EXPECT_EQ(bytes, ReadBytes(input)) << c.script;
  }
}

}  // namespace
}  // namespace levelhawk_tool_tests
