/*
 * Prepares the inputs the tests hand to the tool and reads back what it leaves on disk. Samples
 * are held as one vector per channel and interleaved only around the libsndfile calls. The audio
 * helpers report a failed open through gtest and return early, so a caller can go on with an empty
 * result. Noise depends on nothing but its seed and sample number, which makes a test signal the
 * same in each run.
 */
#include "audio_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace levelhawk_tool_tests {

void WriteAudio(const std::string& path, int format, int rate, const Channels& channels) {
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  info.samplerate = rate;
  info.channels = static_cast<int>(channels.size());
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(nullptr, file) << path << ": " << sf_strerror(nullptr);
  // Without clipping, a float beyond full scale could wrap to the opposite sign when it is
  // converted to an integer format.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const size_t frames = channels.empty() ? 0 : channels[0].size();
  std::vector<float> interleaved;
  for (size_t i = 0; i < frames; ++i) {
    // The frame count comes from channel 0, so a shorter channel would be read past its end here.
    for (const std::vector<float>& channel : channels) interleaved.push_back(channel[i]);
  }
  EXPECT_EQ(static_cast<sf_count_t>(frames),
            sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames)));
  sf_close(file);
}

AudioRead ReadAudio(const std::string& path) {
  AudioRead read;
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(nullptr, file) << path << ": " << sf_strerror(nullptr);
  if (file == nullptr) return read;
  read.rate = info.samplerate;
  read.format = info.format;
  const size_t channels = static_cast<size_t>(info.channels);
  const size_t frames = static_cast<size_t>(info.frames);
  std::vector<float> samples(frames * channels);
  EXPECT_EQ(info.frames, sf_readf_float(file, samples.data(), info.frames));
  std::vector<int32_t> codes(frames * channels);
  // The float pass left the position at the end. The second pass reads integers because a float
  // cannot hold every 32-bit code.
  sf_seek(file, 0, SEEK_SET);
  EXPECT_EQ(info.frames, sf_readf_int(file, codes.data(), info.frames));
  sf_close(file);
  read.channels.assign(channels, {});
  read.codes.assign(channels, {});
  for (size_t i = 0; i < frames; ++i) {
    for (size_t c = 0; c < channels; ++c) {
      read.channels[c].push_back(samples[i * channels + c]);
      read.codes[c].push_back(codes[i * channels + c]);
    }
  }
  return read;
}

float OnPcmGrid(double value, int bits) {
  const double scale = std::ldexp(1.0, bits - 1);
  // For 16 bits the scale is 32768: 0.3 becomes 9830.4, rounds to 9830 and returns as 9830/32768.
  return static_cast<float>(std::round(value * scale) / scale);
}

double Noise(uint32_t seed, uint32_t n) {
  uint32_t x = seed * 0x9E3779B9u ^ (n + 0x7F4A7C15u) * 0x85EBCA6Bu;
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  // Dividing 0..2^32-1 by 2^31 gives [0, 2), and the subtraction moves that to [-1, 1).
  return static_cast<double>(x) / 2147483648.0 - 1.0;
}

std::string ScratchFolder() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  // Names of parameterized tests hold slashes, which would otherwise make nested folders.
  std::replace(name.begin(), name.end(), '/', '_');
  const std::filesystem::path folder = std::filesystem::path(LEVELHAWK_SCRATCH_ROOT) / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

bool Exists(const std::string& path) {
  std::error_code error;
  // The link itself is examined, not its target, so a dangling link counts as existing.
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // The iterator's order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace levelhawk_tool_tests
