// The slew limiter's generated bundle: its description against the module's
// own pin table, and its runs in lv2apply, lv2file and our lilv host against
// the module driven by the harness, bit for bit.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "external_hosts.h"
#include "external_programs.h"
#include "lilv_plugin.h"
#include "module_harness.h"
#include "module_library.h"
#include "pin_table.h"

namespace levelhawk_lv2_test {
namespace {

constexpr int kRate = 48000;
constexpr char kUri[] = "urn:se-module:qdm-slew-limiter";
const std::string kBundle = std::string(SE_LV2_BUNDLE_PATH) + "/slew_limiter.lv2";

// Loads the module on the first call and keeps it for the rest of the process, since each harness
// here is built on its entry point.
const levelhawk_host::ModuleLibrary& Library() {
  static std::unique_ptr<levelhawk_host::ModuleLibrary> library = [] {
    std::string error;
    auto loaded = levelhawk_host::ModuleLibrary::Load(SLEW_LIMITER_SEP, &error);
    if (loaded == nullptr) ADD_FAILURE() << error;
    return loaded;
  }();
  return *library;
}

levelhawk_host::PinTable Table() {
  levelhawk_harness::ModuleHarness host(Library().Main());
  return levelhawk_host::PinTable(host.ReadPins());
}

// A change of Limit, its position counted from the start of the whole run and not of a block.
struct LimitAt {
  size_t sample;
  int32_t value;
};

// The module in the harness: In and Step per sample, Limit changed at its samples.
std::vector<float> RunHarness(const std::vector<float>& in, const std::vector<float>& step,
                              const std::vector<LimitAt>& limits) {
  const levelhawk_host::PinTable table = Table();
  const int32_t in_pin = table.Audio("In"), step_pin = table.Audio("Step"),
                out_pin = table.Audio("Out"), limit_pin = table.List("Limit").pin;
  constexpr int32_t kBlock = 512;
  levelhawk_harness::ModuleHarness host(Library().Main());
  host.SetSampleRate(static_cast<float>(kRate));
  host.SetBlockSize(kBlock);
  host.Open();
  host.AllocateBuffers(kBlock);
  // All changes are queued before the first block is processed, so a list may reach across block
  // borders.
  for (const LimitAt& limit : limits) {
    host.QueueListValue(static_cast<uint32_t>(limit.sample), limit_pin, limit.value);
  }
  std::vector<float> out(in.size());
  // The 3000 samples of TestInput go through as five blocks of 512 and a last one of 440. Step is
  // read at the same positions, so it must be as long as the input.
  for (size_t done = 0; done < in.size();) {
    const size_t frames = std::min<size_t>(in.size() - done, kBlock);
    std::copy_n(in.begin() + done, frames, host.Buffer(in_pin));
    std::copy_n(step.begin() + done, frames, host.Buffer(step_pin));
    host.Process(0, static_cast<int32_t>(frames));
    std::copy_n(host.Buffer(out_pin), frames, out.begin() + done);
    done += frames;
  }
  host.Close();
  for (const std::string& fault : host.Faults()) ADD_FAILURE() << "harness: " << fault;
  return out;
}

// Steps both ways, a ramp, and values the module holds on (NaN, infinity).
std::vector<float> TestInput() {
  std::vector<float> in;
  for (int i = 0; i < 3000; ++i) {
    // The level flips every 400 samples, from 0.8 down to -0.6 at sample 400 and back up at 800;
    // the sine adds a ripple of at most 0.05.
    const float square = (i / 400) % 2 == 0 ? 0.8f : -0.6f;
    in.push_back(square + 0.05f * std::sin(0.013f * static_cast<float>(i)));
  }
  in[1234] = std::numeric_limits<float>::quiet_NaN();
  in[2345] = std::numeric_limits<float>::infinity();
  return in;
}

// Compares bytes, because == would reject equal NaNs and accept 0 for -0. The first difference
// ends the comparison, but as an assertion in a helper it leaves only this function and not the
// calling test.
void ExpectBitEqual(const std::vector<float>& actual, const std::vector<float>& expected,
                    const std::string& what) {
  ASSERT_EQ(actual.size(), expected.size()) << what;
  for (size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(0, std::memcmp(&actual[i], &expected[i], sizeof(float)))
        << what << ": sample " << i << " is " << actual[i] << ", the harness has " << expected[i];
  }
}

// Port index and pin index are taken as the same, so the test walks the pin table and holds each
// port to the pin at its position.
TEST(GenericBundle, DescribesEveryPinAsTheTableAndTheRulesSay) {
  LilvBundle bundle(kBundle);
  const LilvPlugin* plugin = bundle.Plugin(kUri);
  ASSERT_NE(plugin, nullptr) << "the URI comes from the unique id";
  LilvWorld* world = bundle.World();
  LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
  LilvNode* cv = lilv_new_uri(world, LV2_CORE__CVPort);
  LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
  LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
  LilvNode* optional = lilv_new_uri(world, LV2_CORE__connectionOptional);
  LilvNode* enumeration = lilv_new_uri(world, LV2_CORE__enumeration);

  const levelhawk_host::PinTable table = Table();
  ASSERT_EQ(lilv_plugin_get_num_ports(plugin), static_cast<uint32_t>(table.Count()));
  for (int32_t pin = 0; pin < table.Count(); ++pin) {
    const levelhawk_host::PinDescriptionCopy& description = table.At(pin);
    SCOPED_TRACE(description.name);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, static_cast<uint32_t>(pin));
    ASSERT_NE(port, nullptr);
    std::string symbol = description.name;
    // The expected symbol is the pin name in lower case with underscores for spaces, so Limit
    // becomes limit.
    for (char& c : symbol) c = c == ' ' ? '_' : static_cast<char>(std::tolower(c));
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(plugin, port)), symbol.c_str());
    const bool is_input = lilv_port_is_a(plugin, port, input);
    EXPECT_EQ(is_input, description.direction != ToCode(PinDirection::Out));
    // Null marks a value the description leaves out; the nodes that come back belong to the caller
    // and are freed at the end of each pass.
    LilvNode *fallback = nullptr, *minimum = nullptr, *maximum = nullptr;
    lilv_port_get_range(plugin, port, &fallback, &minimum, &maximum);
    if (description.datatype == ToCode(PinDataType::Audio)) {
      // In is the signal path (the rules say so); Step is an optional CV port.
      const bool signal = description.name == "In" || !is_input;
      EXPECT_EQ(lilv_port_is_a(plugin, port, signal ? audio : cv), true);
      if (!signal) {
        EXPECT_TRUE(lilv_port_has_property(plugin, port, optional));
        ASSERT_NE(fallback, nullptr);
        EXPECT_EQ(lilv_node_as_float(fallback),
                  static_cast<float>(table.DefaultNumber(description.name)));
        ASSERT_NE(maximum, nullptr);
        EXPECT_EQ(lilv_node_as_float(maximum), 1.0f) << "the rules' range";
      }
    } else {
      // Pins that are not audio must be lists here; a module with another kind of pin would need
      // its own branch.
      const levelhawk_host::ListPin list = table.List(description.name);
      EXPECT_TRUE(lilv_port_is_a(plugin, port, control));
      EXPECT_TRUE(lilv_port_has_property(plugin, port, enumeration));
      ASSERT_NE(fallback, nullptr);
      EXPECT_EQ(lilv_node_as_int(fallback), list.default_value);
      LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
      // Equal counts together with every item being found rule out extra points, while the order
      // of the points stays free.
      ASSERT_EQ(lilv_scale_points_size(points), list.items.size());
      for (const levelhawk_host::ListItem& item : list.items) {
        bool found = false;
        LILV_FOREACH(scale_points, i, points) {
          const LilvScalePoint* point = lilv_scale_points_get(points, i);
          found = found || (item.name == lilv_node_as_string(lilv_scale_point_get_label(point)) &&
                            item.value == lilv_node_as_int(lilv_scale_point_get_value(point)));
        }
        EXPECT_TRUE(found) << item.name << "=" << item.value;
      }
      lilv_scale_points_free(points);
    }
    lilv_node_free(fallback);
    lilv_node_free(minimum);
    lilv_node_free(maximum);
  }
  for (LilvNode* node : {audio, cv, control, input, optional, enumeration}) lilv_node_free(node);
}

