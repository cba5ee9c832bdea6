// Our lilv host drives the plug-ins where the packaged hosts do not: CV
// ports from files, every control changed block by block, buffers shared by
// an input and an output, activation, empty runs and sample rates.
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "denoise/denoise_math.h"
#include "denoise/look_ahead.h"
#include "denoiser_reference.h"
#include "external_programs.h"
#include "float_wav.h"
#include "harness_reference.h"
#include "lilv_plugin.h"
#include "look_ahead_reference.h"
#include "module_harness.h"
#include "pin_units.h"
#include "plugin_uris.h"
#include "test_signals.h"

namespace levelhawk_lv2_test {
namespace {

using namespace levelhawk_lv2;

// Feeds test material to the plug-ins in blocks of uneven size and mainly compares the result with
// a reference made by running the module in the harness. ForEachBlock sets the pace for both
// sides: RunModulePlugin and RunDenoiser move their buffers and set controls at its block starts,
// and the references place their setting changes at the same samples. HarnessDenoisedByBlock
// builds the Denoiser's reference from two harness runs plus release, look-ahead and floor.
// Controls are functions of the block number, so both sides get equal settings without sharing
// state. Other tests check port data, refusals, finite output and activation.
constexpr int kRate = 48000;
const std::string kBundle = std::string(LEVELHAWK_LV2_PATH) + "/levelhawk2.lv2";

// Host block sizes, cycled: single samples, odd sizes, and blocks longer than
// the plug-ins' own buffers.
const std::vector<uint32_t> kBlocks = {1, 7, 256, 1000, 4096, 5000, 63};

// Calls `each(start, length, block_number)` over `frames` samples in kBlocks.
void ForEachBlock(size_t frames, const std::function<void(size_t, uint32_t, size_t)>& each) {
  // The sizes add up to 10423 samples, so the first starts are 0, 1, 8, 264, 1264, 5360 and 10360,
  // and the cycle begins again at 10423.
  size_t block = 0;
  for (size_t start = 0; start < frames; ++block) {
    // The last block is cut to what is left: 300 frames run as 1, 7, 256 and 36. With no frames
    // the callback is not called.
    const uint32_t length =
        static_cast<uint32_t>(std::min<size_t>(kBlocks[block % kBlocks.size()], frames - start));
    each(start, length, block);
    start += length;
  }
}

// Loads the bundle at the first call and keeps it for the rest of the process, so the tests share
// one lilv world. A test that needs another bundle builds its own LilvBundle.
const LilvBundle& Bundle() {
  static LilvBundle bundle(kBundle);
  return bundle;
}

// --- The module plug-in. ---

struct ModulePluginRun {
  // The CV pointers are borrowed: the vectors they point to must outlive the run and be at least
  // as long as the input. `lists` must be set, since calling an empty std::function throws.
  std::vector<float> in;
  const std::vector<float>* cv[3] = {nullptr, nullptr, nullptr};  // null: unconnected
  std::function<std::pair<float, float>(size_t)> lists;           // block -> math, mode
};

// Runs the whole input through one activation of the plug-in and returns both outputs at the
// input's length. Input and CV are copied first, so the plug-in's ports point at buffers of this
// function and not at the caller's.
HarnessStreams RunModulePlugin(PluginInstance& plugin, const ModulePluginRun& run) {
  HarnessStreams streams;
  streams.output.assign(run.in.size(), 0.0f);
  streams.preroll.assign(run.in.size(), 0.0f);
  std::vector<float> in = run.in;
  std::vector<float> cv[3];
  const char* const cv_symbols[3] = {"denoise", "width_ms", "nopump_ms"};
  // These two are connected once and stay at the same address; a new value reaches the plug-in by
  // writing to the variable between runs.
  float math = 0.0f, mode = 0.0f;
  plugin.Connect("math", &math);
  plugin.Connect("mode", &mode);
  for (int i = 0; i < 3; ++i) {
    if (run.cv[i] != nullptr) cv[i] = *run.cv[i];
    // An unconnected CV port gets a null pointer once, before activation; the block loop then
    // leaves it alone.
    if (run.cv[i] == nullptr) plugin.Connect(cv_symbols[i], nullptr);
  }
  plugin.Activate();
  ForEachBlock(run.in.size(), [&](size_t start, uint32_t length, size_t block) {
    // The signal ports are connected anew for each block, because a port points at the block's
    // first sample and the start moves on.
    plugin.Connect("in", in.data() + start);
    plugin.Connect("output", streams.output.data() + start);
    plugin.Connect("preroll", streams.preroll.data() + start);
    for (int i = 0; i < 3; ++i) {
      if (run.cv[i] != nullptr) plugin.Connect(cv_symbols[i], cv[i].data() + start);
    }
    // Written before Run, so that the block about to be processed already sees its own values from
    // its first sample.
    std::tie(math, mode) = run.lists(block);
    plugin.Run(length);
  });
  plugin.Deactivate();
  return streams;
}

// Reads the bundle's data through lilv without making an instance. The nodes and collections
// fetched by value are owned by the test and freed here, while the plug-in and port pointers
// belong to the lilv world.
TEST(LilvHostTest, EveryPlugInHasANameAndALicenseAndEveryPortAComment) {
  LilvWorld* world = Bundle().World();
  LilvNode* license = lilv_new_uri(world, "http://usefulinc.com/ns/doap#license");
  LilvNode* comment = lilv_new_uri(world, "http://www.w3.org/2000/01/rdf-schema#comment");
  for (const char* uri : {kModulePluginUri, kDenoiserMonoUri, kDenoiserStereoUri}) {
    SCOPED_TRACE(uri);
    const LilvPlugin* plugin = Bundle().Plugin(uri);
    ASSERT_NE(plugin, nullptr);
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_NE(name, nullptr);
    lilv_node_free(name);
    LilvNodes* licenses = lilv_plugin_get_value(plugin, license);
    // Exactly one is required, so a missing licence and a doubled one both fail; the same holds
    // for the port comments below.
    EXPECT_EQ(lilv_nodes_size(licenses), 1u);
    lilv_nodes_free(licenses);
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports(plugin); ++i) {
      LilvNodes* comments =
          lilv_port_get_value(plugin, lilv_plugin_get_port_by_index(plugin, i), comment);
      EXPECT_EQ(lilv_nodes_size(comments), 1u) << "port " << i;
      lilv_nodes_free(comments);
    }
  }
  lilv_node_free(license);
  lilv_node_free(comment);
}

TEST(LilvHostTest, TheCvPortsDeclareThePinsOwnDefaults) {
  levelhawk_harness::ModuleHarness host(BuiltModuleMain());
  const auto pins = host.ReadPins();
  // Checked with ASSERT because the table below indexes into the pins; a shorter list would be
  // read past its end.
  ASSERT_EQ(pins.size(), 8u);
  PluginInstance plugin(Bundle(), kModulePluginUri, kRate);
  const struct {
    const char* symbol;
    size_t pin;
  } ports[] = {{"denoise", 1}, {"width_ms", 2}, {"nopump_ms", 3}};
  for (const auto& port : ports) {
    // An exact comparison of floats: the pin's default is text, and parsing it must give the very
    // value that the port declares.
    EXPECT_EQ(plugin.Range(port.symbol).fallback, std::stof(pins[port.pin].default_value))
        << port.symbol;
  }
}

TEST(LilvHostTest, CvPortsFedFromAFileEqualTheHarnessFedTheSameValues) {
  const std::vector<float> in = GatedMaterial(kRate, 41);
  const size_t n = in.size();
  // Threshold, width and hold in steps, written to a file and read back.
  Channels settings(3, std::vector<float>(n));
  // The steps fall at different places so that the settings do not move together. With n = 1200
  // the threshold changes at 400 and 800, the width at 600 and 900, and the hold at 300.
  for (size_t i = 0; i < n; ++i) {
    settings[0][i] = i < n / 3 ? 0.01f : i < 2 * n / 3 ? 0.003f : 0.05f;
    settings[1][i] = i < n / 2 ? 1.0f : i < 3 * n / 4 ? 0.5f : 2.0f;
    settings[2][i] = i < n / 4 ? 10.0f : 5.0f;
  }
  const std::string file = ScratchFolder("lilv_cv") + "/settings.wav";
  WriteFloatWav(file, kRate, settings);
  const Channels from_file = ReadWav(file);
  // Establishes that the file gives back the exact floats; otherwise a later difference could come
  // from the WAV file and not from the plug-in.
  ASSERT_EQ(from_file, settings);
  // What an unconnected CV port must stand for. The harness is fed these as steady signals, while
  // the plug-in gets no buffer at all.
  const float pin_defaults[3] = {0.01f, 1.0f, 100.0f};

  struct CvCase {
    const char* name;
    bool connected[3];
    int32_t math, mode;
  };
  // Between them the cases use list values 0, 1 and 2 for both lists, and each of the first two CV
  // ports is tried as the sole connected one.
  const CvCase cases[] = {
      {"all three from the file", {true, true, true}, 1, 1},
      {"the threshold from the file, the rest unconnected", {true, false, false}, 2, 2},
      {"the width from the file, the rest unconnected", {false, true, false}, 0, 0},
  };
  for (const CvCase& c : cases) {
    SCOPED_TRACE(c.name);
    HarnessInput reference;
    reference.sample_rate = kRate;
    reference.in = in;
    // Pointers to the reference's three pin signals, so that one loop can fill the harness side
    // and the plug-in side from the same index.
    std::vector<float>* pins[3] = {&reference.denoise, &reference.width, &reference.nopump};
    ModulePluginRun run;
    run.in = in;
    for (int i = 0; i < 3; ++i) {
      *pins[i] = c.connected[i] ? from_file[i] : Steady(n, pin_defaults[i]);
      run.cv[i] = c.connected[i] ? &from_file[i] : nullptr;
    }
    // Each change is a sample position, a pin number and a value: pin 6 takes math and pin 7 takes
    // mode, both from sample 0 on.
    reference.changes = {{0, 6, c.math}, {0, 7, c.mode}};
    run.lists = [&](size_t) {
      return std::make_pair(static_cast<float>(c.math), static_cast<float>(c.mode));
    };
    PluginInstance plugin(Bundle(), kModulePluginUri, kRate);
    ASSERT_TRUE(plugin.Valid());
    const HarnessStreams got = RunModulePlugin(plugin, run);
    const HarnessStreams expected = RunHarness(BuiltModuleMain(), reference);
    EXPECT_TRUE(SameSamples(expected.output, got.output)) << "Output";
    EXPECT_TRUE(SameSamples(expected.preroll, got.preroll)) << "Preroll";
  }
}

// Each CV sample beyond its port's declared range reaches its pin at the
// bound, and NaN as the port's default, in blocks of every size (longer
// ones than the plug-in's own copy of the values among them).
TEST(LilvHostTest, CvSamplesBeyondTheirRangesReachThePinsHeldInRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Bursts at 6 dBFS with gaps of exact zeros: a threshold above 1 keeps
  // the gate shut where 1 opens it, one below 0 keeps it open in the gaps.
  const std::vector<float> in = BurstsOverNoise(3 * kRate, kRate, 43, 2.0f, 0.0f);
  const size_t n = in.size();
  // Declared: Denoise 0 to 1, Width ms 0 to 100, Nopump ms 0 to 1000.
  const float lowest[3] = {0.0f, 0.0f, 0.0f};
  const float highest[3] = {1.0f, 100.0f, 1000.0f};
  const float fallback[3] = {0.01f, 1.0f, 100.0f};
  // One row for each CV port, mixing values inside the range with values below it, above it,
  // infinite and NaN. The in-range entries make the pins move between known settings as well.
  const float given[3][8] = {{0.02f, -0.5f, 7.0f, nan, 0.005f, -inf, 0.03f, inf},
                             {1.0f, -3.0f, 0.5f, 1.0f, nan, 1.0f, 2.0f, 1.0f},
                             {5.0f, -20.0f, 2000.0f, nan, 10.0f, inf, 0.0f, 3.0f}};
  Channels cv(3, std::vector<float>(n)), held(3, std::vector<float>(n));
  for (size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      // Cuts the material into eight equal stretches and shifts the rows against each other by the
      // port number. At n = 144000 and i = 20000 the stretch is 1, which gives a threshold of -0.5
      // (held at 0), a width of 0.5 and a hold of NaN (held at 100).
      const float value = given[c][(i * 8 / n + static_cast<size_t>(c)) % 8];
      cv[c][i] = value;
      // NaN is tested first because std::clamp would hand it through: both of its comparisons are
      // false for NaN. The infinities need no such case and land on the bounds.
      held[c][i] = std::isnan(value) ? fallback[c] : std::clamp(value, lowest[c], highest[c]);
    }
  }
  HarnessInput reference;
  reference.sample_rate = kRate;
  reference.in = in;
  reference.denoise = held[0];
  reference.width = held[1];
  reference.nopump = held[2];
  reference.changes = {{0, 6, 2}, {0, 7, 2}};
  const HarnessStreams expected = RunHarness(BuiltModuleMain(), reference);
  // The values as given would make another output.
  HarnessInput unheld = reference;
  for (size_t i = 0; i < n; ++i) {
    // Keeps the NaN replacement and drops the clamping, so a difference from the held run is owed
    // to the out-of-range thresholds alone.
    unheld.denoise[i] = std::isnan(cv[0][i]) ? fallback[0] : cv[0][i];
  }
  // Guards the test itself: if holding the values made no audible difference in this material, the
  // comparisons below would pass for a plug-in that does not clamp.
  ASSERT_FALSE(SameSamples(expected.output, RunHarness(BuiltModuleMain(), unheld).output));

