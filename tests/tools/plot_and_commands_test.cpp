// The picture, the informational commands and the demo.
#include <cairo.h>
#include <gtest/gtest.h>

#include <set>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

// Runs the tool's commands through the shared fixture and judges what they leave: pictures, sound
// files and printed text. Pictures are checked at two depths, the size from the raw header bytes
// and the colours from a full decode by cairo. Where two runs must agree, their files are compared
// byte for byte, so neither the output's name nor its folder may find its way into them. The texts
// are mostly searched for fragments, which leaves the wording around them free.
uint32_t BigEndian(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // The cast keeps bytes from 0x80 up from being sign-extended: 00 00 03 84 gives 900. The caller
  // makes sure that four bytes are there.
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Zeros are what a file too short to read yields, and they match no requested size.
struct PngSize {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The size from the IHDR chunk, after checking the signature and that the
// file ends with IEND.
PngSize ReadPngHeader(const std::string& path) {
  const std::string bytes = ReadBytes(path);
  PngSize size;
  // Not an ASSERT, which would need a function returning void; the return below keeps the fixed
  // offsets inside the string instead.
  EXPECT_GE(bytes.size(), 57u) << path;
  if (bytes.size() < 57) return size;
  EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), bytes.substr(0, 8));
  // After the 8-byte signature come the chunk's length at 8, its type at 12 and its data from 16,
  // where width and height lead.
  EXPECT_EQ(13u, BigEndian(bytes, 8));
  EXPECT_EQ("IHDR", bytes.substr(12, 4));
  // A chunk ends with its type and a 4-byte checksum when it has no data, so the last type starts
  // 8 bytes from the end. A file cut short fails here.
  EXPECT_EQ("IEND", bytes.substr(bytes.size() - 8, 4));
  size.width = BigEndian(bytes, 16);
  size.height = BigEndian(bytes, 20);
  return size;
}

// Decodes the whole picture and counts its colours.
size_t ColoursInPng(const std::string& path) {
  // On failure cairo still returns a surface, one that carries the error, so the status is asked
  // and the surface is destroyed on either path. The count is then 0.
  cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
  EXPECT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_status(image)) << path;
  std::set<uint32_t> colours;
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
    const unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int y = 0; y < cairo_image_surface_get_height(image); ++y) {
      // Rows are stride bytes apart, which may be more than the width needs.
      const uint32_t* row = reinterpret_cast<const uint32_t*>(data + y * stride);
      for (int x = 0; x < cairo_image_surface_get_width(image); ++x) colours.insert(row[x]);
    }
  }
  cairo_surface_destroy(image);
  return colours.size();
}

class PlotTest : public ToolTest {
 protected:
  // Two seconds at 8 kHz, switching every 4000 samples between noise scaled by 0.5 and by 0.001,
  // so the gate has both loud and quiet stretches to work on. Each call replaces in.wav.
  void WriteInput(size_t channels) {
    Channels x(channels);
    for (size_t c = 0; c < channels; ++c) {
      for (uint32_t n = 0; n < 16000; ++n) {
        const double loud = (n / 4000) % 2 == 0 ? 0.5 : 0.001;
        x[c].push_back(static_cast<float>(loud * Noise(static_cast<uint32_t>(c), n)));
      }
    }
    WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, x);
  }
};

TEST_F(PlotTest, APlotIsAValidPngOfTheRequestedSize) {
  struct Case {
    std::vector<std::string> options;
    size_t channels;
    uint32_t width, height;
  };
  const Case cases[] = {
      {{}, 1, 1600, 900},
      {{"--size", "640x360"}, 1, 640, 360},
      {{"--size", "320x16384", "--linear"}, 2, 320, 16384},
      {{"--size", "1000x700", "--mode", "trapezoid", "--math", "rms", "--raw"}, 2, 1000, 700},
  };
  // Gives each case a picture of its own, so one left by an earlier case cannot pass for a later
  // one.
  int index = 0;
  for (const Case& c : cases) {
    WriteInput(c.channels);
    const std::string png = Path("plot" + std::to_string(index++) + ".png");
    std::vector<std::string> arguments{"plot", Path("in.wav"), png};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    Succeed(arguments);
    const PngSize size = ReadPngHeader(png);
    EXPECT_EQ(c.width, size.width) << CommandText(arguments);
    EXPECT_EQ(c.height, size.height) << CommandText(arguments);
    // Background, axes, text, input, level, Output, threshold and gate.
    EXPECT_GT(ColoursInPng(png), 8u) << CommandText(arguments);
  }
}