// lv2apply feeds the unconnected CV port its default, lv2file leaves it
// NULL for the plug-in to fill: both must be the pin's default.
TEST(GenericBundle, RunsInLv2applyAndLv2fileBitEqualToTheHarness) {
  const std::vector<float> in = TestInput();
  // Step is left out of the controls below, so the expected run gets the pin's default on every
  // sample.
  const std::vector<float> step(in.size(), static_cast<float>(Table().DefaultNumber("Step")));
  for (Lv2Host host : {Lv2Host::kLv2apply, Lv2Host::kLv2file}) {
    // A host that is not installed counts as a failure and not a skip, but the other host still
    // gets its turn.
    if (!ProgramOnPath(HostName(host))) {
      ADD_FAILURE() << HostName(host) << " is not installed";
      continue;
    }
    for (int32_t limit : {0, 1, 2}) {
      const std::string what = std::string(HostName(host)) + ", limit " + std::to_string(limit);
      PluginSettings settings;
      settings.uri = kUri;
      settings.controls = {{"limit", static_cast<float>(limit)}};
      settings.lv2_path = SE_LV2_BUNDLE_PATH;
      const Channels output =
          RunInHost(host, settings, {in}, kRate, ScratchFolder("generic-" + what));
      // Guards the index below, as a failed host run returns no channels.
      ASSERT_EQ(output.size(), 1u) << what;
      ExpectBitEqual(output[0], RunHarness(in, step, {{0, limit}}), what);
    }
  }
}