  ModulePluginRun run;
  run.in = in;
  // The plug-in gets the raw values, NaN and infinities included; the harness got the held ones.
  for (int c = 0; c < 3; ++c) run.cv[c] = &cv[c];
  run.lists = [](size_t) { return std::make_pair(2.0f, 2.0f); };
  PluginInstance plugin(Bundle(), kModulePluginUri, kRate);
  ASSERT_TRUE(plugin.Valid());
  const HarnessStreams got = RunModulePlugin(plugin, run);
  EXPECT_TRUE(SameSamples(expected.output, got.output)) << "Output";
  EXPECT_TRUE(SameSamples(expected.preroll, got.preroll)) << "Preroll";
}

TEST(LilvHostTest, MathAndModeChangedEveryBlockTakeEffectAtTheBlocksFirstSample) {
  // Values as a host may send them, and the list value each stands for: the
  // declared range 0 to 2, whole numbers, NaN as 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Fractions are cut off, not rounded, so 1.7 stands for 1; 3.0 is held at 2 and -1.0 at 0.
  const std::pair<float, int32_t> values[] = {{0.0f, 0}, {2.0f, 2},  {1.0f, 1}, {1.7f, 1},
                                              {3.0f, 2}, {-1.0f, 0}, {nan, 0},  {2.0f, 2}};
  // Eight values against seven block sizes: the numbers share no factor, so a value meets another
  // block size each time it comes round.
  constexpr size_t kCount = sizeof values / sizeof values[0];
  const std::vector<float> in = GatedMaterial(kRate, 42);
  ModulePluginRun run;
  run.in = in;
  run.lists = [&](size_t block) {
    // Mode runs three entries ahead of math, so the two lists differ in most blocks. In block 3
    // math is sent as 1.7 and mode as NaN, which stand for 1 and 0.
    return std::make_pair(values[block % kCount].first, values[(block + 3) % kCount].first);
  };
  HarnessInput reference;
  reference.sample_rate = kRate;
  reference.in = in;
  reference.denoise = Steady(in.size(), 0.01f);
  reference.width = Steady(in.size(), 1.0f);
  reference.nopump = Steady(in.size(), 100.0f);
  // Walks the same blocks as RunModulePlugin, so each change is due at the sample where the
  // plug-in's block starts: those of block 3 at sample 264. A change that took effect later in the
  // block would break the match.
  ForEachBlock(in.size(), [&](size_t start, uint32_t, size_t block) {
    reference.changes.push_back({start, 6, values[block % kCount].second});
    reference.changes.push_back({start, 7, values[(block + 3) % kCount].second});
  });
  PluginInstance plugin(Bundle(), kModulePluginUri, kRate);
  ASSERT_TRUE(plugin.Valid());
  const HarnessStreams got = RunModulePlugin(plugin, run);
  const HarnessStreams expected = RunHarness(BuiltModuleMain(), reference);
  EXPECT_TRUE(SameSamples(expected.output, got.output)) << "Output";
  EXPECT_TRUE(SameSamples(expected.preroll, got.preroll)) << "Preroll";
}

