// Writes the fuzzer's seed corpus: one short host program per situation the
// search should start from. Run by hand when the program format changes:
//   write_seeds tests/fuzz/corpus
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "interface_driver.h"

namespace {

using levelhawk_fuzz::Op;
using levelhawk_fuzz::ProgramWriter;
using levelhawk_fuzz::StampKind;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// An event type, then two pin indexes used as event targets. Indexes 6 and 7 follow the driver's
// six audio pins (0 to 5) and are the last two of the usual eight.
constexpr int32_t kPinUpdate = 0;
constexpr int32_t kMath = 6;
constexpr int32_t kMode = 7;

// The name becomes the file name in the corpus, so it must be unique: a repeated one would
// overwrite the earlier seed.
struct Seed {
  std::string name;
  ProgramWriter program;
};

// Sets the rate before Open, so the instance is already given it when it opens. The callback is
// present here; the null-callback seed builds its own writer.
ProgramWriter Opened(float rate, int32_t pins = 8, uint32_t clock = 0) {
  ProgramWriter writer(false, pins, clock);
  writer.SetSampleRate(rate).Operation(Op::Open);
  return writer;
}

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  {
    ProgramWriter p = Opened(44100.0f);
    // Both stamps fall inside the first block of 256 samples, one at its start and one at sample
    // 100. The second block covers 17 to 217, so it neither starts nor ends at a buffer edge.
    p.Event(StampKind::AtClock, 0, kPinUpdate, kMath, 0, 1)
        .Event(StampKind::Ahead, 100, kPinUpdate, kMode, 0, 2)
        .Process(0, 256, 0.5f, 0.01f, 1.0f, 10.0f)
        .Operation(Op::NoPendingEvents)
        .Operation(Op::Resume)
        .Process(17, 200, -1.0f, 0.1f, 0.5f, 1.0f)
        .Operation(Op::Close);
    seeds.push_back({"everyday", p});
  }
  {
    // Starting the clock at 1000 leaves room for a stamp behind it without going below zero.
    ProgramWriter p = Opened(44100.0f, 8, 1000);
    p.Event(StampKind::Stale, 10, kPinUpdate, kMode, 0, 1).Process(0, 64, 1, 0.5f, 1, 1);
    seeds.push_back({"stale-event", p});
  }
  {
    ProgramWriter p = Opened(44100.0f);
    // Both stamps are set from clock 0, before the host clock moves. Against the new clock of
    // 1000, 300 is already past while 5000 is still ahead.
    p.Event(StampKind::Ahead, 300, kPinUpdate, kMode, 0, 1)
        .Event(StampKind::Ahead, 5000, 2, 0, 7, 0x12345)
        .SetHostClock(1000)
        .Operation(Op::Open)
        .Process(0, 256, 1, 0.5f, 1, 1);
    seeds.push_back({"second-open-leaves-events-behind", p});
  }
  {
    ProgramWriter p = Opened(44100.0f);
    // At a host clock of 1000 the stamp 40 is overdue and 3000 is not. The block ends at 1128, so
    // the last query comes while the later event is still waiting.
    p.Event(StampKind::Ahead, 40, kPinUpdate, kMath, 0, 2)
        .Event(StampKind::Ahead, 3000, kPinUpdate, kMath, 0, 1)
        .SetHostClock(1000)
        .Operation(Op::Resume)
        .Process(0, 128, 0.25f, 0.5f, 1, 1)
        .Operation(Op::NoPendingEvents);
    seeds.push_back({"resume-raises-overdue-events", p});
  }
  {
    ProgramWriter p(false, 8, 0);
    // Main does something only when no instance is alive, so it has to follow the closes; the
    // instance it makes is then closed unopened too.
    p.Operation(Op::Close).Operation(Op::Close).Operation(Op::Main).Operation(Op::Close);
    seeds.push_back({"close-without-open", p});
  }
  {
    ProgramWriter p(false, 8, 0);
    p.Event(StampKind::AtClock, 0, kPinUpdate, kMode, 0, 1)
        .Event(StampKind::AtClock, 0, 2, 3, 0, 0)
        .Process(0, 16, 1, 1, 1, 1)
        .Operation(Op::Open)
        .Process(0, 16, 1, 1, 1, 1);
    seeds.push_back({"events-and-process-before-open", p});
  }
  {
    ProgramWriter p = Opened(44100.0f);
    // The event is due at once, yet the three calls that follow carry no samples. The final block
    // is the last sample of the 256-sample buffer (255 + 1).
    p.Event(StampKind::AtClock, 0, 2, 0, 0, 0)
        .ProcessNoSamples(0)
        .ProcessNoSamples(-1)
        .ProcessNoSamples(std::numeric_limits<int32_t>::min())
        .Process(255, 1, 1, 1, 1, 1);
    seeds.push_back({"blocks-of-no-samples", p});
  }
  // The names run parallel to the rates, and the loop bound of 6 must match both arrays.
  const float rates[] = {kNaN, 0.0f, -1.0f, 1e-30f, 1e30f, kInf};
  const char* rate_names[] = {"nan", "zero", "minus-one", "tiny", "huge", "inf"};
  for (int i = 0; i < 6; ++i) {
    ProgramWriter p = Opened(rates[i]);
    p.Process(0, 256, 0.5f, 0.01f, 0.1f, 1.0f)
        .Event(StampKind::AtClock, 0, kPinUpdate, kMath, 0, 2)
        .Process(3, 100, -0.5f, 0.01f, 100.0f, 100.0f);
    seeds.push_back({std::string("rate-") + rate_names[i], p});
  }
  // No sample rate is set before Open here, and the block processed is 256 samples whatever size
  // was announced.
  for (int32_t block : {0, -1, std::numeric_limits<int32_t>::max()}) {
    ProgramWriter p(false, 8, 0);
    p.SetBlockSize(block).Operation(Op::Open).Process(0, 256, 1, 0.5f, 1, 1);
    seeds.push_back({"block-size-" + std::to_string(block), p});
  }
  for (int32_t pins : {0, -1, 3, 10, 1000, std::numeric_limits<int32_t>::max(),
                       std::numeric_limits<int32_t>::min()}) {
    ProgramWriter p = Opened(44100.0f, pins);
    // Targets 8 and 9 are the first two past the usual eight pins, and exist only when the count
    // is 10 or more. 65535 lies beyond even 1000 pins, and -1 is below any index.
    p.Event(StampKind::AtClock, 0, kPinUpdate, 8, 0, 2)
        .Event(StampKind::AtClock, 0, kPinUpdate, 9, 1, 1)
        .Event(StampKind::Ahead, 5, kPinUpdate, 65535, 0, 1)
        .Event(StampKind::Ahead, 6, kPinUpdate, -1, 0, 1)
        .Process(0, 64, 1, 0.5f, 1, 1);
    seeds.push_back({"pin-count-" + std::to_string(pins), p});
  }
  {
    // The clock starts 256 samples short of wrapping. The first block of 255 brings it to
    // 0xFFFFFFFF, so the second one crosses zero after a single sample.
    ProgramWriter p = Opened(44100.0f, 8, 0xFFFFFF00u);
    p.Event(StampKind::Ahead, 200, kPinUpdate, kMode, 0, 2)
        .Event(StampKind::Last, 0, kPinUpdate, kMath, 0, 1)
        .Event(StampKind::FarAhead, 0, 2, 0, 0, 0)
        .Process(0, 255, 1, 0.5f, 1, 1)
        .Process(0, 255, 1, 0.5f, 1, 1)
        .Operation(Op::NoPendingEvents);
    seeds.push_back({"clock-wrap", p});
  }
  {
    // Without a callback the module cannot request anything from the host, including the clock,
    // which is therefore set to a value other than zero.
    ProgramWriter p(true, 8, 12345);
    p.Operation(Op::Open)
        .Event(StampKind::AtClock, 0, kPinUpdate, kMode, 0, 1)
        .Operation(Op::Resume)
        .Process(0, 32, 1, 0.5f, 1, 1);
    seeds.push_back({"null-callback", p});
  }
  {
    ProgramWriter p(false, 8, 0);
    // Arguments must follow the order given at Op::OutOfRange: opcode pick, index, value, data,
    // float. One byte too few or too many would shift the meaning of everything after it.
    p.Operation(Op::OutOfRange).Byte(3).Word(1).Word(2).Byte(1).Word(0);
    for (uint8_t index = 0; index < 15; ++index) p.Operation(Op::GetPinInfo).Byte(index);
    p.Operation(Op::GetModuleInfo).Operation(Op::Query).Byte(0).Operation(Op::Query).Byte(1);
    seeds.push_back({"descriptions-and-unknown-opcodes", p});
  }
  // 1e-40 is below the smallest normal float, so it is denormal; 3e38 is close to the largest, so
  // doubling it overflows.
  const float signals[] = {kNaN, kInf, -kInf, 1e-40f, 3e38f, -3e38f};
  for (int i = 0; i < 6; ++i) {
    for (int32_t math = 0; math < 3; ++math) {
      ProgramWriter p = Opened(44100.0f);
      // The signal enters through the audio input, then denoise, then width and nopump together.
      // The last block has ordinary values again, so anything the signal left behind in the
      // module's state can still show.
      p.Event(StampKind::AtClock, 0, kPinUpdate, kMath, 0, math)
          .Event(StampKind::AtClock, 0, kPinUpdate, kMode, 0, 2)
          .Process(0, 64, signals[i], 0.01f, 1, 1)
          .Process(64, 192, 0.5f, signals[i], 1, 1)
          .Process(0, 100, 0.5f, 0.01f, signals[i], signals[i])
          .Process(0, 200, 0.5f, 0.01f, 1, 1);
      seeds.push_back({"signal-" + std::to_string(i) + "-math-" + std::to_string(math), p});
    }
  }
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_seeds DIRECTORY\n");
    return 2;
  }
  for (const Seed& seed : Seeds()) {
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    // Binary mode keeps bytes equal to a newline from being translated on some platforms. The
    // directory must already exist, since fopen does not create it.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
      std::perror(path.c_str());
      return 1;
    }
    const std::vector<uint8_t>& bytes = seed.program.Bytes();
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
  return 0;
}