// lv2apply feeds Step the value given on every sample: beyond the rules'
// range (0 to 1) it reaches the pin at the bound, NaN as the default. In's
// steps of 1.4 show the difference: a Step of 1 limits them, one of 5 not.
TEST(GenericBundle, Lv2applyStepsBeyondTheRulesRangeReachThePinAtTheBound) {
  const std::vector<float> in = TestInput();
  const float fallback = static_cast<float>(Table().DefaultNumber("Step"));
  const struct {
    float given, taken;
  } cases[] = {{5.0f, 1.0f}, {-2.0f, 0.0f}, {std::numeric_limits<float>::quiet_NaN(), fallback}};
  for (const auto& c : cases) {
    const std::string what = "step " + std::to_string(c.given);
    // The harness is given the value as the plug-in should pass it on, for example 1 where the
    // host sends 5.
    const std::vector<float> expected =
        RunHarness(in, std::vector<float>(in.size(), c.taken), {{0, 0}});
    // Without this check the case could pass on input that never reaches the bound, whether or not
    // the bound is applied.
    if (!std::isnan(c.given) && c.given > 1.0f) {
      ASSERT_NE(expected, RunHarness(in, std::vector<float>(in.size(), c.given), {{0, 0}}))
          << what << ": the value as given must make a difference";
    }
    PluginSettings settings;
    settings.uri = kUri;
    settings.controls = {{"step", c.given}, {"limit", 0.0f}};
    settings.lv2_path = SE_LV2_BUNDLE_PATH;
    const Channels output =
        RunInHost(Lv2Host::kLv2apply, settings, {in}, kRate,
                  ScratchFolder("generic-clamped-" + std::to_string(&c - cases)));
    ASSERT_EQ(output.size(), 1u) << what;
    ExpectBitEqual(output[0], expected, what);
  }
}

// Step per sample from a buffer, unconnected for one block (its default
// then), and Limit changed between blocks, which the harness gets as events
// at the blocks' first samples.
TEST(GenericBundle, OurLilvHostDrivesStepPerSampleAndLimitBetweenBlocks) {
  const std::vector<float> in = TestInput();
  std::vector<float> step(in.size());
  for (size_t i = 0; i < step.size(); ++i) {
    // The values climb from -0.005 to 0.043 over 97 samples and start again.
    step[i] = 0.0005f * static_cast<float>(i % 97) - 0.005f;  // some at or below 0: hold
  }
  // The first four blocks take 1764 samples, so the last is cut from 4096 to the remaining 1236.
  // Their first samples are 0, 1, 701, 764 and 1764, and each block gets the limit at its own
  // position in the list.
  const std::vector<uint32_t> blocks = {1, 700, 63, 1000, 4096};
  const std::vector<float> limits = {2.0f, 1.0f, 0.0f, 2.7f, 1.0f};  // 2.7 truncates to 2
  const size_t unconnected_block = 2;
  LilvBundle bundle(kBundle);
  PluginInstance plugin(bundle, kUri, kRate);
  ASSERT_TRUE(plugin.Valid());
  std::vector<float> out(in.size()), harness_step = step;
  std::vector<LimitAt> changes;
  float limit = 0.0f;
  // Connected once: the plug-in keeps the address, so a new value only has to be stored before the
  // next Run.
  plugin.Connect("limit", &limit);
  plugin.Activate();
  size_t start = 0;
  for (size_t b = 0; start < in.size(); ++b) {
    const uint32_t frames =
        static_cast<uint32_t>(std::min<size_t>(blocks[b % blocks.size()], in.size() - start));
    limit = limits[b % limits.size()];
    changes.push_back({start, static_cast<int32_t>(limit)});
    // Each block gets buffers of exactly its own length, which have to be connected anew and stay
    // alive until Run returns.
    std::vector<float> block_in(in.begin() + start, in.begin() + start + frames);
    std::vector<float> block_step(step.begin() + start, step.begin() + start + frames);
    plugin.Connect("in", block_in.data());
    plugin.Connect("out", out.data() + start);
    if (b == unconnected_block) {
      plugin.Connect("step", nullptr);
      // Written out here as the default of Step, so it has to follow if the module's default
      // changes.
      std::fill_n(harness_step.begin() + start, frames, 0.001f);
    } else {
      plugin.Connect("step", block_step.data());
    }
    plugin.Run(frames);
    start += frames;
  }
  plugin.Deactivate();
  // The harness splits the same signal into blocks of 512, so equality also shows that the block
  // borders leave no trace.
  ExpectBitEqual(out, RunHarness(in, harness_step, changes), "lilv");
}

}  // namespace
}  // namespace levelhawk_lv2_test