// --- The Denoiser. ---

struct DenoiserControls {
  // Threshold and floor are in decibels; width, hold and release are in milliseconds; measure is
  // the list value 0, 1 or 2. Tests fill the struct by position, so a reordered field would
  // silently swap settings.
  float threshold, width, hold, measure, floor;
  float release = 0.0f;  // the harness's reference has none
};

// Runs the mono (one channel) or stereo Denoiser with `controls(block)` set
// before each block; returns the outputs and each block's reported latency.
Channels RunDenoiser(PluginInstance& plugin, const Channels& in,
                     const std::function<DenoiserControls(size_t)>& controls,
                     std::vector<float>* latencies = nullptr, bool in_place = false,
                     std::vector<float>* gains = nullptr) {
  // The channel count chooses the port names, so `in` must match the plug-in of the instance: one
  // vector for mono, two of equal length for stereo.
  const bool stereo = in.size() == 2;
  // A copy for two reasons: the ports take buffers the plug-in may write to, and an in-place run
  // overwrites its input, which the caller still needs for its reference.
  Channels work = in;
  Channels out(in.size(), std::vector<float>(in[0].size(), 0.0f));
  // The control ports point at the fields of this one object. Assigning a new set to it in the
  // block loop is what changes the controls, so it must stay at one address through the run.
  DenoiserControls now = {};
  // Starts at a value that the tests reject, so a plug-in that leaves the port unwritten is
  // noticed.
  float latency = -1.0f;
  plugin.Connect("threshold", &now.threshold);
  plugin.Connect("width", &now.width);
  plugin.Connect("hold", &now.hold);
  plugin.Connect("measure", &now.measure);
  plugin.Connect("floor", &now.floor);
  plugin.Connect("release", &now.release);
  plugin.Connect("latency", &latency);
  // Starts above 0 dB, the greatest value the meter test accepts, so an unwritten port shows up
  // there too.
  float gain = 1.0f;
  plugin.Connect("gain", &gain);
  plugin.Activate();
  const char* const ins[2] = {stereo ? "in_l" : "in", "in_r"};
  const char* const outs[2] = {stereo ? "out_l" : "out", "out_r"};
  ForEachBlock(in[0].size(), [&](size_t start, uint32_t length, size_t block) {
    for (size_t c = 0; c < in.size(); ++c) {
      plugin.Connect(ins[c], work[c].data() + start);
      // In place, the output port gets the very address of the input port of the same channel;
      // otherwise it gets a separate buffer that starts as zeros.
      plugin.Connect(outs[c], (in_place ? work[c] : out[c]).data() + start);
    }
    now = controls(block);
    plugin.Run(length);
    // Read after Run, so the entry at index `block` belongs to the settings of that block.
    if (latencies != nullptr) latencies->push_back(latency);
    if (gains != nullptr) gains->push_back(gain);
  });
  plugin.Deactivate();
  return in_place ? work : out;
}

