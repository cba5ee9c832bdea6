// The tool's own PCM conversion and WAV header: the rounding rule on a
// table of values, clipping counted, dither that is deterministic and
// leaves exact codes alone, and headers that libsndfile reads back, RF64
// past 4 GiB included.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio/audio_writer.h"
#include "audio/pcm_quantizer.h"
#include "audio/wav_header.h"
#include "audio_files.h"
#include "base/tool_error.h"

namespace levelhawk_tool {
namespace {

int32_t Code(int bits, double lsb, bool dither = false) {
  PcmQuantizer quantizer(bits, dither);
  const float sample = static_cast<float>(std::ldexp(lsb, 1 - bits));
  int32_t code = 0;
  quantizer.Convert(&sample, &code, 1);
  return code >> (32 - bits);  // arithmetic: back to the code
}

TEST(PcmQuantizerTest, RoundsToNearestWithTiesToEvenAtEveryDepth) {
  struct Case {
    double lsb;
    int32_t code;
  };
  // sox -D gives the first four; ties go to the even neighbour.
  const Case cases[] = {{0.7, 1},  {-0.3, 0},   {1.5, 2},    {-1.4, -1}, {0.5, 0},
                        {-0.5, 0}, {2.5, 2},    {-2.5, -2},  {3.5, 4},   {-1.5, -2},
                        {0.49, 0}, {-0.51, -1}, {100.0, 100}};
  for (int bits : {8, 16, 24}) {
    for (const Case& c : cases) {
      EXPECT_EQ(c.code, Code(bits, c.lsb)) << bits << " bits, " << c.lsb << " LSB";
    }
  }
}

TEST(PcmQuantizerTest, RoundHalfToEvenMatchesFloorAndParityEverywhere) {
  // The rounding by floor, fraction and parity, as a reference, over ties,
  // near-ties, both signs, zeros, the largest fractions and whole numbers.
  const auto reference = [](double x) {
    if (std::isnan(x)) return 0.0;
    const double below = std::floor(x);
    const double fraction = x - below;
    if (fraction > 0.5) return below + 1.0;
    if (fraction < 0.5) return below;
    return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
  };
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> values = {0.0,
                                -0.0,
                                0.5,
                                -0.5,
                                1.5,
                                -1.5,
                                2.5,
                                -2.5,
                                -0.3,
                                0.3,
                                32767.5,
                                -32768.5,
                                0x1.0p52 - 0.5,
                                -(0x1.0p52 - 0.5),
                                0x1.0p52 + 1.0,
                                0x1.0p60,
                                -0x1.0p60,
                                4.9e-324,
                                -4.9e-324,
                                inf,
                                -inf,
                                std::numeric_limits<double>::quiet_NaN()};
  for (double v = -5.0; v <= 5.0; v += 0.25) {
    values.push_back(v);
    values.push_back(std::nextafter(v, inf));
    values.push_back(std::nextafter(v, -inf));
  }
  for (const double v : values) {
    const double want = reference(v);
    const double got = RoundHalfToEven(v);
    EXPECT_EQ(want, got) << v;
    EXPECT_EQ(std::signbit(want), std::signbit(got)) << v;
  }
}

TEST(PcmQuantizerTest, EveryCodeComesBackFromItsFloat) {
  for (int bits : {16, 24}) {
    PcmQuantizer quantizer(bits, true);  // dither too: exact codes are never dithered
    const int32_t top = (1 << (bits - 1)) - 1;
    std::vector<float> samples;
    std::vector<int32_t> codes;
    for (int32_t code = -top - 1; code <= top; code += bits == 16 ? 1 : 97) {
      samples.push_back(static_cast<float>(std::ldexp(code, 1 - bits)));
      codes.push_back(code);
    }
    samples.push_back(static_cast<float>(std::ldexp(top, 1 - bits)));
    codes.push_back(top);
    std::vector<int32_t> written(samples.size());
    quantizer.Convert(samples.data(), written.data(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
      ASSERT_EQ(codes[i], written[i] >> (32 - bits)) << bits << " bits";
    }
    EXPECT_EQ(0u, quantizer.Clipped());
  }
}

TEST(PcmQuantizerTest, OversClipToFullScaleAndAreCounted) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> samples{1.0f, -1.0f, 1.5f, -1.0001f, nan, -inf, 0.99999f};
  const std::vector<int32_t> expected{32767, -32768, 32767, -32768, 0, -32768, 32767};
  PcmQuantizer quantizer(16, false);
  std::vector<int32_t> codes(samples.size());
  quantizer.Convert(samples.data(), codes.data(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(expected[i], codes[i] >> 16) << i;
  // All but -1.0 and 1.0: 0.99999 is 32767.67 LSB, which rounds to 32768
  // and clips; 1.0 exactly is full scale, stored as the largest code.
  EXPECT_EQ(5u, quantizer.Clipped());
  EXPECT_EQ(1u, quantizer.AtFullScale());
  PcmQuantizer dithered(16, true);
  dithered.Convert(samples.data(), codes.data(), samples.size());
  EXPECT_EQ(32767, codes[0] >> 16);
  EXPECT_EQ(5u, dithered.Clipped());
  EXPECT_EQ(1u, dithered.AtFullScale());
}

TEST(PcmQuantizerTest, TiesAtFullScaleClipAboveAndNotBelow) {
  // Full scale is even: a tie above the largest code rounds out of range and
  // counts as clipped; a tie below the smallest rounds to it and does not.
  struct Case {
    double beyond;  // LSB past the largest code (> 0) or the smallest (< 0)
    bool clipped;
  };
  const Case cases[] = {{0.5, true},   {0.25, false},  {0.75, true},
                        {-0.5, false}, {-0.25, false}, {-0.75, true}};
  for (int bits : {8, 16}) {
    const double largest = std::ldexp(1.0, bits - 1) - 1.0;
    for (const Case& c : cases) {
      const double lsb = c.beyond > 0 ? largest + c.beyond : -largest - 1.0 + c.beyond;
      PcmQuantizer quantizer(bits, false);
      const float sample = static_cast<float>(std::ldexp(lsb, 1 - bits));
      ASSERT_EQ(lsb, std::ldexp(static_cast<double>(sample), bits - 1));  // exact
      int32_t code = 0;
      quantizer.Convert(&sample, &code, 1);
      EXPECT_EQ(c.beyond > 0 ? largest : -largest - 1.0, code >> (32 - bits))
          << bits << " bits, " << lsb << " LSB";
      EXPECT_EQ(c.clipped ? 1u : 0u, quantizer.Clipped()) << bits << " bits, " << lsb << " LSB";
    }
  }
}

TEST(PcmQuantizerTest, DitherIsTriangularDeterministicAndKeepsSilence) {
  // A quarter of an LSB: without dither every sample rounds to 0.
  std::vector<float> samples(20000, static_cast<float>(std::ldexp(0.25, -15)));
  for (size_t i = 0; i < samples.size(); i += 2) samples[i] = 0.0f;
  std::vector<int32_t> first(samples.size());
  std::vector<int32_t> second(samples.size());
  PcmQuantizer a(16, true);
  PcmQuantizer b(16, true);
  a.Convert(samples.data(), first.data(), samples.size());
  b.Convert(samples.data(), second.data(), samples.size());
  EXPECT_EQ(first, second);
  double sum = 0.0;
  int nonzero = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const int32_t code = first[i] >> 16;
    if (i % 2 == 0) {
      ASSERT_EQ(0, code) << "silence dithered at " << i;
      continue;
    }
    // TPDF of +-1 LSB around 0.25 LSB rounds to -1, 0 or 1 only.
    ASSERT_LE(std::abs(code), 1) << i;
    sum += code;
    nonzero += code != 0;
  }
  EXPECT_GT(nonzero, 2000);
  // Dither keeps the mean: 0.25 LSB, within a few standard errors.
  EXPECT_NEAR(0.25, sum / 10000.0, 0.03);
  std::vector<int32_t> plain(samples.size());
  PcmQuantizer undithered(16, false);
  undithered.Convert(samples.data(), plain.data(), samples.size());
  for (int32_t code : plain) ASSERT_EQ(0, code);
}

uint32_t Little32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(WavHeaderTest, FloatCarriesCbSizeAndASeekableOutputReservesDs64) {
  WavLayout layout;
  layout.subtype = SF_FORMAT_FLOAT;
  layout.rate = 44100;
  layout.channels = 1;
  const std::string streamed = WavHeader(layout, -1);
  EXPECT_EQ(0xFFFFFFFFu, Little32(streamed, 4));
  EXPECT_EQ("fmt ", streamed.substr(12, 4));
  EXPECT_EQ(18u, Little32(streamed, 16));  // 16 bytes and cbSize, which sox wants of float
  EXPECT_EQ(0u, Little32(streamed, 36) & 0xFFFF);

  layout.reserve_ds64 = true;
  const std::string known = WavHeader(layout, 4000);
  EXPECT_EQ(streamed.size() + 36, known.size());
  EXPECT_EQ("JUNK", known.substr(12, 4));
  EXPECT_EQ(28u, Little32(known, 16));
  EXPECT_EQ(known.size() - 8 + 4000, Little32(known, 4));
  EXPECT_EQ(4000u, Little32(known, known.size() - 4));
  // Odd data is padded, and the pad counts in RIFF's size.
  layout.subtype = SF_FORMAT_PCM_24;
  const std::string odd = WavHeader(layout, 3);
  EXPECT_EQ(odd.size() - 8 + 4, Little32(odd, 4));
  EXPECT_EQ(3u, Little32(odd, odd.size() - 4));
  EXPECT_EQ(odd.size(), WavHeader(layout, int64_t{5} << 32).size()) << "patched in place";
}

TEST(WavHeaderTest, PastFourGibibytesItBecomesRf64ThatLibsndfileReads) {
  WavLayout layout;
  layout.subtype = SF_FORMAT_PCM_16;
  layout.rate = 48000;
  layout.channels = 2;
  layout.reserve_ds64 = true;
  const int64_t frames = (int64_t{1} << 30) + 12345;  // 4 GiB and 49380 bytes of data
  const std::string header = WavHeader(layout, frames * 4);
  EXPECT_EQ("RF64", header.substr(0, 4));
  EXPECT_EQ("ds64", header.substr(12, 4));
  // A sparse file of that size: the header, then holes.
  const std::string path = levelhawk_tool_tests::ScratchFolder() + "/big.wav";
  levelhawk_tool_tests::WriteBytes(path, header);
  ASSERT_EQ(0, truncate(path.c_str(), static_cast<off_t>(header.size() + frames * 4)));
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  ASSERT_NE(nullptr, file) << sf_strerror(nullptr);
  EXPECT_EQ(SF_FORMAT_RF64 | SF_FORMAT_PCM_16, info.format);
  EXPECT_EQ(frames, info.frames);
  EXPECT_EQ(2, info.channels);
  sf_close(file);
  unlink(path.c_str());
  // Below 4 GiB the same reservation stays a JUNK chunk of a RIFF file.
  EXPECT_EQ("RIFF", WavHeader(layout, 1000).substr(0, 4));
}

TEST(AudioWriterTest, AFailedWriteOnTheWritingThreadReachesTheCallerOnce) {
  // The blocks are written one behind: the device's refusal comes back from
  // a later Write or from Finish, with its cause, and nothing after it.
  const int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  int failures = 0;
  std::string message;
  {
    AudioWriter writer(fd, false, "/dev/full", SF_FORMAT_RAW | SF_FORMAT_PCM_16, 44100, 1, -1);
    const std::vector<float> block(8192, 0.25f);
    try {
      for (int i = 0; i < 64; ++i) writer.Write(block.data(), block.size());
      writer.Finish();
    } catch (const ToolError& error) {
      ++failures;
      message = error.what();
      EXPECT_EQ(ExitStatus::kOutputFailed, error.Status());
    }
  }  // the destructor ends the thread quietly
  close(fd);
  EXPECT_EQ(1, failures);
  EXPECT_NE(std::string::npos, message.find("cannot write '/dev/full'")) << message;
  EXPECT_NE(std::string::npos, message.find(std::strerror(ENOSPC))) << message;
}

TEST(AudioWriterTest, BlocksWrittenBehindArriveWholeAndInOrder) {
  // Every block copied before Write returns: the caller reuses its buffer.
  const std::string path = levelhawk_tool_tests::ScratchFolder() + "/behind.raw";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::vector<float> block(1000);
  {
    AudioWriter writer(fd, false, path, SF_FORMAT_RAW | SF_FORMAT_FLOAT, 44100, 2, -1);
    for (int b = 0; b < 50; ++b) {
      for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(b * 1000 + i);
      writer.Write(block.data(), block.size() / 2);
    }
    writer.Finish();
  }
  close(fd);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, file);
  std::vector<float> back(50 * 1000 + 1);
  const size_t got = std::fread(back.data(), sizeof(float), back.size(), file);
  std::fclose(file);
  ASSERT_EQ(50u * 1000u, got);
  for (size_t i = 0; i < got; ++i) ASSERT_EQ(static_cast<float>(i), back[i]) << i;
}

}  // namespace
}  // namespace levelhawk_tool

