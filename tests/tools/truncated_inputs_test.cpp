// Inputs whose end is not where their header puts it: files cut short, read
// as far as they go on every pass of the commands that read twice, with one
// warning each; MP3s whose length is only an estimate, read to their end;
// chained Ogg files, whose later streams are warned of.
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tool_test_support.h"

namespace levelhawk_tool_tests {
namespace {

constexpr int kRate = 44100;

int Shell(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// What libsndfile decodes of `path` before its decoder stops, as interleaved
// floats, and whether it can then seek back to the start.
struct Decoded {
  int channels = 0;
  int format = 0;
  std::vector<float> interleaved;
  bool seeks_back = false;
  size_t Frames() const { return channels == 0 ? 0 : interleaved.size() / channels; }
};

Decoded DecodeWhatIsThere(const std::string& path) {
  Decoded decoded;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(nullptr, file) << path << ": " << sf_strerror(nullptr);
  if (file == nullptr) return decoded;
  decoded.channels = info.channels;
  decoded.format = info.format;
  std::vector<float> block(4096 * static_cast<size_t>(info.channels));
  for (;;) {
    const sf_count_t got = sf_readf_float(file, block.data(), 4096);
    if (got <= 0) break;
    decoded.interleaved.insert(decoded.interleaved.end(), block.begin(),
                               block.begin() + got * info.channels);
  }
  decoded.seeks_back = sf_seek(file, 0, SEEK_SET) == 0;
  sf_close(file);
  return decoded;
}

// Writes what was decoded as a whole file of the same format.
void WriteWhole(const std::string& path, const Decoded& decoded) {
  Channels channels(static_cast<size_t>(decoded.channels));
  for (size_t i = 0; i < decoded.interleaved.size(); ++i) {
    channels[i % decoded.channels].push_back(decoded.interleaved[i]);
  }
  WriteAudio(path, decoded.format, kRate, channels);
}

std::string Head(const std::string& bytes, double fraction) {
  return bytes.substr(0, static_cast<size_t>(static_cast<double>(bytes.size()) * fraction));
}

// Stereo speech from espeak-ng over a steady noise floor, 16-bit, as WAV and
// as FLAC: made once per test case's folder.
class TruncatedInputTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    const std::string espeak = Path("espeak.wav");
    const std::string speech = Path("speech.wav");
    ASSERT_EQ(0, Shell("espeak-ng -v en -s 150 -w '" + espeak +
                       "' 'A download cut short keeps every word it holds, on every pass.'"));
    ASSERT_EQ(0, Shell("sox '" + espeak + "' -e floating-point -b 32 '" + speech +
                       "' rate 44100 pad 0.5 0.5 norm -3"));
    const std::vector<float> voice = ReadAudio(speech).channels.at(0);
    Channels stereo(2);
    for (size_t n = 0; n < voice.size(); ++n) {
      const float floor = static_cast<float>(0.003 * Noise(7, static_cast<uint32_t>(n)));
      stereo[0].push_back(OnPcmGrid(0.9 * voice[n] + floor, 16));
      stereo[1].push_back(OnPcmGrid(0.5 * voice[n] + floor, 16));
    }
    WriteAudio(Path("whole.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, stereo);
    WriteAudio(Path("whole.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRate, stereo);
    // Dense 24-bit frames, as music has: after some cuts libFLAC cannot
    // seek back to the start.
    Channels dense(2);
    for (size_t n = 0; n < voice.size(); ++n) {
      for (size_t c = 0; c < 2; ++c) {
        const double noise = 0.02 * Noise(static_cast<uint32_t>(8 + c), static_cast<uint32_t>(n));
        dense[c].push_back(OnPcmGrid(0.6 * voice[n] + noise, 24));
      }
    }
    WriteAudio(Path("dense.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, kRate, dense);
    std::filesystem::create_directory(Path("ref"));
    std::filesystem::create_directory(Path("batch"));
  }

  // Cuts `whole` at `fraction` of its bytes into `name`, and writes what
  // libsndfile decodes of the cut as a whole file, ref/`name`: what every
  // pass must read.
  Decoded Cut(const std::string& whole, double fraction, const std::string& name) {
    WriteBytes(Path(name), Head(ReadBytes(Path(whole)), fraction));
    const Decoded decoded = DecodeWhatIsThere(Path(name));
    WriteWhole(Path("ref/" + name), decoded);
    return decoded;
  }

  // The samples of an output as libsndfile reads them.
  static std::vector<int32_t> Codes(const std::string& path) {
    const AudioRead read = ReadAudio(path);
    std::vector<int32_t> all;
    for (const auto& channel : read.codes) all.insert(all.end(), channel.begin(), channel.end());
    return all;
  }
};

TEST_F(TruncatedInputTest, DenoiseGivesOfACutFileWhatItGivesOfTheSamplesThatAreThere) {
  // denoise reads twice with the automatic threshold (the floor, then the
  // gate). Each cut must come out as the same samples written whole would,
  // with one warning and "truncated": true. FLAC's decoder cannot seek back
  // after some cuts; the table holds both kinds.
  struct Case {
    const char* whole;
    double fraction;
  };
  const Case cases[] = {{"whole.wav", 0.75},  {"whole.wav", 0.4},   {"whole.flac", 0.75},
                        {"whole.flac", 0.51}, {"dense.flac", 0.74}, {"dense.flac", 0.75},
                        {"dense.flac", 0.51}, {"dense.flac", 0.37}, {"dense.flac", 0.66}};
  bool some_seek_back = false;
  bool some_do_not = false;
  int index = 0;
  for (const Case& c : cases) {
    const std::string extension = std::filesystem::path(c.whole).extension().string();
    const std::string name = "cut" + std::to_string(index++) + extension;
    const Decoded decoded = Cut(c.whole, c.fraction, name);
    const std::string what = std::string(c.whole) + " cut at " + std::to_string(c.fraction);
    ASSERT_GT(decoded.Frames(), 0u) << what;
    if (extension == ".flac") (decoded.seeks_back ? some_seek_back : some_do_not) = true;
    const ToolRun run = RunTool(
        {"denoise", "--stats=json", Path(name), Path("out-" + name), "--threshold", "auto"});
    ASSERT_EQ(0, run.exit_status) << what << "\n" << run.err;
    EXPECT_EQ(1u, Count(run.err, "' ends early")) << what << "\n" << run.err;
    EXPECT_NE(std::string::npos, run.out.find("\"truncated\": true")) << what << "\n" << run.out;
    const ToolRun reference =
        RunTool({"denoise", Path("ref/" + name), Path("ref/out-" + name), "--threshold", "auto"});
    ASSERT_EQ(0, reference.exit_status) << what << "\n" << reference.err;
    const std::vector<int32_t> out = Codes(Path("out-" + name));
    EXPECT_EQ(decoded.interleaved.size(), out.size()) << what;
    EXPECT_TRUE(out == Codes(Path("ref/out-" + name))) << what;
  }
  EXPECT_TRUE(some_seek_back && some_do_not)
      << "the cuts no longer cover a FLAC decoder that cannot seek back";
}

TEST_F(TruncatedInputTest, PlotAndAnalyzeSeeTheSamplesThatAreThere) {
  for (const char* whole : {"whole.wav", "dense.flac"}) {
    const std::string name = std::string("cut") + std::filesystem::path(whole).extension().string();
    Cut(whole, 0.7, name);
    // With denoise's defaults the floor is measured first: two passes.
    const std::vector<std::string> plot_options = {"--for", "denoise", "--size", "500x300"};
    std::vector<std::string> arguments = {"plot", Path(name), Path("plot.png")};
    arguments.insert(arguments.end(), plot_options.begin(), plot_options.end());
    const ToolRun plot = RunTool(arguments);
    ASSERT_EQ(0, plot.exit_status) << name << "\n" << plot.err;
    EXPECT_EQ(1u, Count(plot.err, "' ends early")) << name << "\n" << plot.err;
    arguments[1] = Path("ref/" + name);
    arguments[2] = Path("ref/plot.png");
    ASSERT_EQ(0, RunTool(arguments).exit_status) << name;
    EXPECT_TRUE(ReadBytes(Path("plot.png")) == ReadBytes(Path("ref/plot.png"))) << name;

    const ToolRun analyze = RunTool({"analyze", "--json", Path(name)});
    ASSERT_EQ(0, analyze.exit_status) << name << "\n" << analyze.err;
    EXPECT_EQ(1u, Count(analyze.err, "' ends early")) << name << "\n" << analyze.err;
    const ToolRun reference = Succeed({"analyze", "--json", Path("ref/" + name)});
    // The same figures after the file's name.
    const auto figures = [](const std::string& json) { return json.substr(json.find(", ")); };
    EXPECT_EQ(figures(reference.out), figures(analyze.out)) << name;
  }
}

TEST_F(TruncatedInputTest, ABatchOfCutFlacsGivesEachWhatItHolds) {
  const std::vector<double> fractions = {0.74, 0.75, 0.51, 0.37};
  std::vector<std::string> arguments = {"denoise", "-o", Path("batch"), "-j", "3"};
  std::vector<size_t> frames;
  for (size_t i = 0; i < fractions.size(); ++i) {
    const std::string name = "cut" + std::to_string(i) + ".flac";
    frames.push_back(Cut("dense.flac", fractions[i], name).Frames());
    arguments.push_back(Path(name));
  }
  arguments.push_back(Path("whole.flac"));
  const ToolRun run = RunTool(arguments);
  ASSERT_EQ(0, run.exit_status) << run.err;
  EXPECT_EQ(fractions.size(), Count(run.err, "' ends early")) << run.err;
  for (size_t i = 0; i < fractions.size(); ++i) {
    const std::string name = "cut" + std::to_string(i) + ".flac";
    ASSERT_EQ(0,
              RunTool({"denoise", "-q", Path("ref/" + name), Path("ref/out-" + name)}).exit_status);
    const std::vector<int32_t> out = Codes(Path("batch/" + name));
    EXPECT_EQ(2 * frames[i], out.size()) << name;
    EXPECT_TRUE(out == Codes(Path("ref/out-" + name))) << name;
  }
  EXPECT_EQ(Codes(Path("whole.flac")).size(), Codes(Path("batch/whole.flac")).size());
}

// The bytes a shell command writes on its standard output.
size_t OutputBytes(const std::string& command) {
  std::FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(nullptr, pipe) << command;
  if (pipe == nullptr) return 0;
  char buffer[65536];
  size_t bytes = 0;
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) bytes += got;
  EXPECT_EQ(0, pclose(pipe)) << command;
  return bytes;
}

TEST(EstimatedLengthTest, AVbrMp3WithoutAXingHeaderIsReadToItsEnd) {
  // Loud first and quiet after: the first frame's bit rate, from which the
  // length is estimated without a Xing header, is the highest.
  const std::string folder = ScratchFolder();
  std::vector<float> x;
  for (uint32_t n = 0; n < 5 * kRate; ++n) {
    x.push_back(static_cast<float>((n < kRate ? 0.5 : 0.001) * Noise(9, n)));
  }
  WriteAudio(folder + "/source.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRate, {x});
  const std::string mp3 = folder + "/vbr.mp3";
  ASSERT_EQ(0, Shell("ffmpeg -v error -y -i '" + folder + "/source.wav' -c:a libmp3lame -q:a 4 " +
                     "-write_xing 0 '" + mp3 + "'"));
  // Every frame decoded, as ffmpeg does it; sox (libmad) drops a little of
  // the decoder's delay, never a frame's worth.
  const size_t ffmpeg = OutputBytes("ffmpeg -v error -i '" + mp3 + "' -f s16le -") / 2;
  const size_t sox = OutputBytes("sox -V1 '" + mp3 + "' -t s16 -") / 2;
  ASSERT_GE(ffmpeg, sox);
  ASSERT_LT(ffmpeg - sox, 1152u + 576u);
  ASSERT_GT(sox, 4u * kRate);
  struct Case {
    const char* what;
    std::string input;
    std::string stdin_path;
  };
  for (const Case& c : {Case{"a file", mp3, ""}, Case{"a pipe", "-", mp3}}) {
    const std::string out = folder + "/out.wav";
    const std::string json = folder + "/summary.json";
    const ToolRun run = RunToolWithStreams(
        {"envelope", "--stats=json", c.input, out, "--threshold", "-40dB", "--format", "float"},
        c.stdin_path, json);
    ASSERT_EQ(0, run.exit_status) << c.what << "\n" << run.err;
    EXPECT_EQ("", run.err) << c.what;
    EXPECT_EQ(ffmpeg, ReadAudio(out).channels.at(0).size()) << c.what;
    EXPECT_NE(std::string::npos, ReadBytes(json).find("\"truncated\": false")) << c.what;
  }
}

TEST(ChainedOggTest, TheStreamsAfterTheFirstAreWarnedOf) {
  const std::string folder = ScratchFolder();
  std::vector<float> x;
  for (uint32_t n = 0; n < kRate; ++n) x.push_back(static_cast<float>(0.3 * Noise(10, n)));
  WriteAudio(folder + "/a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, kRate, {x});
  WriteAudio(folder + "/b.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, kRate, {x, x});
  const std::string a = ReadBytes(folder + "/a.ogg");
  const std::string b = ReadBytes(folder + "/b.ogg");
  struct Case {
    const char* name;
    std::string bytes;
    int links;
  };
  for (const Case& c :
       {Case{"plain.ogg", a, 1}, Case{"two.ogg", a + b, 2}, Case{"three.ogg", a + b + a, 3}}) {
    const std::string path = folder + "/" + c.name;
    WriteBytes(path, c.bytes);
    for (const std::string& input : {path, std::string("-")}) {
      const ToolRun run =
          RunToolWithStreams({"envelope", "-q", input, folder + "/out.wav", "--format", "float"},
                             input == "-" ? path : "", "");
      ASSERT_EQ(0, run.exit_status) << c.name << "\n" << run.err;
      EXPECT_EQ(static_cast<size_t>(kRate), ReadAudio(folder + "/out.wav").channels.at(0).size())
          << c.name;
      const std::string warning = "warning: input '" + input + "' is a chained Ogg of " +
                                  std::to_string(c.links) +
                                  " streams one after another; only the first is read (" +
                                  std::to_string(kRate) + " frames)\n";
      EXPECT_EQ(c.links == 1 ? "" : warning, run.err) << c.name << " as " << input;
    }
  }
}

}  // namespace
}  // namespace levelhawk_tool_tests