// The harness's Denoiser with settings that change at block starts.
std::vector<float> HarnessDenoisedByBlock(const std::vector<float>& gate_in,
                                          const std::vector<float>& preroll_in,
                                          const std::function<DenoiserControls(size_t)>& controls) {
  using namespace levelhawk;
  using namespace levelhawk_denoise;
  // One set of pin signals and list changes serves two harness runs; just the audio input is
  // exchanged between them. That lets the gain come from one signal and the delayed audio from
  // another, as the stereo link needs.
  HarnessInput run;
  run.sample_rate = kRate;
  const size_t n = gate_in.size();
  run.denoise.resize(n);
  run.width.resize(n);
  run.nopump.resize(n);
  std::vector<float> ratio(n);
  std::vector<float> fall(n);  // the release's fall per sample, 0 for none
  // Mode stays at 2 for the whole run; the Denoiser's measure drives pin 6 alone, block by block.
  run.changes.push_back({0, 7, 2});
  ForEachBlock(n, [&](size_t start, uint32_t length, size_t block) {
    const DenoiserControls c = controls(block);
    std::fill_n(run.denoise.begin() + start, length, DecibelsToLinear(c.threshold));
    std::fill_n(run.width.begin() + start, length, MillisecondsToPinValue(c.width));
    std::fill_n(run.nopump.begin() + start, length, MillisecondsToPinValue(c.hold));
    // A floor of -120 dB or lower means fully shut, a ratio of exactly 0. A floor of -119 dB still
    // goes through FloorRatio.
    std::fill_n(ratio.begin() + start, length, c.floor <= -120.0f ? 0.0f : FloorRatio(c.floor));
    // One over the release in samples, where it outlasts the window's ramp.
    const double samples = static_cast<double>(c.release) * kRate / 1000.0;
    // The window depends on the block's own width, so the same release may count in one block and
    // be ignored in the next.
    const int32_t window = WindowSamples(kRate, MillisecondsToPinValue(c.width));
    // A release of 200 ms is 200 * 48000 / 1000 = 9600 samples, a fall of 1/9600 per sample if the
    // window is shorter than that. A release of 0 gives 0 samples, which leaves the gate's own
    // ramp unchanged.
    std::fill_n(fall.begin() + start, length,
                samples > window ? static_cast<float>(1.0 / samples) : 0.0f);
    run.changes.push_back({start, 6, static_cast<int32_t>(c.measure)});
  });
  run.in = gate_in;
  // The first run takes the module's Output as the gain curve, not as audio.
  std::vector<float> gate = RunHarness(BuiltModuleMain(), run).output;
  // The gain falls no faster than the release; it rises with Output.
  float last = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    // Measured from the gain already limited one sample earlier, so the falls add up. With a fall
    // of 0.25, a gate of 1, 0, 0, 0, 0 becomes 1, 0.75, 0.5, 0.25, 0. The inner maximum keeps the
    // line from going below zero.
    if (fall[i] > 0.0f) gate[i] = std::max(gate[i], std::max(0.0f, last - fall[i]));
    // Kept up to date in blocks without a release as well, because a release that starts in the
    // next block falls from the gain reached here.
    last = gate[i];
  }
  run.in = preroll_in;
  // The second run uses the same settings on the audio to be heard and takes Preroll, so its delay
  // follows the same width changes as the gate.
  std::vector<float> delayed = RunHarness(BuiltModuleMain(), run).preroll;
  // Comes after the release, so the look-ahead sees the gain with its slowed falls, and before the
  // floor, which needs the final gain. Both signals are passed by address.
  levelhawk_test_support::LookAhead(static_cast<size_t>(LookaheadSamples(kLookaheadMs, kRate)),
                                    &delayed, &gate);
  std::vector<float> out(n);
  // The ratio is read at the output sample's own index, so a new floor applies from the first
  // output sample of its block and is not delayed with the audio.
  for (size_t i = 0; i < n; ++i) out[i] = ApplyFloor(delayed[i], gate[i], ratio[i]);
  return out;
}

// In-range settings, a new set on every block.
DenoiserControls InRangeControls(size_t block) {
  // The lists have different lengths, so the settings keep meeting in new combinations; with
  // measure's cycle of 3 a full set comes back after 840 blocks.
  const float thresholds[] = {-40.0f, -30.0f, -55.5f, -120.0f, 0.0f};
  const float widths[] = {10.0f, 10.0f, 2.5f, 20.0f, 0.1f, 1000.0f};
  const float holds[] = {100.0f, 0.0f, 40.0f, 10000.0f};
  const float floors[] = {-120.0f, -20.0f, -60.0f, 0.0f, -119.0f, -120.0f, -6.0f};
  const float releases[] = {0.0f, 200.0f, 30.0f, 0.0f, 1000.0f, 5.0f, 60.0f, 10000.0f};
  // Block 0 gives -40 dB, 10 ms, 100 ms, measure 0, a floor of -120 dB and no release. Block 1
  // gives -30 dB, 10 ms, 0 ms, measure 1, -20 dB and 200 ms. Tests that want steady settings take
  // one of these two sets.
  return {thresholds[block % 5],         widths[block % 6], holds[block % 4],
          static_cast<float>(block % 3), floors[block % 7], releases[block % 8]};
}