namespace levelhawk_tool {
namespace {

// Samples of `subtype` in a WAV as libsndfile decodes them to 16 bits.
std::vector<short> DecodedShorts(const std::string& path) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(nullptr, file) << path;
  if (file == nullptr) return {};
  std::vector<short> samples(static_cast<size_t>(info.frames));
  EXPECT_EQ(info.frames, sf_read_short(file, samples.data(), info.frames));
  sf_close(file);
  return samples;
}

TEST(AudioWriterTest, LogarithmicCodesComeFromClippedSixteenBitSamplesNanAsZero) {
  // libsndfile's own float conversion indexes its tables with the scaled
  // sample: NaN and overs read outside them. The tool's are clipped first,
  // and the file holds what libsndfile makes of the clipped 16-bit codes.
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> samples = {std::numeric_limits<float>::quiet_NaN(),
                                      4.0f,
                                      -4.0f,
                                      1.0f,
                                      -1.0f,
                                      inf,
                                      -inf,
                                      0.5f,
                                      -0.25f,
                                      0x1.0p-15f,
                                      1e30f,
                                      -1e30f};
  const std::vector<short> clipped = {0,      32767, -32768, 32767, -32768, 32767,
                                      -32768, 16384, -8192,  1,     32767,  -32768};
  const std::string folder = levelhawk_tool_tests::ScratchFolder();
  for (const int subtype : {SF_FORMAT_ULAW, SF_FORMAT_ALAW}) {
    const std::string name = subtype == SF_FORMAT_ULAW ? "ulaw" : "alaw";
    // The reference: the clipped codes through libsndfile's 16-bit path.
    const std::string reference = folder + "/reference-" + name + ".wav";
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* file = sf_open(reference.c_str(), SFM_WRITE, &info);
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(static_cast<sf_count_t>(clipped.size()),
              sf_write_short(file, clipped.data(), static_cast<sf_count_t>(clipped.size())));
    sf_close(file);

    const std::string path = folder + "/" + name + ".wav";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    {
      AudioWriter writer(fd, false, path, SF_FORMAT_WAV | subtype, 8000, 1,
                         static_cast<int64_t>(samples.size()));
      writer.Write(samples.data(), samples.size());
      writer.Finish();
    }
    close(fd);
    EXPECT_EQ(DecodedShorts(reference), DecodedShorts(path)) << name;
  }
}

}  // namespace
}  // namespace levelhawk_tool
