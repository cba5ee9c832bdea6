// Levelhawk2's benchmark driver: loads Module.sep and times it through its
// binary interface only, against a trivial 4-in/2-out loop timed in the same
// run over the same buffers and blocks. Figures are ratios to that loop,
// since absolute times on a shared machine vary from run to run.
//
//   module_bench [--module PATH] [--block N] [--repetitions N] [--seconds S]
//                [--quick] [--sweep] [--only TEXT]
//
// Every case builds a fresh instance per repetition, warms it up untimed
// (three windows and half a second more, so that the full passes' schedule
// has settled), then times each block on its own. A block's time is its
// fastest repetition. Two cases time the first seconds after Open instead.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "block_timing.h"
#include "instance_driver.h"
#include "module_library.h"
#include "reference_loop.h"
#include "signals.h"
#include "sum_chain.h"

namespace levelhawk_bench {
namespace {

// FillSignal counts in samples, so a change of rate alters the windows in samples and the number
// of blocks but leaves the signal's 7000-sample bursts as they are.
constexpr float kSampleRate = 44100.0f;
constexpr float kThreshold = 0.01f;  // "Denoise"
constexpr float kNopumpPin = 1.0f;   // 10 ms
// Each burst places one event on each sample, so at 256 samples a block it spans 391 blocks, or
// 100096 samples. The table heading in Run spells this number out as text and has to be changed
// along with it.
constexpr int32_t kEventCount = 100000;

struct Options {
  std::string module_path = LEVELHAWK_MODULE_PATH;
  int32_t block = 256;
  int repetitions = 5;
  double seconds = 2.0;  // timed audio per envelope case
  bool sweep = false;
  std::string only;  // run only the cases whose names contain it
};

// Goals; 0 means none.
struct Goal {
  double max_ratio = 0.0;            // ns per sample over the loop's
  double max_worst_over_mean = 0.0;  // slowest block over the mean block
  double max_ns_per_event = 0.0;
};

// Run fills this struct by position, so a field added or moved here shifts the values in its brace
// lists.
struct EnvelopeCase {
  // Also the key by which Run finds a case again for the comparisons and the chain check.
  std::string name;
  const char* math;  // an item of the module's Math list: "peak", "avgabs" or "rms"
  double width_ms;
  double alternate_width_ms;  // on every odd sample when nonzero
  Signal signal;
  Goal goal;
  // 0: the steady state, after a warm-up of three windows and half a second.
  // Otherwise: the first this many seconds after Open, with no warm-up.
  double after_open_seconds;
};

// Ratio divides by the loop's time, so it means something only once a run has filled in both
// figures.
struct Timing {
  double ns_per_sample = 0.0;
  double loop_ns_per_sample = 0.0;
  BlockStats blocks;
  double Ratio() const { return ns_per_sample / loop_ns_per_sample; }
};

// The six pin buffers of one case, as long as its whole run.
class CaseBuffers {
 public:
  // One vector per pin, in the order in which PinBuffers declares its members, since Pins fills
  // that struct by position. The vectors are not resized afterwards, so the pointers handed out
  // hold for as long as this object lives.
  explicit CaseBuffers(size_t samples) : m_storage(6, std::vector<float>(samples, 0.0f)) {}
  PinBuffers Pins() {
    return PinBuffers{m_storage[0].data(), m_storage[1].data(), m_storage[2].data(),
                      m_storage[3].data(), m_storage[4].data(), m_storage[5].data()};
  }
  size_t Samples() const { return m_storage[0].size(); }

