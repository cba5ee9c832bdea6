// Audio files for the tests, made and read back with libsndfile, and the
// scratch folder each test works in.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace levelhawk_tool_tests {

using Channels = std::vector<std::vector<float>>;

// Writes `channels` (equal lengths) as `format` (SF_FORMAT_*) at `rate`.
// Float values are written as they are; PCM formats get codes that hold the
// values exactly when the values are on the format's grid.
void WriteAudio(const std::string& path, int format, int rate, const Channels& channels);

struct AudioRead {
  int rate = 0;
  int format = 0;
  Channels channels;                        // as float
  std::vector<std::vector<int32_t>> codes;  // as libsndfile's int: code << (32 - bits)
};
AudioRead ReadAudio(const std::string& path);

// Values on the grid of `bits`-bit PCM, so that PCM files hold them exactly.
float OnPcmGrid(double value, int bits);

// A deterministic noise value in [-1, 1) for sample `n` of stream `seed`.
double Noise(uint32_t seed, uint32_t n);

// A fresh, empty folder for the running test, under the build tree.
std::string ScratchFolder();

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);
// The names in `folder`, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

}  // namespace levelhawk_tool_tests