TEST(LilvHostTest, DenoiserControlsChangedEveryBlockTakeEffectAtTheNextBlock) {
  const std::vector<float> left = GatedMaterial(kRate, 43);
  std::vector<float> right = BurstsOverNoise(left.size(), kRate, 44, 0.2f);
  std::vector<float> linked(left.size());
  for (size_t i = 0; i < left.size(); ++i) {
    // The signal that drives the gate in stereo: for each sample, the channel value of larger
    // magnitude. Both channels then share one gain.
    linked[i] = LargerMagnitude(left[i], right[i]);
  }
  {
    SCOPED_TRACE("mono");
    PluginInstance mono(Bundle(), kDenoiserMonoUri, kRate);
    ASSERT_TRUE(mono.Valid());
    std::vector<float> latencies;
    const Channels got = RunDenoiser(mono, {left}, InRangeControls, &latencies);
    // In mono one signal serves as both the gate's input and the audio.
    EXPECT_TRUE(SameSamples(HarnessDenoisedByBlock(left, left, InRangeControls), got[0]));
    for (size_t block = 0; block < latencies.size(); ++block) {
      const float width = levelhawk::MillisecondsToPinValue(InRangeControls(block).width);
      // The latency follows the width at once: the block that brings a new width must report that
      // width's window less one sample, plus the look-ahead. It is compared in every block, not
      // just at the end.
      ASSERT_EQ(latencies[block],
                levelhawk::WindowSamples(kRate, width) - 1 +
                    levelhawk_denoise::LookaheadSamples(levelhawk_denoise::kLookaheadMs, kRate))
          << block;
    }
  }
  {
    SCOPED_TRACE("stereo");
    PluginInstance stereo(Bundle(), kDenoiserStereoUri, kRate);
    ASSERT_TRUE(stereo.Valid());
    const Channels got = RunDenoiser(stereo, {left, right}, InRangeControls);
    // Both channels are checked against the same linked gate but their own audio, so a gain taken
    // from a single channel or swapped channels would show.
    EXPECT_TRUE(SameSamples(HarnessDenoisedByBlock(linked, left, InRangeControls), got[0]));
    EXPECT_TRUE(SameSamples(HarnessDenoisedByBlock(linked, right, InRangeControls), got[1]));
  }
}

// Widths and holds that rebuild the window in every way: growing past what
// has filled (a new fill phase), shrinking below the write position, a hold
// changed alone (a rebuild at the same width), the extremes, and repeats that
// rebuild nothing; with the blocks' lengths, changes land one sample apart
// and across the plug-in's own chunks.
DenoiserControls RebuildingControls(size_t block) {
  struct Lengths {
    float width, hold;
  };
  // Eleven entries against seven block sizes, so the rebuilds move to other block lengths in later
  // cycles. In the first cycle the 1000 ms window arrives at sample 10423 in a block of one
  // sample, and the 0.1 ms window replaces it at 10424.
  const Lengths lengths[] = {{1.0f, 100.0f}, {1.0f, 100.0f}, {20.0f, 100.0f},  {20.0f, 100.0f},
                             {5.0f, 100.0f}, {5.0f, 0.0f},   {5.0f, 0.0f},     {1000.0f, 30.0f},
                             {0.1f, 30.0f},  {0.1f, 30.0f},  {10.0f, 10000.0f}};
  const Lengths now = lengths[block % 11];
  const float floors[] = {-120.0f, -20.0f, -120.0f};
  // Measure and floor go on changing while the lengths repeat, so a block that rebuilds nothing
  // may still bring new settings. The release is on in each fifth block and off between.
  return {-40.0f,
          now.width,
          now.hold,
          static_cast<float>(block % 3),
          floors[block % 3],
          (block % 5 == 0) ? 200.0f : 0.0f};
}

TEST(LilvHostTest, StereoPrerollFollowsEveryRebuildAsTheModulesOwnPrerollDoes) {
  const std::vector<float> left = GatedMaterial(kRate, 61);
  const std::vector<float> right = BurstsOverNoise(left.size(), kRate, 62, 0.25f);
  std::vector<float> linked(left.size());
  for (size_t i = 0; i < left.size(); ++i) linked[i] = LargerMagnitude(left[i], right[i]);
  PluginInstance stereo(Bundle(), kDenoiserStereoUri, kRate);
  ASSERT_TRUE(stereo.Valid());
  // Twice through one instance: activation must bring back the fill phase.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    // The reference starts from scratch in both passes, so in the second one a window or delay
    // line left over from the first would differ from the opening samples on.
    const Channels got = RunDenoiser(stereo, {left, right}, RebuildingControls);
    EXPECT_TRUE(SameSamples(HarnessDenoisedByBlock(linked, left, RebuildingControls), got[0]));
    EXPECT_TRUE(SameSamples(HarnessDenoisedByBlock(linked, right, RebuildingControls), got[1]));
  }
}

TEST(LilvHostTest, TheGainMeterShowsTheGainEachBlockEndsOn) {
  const std::vector<float> in = GatedMaterial(kRate, 52);
  // Covers both kinds of floor in the reference: -120 dB, where the ratio is 0, and -20 dB, where
  // the gate leaves a rest of the signal.
  for (const float floor : {-120.0f, -20.0f}) {
    SCOPED_TRACE(floor);
    const auto steady = [floor](size_t) {
      DenoiserControls controls = InRangeControls(0);
      controls.floor = floor;
      // With a release the gain falls over many blocks, so the meter has to read values on the way
      // down and still arrive at the floor exactly.
      controls.release = 100.0f;
      return controls;
    };
    PluginInstance mono(Bundle(), kDenoiserMonoUri, kRate);
    ASSERT_TRUE(mono.Valid());
    std::vector<float> gains;
    RunDenoiser(mono, {in}, steady, nullptr, false, &gains);
    ASSERT_FALSE(gains.empty());
    // Shut (at the floor) in the gaps, 0 dB in the bursts, between on ramps.
    EXPECT_EQ(floor, *std::min_element(gains.begin(), gains.end()));
    // An exact 0 dB: the gate must open fully by the end of at least one block, and no block may
    // report more.
    EXPECT_EQ(0.0f, *std::max_element(gains.begin(), gains.end()));
  }
}