 private:
  std::vector<std::vector<float>> m_storage;
};

// Rounds up so that whole blocks cover at least the samples asked for: 2 s is 88200 samples, which
// at 256 a block is 344.5 and gives 345 blocks. Taking samples as a double keeps the division from
// truncating when an integer count is passed.
int32_t BlocksFor(double samples, int32_t block) {
  return static_cast<int32_t>(std::ceil(samples / block));
}

// Does not return, and callers rely on that: Run dereferences the library right after its null
// check. std::exit skips the destructors of local objects, so an open instance is not closed on
// this path.
void Fail(const std::string& what) {
  std::fprintf(stderr, "module_bench: %s\n", what.c_str());
  std::exit(1);
}

// One instance at sample clock 0 with its pins bound by name to `buffers`.
// Its timed path is the bare process call: ProcessCall.
class BenchInstance {
 public:
  // The pins are connected once to the start of each buffer, and later calls pass only an offset,
  // so the buffers have to outlive the instance. A failed creation or an unknown pin name ends the
  // program.
  BenchInstance(ModuleMainFunction main, int32_t block, const PinBuffers& buffers) {
    levelhawk_host::DriverSettings settings;
    settings.sample_rate = kSampleRate;
    settings.block_size = block;
    if (!m_driver.Create(main, settings)) Fail(m_driver.Error());
    try {
      const levelhawk_host::PinTable& table = m_driver.Pins();
      const std::pair<const char*, float*> audio[] = {{"In", buffers.in},
                                                      {"Denoise", buffers.denoise},
                                                      {"Width ms", buffers.width_ms},
                                                      {"Nopump ms", buffers.nopump_ms},
                                                      {"Output", buffers.output},
                                                      {"Preroll", buffers.preroll}};
      for (const auto& [name, buffer] : audio) {
        m_driver.Connect(table.Audio(name), buffer);
      }
      m_math = table.List("Math");
      // The number behind "trapezoid" is looked up once here, so that queueing a mode later passes
      // a plain integer and the timed event loop does no search by name.
      const levelhawk_host::ListPin mode = table.List("Mode");
      m_mode = mode.pin;
      m_trapezoid = mode.Item("trapezoid");
    } catch (const levelhawk_host::PinTableError& error) {
      Fail(error.what());
    }
  }

  // A pin update for "Math" or "Mode" at the given sample clock.
  void QueueMath(uint32_t clock, const char* item) {
    m_driver.SendListValue(clock, m_math.pin, m_math.Item(item));
  }
  void QueueMode(uint32_t clock, int32_t value) { m_driver.SendListValue(clock, m_mode, value); }
  void QueueTrapezoid(uint32_t clock) { QueueMode(clock, m_trapezoid); }

  // The offset is in samples from the start of the bound buffers. Callers step it by one block at
  // a time from 0, so that it keeps pace with the instance's sample clock.
  void Process(int32_t offset, int32_t frames) { m_driver.ProcessCall(offset, frames); }
  bool NoPendingEvents() { return m_driver.ModuleHoldsNoEvent(); }

 private:
  levelhawk_host::InstanceDriver m_driver;
  levelhawk_host::ListPin m_math;
  int32_t m_mode = 0;
  int32_t m_trapezoid = 0;
};

std::unique_ptr<BenchInstance> NewInstance(ModuleMainFunction main, int32_t block,
                                           const PinBuffers& pins) {
  return std::make_unique<BenchInstance>(main, block, pins);
}

// Runs the cases. The timer overhead is measured once, at construction, and the same figure goes
// into every timing. The module's entry point is borrowed from the library, which therefore has to
// outlive this object.
class Bench {
 public:
  Bench(ModuleMainFunction main, Options options)
      : m_main(main), m_options(options), m_overhead_ns(TimerOverheadNs()) {}

  double TimerOverhead() const { return m_overhead_ns; }