// `plot --for denoise` draws what denoise does: each of denoise's defaults
// stands where an option is not given (the threshold aside, which is auto:
// given here, so that the pictures can be compared byte for byte), and a
// plain plot keeps the pins' defaults.
TEST_F(PlotTest, ForDenoiseTakesDenoisesDefaults) {
  WriteInput(1);
  const std::vector<std::string> denoise_defaults = {
      "--width-ms", "10ms",      "--hold-ms", "100ms",        "--math", "peak",        "--mode",
      "trapezoid",  "--release", "50ms",      "--keep-start", "on",     "--lookahead", "10ms"};
  // The output names differ between the runs, but the input name is shared, since it may appear in
  // the picture.
  std::vector<std::string> spelled_out = {"plot", "--threshold", "-40dB", Path("in.wav"),
                                          Path("spelled_out.png")};
  spelled_out.insert(spelled_out.end(), denoise_defaults.begin(), denoise_defaults.end());
  Succeed(spelled_out);
  Succeed({"plot", "--for", "denoise", "--threshold", "-40dB", Path("in.wav"),
           Path("for_denoise.png")});
  Succeed({"plot", "--threshold", "-40dB", Path("in.wav"), Path("pins.png")});
  EXPECT_EQ(ReadBytes(Path("spelled_out.png")), ReadBytes(Path("for_denoise.png")));
  // Shows that the defaults make a visible difference; without it the equality above would also
  // hold if --for changed nothing.
  EXPECT_NE(ReadBytes(Path("pins.png")), ReadBytes(Path("for_denoise.png")));
  // Without a threshold, --for denoise finds its own: not the pin's.
  Succeed({"plot", "--for", "denoise", Path("in.wav"), Path("auto.png")});
  // 0.01 is the Denoise pin's default, so a plot that fell back on it would match this picture.
  Succeed({"plot", "--for", "denoise", "--threshold", "0.01", Path("in.wav"),
           Path("pin_threshold.png")});
  EXPECT_NE(ReadBytes(Path("pin_threshold.png")), ReadBytes(Path("auto.png")));
}

class CommandTest : public ToolTest {};

TEST_F(CommandTest, VersionPrintsTheToolAndTheProjectVersion) {
  const ToolRun run = Succeed({"--version"});
  // The whole output is compared, so any extra line fails.
  EXPECT_EQ(std::string("levelhawk ") + LEVELHAWK_PROJECT_VERSION + "\n", run.out);
}

TEST_F(CommandTest, EveryCommandHasHelpWithUnitsAndDefaults) {
  struct Case {
    const char* command;
    std::vector<const char*> mentions;
  };
  const Case cases[] = {
      {"denoise",
       {"Usage: levelhawk denoise",
        "ms",
        "default 10ms",
        "default 100ms",
        "default auto",
        "-40dB",
        "-infdB",
        "@FILE",
        "--margin",
        "default 3dB",
        "--floor",
        "--stats",
        "no floor",
        "--raw",
        "delayed by W - 1",
        "raw stream",
        "rebuilds and empties the window",
        "last value holds",
        "--format",
        "--set"}},
      {"envelope",
       {"Usage: levelhawk envelope", "--mode", "Mode list", "Math list", "--preroll", "raw stream",
        "the pin's own, as levelhawk info shows it", "count of samples"}},
      {"plot",
       {"Usage: levelhawk plot", "default 1600x900", "--linear", "dBFS", ".svg", ".pdf", "320x200",
        "--denoised"}},
      {"demo", {"Usage: levelhawk demo", "default ./levelhawk-demo"}},
      {"info", {"Usage: levelhawk info", "--module"}},
  };
  for (const Case& c : cases) {
    const ToolRun run = Succeed({c.command, "--help"});
    for (const char* mention : c.mentions) {
      // Finds the fragment anywhere in the help; a failure names the command and what it lacks.
      EXPECT_NE(std::string::npos, run.out.find(mention)) << c.command << " lacks " << mention;
    }
  }
  const ToolRun top = Succeed({"--help"});
  // "Exit status" is no command but a part of the general help, looked for in the same way.
  for (const char* command : {"denoise", "envelope", "plot", "demo", "info", "Exit status"}) {
    EXPECT_NE(std::string::npos, top.out.find(command)) << command;
  }
}