TEST(LilvHostTest, TheStereoLinkMeasuresNaNAsStdMaxDoes) {
  // std::max(|L|, |R|) keeps |L| unless |R| is greater: a NaN on the left is
  // measured as NaN, one on the right is not measured at all.
  std::vector<float> left = GatedMaterial(kRate, 50);
  std::vector<float> right = BurstsOverNoise(left.size(), kRate, 51, 0.3f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The two channels use different starts and steps, so NaNs on the left and on the right are met
  // at different samples: 5000 and 14973 on the left, 7000 and 14919 on the right.
  for (size_t i = 5000; i < left.size(); i += 9973) left[i] = nan;
  for (size_t i = 7000; i < right.size(); i += 7919) right[i] = nan;
  std::vector<float> linked(left.size());
  for (size_t i = 0; i < left.size(); ++i) {
    // The order of the arguments is the point here. std::max returns its first argument when the
    // comparison is false, which it is whenever either one is NaN; swapping them would exchange
    // the roles of left and right.
    linked[i] = std::max(std::fabs(left[i]), std::fabs(right[i]));
  }
  const auto steady = [](size_t) { return InRangeControls(0); };
  PluginInstance stereo(Bundle(), kDenoiserStereoUri, kRate);
  ASSERT_TRUE(stereo.Valid());
  const Channels got = RunDenoiser(stereo, {left, right}, steady);
  EXPECT_TRUE(SameSamples(HarnessDenoisedByBlock(linked, left, steady), got[0]));
  EXPECT_TRUE(SameSamples(HarnessDenoisedByBlock(linked, right, steady), got[1]));
}

TEST(LilvHostTest, NoControlValueMakesTheDenoiserOutputNaN) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float hostile[] = {nan, inf, -inf, 1e30f, -1e30f, -0.0f, 1e-30f, 3.5f};
  constexpr size_t kCount = sizeof hostile / sizeof hostile[0];
  // The control moves on with each block and the hostile value after every five. Block 0 sets the
  // threshold to NaN, block 1 the width to NaN, and block 5 the threshold to infinity; the pattern
  // starts over at block 40.
  const auto controls = [&](size_t block) {
    DenoiserControls c = InRangeControls(block);
    // One control at a time turns hostile, each in turn.
    float* fields[5] = {&c.threshold, &c.width, &c.hold, &c.measure, &c.floor};
    *fields[block % 5] = hostile[(block / 5) % kCount];
    return c;
  };
  const std::vector<float> in = GatedMaterial(kRate, 45);
  for (const char* uri : {kDenoiserMonoUri, kDenoiserStereoUri}) {
    SCOPED_TRACE(uri);
    PluginInstance plugin(Bundle(), uri, kRate);
    ASSERT_TRUE(plugin.Valid());
    std::vector<float> latencies;
    // Compares addresses, not text: `uri` must come from the constant itself, or a mono plug-in
    // would be handed two channels.
    const Channels inputs = uri == kDenoiserMonoUri ? Channels{in} : Channels{in, in};
    const Channels got = RunDenoiser(plugin, inputs, controls, &latencies);
    for (const std::vector<float>& channel : got) {
      for (size_t i = 0; i < channel.size(); ++i) ASSERT_TRUE(std::isfinite(channel[i])) << i;
    }
    for (float latency : latencies) {
      // The bound is 2^24, up to which a float holds each whole number exactly. A NaN latency
      // fails too, since both comparisons are false.
      ASSERT_TRUE(latency >= 0.0f && latency < 16777216.0f) << latency;
    }
  }
}

TEST(LilvHostTest, InPlaceProcessingGivesWhatSeparateBuffersGive) {
  // A plug-in that declared this feature would tell hosts not to share buffers, and the rest of
  // the test would demand what it does not promise.
  EXPECT_FALSE(Bundle().PluginHasFeature(kModulePluginUri, LV2_CORE__inPlaceBroken));
  const std::vector<float> in = GatedMaterial(kRate, 46);
  {
    SCOPED_TRACE("the module plug-in, In and Output in one buffer");
    ModulePluginRun run;
    run.in = in;
    run.lists = [](size_t block) { return std::make_pair(float(block % 3), 2.0f); };
    PluginInstance separate(Bundle(), kModulePluginUri, kRate);
    const HarnessStreams expected = RunModulePlugin(separate, run);
    PluginInstance shared(Bundle(), kModulePluginUri, kRate);
    std::vector<float> buffer = in, preroll(in.size());
    float math = 0.0f, mode = 2.0f;
    shared.Connect("math", &math);
    shared.Connect("mode", &mode);
    shared.Activate();
    ForEachBlock(in.size(), [&](size_t start, uint32_t length, size_t block) {
      shared.Connect("in", buffer.data() + start);
      // The same address as the input port: writing an output sample destroys the input sample at
      // that place, so the plug-in must have read it before.
      shared.Connect("output", buffer.data() + start);
      shared.Connect("preroll", preroll.data() + start);
      // Has to produce the same math as `lists` in the separate run, or the two results would
      // differ for a reason that has nothing to do with sharing.
      math = float(block % 3);
      shared.Run(length);
    });
    EXPECT_TRUE(SameSamples(expected.output, buffer));
    EXPECT_TRUE(SameSamples(expected.preroll, preroll));
  }
  for (const char* uri : {kDenoiserMonoUri, kDenoiserStereoUri}) {
    SCOPED_TRACE(uri);
    EXPECT_FALSE(Bundle().PluginHasFeature(uri, LV2_CORE__inPlaceBroken));
    const Channels inputs = uri == kDenoiserMonoUri ? Channels{in} : Channels{in, in};
    // Two instances, so the second run owes nothing to the first and buffer sharing is the sole
    // difference.
    PluginInstance separate(Bundle(), uri, kRate), shared(Bundle(), uri, kRate);
    const Channels expected = RunDenoiser(separate, inputs, InRangeControls);
    const Channels got = RunDenoiser(shared, inputs, InRangeControls, nullptr, true);
    for (size_t c = 0; c < inputs.size(); ++c) EXPECT_TRUE(SameSamples(expected[c], got[c]));
  }
}