  // Takes the block size as a parameter and not from the options because the sweep passes sizes of
  // its own.
  Timing RunEnvelope(const EnvelopeCase& c, int32_t block) {
    // The wider of the two widths sets the warm-up. With 1000 and 1250 ms that is 3 x 1.25 + 0.5 =
    // 4.25 s, or 187425 samples, hence 733 blocks of 256.
    const double longest_ms = std::max(c.width_ms, c.alternate_width_ms);
    const bool steady = c.after_open_seconds == 0.0;
    const int32_t warm_blocks =
        steady ? BlocksFor(kSampleRate * (3.0 * longest_ms / 1000.0 + 0.5), block) : 0;
    const int32_t timed_blocks =
        BlocksFor(kSampleRate * (steady ? m_options.seconds : c.after_open_seconds), block);
    // Holds warm-up and timed part in one stretch, so that the signal runs on without a wrap and
    // is generated outside the timing. A 1 s window with the default options takes 603 + 345
    // blocks of 256, or 242688 samples.
    CaseBuffers buffers(static_cast<size_t>(warm_blocks + timed_blocks) *
                        static_cast<size_t>(block));
    PinBuffers pins = buffers.Pins();
    FillSignal(c.signal, pins.in, buffers.Samples());
    for (size_t k = 0; k < buffers.Samples(); ++k) {
      pins.denoise[k] = kThreshold;
      // Even samples take width_ms and odd ones the alternate. The pins carry tenths of the
      // milliseconds, so 1000 and 1250 ms become 100 and 125.
      const double ms =
          c.alternate_width_ms != 0.0 && k % 2 != 0 ? c.alternate_width_ms : c.width_ms;
      pins.width_ms[k] = static_cast<float>(ms / 10.0);
      pins.nopump_ms[k] = kNopumpPin;
    }

    std::unique_ptr<BenchInstance> instance;
    auto prepare_module = [&]() {
      // Closes the old instance before the next is created; the assignment alone would have both
      // open for a moment. Each repetition then starts at clock 0 over the same input and does the
      // same work.
      instance.reset();
      instance = NewInstance(m_main, block, pins);
      // Both settings are stamped with clock 0 and queued before the first block, so they are in
      // place for the warm-up or, in the cases that have none, for the first timed block.
      instance->QueueMath(0, c.math);
      instance->QueueTrapezoid(0);
      for (int32_t k = 0; k < warm_blocks; ++k) instance->Process(k * block, block);
    };
    // Continues where the warm-up stopped: after 603 warm blocks of 256, timed block 0 starts at
    // sample 154368.
    auto module_block = [&](int k) { instance->Process((warm_blocks + k) * block, block); };
    // The loop keeps no state between blocks, so its run-up only takes it through the same stretch
    // of the buffers that the module passes before its own timing.
    auto prepare_loop = [&]() {
      for (int32_t k = 0; k < warm_blocks; ++k) kReferenceLoop(&pins, k * block, block);
    };
    auto loop_block = [&](int k) { kReferenceLoop(&pins, (warm_blocks + k) * block, block); };

    // The loop and the module are timed one after the other and write to the same output buffers.
    // That is harmless because nothing reads the outputs back, and the loop leaves the inputs
    // unchanged.
    const BlockTimes loop =
        TimeBlocks(timed_blocks, m_options.repetitions, prepare_loop, loop_block, m_overhead_ns);
    const BlockTimes module = TimeBlocks(timed_blocks, m_options.repetitions, prepare_module,
                                         module_block, m_overhead_ns);
    instance.reset();
    const double samples = static_cast<double>(timed_blocks) * block;
    Timing timing;
    // The minimum, mean and maximum come from the separate block times, and the per-sample figures
    // from the totals. Both totals are divided by the same sample count, so Ratio is simply the
    // ratio of the totals.
    timing.blocks = Summarize(module.fastest_block_ns);
    timing.ns_per_sample = module.fastest_total_ns / samples;
    timing.loop_ns_per_sample = loop.fastest_total_ns / samples;
    return timing;
  }

  // The running sum's rounding chain alone over a window of `width_ms`, on
  // noise, after the same warm-up as the envelope cases.
  Timing RunChain(double width_ms, bool squares, int32_t block) {
    const int32_t warm_blocks = BlocksFor(kSampleRate * (3.0 * width_ms / 1000.0 + 0.5), block);
    const int32_t timed_blocks = BlocksFor(kSampleRate * m_options.seconds, block);
    CaseBuffers buffers(static_cast<size_t>(warm_blocks + timed_blocks) *
                        static_cast<size_t>(block));
    PinBuffers pins = buffers.Pins();
    // The other pins stay at zero: the chain does not read them, and the reference loop does the
    // same operations whatever they hold.
    FillSignal(Signal::NoiseBursts, pins.in, buffers.Samples());
    // The window is cut to whole samples: 1 ms is 44.1 samples and becomes 44.
    SumChain chain(static_cast<int32_t>(kSampleRate * width_ms / 1000.0), squares);
    auto prepare_chain = [&]() {
      // Clears the ring and the sum, so that every repetition starts from the same state, as a new
      // instance does for the module.
      chain.Reset();
      for (int32_t k = 0; k < warm_blocks; ++k) chain.Process(&pins, k * block, block);
    };
    auto chain_block = [&](int k) { chain.Process(&pins, (warm_blocks + k) * block, block); };
    auto prepare_loop = [&]() {
      for (int32_t k = 0; k < warm_blocks; ++k) kReferenceLoop(&pins, k * block, block);
    };
    auto loop_block = [&](int k) { kReferenceLoop(&pins, (warm_blocks + k) * block, block); };
    const BlockTimes loop =
        TimeBlocks(timed_blocks, m_options.repetitions, prepare_loop, loop_block, m_overhead_ns);
    const BlockTimes times =
        TimeBlocks(timed_blocks, m_options.repetitions, prepare_chain, chain_block, m_overhead_ns);
    const double samples = static_cast<double>(timed_blocks) * block;
    Timing timing;
    timing.blocks = Summarize(times.fastest_block_ns);
    timing.ns_per_sample = times.fastest_total_ns / samples;
    timing.loop_ns_per_sample = loop.fastest_total_ns / samples;
    return timing;
  }

