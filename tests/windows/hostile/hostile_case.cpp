// One case of the hostile matrix against the real Module.sep, in a process
// of its own: the library's report is the platform's, which prints
// "Assertion failed: ..." and ends the process with exit code 3.
//   hostile_case PATH_TO_MODULE_SEP PINS RATE_BITS CLOCK OPENS SEED
// PINS is the host's pin count, RATE_BITS the sample rate's IEEE bits (hex),
// CLOCK the host's clock at the first Open, OPENS 1 or 2, SEED the choice of
// events and blocks. The event-queue model announces on stdout, before the
// call, every report it says must come ("expect report: TEXT"); a case
// without one ends with "case done" and exit code 0 once every answer, guard
// and canary has passed. A fault prints "interface fault: ..." and exits 1.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interface_driver.h"
#include "module_library.h"

namespace {

using levelhawk_fuzz::Op;
using levelhawk_fuzz::ProgramWriter;
using levelhawk_fuzz::StampKind;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "interface fault: %s\n", what.c_str());
  std::fflush(stderr);
  std::exit(1);
}

class PlatformReports : public levelhawk_fuzz::ReportWatch {
 public:
  void Before(const std::vector<std::string>& expected, const char* call) override {
    if (expected.empty()) return;
    // The first report ends the process; it is the one to announce.
    std::printf("expect report: %s (in %s)\n", expected.front().c_str(), call);
    std::fflush(stdout);
  }
  void After(const std::vector<std::string>& expected, const char* call) override {
    if (!expected.empty()) Fail(std::string(call) + " returned, yet must report");
  }
};

// A small generator of its own, so that a case reads the same on every build.
class CaseRandom {
 public:
  explicit CaseRandom(uint32_t seed) : m_state(seed) {}
  // splitmix64
  uint32_t Below(uint32_t bound) {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32) % bound;
  }

 private:
  uint64_t m_state;
};

// Random events: pin updates of the lists and of extra and missing pins,
// data events, unknown types; stamps at, ahead of and far from the clock,
// the last clock, and now and then a stale one.
// A calm case keeps its stamps where no clock's wrap can put them behind
// the clock: at it, or at the last clock.
void RandomEvents(ProgramWriter& program, CaseRandom& random, int count, bool calm) {
  const int32_t targets[] = {6, 7, 8, 9, 999, 65535, -1, 2147483647};
  const int32_t types[] = {0, 0, 0, 2, 1, 7};
  for (int i = 0; i < count; ++i) {
    StampKind kind = StampKind::Ahead;
    uint32_t argument = random.Below(700);
    const uint32_t draw = random.Below(24);
    if (calm) {
      kind = draw % 2 == 0 ? StampKind::AtClock : StampKind::Last;
    } else {
      switch (draw) {
        case 0:
          kind = StampKind::Stale;
          argument = random.Below(200);
          break;
        case 1:
        case 2:
        case 3:
          kind = StampKind::AtClock;
          break;
        case 4:
          kind = StampKind::FarAhead;
          break;
        case 5:
        case 6:
          kind = StampKind::Last;
          break;
        default:
          break;
      }
    }
    program.Event(kind, argument, types[random.Below(6)], targets[random.Below(8)],
                  static_cast<int32_t>(random.Below(3)), static_cast<int32_t>(random.Below(4)));
  }
}

void Blocks(ProgramWriter& program, CaseRandom& random, int count) {
  const float signals[] = {0.5f, -0.25f, 0.01f, 1e-40f, 3e38f};
  const float widths[] = {0.1f, 1.0f, 0.0f, -1.0f, 100.0f};
  for (int i = 0; i < count; ++i) {
    const uint16_t offset = static_cast<uint16_t>(random.Below(200));
    const uint16_t frames = static_cast<uint16_t>(1 + random.Below(256u - offset));
    program.Process(offset, frames, signals[random.Below(5)], 0.1f, widths[random.Below(5)],
                    widths[random.Below(5)]);
  }
}

std::vector<uint8_t> CaseProgram(int32_t pins, float rate, uint32_t clock, int opens,
                                 uint32_t seed) {
  CaseRandom random(seed);
  const bool calm = random.Below(2) == 0;
  ProgramWriter program(false, pins, clock);
  const int32_t block_sizes[] = {1024, 0, -1, 2147483647};
  program.SetSampleRate(rate).SetBlockSize(block_sizes[random.Below(4)]);
  program.Operation(Op::GetModuleInfo)
      .Operation(Op::GetPinInfo)
      .Byte(static_cast<uint8_t>(random.Below(12)));
  // Now and then a list update before Open: its delivery has no pin to reach.
  if (!calm && random.Below(4) == 0) {
    program.Event(StampKind::AtClock, 0, 0, 7, 0, 1);
    Blocks(program, random, 1);
  }
  program.Operation(Op::Open);
  RandomEvents(program, random, 6, calm);
  Blocks(program, random, 4);
  if (opens == 2) {
    // The host's clock moved on before the second Open: events the first
    // left queued may now lie behind it.
    program.SetHostClock(clock + 300 + random.Below(5000)).Operation(Op::Open);
    RandomEvents(program, random, 3, calm);
  }
  Blocks(program, random, 4);
  program.SetHostClock(clock + random.Below(100000)).Operation(Op::Resume);
  Blocks(program, random, 2);
  program.Operation(Op::NoPendingEvents).Operation(Op::Close);
  return program.Bytes();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: hostile_case MODULE PINS RATE_BITS CLOCK OPENS SEED\n");
    return 64;
  }
  const int32_t pins = static_cast<int32_t>(std::strtoll(argv[2], nullptr, 0));
  const uint32_t rate_bits = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 16));
  float rate;
  std::memcpy(&rate, &rate_bits, sizeof rate);
  const uint32_t clock = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 0));
  const int opens = std::atoi(argv[5]);
  const uint32_t seed = static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 0));

  std::string error;
  auto library = levelhawk_host::ModuleLibrary::Load(argv[1], &error);
  if (!library) Fail(error);
  const std::vector<uint8_t> bytes = CaseProgram(pins, rate, clock, opens, seed);
  PlatformReports reports;
  {
    levelhawk_fuzz::ByteProgram program(bytes.data(), bytes.size());
    levelhawk_fuzz::InterfaceDriver driver(library->Main(), reports, &Fail);
    driver.Run(program, 1000);
  }
  std::printf("case done\n");
  return 0;
}