TEST(LilvHostTest, ActivationStartsAfreshAndAnEmptyRunTouchesNothing) {
  const std::vector<float> first = GatedMaterial(kRate, 47);
  const std::vector<float> second = GatedMaterial(kRate, 48);
  const auto steady = [](size_t) { return InRangeControls(0); };
  PluginInstance fresh(Bundle(), kDenoiserMonoUri, kRate);
  // What the second material gives on an instance that has processed nothing else; the reused
  // instance must match it at the end.
  const Channels expected = RunDenoiser(fresh, {second}, steady);

  PluginInstance reused(Bundle(), kDenoiserMonoUri, kRate);
  RunDenoiser(reused, {first}, steady);  // as a host's latency probe would
  // An empty run leaves the buffers alone, then the next activation starts
  // from scratch.
  std::vector<float> untouched(16, 0.25f);
  DenoiserControls controls = InRangeControls(0);
  float latency = 0.0f;
  // The finished RunDenoiser left these ports pointing at its own local variables, which no longer
  // exist, so they are connected to live ones before the next run.
  for (auto [symbol, value] : {std::make_pair("threshold", &controls.threshold),
                               {"width", &controls.width},
                               {"hold", &controls.hold},
                               {"measure", &controls.measure},
                               {"floor", &controls.floor},
                               {"release", &controls.release},
                               {"latency", &latency}}) {
    reused.Connect(symbol, value);
  }
  // Input and output share the one buffer, so a write to its samples would replace a 0.25 and show
  // in the comparison.
  reused.Connect("in", untouched.data());
  reused.Connect("out", untouched.data());
  reused.Run(0);
  EXPECT_EQ(untouched, std::vector<float>(16, 0.25f));
  EXPECT_TRUE(SameSamples(expected[0], RunDenoiser(reused, {second}, steady)[0]));
}

TEST(LilvHostTest, ABundleWithoutItsModuleOrWithAnotherRefusesToInstantiate) {
  namespace fs = std::filesystem;
  const struct {
    const char* name;
    const char* module;  // copied in as Module.sep; null: none
  } cases[] = {
      {"no Module.sep beside the plug-in", nullptr},
      {"a Module.sep whose main makes no instance", LEVELHAWK_NULL_MAIN_MODULE},
      {"a Module.sep with another pin table (the example's)", SLEW_LIMITER_SEP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder takes the real bundle's name. fs::copy without options throws if the target
    // exists, so ScratchFolder has to give a folder without leftovers for each case.
    const fs::path bundle = fs::path(ScratchFolder("broken_bundle")) / "levelhawk2.lv2";
    fs::create_directories(bundle);
    for (const auto& entry : fs::directory_iterator(kBundle)) {
      // Everything but the module is copied, so the bundle's data stays whole and the case decides
      // what, if anything, stands in the module's place.
      if (entry.path().filename() != "Module.sep") fs::copy(entry.path(), bundle);
    }
    if (c.module != nullptr) fs::copy(c.module, bundle / "Module.sep");
    const LilvBundle broken(bundle.string());
    for (const char* uri : {kModulePluginUri, kDenoiserMonoUri, kDenoiserStereoUri}) {
      // lilv must still find the plug-in in the bundle's data; the refusal has to come from
      // instantiation, not from a bundle that failed to load.
      ASSERT_NE(broken.Plugin(uri), nullptr) << uri;
      EXPECT_FALSE(PluginInstance(broken, uri, kRate).Valid()) << uri;
    }
  }
}

TEST(LilvHostTest, InstantiationRefusesRatesTheWindowCannotServe) {
  // The accepted range runs from 1 to 16777216 (2^24) Hz with both ends included; 0.5 and 16777217
  // lie just outside. Rates are doubles here, so 16777217 stays distinct from the bound, which it
  // would not as a float.
  const struct {
    double rate;
    bool accepted;
  } cases[] = {{0.0, false},       {0.5, false},        {1.0, true},   {44100.0, true},
               {16777216.0, true}, {16777217.0, false}, {1e12, false}, {-48000.0, false}};
  for (const auto& c : cases) {
    for (const char* uri : {kModulePluginUri, kDenoiserMonoUri, kDenoiserStereoUri}) {
      PluginInstance plugin(Bundle(), uri, c.rate);
      EXPECT_EQ(plugin.Valid(), c.accepted) << uri << " at " << c.rate << " Hz";
    }
  }
  // At both ends of the range a run works and stays finite.
  for (double rate : {1.0, 16777216.0}) {
    PluginInstance plugin(Bundle(), kDenoiserMonoUri, rate);
    ASSERT_TRUE(plugin.Valid());
    // 6000 samples make six blocks, of 1, 7, 256, 1000, 4096 and 640 samples, which is just enough
    // to go through all six widths of InRangeControls, ending with 1000 ms. The material is made
    // for 48000 Hz at both rates.
    const Channels got = RunDenoiser(plugin, {BurstsOverNoise(6000, 48000, 49)}, InRangeControls);
    for (float x : got[0]) ASSERT_TRUE(std::isfinite(x));
  }
}

// Each control changed alone, the others held: the Denoiser skips settings
// that did not change by comparing them as a whole, and a control left out
// of that comparison would do nothing until another one moved.
TEST(LilvHostTest, EachDenoiserControlChangedAloneTakesEffectAtTheNextBlock) {
  const std::vector<float> left = GatedMaterial(kRate, 71);
  const std::vector<float> right = BurstsOverNoise(left.size(), kRate, 72, 0.2f);
  std::vector<float> linked(left.size());
  for (size_t i = 0; i < left.size(); ++i) linked[i] = LargerMagnitude(left[i], right[i]);
  // In field order: -40 dB threshold, 10 ms width, 100 ms hold, measure 0, -120 dB floor, no
  // release. Each row below must differ from this in its own field.
  const DenoiserControls held = {-40.0f, 10.0f, 100.0f, 0.0f, -120.0f, 0.0f};
  struct Row {
    const char* control;
    // A pointer to member, so that one loop body can change any field. A control added to
    // DenoiserControls needs a row of its own to be covered here.
    float DenoiserControls::*field;
    float value;
  };
  const Row rows[] = {
      {"threshold", &DenoiserControls::threshold, -25.0f},
      {"width", &DenoiserControls::width, 3.0f},
      {"hold", &DenoiserControls::hold, 20.0f},
      {"measure", &DenoiserControls::measure, 2.0f},
      {"floor", &DenoiserControls::floor, -20.0f},
      {"release", &DenoiserControls::release, 300.0f},
  };
  const auto unchanged = [&](size_t) { return held; };
  // The reference with nothing changed, used below to show that each row's change can be heard in
  // this material.
  const std::vector<float> held_out = HarnessDenoisedByBlock(left, left, unchanged);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.control);
    const auto controls = [&](size_t block) {
      DenoiserControls now = held;
      // The change comes at sample 264, after three blocks with the held settings, so the plug-in
      // already has a set to compare with. It then stays, so no later change can bring a missed
      // one into effect.
      if (block >= 3) now.*row.field = row.value;
      return now;
    };
    PluginInstance mono(Bundle(), kDenoiserMonoUri, kRate);
    ASSERT_TRUE(mono.Valid());
    const std::vector<float> expected = HarnessDenoisedByBlock(left, left, controls);
    // Without this a control that made no difference in the material would pass even if the
    // plug-in ignored it.
    ASSERT_FALSE(SameSamples(held_out, expected)) << "the change must show";
    EXPECT_TRUE(SameSamples(expected, RunDenoiser(mono, {left}, controls)[0]));
    PluginInstance stereo(Bundle(), kDenoiserStereoUri, kRate);
    ASSERT_TRUE(stereo.Valid());
    const Channels got = RunDenoiser(stereo, {left, right}, controls);
    EXPECT_TRUE(SameSamples(HarnessDenoisedByBlock(linked, left, controls), got[0]));
    EXPECT_TRUE(SameSamples(HarnessDenoisedByBlock(linked, right, controls), got[1]));
  }
}