  // Per-event costs, split into queueing and delivery. Delivery is the whole time of the burst's
  // blocks, so NsPerEvent also carries the cost of processing about one sample per event.
  struct EventTiming {
    double add_ns_per_event = 0.0;
    double process_ns_per_event = 0.0;  // the blocks that deliver them, samples included
    BlockStats blocks;
    double NsPerEvent() const { return add_ns_per_event + process_ns_per_event; }
  };

  // kEventCount pin updates, one per sample, added before the blocks that
  // deliver them: first into a fresh instance, then again into the same
  // instance once it is warm.
  void RunEvents(bool shuffled, EventTiming* first, EventTiming* warm) {
    const int32_t block = m_options.block;
    const int32_t warm_blocks = BlocksFor(kSampleRate * 0.5, block);
    const int32_t burst_blocks = BlocksFor(kEventCount, block);
    // Laid out as warm-up, first burst, second burst. With blocks of 256 that is 87 + 391 + 391
    // blocks.
    CaseBuffers buffers(static_cast<size_t>(warm_blocks + 2 * burst_blocks) *
                        static_cast<size_t>(block));
    PinBuffers pins = buffers.Pins();
    FillSignal(Signal::NoiseBursts, pins.in, buffers.Samples());
    for (size_t k = 0; k < buffers.Samples(); ++k) {
      pins.denoise[k] = kThreshold;
      pins.width_ms[k] = 0.1f;  // 1 ms
      pins.nopump_ms[k] = kNopumpPin;
    }
    // The order the events are added in: by sample, or shuffled.
    std::vector<uint32_t> order(kEventCount);
    for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    if (shuffled) {
      // The fixed seed and the hand-written swap loop give the same order on every platform, as
      // the standard fixes the output of std::mt19937 but leaves the result of std::shuffle to the
      // library. Each k swaps with a position from 0 to k, so order remains a permutation and no
      // sample gets two events.
      std::mt19937 random(20261218u);
      for (size_t k = order.size() - 1; k > 0; --k) {
        std::swap(order[k], order[static_cast<size_t>(random() % (k + 1))]);
      }
    }

    // A start value above any real time, so the first repetition replaces it in each std::min
    // below.
    double add_best[2] = {1e300, 1e300};
    double deliver_best[2] = {1e300, 1e300};
    std::vector<double> block_best[2] = {
        std::vector<double>(static_cast<size_t>(burst_blocks), 1e300),
        std::vector<double>(static_cast<size_t>(burst_blocks), 1e300)};
    for (int repetition = 0; repetition < m_options.repetitions; ++repetition) {
      std::unique_ptr<BenchInstance> instance = NewInstance(m_main, block, pins);
      instance->QueueTrapezoid(0);
      // Half a second of audio runs first, so the first burst meets an instance that has played
      // but not yet held a long queue.
      for (int32_t k = 0; k < warm_blocks; ++k) instance->Process(k * block, block);
      for (int burst = 0; burst < 2; ++burst) {
        // With 87 warm blocks of 256, the bursts start at blocks 87 and 478, that is at clocks
        // 22272 and 122368. The last event lies 99999 samples after the start, still inside the
        // burst's 100096, so each burst can deliver all its events before the next is added.
        const int32_t first_block = warm_blocks + burst * burst_blocks;
        const uint32_t start = static_cast<uint32_t>(first_block * block);
        auto add_all = [&]() {
          // The value depends on the sample and not on the order of adding, so both orders
          // describe the same schedule. k % 3 changes from each sample to the next, so no event
          // repeats the value before it.
          for (uint32_t k : order) instance->QueueMode(start + k, static_cast<int32_t>(k % 3));
        };
        auto deliver_block = [&](int b) { instance->Process((first_block + b) * block, block); };
        // Timed as a single call per burst, because the events stay queued and a second call would
        // add them all again.
        add_best[burst] = std::min(add_best[burst], FastestCallNs(
                                                        1, [] {}, add_all, m_overhead_ns));
        // Delivered once: a second run would find the events gone.
        const BlockTimes times = TimeBlocks(
            burst_blocks, 1, [] {}, deliver_block, m_overhead_ns, false);
        // The best queueing time, the best delivery time and each block's best are kept separately
        // and may come from different repetitions, so their sum can be lower than any single
        // repetition took.
        deliver_best[burst] = std::min(deliver_best[burst], times.fastest_total_ns);
        for (size_t b = 0; b < times.fastest_block_ns.size(); ++b) {
          block_best[burst][b] = std::min(block_best[burst][b], times.fastest_block_ns[b]);
        }
        // Shows that the measured blocks really covered the delivery of the whole burst, and that
        // the second burst starts from an empty queue.
        if (!instance->NoPendingEvents()) Fail("events were left undelivered");
      }
    }
    EventTiming* results[2] = {first, warm};
    for (int burst = 0; burst < 2; ++burst) {
      results[burst]->add_ns_per_event = add_best[burst] / kEventCount;
      results[burst]->blocks = Summarize(block_best[burst]);
      results[burst]->process_ns_per_event = deliver_best[burst] / kEventCount;
    }
  }

