// Compares a recording made through a live graph with the tool's own output
// of the same input: each starts where its first non-zero sample is, since
// the graph's recording starts at a moment of its own. Every sample of the
// expected output from there must be in the recording, bit for bit.
//   aligned_compare RECORDING.wav EXPECTED.wav
// Exit 0 when equal; 1 with the first difference otherwise.
#include <cstdio>
#include <cstring>
#include <exception>

#include "float_wav.h"

namespace {

size_t FirstNonZero(const std::vector<float>& samples) {
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i] != 0.0f) return i;
  }
  return samples.size();
}

size_t LastNonZero(const std::vector<float>& samples) {
  for (size_t i = samples.size(); i > 0; --i) {
    if (samples[i - 1] != 0.0f) return i;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: aligned_compare RECORDING.wav EXPECTED.wav\n");
    return 2;
  }
  try {
    const auto recording = levelhawk_lv2_test::ReadWav(argv[1]);
    const auto expected = levelhawk_lv2_test::ReadWav(argv[2]);
    if (recording.size() != expected.size()) {
      std::fprintf(stderr, "%zu channels recorded, %zu expected\n", recording.size(),
                   expected.size());
      return 1;
    }
    for (size_t c = 0; c < expected.size(); ++c) {
      const size_t from_expected = FirstNonZero(expected[c]);
      const size_t to_expected = LastNonZero(expected[c]);
      const size_t from_recording = FirstNonZero(recording[c]);
      if (from_expected >= to_expected) {
        std::fprintf(stderr, "channel %zu: the expected output is silent\n", c);
        return 1;
      }
      const size_t length = to_expected - from_expected;
      if (from_recording + length > recording[c].size()) {
        std::fprintf(stderr, "channel %zu: the recording holds %zu of the %zu samples expected\n",
                     c, recording[c].size() - std::min(from_recording, recording[c].size()),
                     length);
        return 1;
      }
      for (size_t i = 0; i < length; ++i) {
        const float got = recording[c][from_recording + i];
        const float want = expected[c][from_expected + i];
        if (std::memcmp(&got, &want, sizeof got) != 0) {
          std::fprintf(stderr,
                       "channel %zu, sample %zu after the start: %.9g recorded, %.9g "
                       "expected\n",
                       c, i, static_cast<double>(got), static_cast<double>(want));
          return 1;
        }
      }
      std::printf("channel %zu: %zu samples bit-equal\n", c, length);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