TEST_F(CommandTest, InfoShowsTheModuleReadThroughItsInterface) {
  const ToolRun run = Succeed({"info"});
  // The runs of spaces belong to the expected text, so the table's column widths are checked too.
  // The Mode entry is two adjacent literals that join into one string.
  for (const char* line :
       {"name       Levelhawk2\n", "unique id  QDM Levelhawk2\n", "Levelhawk v.2.0.1",
        "Revision History", "0    In          in         audio  0",
        "1    Denoise     in         audio  .01", "2    Width ms    in         audio  1",
        "3    Nopump ms   in         audio  100", "4    Output      out        audio",
        "5    Preroll     out        audio",
        "6    Math        setting    list   0        peak=0,avgabs=1,rms=2",
        "7    Mode        setting    list   0        "
        "continuous=0,rectangle=1,trapezoid=2"}) {
    EXPECT_NE(std::string::npos, run.out.find(line)) << line << "\n" << run.out;
  }
}

TEST_F(CommandTest, DemoWritesItsFilesAndSumsThemUp) {
  const ToolRun run = Succeed({"demo", Path("demo")});
  // The entire list is compared, so a stray file in the folder fails as well. The extra
  // parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ((std::vector<std::string>{"denoised.wav", "envelope.wav", "input.wav", "plot.png"}),
            FolderEntries(Path("demo")));
  const AudioRead input = ReadAudio(Path("demo/input.wav"));
  const AudioRead denoised = ReadAudio(Path("demo/denoised.wav"));
  const AudioRead envelope = ReadAudio(Path("demo/envelope.wav"));
  // At least two seconds of sound, whatever the demo's rate.
  EXPECT_GE(input.channels[0].size(), 2u * static_cast<size_t>(input.rate));
  // The counts further down pair input and output samples by index, which needs equal lengths.
  EXPECT_EQ(input.channels[0].size(), denoised.channels[0].size());
  EXPECT_EQ(input.channels[0].size(), envelope.channels[0].size());
  const PngSize size = ReadPngHeader(Path("demo/plot.png"));
  EXPECT_EQ(1600u, size.width);
  EXPECT_EQ(900u, size.height);

  // The de-noiser silenced much of the signal and passed the rest.
  size_t silenced = 0, passed = 0;
  for (size_t i = 0; i < input.channels[0].size(); ++i) {
    // Input samples that are zero are left out, because they would count as both silenced and
    // passed. Samples that are only turned down count as neither.
    silenced += input.channels[0][i] != 0.0f && denoised.channels[0][i] == 0.0f;
    passed += input.channels[0][i] != 0.0f && denoised.channels[0][i] == input.channels[0][i];
  }
  // A gate stuck open or stuck closed would fail one of these two.
  EXPECT_GT(silenced, input.channels[0].size() / 5);
  EXPECT_GT(passed, input.channels[0].size() / 5);

  // "input -60" ends before any decimals, so the exact measured figure may vary behind it.
  for (const char* mention :
       {"settings: math rms", "input.wav", "denoised.wav", "envelope.wav", "plot.png",
        "noise between sounds (90 ms or more from a burst): input -60", "level in the bursts",
        "gate open:"}) {
    EXPECT_NE(std::string::npos, run.out.find(mention)) << mention << "\n" << run.out;
  }
}

TEST_F(CommandTest, DemoGivesTheSameFilesOnEveryRun) {
  Succeed({"demo", Path("first"), "--quiet"});
  const ToolRun second = Succeed({"demo", Path("second"), "--quiet"});
  // With --quiet nothing at all goes to standard output.
  EXPECT_EQ("", second.out);
  for (const char* name : {"input.wav", "denoised.wav", "envelope.wav", "plot.png"}) {
    // Exact bytes, so a random seed or a time of writing in any of the four files would show up
    // here.
    EXPECT_EQ(ReadBytes(Path(std::string("first/") + name)),
              ReadBytes(Path(std::string("second/") + name)))
        << name;
  }
}

}  // namespace
}  // namespace levelhawk_tool_tests
