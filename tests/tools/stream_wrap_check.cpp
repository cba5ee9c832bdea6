// The two ends of the long-stream run: `generate N` writes N samples of 0.5
// as raw 32-bit float to stdout; `check N DELAY` reads levelhawk's raw float
// Output from stdin and checks every sample against the Mode that the run's
// changes give it (all but the edges, where the level rises from and falls
// to silence), and the count. Not a test of the suite: the run takes an
// hour or more and is started by its script.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kWrap = uint64_t{1} << 32;
constexpr size_t kChunk = 1 << 16;
// Samples at either end left unchecked: the level's rise and fall, a few
// windows long.
constexpr uint64_t kEdge = 1 << 16;

// The changes the script passes, as stream samples, and what Output is from
// each on: 0.5 (the level, Mode continuous) or 1 (Mode rectangle).
struct Change {
  uint64_t sample;
  float output;
};
const Change kChanges[] = {
    {0, 0.5f},            // continuous from the start
    {kWrap - 100, 1.0f},  // rectangle, in the process call that reaches the wrap
    {kWrap - 1, 0.5f},    // continuous, on the clock's last value
    {kWrap + 5, 1.0f},    // rectangle, just after the wrap
};

int Generate(uint64_t frames) {
  std::vector<float> block(kChunk, 0.5f);
  for (uint64_t done = 0; done < frames;) {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(kChunk, frames - done));
    if (std::fwrite(block.data(), sizeof(float), count, stdout) != count) return 1;
    done += count;
  }
  return 0;
}

int Check(uint64_t frames, uint64_t delay) {
  std::vector<float> block(kChunk);
  uint64_t index = 0;
  uint64_t wrong = 0;
  size_t change = 0;
  for (;;) {
    const size_t got = std::fread(block.data(), sizeof(float), kChunk, stdin);
    if (got == 0) break;
    for (size_t k = 0; k < got; ++k, ++index) {
      // Output sample i comes from stream sample i + delay.
      const uint64_t stream = index + delay;
      while (change + 1 < sizeof kChanges / sizeof kChanges[0] &&
             kChanges[change + 1].sample <= stream) {
        ++change;
      }
      const bool edge = index < kEdge || index + kEdge >= frames;
      if (!edge && block[k] != kChanges[change].output) {
        if (wrong < 20) {
          std::fprintf(stderr, "output %" PRIu64 " (stream %" PRIu64 "): %.9g, not %.9g\n", index,
                       stream, block[k], kChanges[change].output);
        }
        ++wrong;
      }
    }
  }
  std::printf("%" PRIu64 " samples read (%" PRIu64 " expected), %" PRIu64 " wrong\n", index, frames,
              wrong);
  return index == frames && wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "generate") == 0) {
    return Generate(std::strtoull(argv[2], nullptr, 10));
  }
  if (argc >= 4 && std::strcmp(argv[1], "check") == 0) {
    return Check(std::strtoull(argv[2], nullptr, 10), std::strtoull(argv[3], nullptr, 10));
  }
  std::fprintf(stderr, "usage: stream_wrap_check generate N | check N DELAY\n");
  return 2;
}