 private:
  ModuleMainFunction m_main;
  Options m_options;
  double m_overhead_ns;
};

const char* Verdict(bool met) {
  return met ? "met" : "MISSED";
}

// Gives one piece of text per goal set, for example "<= 3x met; worst <= 1.5 mean MISSED", and an
// empty string when neither is. The per-event goal is handled in PrintEventRow.
std::string GoalText(const Goal& goal, const Timing& t) {
  std::string text;
  char part[96];
  if (goal.max_ratio > 0.0) {
    std::snprintf(part, sizeof part, "<= %gx %s", goal.max_ratio,
                  Verdict(t.Ratio() <= goal.max_ratio));
    text += part;
  }
  if (goal.max_worst_over_mean > 0.0) {
    // Multiplies the mean instead of dividing by it: with a mean of 10 us and a goal of 1.5, the
    // slowest block may take up to 15 us.
    std::snprintf(part, sizeof part, "; worst <= %g mean %s", goal.max_worst_over_mean,
                  Verdict(t.blocks.max_ns <= goal.max_worst_over_mean * t.blocks.mean_ns));
    text += part;
  }
  return text;
}

void PrintEnvelopeHeader() {
  std::printf("%-44s %10s %8s %8s %26s %7s  %s\n", "case", "ns/sample", "loop ns", "x loop",
              "block min / mean / max us", "max/mn", "goal");
}

// Block times arrive in nanoseconds and are printed in microseconds. The flush makes each row
// appear as soon as its case is done, even when the output goes to a pipe.
void PrintEnvelopeRow(const std::string& name, const Timing& t, const std::string& goal) {
  std::printf("%-44s %10.2f %8.3f %8.2f %8.2f /%8.2f /%8.2f %7.2f  %s\n", name.c_str(),
              t.ns_per_sample, t.loop_ns_per_sample, t.Ratio(), t.blocks.min_ns / 1000.0,
              t.blocks.mean_ns / 1000.0, t.blocks.max_ns / 1000.0,
              t.blocks.max_ns / t.blocks.mean_ns, goal.c_str());
  std::fflush(stdout);
}

void PrintEventRow(const std::string& name, const Bench::EventTiming& t, const Goal& goal) {
  char verdict[64] = "";
  if (goal.max_ns_per_event > 0.0) {
    std::snprintf(verdict, sizeof verdict, "<= %g ns %s", goal.max_ns_per_event,
                  Verdict(t.NsPerEvent() <= goal.max_ns_per_event));
  }
  std::printf("%-44s %10.1f %10.1f %10.1f %8.2f /%8.2f /%8.2f  %s\n", name.c_str(), t.NsPerEvent(),
              t.add_ns_per_event, t.process_ns_per_event, t.blocks.min_ns / 1000.0,
              t.blocks.mean_ns / 1000.0, t.blocks.max_ns / 1000.0, verdict);
  std::fflush(stdout);
}

// The measures by their list items, with the names the table of cases uses.
constexpr const char* kMeasures[] = {"peak", "avgabs", "rms"};
// Names for the printed rows only; the module is given the list item itself. Anything other than
// the first two items comes out as "RMS", so a new measure needs a branch here.
const char* MeasureName(const std::string& item) {
  return item == "peak" ? "peak" : item == "avgabs" ? "average |x|" : "RMS";
}

// %g drops trailing zeros, so 0.1 gives "0.1 ms window" and 1000 gives "1 s window".
std::string WindowName(double ms) {
  char text[32];
  if (ms >= 1000.0) {
    std::snprintf(text, sizeof text, "%g s window", ms / 1000.0);
  } else {
    std::snprintf(text, sizeof text, "%g ms window", ms);
  }
  return text;
}

// Arguments apply from left to right and later ones win. An option that needs a value but comes
// last falls through to the final branch and is refused like an unknown one.
bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--module" && has_value) {
      options->module_path = argv[++i];
    } else if (arg == "--block" && has_value) {
      options->block = std::atoi(argv[++i]);
    } else if (arg == "--repetitions" && has_value) {
      options->repetitions = std::atoi(argv[++i]);
    } else if (arg == "--seconds" && has_value) {
      options->seconds = std::atof(argv[++i]);
    } else if (arg == "--quick") {
      // Overwrites both settings, so order matters: "--quick --seconds 3" times 3 s, while
      // "--seconds 3 --quick" times 0.5 s.
      options->repetitions = 2;
      options->seconds = 0.5;
    } else if (arg == "--sweep") {
      options->sweep = true;
    } else if (arg == "--only" && has_value) {
      options->only = argv[++i];
    } else {
      return false;
    }
  }
  // Text that is not a number reads as 0 from atoi and atof and is refused here, as is a NaN,
  // which fails every comparison. The upper limits keep the sample offsets within int32_t: 600 s
  // is 26.46 million samples.
  return options->block > 0 && options->block <= 65536 && options->repetitions > 0 &&
         options->seconds > 0.0 && options->seconds <= 600.0;
}