// A deactivation and activation (a transport restart, a bypass, a host's
// latency probe) leave nothing of the run before them: an instance that ran
// other material with other settings then gives what a fresh one gives.
TEST(LilvHostTest, AReactivatedInstanceGivesWhatAFreshOneGives) {
  const std::vector<float> first = GatedMaterial(kRate, 73);
  const std::vector<float> second = GatedMaterial(kRate, 74);
  const std::vector<float> second_right = BurstsOverNoise(second.size(), kRate, 75, 0.2f);
  // Set 1 has a release of 200 ms and a floor of -20 dB, so a gain left over from an earlier run
  // would have a slow fall in which to show.
  const auto steady = [](size_t) { return InRangeControls(1); };
  for (const bool stereo : {false, true}) {
    SCOPED_TRACE(stereo ? "Denoiser stereo" : "Denoiser mono");
    const char* uri = stereo ? kDenoiserStereoUri : kDenoiserMonoUri;
    const Channels later = stereo ? Channels{second, second_right} : Channels{second};
    // Other material than the later run, with the same channel count, since the instance is used
    // for both.
    const Channels before = stereo ? Channels{first, first} : Channels{first};
    PluginInstance fresh(Bundle(), uri, kRate);
    ASSERT_TRUE(fresh.Valid());
    const Channels expected = RunDenoiser(fresh, later, steady);
    PluginInstance reused(Bundle(), uri, kRate);
    ASSERT_TRUE(reused.Valid());
    RunDenoiser(reused, before, RebuildingControls);  // ends with a deactivation
    const Channels got = RunDenoiser(reused, later, steady);
    for (size_t c = 0; c < later.size(); ++c) EXPECT_TRUE(SameSamples(expected[c], got[c])) << c;
  }
  {
    SCOPED_TRACE("Levelhawk2");
    ModulePluginRun before, later;
    before.in = first;
    // Both lists move through 0, 1 and 2 together, so the first run leaves settings behind that
    // may differ from the steady 2 and 2 of the later run.
    before.lists = [](size_t block) { return std::make_pair(float(block % 3), float(block % 3)); };
    later.in = second;
    later.lists = [](size_t) { return std::make_pair(2.0f, 2.0f); };
    PluginInstance fresh(Bundle(), kModulePluginUri, kRate);
    ASSERT_TRUE(fresh.Valid());
    const HarnessStreams expected = RunModulePlugin(fresh, later);
    PluginInstance reused(Bundle(), kModulePluginUri, kRate);
    ASSERT_TRUE(reused.Valid());
    RunModulePlugin(reused, before);
    const HarnessStreams got = RunModulePlugin(reused, later);
    EXPECT_TRUE(SameSamples(expected.output, got.output)) << "Output";
    EXPECT_TRUE(SameSamples(expected.preroll, got.preroll)) << "Preroll";
  }
  {
    // The generic wrapper, in the slew limiter's bundle: Out's last value
    // and the Limit setting are state that must not carry over.
    SCOPED_TRACE("the generic plug-in");
    LilvBundle bundle(std::string(SE_LV2_BUNDLE_PATH) + "/slew_limiter.lv2");
    const char* slew_uri = "urn:se-module:qdm-slew-limiter";
    // A small counterpart of RunModulePlugin for this plug-in's ports: the limit is one value for
    // the run, while `step` is a signal of constant 0.01 that moves on with the audio.
    const auto run = [](PluginInstance& plugin, const std::vector<float>& in, float limit) {
      std::vector<float> step(in.size(), 0.01f), out(in.size(), 0.0f);
      std::vector<float> work = in;
      float limit_value = limit;
      plugin.Connect("limit", &limit_value);
      plugin.Activate();
      ForEachBlock(in.size(), [&](size_t start, uint32_t length, size_t) {
        plugin.Connect("in", work.data() + start);
        plugin.Connect("step", step.data() + start);
        plugin.Connect("out", out.data() + start);
        plugin.Run(length);
      });
      plugin.Deactivate();
      return out;
    };
    PluginInstance fresh(bundle, slew_uri, kRate);
    ASSERT_TRUE(fresh.Valid());
    const std::vector<float> expected = run(fresh, second, 0.0f);
    PluginInstance reused(bundle, slew_uri, kRate);
    ASSERT_TRUE(reused.Valid());
    // A constant 1.0 under Limit 2.0 gives the instance another history and another setting than
    // the run that follows. Its output is dropped; what counts is that the next activation forgets
    // it.
    run(reused, std::vector<float>(first.size(), 1.0f), 2.0f);
    EXPECT_TRUE(SameSamples(expected, run(reused, second, 0.0f)));
  }
}

}  // namespace
}  // namespace levelhawk_lv2_test