int Run(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: module_bench [--module PATH] [--block N] [--repetitions N] "
                 "[--seconds S] [--quick] [--sweep] [--only TEXT]\n");
    return 2;
  }
  std::string error;
  // Declared before bench and therefore destroyed after it, which keeps the module's code loaded
  // while instances run.
  std::unique_ptr<levelhawk_host::ModuleLibrary> library =
      levelhawk_host::ModuleLibrary::Load(options.module_path, &error);
  if (library == nullptr) Fail(error);
  Bench bench(library->Main(), options);

#if defined(_WIN32)
  const char* build = "32-bit Windows build";
#else
  const char* build = "native build";
#endif
  std::printf("Levelhawk2 benchmark, %s: %s\n", build, options.module_path.c_str());
  std::printf(
      "%g Hz, blocks of %d samples, %g s timed per case, %d repetitions; a block's time is its\n"
      "fastest repetition, less %.1f ns of timer overhead. The loop is the trivial 4-in/2-out\n"
      "loop over the same buffers and blocks, timed in the same run. Goals are the native\n"
      "build's.\n\n",
      kSampleRate, options.block, options.seconds, options.repetitions, bench.TimerOverhead());

  // Goals: the peak at most 3x the loop; the averaging measures' 1 ms cases
  // are held to their own rounding chain below instead.
  const Goal kPeakGoal{3.0, 1.5, 0.0};
  // For cases without a ratio goal of their own: only the slowest block is held to 1.5 times the
  // mean.
  const Goal kEvenBlocks{0.0, 1.5, 0.0};
  const std::vector<EnvelopeCase> cases = {
      {"peak, 1 ms window, noise", "peak", 1.0, 0.0, Signal::NoiseBursts, kPeakGoal, 0.0},
      {"peak, 1 ms window, DC", "peak", 1.0, 0.0, Signal::Constant, kPeakGoal, 0.0},
      {"peak, 1 s window, noise", "peak", 1000.0, 0.0, Signal::NoiseBursts, kPeakGoal, 0.0},
      {"peak, 1 s window, DC", "peak", 1000.0, 0.0, Signal::Constant, kPeakGoal, 0.0},
      // The LV2 Denoiser's settings: peak, 10 ms, trapezoid.
      {"peak, 10 ms window, noise (Denoiser)", "peak", 10.0, 0.0, Signal::NoiseBursts, {}, 0.0},
      {"average |x|, 1 s window, noise",
       "avgabs",
       1000.0,
       0.0,
       Signal::NoiseBursts,
       {8.0, 1.5, 0.0},
       0.0},
      {"RMS, 1 s window, noise", "rms", 1000.0, 0.0, Signal::NoiseBursts, {12.0, 1.5, 0.0}, 0.0},
      {"RMS, 1 s window, width changing every sample",
       "rms",
       1000.0,
       1250.0,
       Signal::NoiseBursts,
       {14.0, 0.0, 0.0},
       0.0},
      {"average |x|, 1 ms window, noise", "avgabs", 1.0, 0.0, Signal::NoiseBursts, kEvenBlocks,
       0.0},
      {"RMS, 1 ms window, noise", "rms", 1.0, 0.0, Signal::NoiseBursts, kEvenBlocks, 0.0},
      // Material decoded from 16-bit PCM, whose samples lie on a grid.
      {"average |x|, 1 ms window, 16-bit noise", "avgabs", 1.0, 0.0, Signal::Pcm16Bursts,
       kEvenBlocks, 0.0},
      {"RMS, 1 ms window, 16-bit noise", "rms", 1.0, 0.0, Signal::Pcm16Bursts, kEvenBlocks, 0.0},
      // What the steady state leaves out: the first windows after Open.
      {"peak, 1 s window, first 3 s after Open", "peak", 1000.0, 0.0, Signal::NoiseBursts,
       kEvenBlocks, 3.0},
      {"average |x|, 1 s window, first 3 s after Open", "avgabs", 1000.0, 0.0, Signal::NoiseBursts,
       kEvenBlocks, 3.0},
      {"RMS, 1 s window, first 3 s after Open", "rms", 1000.0, 0.0, Signal::NoiseBursts,
       kEvenBlocks, 3.0},
  };
  PrintEnvelopeHeader();
  // A case-sensitive substring test. An empty filter is found in every name, so without --only
  // everything runs.
  auto wanted = [&options](const std::string& name) {
    return name.find(options.only) != std::string::npos;
  };
  std::vector<std::pair<std::string, Timing>> timed;
  for (const EnvelopeCase& c : cases) {
    if (!wanted(c.name)) continue;
    const Timing t = bench.RunEnvelope(c, options.block);
    PrintEnvelopeRow(c.name, t, GoalText(c.goal, t));
    timed.emplace_back(c.name, t);
  }

  // The goals that set one case against another of the same run.
  struct Comparison {
    // Both names have to equal a case name above character for character. Renaming a case without
    // changing it here makes its comparison drop out of the output.
    const char* measured;
    const char* against;
    double most;
  };
  const Comparison comparisons[] = {
      {"average |x|, 1 s window, noise", "average |x|, 1 ms window, noise", 1.2},
      {"RMS, 1 s window, noise", "RMS, 1 ms window, noise", 1.3},
      {"peak, 1 ms window, noise", "peak, 10 ms window, noise (Denoiser)", 1.0},
      {"average |x|, 1 ms window, 16-bit noise", "average |x|, 1 ms window, noise", 0.75},
      {"RMS, 1 ms window, 16-bit noise", "RMS, 1 ms window, noise", 0.75},
  };
  for (const Comparison& c : comparisons) {
    // Pointers into timed, which is safe from reallocation because the vector no longer grows at
    // this point.
    const Timing* measured = nullptr;
    const Timing* against = nullptr;
    for (const auto& entry : timed) {
      if (entry.first == c.measured) measured = &entry.second;
      if (entry.first == c.against) against = &entry.second;
    }
    // With --only, one side may not have been timed; the comparison is then left out.
    if (measured == nullptr || against == nullptr) continue;
    // Each against its own loop, which shares its moment of the run.
    const double ratio = measured->Ratio() / against->Ratio();
    std::printf("  %-42s %8.2fx %s  <= %gx %s\n", c.measured, ratio, c.against, c.most,
                Verdict(ratio <= c.most));
  }

  // The averaging measures against the floor that exactness sets them.
  for (bool squares : {false, true}) {
    const std::string chain_name =
        std::string("running sum's chain alone, 1 ms, ") + (squares ? "squares" : "magnitudes");
    const std::string measured =
        squares ? "RMS, 1 ms window, noise" : "average |x|, 1 ms window, noise";
    // A filter that names only the averaging case still runs its chain, since the check below
    // needs it. A filter that names only the chain prints its row without the check.
    if (!wanted(chain_name) && !wanted(measured)) continue;
    const Timing chain = bench.RunChain(1.0, squares, options.block);
    PrintEnvelopeRow(chain_name, chain, "");
    for (const auto& entry : timed) {
      if (entry.first != measured) continue;
      // Compares times per sample directly, without dividing each by its loop: 6 ns against a
      // chain of 5 ns is 1.2 and just meets the goal.
      const double over_chain = entry.second.ns_per_sample / chain.ns_per_sample;
      std::printf("  %-42s %8.2fx the chain  <= 1.2x %s\n", measured.c_str(), over_chain,
                  Verdict(over_chain <= 1.2));
    }
  }

  std::printf("\n%-44s %10s %10s %10s %26s  %s\n", "100,000 queued events (pin updates)",
              "ns/event", "add", "deliver", "block min / mean / max us", "goal");
  for (bool shuffled : {false, true}) {
    // These filter names differ from the printed row names, so a filter such as "fresh instance"
    // selects neither order.
    if (!wanted(shuffled ? "shuffled events" : "events in time order")) continue;
    Bench::EventTiming first, warm;
    bench.RunEvents(shuffled, &first, &warm);
    // The limit covers queueing and delivery together and is ten times wider for shuffled events.
    // It applies to the first burst; the warm rows are printed without a goal.
    const Goal goal{0.0, 0.0, shuffled ? 1000.0 : 100.0};
    const std::string order = shuffled ? "shuffled" : "in time order";
    PrintEventRow(order + ", fresh instance", first, goal);
    PrintEventRow(order + ", again once warm", warm, Goal{});
  }

  std::printf(
      "\nSubnormal input against normal input (quiet noise below 2^-10 against noise\n"
      "below 2^-130), ns per sample; goal: subnormal <= 1.25x normal\n");
  std::printf("%-44s %10s %10s %8s %8s  %s\n", "case", "normal", "subnormal", "ratio", "x loop",
              "goal");
  for (const char* math : kMeasures) {
    for (double ms : {1.0, 1000.0}) {
      const std::string name = std::string(MeasureName(math)) + ", " + WindowName(ms);
      // The suffix is added for the filter alone, so that "--only subnormal" selects this whole
      // table.
      if (!wanted(name + ", subnormal")) continue;
      // Both runs use the same noise sequence, as FillSignal starts from the same seed each time,
      // and differ in scale. 2^-10 is about 0.00098 and so already below kThreshold, which keeps
      // both inputs on the same side of it.
      const Timing normal =
          bench.RunEnvelope({name, math, ms, 0.0, Signal::QuietNoise, {}, 0.0}, options.block);
      const Timing subnormal =
          bench.RunEnvelope({name, math, ms, 0.0, Signal::SubnormalNoise, {}, 0.0}, options.block);
      const double ratio = subnormal.ns_per_sample / normal.ns_per_sample;
      std::printf("%-44s %10.2f %10.2f %8.2f %8.2f  <= 1.25x %s\n", name.c_str(),
                  normal.ns_per_sample, subnormal.ns_per_sample, ratio, subnormal.Ratio(),
                  Verdict(ratio <= 1.25));
      std::fflush(stdout);
    }
  }

  if (options.sweep) {
    std::printf("\nSweep: block size x window x measure, noise\n");
    PrintEnvelopeHeader();
    // Uses its own block sizes in place of --block and prints 3 x 4 x 3 = 36 rows when nothing is
    // filtered out. The shortest window, 0.1 ms, is only 4.4 samples long.
    for (int32_t block : {32, 256, 2048}) {
      for (double ms : {0.1, 1.0, 10.0, 100.0}) {
        for (const char* math : kMeasures) {
          const std::string name = std::string(MeasureName(math)) + ", " + WindowName(ms) +
                                   ", block " + std::to_string(block);
          if (!wanted(name)) continue;
          PrintEnvelopeRow(
              name, bench.RunEnvelope({name, math, ms, 0.0, Signal::NoiseBursts, {}, 0.0}, block),
              "");
        }
      }
    }
  }
  // A missed goal shows in the printed verdicts and does not change the exit status; bad usage
  // returns 2 and Fail exits with 1.
  return 0;
}

}  // namespace
}  // namespace levelhawk_bench

int main(int argc, char** argv) {
  return levelhawk_bench::Run(argc, argv);
}
