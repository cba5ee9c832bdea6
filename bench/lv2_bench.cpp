// Levelhawk2's LV2 plug-ins, and the peers among the noise gates that are
// installed, timed through one lilv host on the same noise bursts, as ratios
// to a trivial 4-in/2-out loop plug-in timed in the same run. Peers are
// looked up by URI in the system's LV2 path and never installed; a missing
// one is named and skipped.
//
//   lv2_bench [--block N] [--repetitions N] [--seconds S] [--rounds N] [--quick]
//
// Every case warms up untimed over the whole signal once, then runs it
// `repetitions` times; its time is the fastest run's, per frame. All the
// cases are timed `rounds` times over, interleaved, and each keeps its
// fastest round, so that a busy moment of a shared machine hits one round.
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "block_timing.h"
#include "signals.h"

namespace levelhawk_bench {
namespace {

constexpr double kSampleRate = 44100.0;

struct Options {
  int32_t block = 256;
  int repetitions = 5;
  double seconds = 2.0;
  int rounds = 3;  // passes over all the cases; each case keeps its fastest
};

// urid:map and urid:unmap over one table, for the plug-ins that need them.
class UridTable {
 public:
  LV2_URID Map(const char* uri) {
    auto found = m_ids.find(uri);
    if (found != m_ids.end()) return found->second;
    m_uris.push_back(uri);
    const LV2_URID id = static_cast<LV2_URID>(m_uris.size());
    m_ids.emplace(uri, id);
    return id;
  }
  const char* Unmap(LV2_URID id) const {
    return id >= 1 && id <= m_uris.size() ? m_uris[id - 1].c_str() : nullptr;
  }
  static LV2_URID MapEntry(LV2_URID_Map_Handle handle, const char* uri) {
    return static_cast<UridTable*>(handle)->Map(uri);
  }
  static const char* UnmapEntry(LV2_URID_Unmap_Handle handle, LV2_URID id) {
    return static_cast<UridTable*>(handle)->Unmap(id);
  }

 private:
  std::map<std::string, LV2_URID> m_ids;
  std::vector<std::string> m_uris;
};

// The features offered to every plug-in: what a plain real-time host gives.
class HostFeatures {
 public:
  explicit HostFeatures(int32_t block) : m_block(block) {
    m_map = {&m_urids, UridTable::MapEntry};
    m_unmap = {&m_urids, UridTable::UnmapEntry};
    const LV2_URID int_type = m_urids.Map(LV2_ATOM__Int);
    const LV2_URID float_type = m_urids.Map(LV2_ATOM__Float);
    m_rate = static_cast<float>(kSampleRate);
    m_options = {
        {LV2_OPTIONS_INSTANCE, 0, m_urids.Map(LV2_BUF_SIZE__minBlockLength), sizeof(int32_t),
         int_type, &m_block},
        {LV2_OPTIONS_INSTANCE, 0, m_urids.Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
         int_type, &m_block},
        {LV2_OPTIONS_INSTANCE, 0, m_urids.Map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
         int_type, &m_block},
        {LV2_OPTIONS_INSTANCE, 0, m_urids.Map("http://lv2plug.in/ns/ext/parameters#sampleRate"),
         sizeof(float), float_type, &m_rate},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
    m_features = {{LV2_URID__map, &m_map},
                  {LV2_URID__unmap, &m_unmap},
                  {LV2_OPTIONS__options, m_options.data()},
                  {LV2_BUF_SIZE__boundedBlockLength, nullptr},
                  {LV2_CORE__hardRTCapable, nullptr}};
    for (const LV2_Feature& feature : m_features) m_list.push_back(&feature);
    m_list.push_back(nullptr);
  }
  HostFeatures(const HostFeatures&) = delete;
  HostFeatures& operator=(const HostFeatures&) = delete;

  const LV2_Feature* const* List() const { return m_list.data(); }
  bool Offers(const char* uri) const {
    for (const LV2_Feature& feature : m_features) {
      if (std::strcmp(feature.URI, uri) == 0) return true;
    }
    return false;
  }
  LV2_URID Map(const char* uri) { return m_urids.Map(uri); }

 private:
  UridTable m_urids;
  int32_t m_block;
  float m_rate;
  LV2_URID_Map m_map;
  LV2_URID_Unmap m_unmap;
  std::vector<LV2_Options_Option> m_options;
  std::vector<LV2_Feature> m_features;
  std::vector<const LV2_Feature*> m_list;
};

// One timed plug-in: its URI, and control or CV values by port symbol over
// the plug-in's own defaults.
struct BenchCase {
  std::string label;
  const char* uri;
  std::vector<std::pair<const char*, float>> settings;
  bool ours;
};

// The signals every case reads: the noise bursts on the first audio input,
// the same bursts half a burst later on the second, a constant elsewhere.
struct Signals {
  std::vector<float> first, second, constant;
};

struct Outcome {
  bool timed = false;
  std::string why;  // when not timed
  double ns_per_frame = 0.0;
};

class World {
 public:
  World() : m_world(lilv_world_new()) {}
  ~World() { lilv_world_free(m_world); }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  LilvWorld* Get() const { return m_world; }
  // Only the bundles given, whatever LV2_PATH holds.
  void LoadBundles(const std::vector<std::string>& folders) {
    lilv_world_load_specifications(m_world);
    lilv_world_load_plugin_classes(m_world);
    for (const std::string& folder : folders) {
      LilvNode* uri = lilv_new_file_uri(m_world, nullptr, (folder + "/").c_str());
      lilv_world_load_bundle(m_world, uri);
      lilv_node_free(uri);
    }
  }
  void LoadInstalled() { lilv_world_load_all(m_world); }
  const LilvPlugin* Plugin(const char* uri) const {
    LilvNode* node = lilv_new_uri(m_world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(m_world), node);
    lilv_node_free(node);
    return plugin;
  }

 private:
  LilvWorld* m_world;
};

// A port's buffers: audio and CV get a block's worth of their own (inputs
// are reconnected into the signals per block), controls one value.
struct PortPlan {
  enum Kind { kAudioIn, kAudioOut, kCvIn, kCvOut, kControl, kAtom, kNone } kind = kNone;
  int audio_input = -1;  // the n-th audio input, for the signal it reads
  float value = 0.0f;
  std::vector<float> buffer;
  std::vector<uint64_t> atom;  // an empty sequence, 8-byte aligned
};

Outcome TimeCase(const World& world, HostFeatures& features, const BenchCase& bench,
                 const Signals& signals, const Options& options) {
  Outcome outcome;
  const LilvPlugin* plugin = world.Plugin(bench.uri);
  if (plugin == nullptr) {
    outcome.why = "not installed";
    return outcome;
  }
  LilvWorld* lw = world.Get();
  LilvNodes* required = lilv_plugin_get_required_features(plugin);
  LILV_FOREACH(nodes, i, required) {
    const char* uri = lilv_node_as_uri(lilv_nodes_get(required, i));
    if (!features.Offers(uri)) outcome.why = std::string("needs ") + uri;
  }
  lilv_nodes_free(required);
  if (!outcome.why.empty()) return outcome;

  LilvNode* audio = lilv_new_uri(lw, LV2_CORE__AudioPort);
  LilvNode* cv = lilv_new_uri(lw, LV2_CORE__CVPort);
  LilvNode* control = lilv_new_uri(lw, LV2_CORE__ControlPort);
  LilvNode* input = lilv_new_uri(lw, LV2_CORE__InputPort);
  LilvNode* atom = lilv_new_uri(lw, LV2_ATOM__AtomPort);
  LilvNode* optional = lilv_new_uri(lw, LV2_CORE__connectionOptional);
  const uint32_t count = lilv_plugin_get_num_ports(plugin);
  std::vector<PortPlan> ports(count);
  int audio_inputs = 0;
  const size_t block = static_cast<size_t>(options.block);
  for (uint32_t p = 0; p < count && outcome.why.empty(); ++p) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, p);
    PortPlan& plan = ports[p];
    const bool is_input = lilv_port_is_a(plugin, port, input);
    LilvNode *fallback = nullptr, *minimum = nullptr, *maximum = nullptr;
    lilv_port_get_range(plugin, port, &fallback, &minimum, &maximum);
    plan.value = fallback != nullptr  ? lilv_node_as_float(fallback)
                 : minimum != nullptr ? lilv_node_as_float(minimum)
                                      : 0.0f;
    lilv_node_free(fallback);
    lilv_node_free(minimum);
    lilv_node_free(maximum);
    const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
    for (const auto& setting : bench.settings) {
      if (std::strcmp(setting.first, symbol) == 0) plan.value = setting.second;
    }
    if (lilv_port_is_a(plugin, port, audio)) {
      plan.kind = is_input ? PortPlan::kAudioIn : PortPlan::kAudioOut;
      if (is_input) plan.audio_input = audio_inputs++;
      plan.buffer.assign(block, 0.0f);
    } else if (lilv_port_is_a(plugin, port, cv)) {
      plan.kind = is_input ? PortPlan::kCvIn : PortPlan::kCvOut;
      plan.buffer.assign(block, is_input ? plan.value : 0.0f);
    } else if (lilv_port_is_a(plugin, port, control)) {
      plan.kind = PortPlan::kControl;
    } else if (lilv_port_is_a(plugin, port, atom)) {
      plan.kind = PortPlan::kAtom;
      plan.atom.assign(1024, 0);
      LV2_Atom_Sequence* sequence = reinterpret_cast<LV2_Atom_Sequence*>(plan.atom.data());
      sequence->atom.type = features.Map(LV2_ATOM__Sequence);
      sequence->atom.size = is_input ? sizeof(LV2_Atom_Sequence_Body)
                                     : static_cast<uint32_t>(plan.atom.size() * 8 - 8);
    } else if (!lilv_port_has_property(plugin, port, optional)) {
      outcome.why = std::string("has a port of a kind this host does not feed: ") + symbol;
    }
  }
  for (LilvNode* node : {audio, cv, control, input, atom, optional}) lilv_node_free(node);
  if (!outcome.why.empty()) return outcome;

  LilvInstance* instance = lilv_plugin_instantiate(plugin, kSampleRate, features.List());
  if (instance == nullptr) {
    outcome.why = "refused to instantiate";
    return outcome;
  }
  for (uint32_t p = 0; p < count; ++p) {
    PortPlan& plan = ports[p];
    void* data = nullptr;
    switch (plan.kind) {
      case PortPlan::kAudioIn:
      case PortPlan::kAudioOut:
      case PortPlan::kCvIn:
      case PortPlan::kCvOut:
        data = plan.buffer.data();
        break;
      case PortPlan::kControl:
        data = &plan.value;
        break;
      case PortPlan::kAtom:
        data = plan.atom.data();
        break;
      case PortPlan::kNone:
        break;
    }
    lilv_instance_connect_port(instance, p, data);
  }
  // The audio inputs read the signals in place, block by block.
  std::vector<std::pair<uint32_t, const float*>> readers;
  for (uint32_t p = 0; p < count; ++p) {
    if (ports[p].kind != PortPlan::kAudioIn) continue;
    const int n = ports[p].audio_input;
    readers.emplace_back(p, n == 0   ? signals.first.data()
                            : n == 1 ? signals.second.data()
                                     : signals.constant.data());
  }
  const size_t frames = signals.first.size();
  auto run_all = [&]() {
    for (size_t start = 0; start < frames; start += block) {
      const uint32_t length = static_cast<uint32_t>(std::min(block, frames - start));
      for (const auto& reader : readers) {
        lilv_instance_connect_port(instance, reader.first,
                                   const_cast<float*>(reader.second + start));
      }
      lilv_instance_run(instance, length);
    }
  };
  lilv_instance_activate(instance);
  run_all();  // warm-up
  static const double overhead_ns = TimerOverheadNs();
  const double ns = FastestCallNs(
      options.repetitions, [] {}, run_all, overhead_ns);
  lilv_instance_deactivate(instance);
  lilv_instance_free(instance);
  outcome.timed = true;
  outcome.ns_per_frame = ns / static_cast<double>(frames);
  return outcome;
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--block" && has_value) {
      options.block = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--repetitions" && has_value) {
      options.repetitions = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--seconds" && has_value) {
      options.seconds = std::max(0.01, std::atof(argv[++i]));
    } else if (arg == "--rounds" && has_value) {
      options.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--quick") {
      options.seconds = 0.5;
      options.repetitions = 3;
      options.rounds = 1;
    } else {
      std::fprintf(
          stderr,
          "usage: lv2_bench [--block N] [--repetitions N] [--seconds S] [--rounds N] [--quick]\n");
      std::exit(2);
    }
  }
  return options;
}

// The module plug-in's CV pins carry milliseconds / 10.
std::vector<std::pair<const char*, float>> ModuleSettings(float math, float width_ms, float mode) {
  return {{"math", math},
          {"mode", mode},
          {"width_ms", width_ms / 10.0f},
          {"denoise", 0.01f},
          {"nopump_ms", 1.0f}};
}

int Main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const size_t frames = static_cast<size_t>(options.seconds * kSampleRate);
  Signals signals;
  // One extra burst, so that the second input can start half a burst late.
  std::vector<float> bursts(frames + 3500);
  FillSignal(Signal::NoiseBursts, bursts.data(), bursts.size());
  signals.first.assign(bursts.begin(), bursts.begin() + static_cast<std::ptrdiff_t>(frames));
  signals.second.assign(bursts.begin() + 3500, bursts.end());
  signals.constant.assign(frames, 0.25f);

  World ours;
  ours.LoadBundles({LEVELHAWK_LV2_BUNDLE, LEVELHAWK_LOOP_BUNDLE});
  World installed;
  installed.LoadInstalled();
  HostFeatures features(options.block);

  const char* const module = "urn:levelhawk2:levelhawk2";
  const std::vector<BenchCase> cases = {
      {"Levelhawk2, peak 1 ms", module, ModuleSettings(0, 1, 0), true},
      {"Levelhawk2, avg\\|x\\| 1 ms", module, ModuleSettings(1, 1, 0), true},
      {"Levelhawk2, RMS 1 ms", module, ModuleSettings(2, 1, 0), true},
      {"Levelhawk2, peak 50 ms", module, ModuleSettings(0, 50, 0), true},
      {"Levelhawk2, RMS 50 ms", module, ModuleSettings(2, 50, 0), true},
      {"Levelhawk2, peak 10 ms trapezoid", module, ModuleSettings(0, 10, 2), true},
      {"Levelhawk2 Denoiser, mono, defaults", "urn:levelhawk2:denoiser-mono", {}, true},
      {"Levelhawk2 Denoiser, stereo, per frame", "urn:levelhawk2:denoiser-stereo", {}, true},
      {"abGate", "http://hippie.lt/lv2/gate", {}, false},
      {"mda Dynamics", "http://drobilla.net/plugins/mda/Dynamics", {}, false},
      {"SWH Gate", "http://plugin.org.uk/swh-plugins/gate", {}, false},
      {"LSP Gate Mono", "http://lsp-plug.in/plugins/lv2/gate_mono", {}, false},
      {"Calf Gate", "http://calf.sourceforge.net/plugins/Gate", {}, false},
      {"ZamGate", "urn:zamaudio:ZamGate", {}, false},
  };
  const BenchCase loop = {"loop (4 in, 2 out)", "urn:levelhawk2:bench-loop", {}, true};

  std::printf(
      "lv2_bench: %zu frames of noise bursts at %.0f Hz, blocks of %d, best of %d x %d rounds\n",
      frames, kSampleRate, options.block, options.repetitions, options.rounds);
  // The loop is timed before every case and its fastest time over the run
  // is the yardstick, so that a slow moment of the machine does not flatter
  // the cases after it.
  double loop_ns = 0.0;
  std::vector<Outcome> outcomes(cases.size());
  for (int round = 0; round < options.rounds; ++round) {
    for (size_t c = 0; c < cases.size(); ++c) {
      const BenchCase& bench = cases[c];
      // A peer found missing in the first round stays missing.
      if (round > 0 && !outcomes[c].timed) continue;
      const Outcome yardstick = TimeCase(ours, features, loop, signals, options);
      if (!yardstick.timed) {
        std::fprintf(stderr, "lv2_bench: the loop plug-in: %s\n", yardstick.why.c_str());
        return 1;
      }
      if (loop_ns == 0.0 || yardstick.ns_per_frame < loop_ns) loop_ns = yardstick.ns_per_frame;
      const Outcome now =
          TimeCase(bench.ours ? ours : installed, features, bench, signals, options);
      if (bench.ours && !now.timed) {
        std::fprintf(stderr, "lv2_bench: %s: %s\n", bench.label.c_str(), now.why.c_str());
        return 1;
      }
      if (round == 0 || (now.timed && now.ns_per_frame < outcomes[c].ns_per_frame)) {
        outcomes[c] = now;
      }
    }
  }
  std::printf("the loop: %.3f ns per frame\n\n", loop_ns);
  std::printf("| Plug-in | ns per frame | x loop |\n|---|---|---|\n");
  std::vector<size_t> order(cases.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return outcomes[a].timed &&
           (!outcomes[b].timed || outcomes[a].ns_per_frame < outcomes[b].ns_per_frame);
  });
  for (size_t i : order) {
    if (outcomes[i].timed) {
      std::printf("| %s | %.2f | %.1f |\n", cases[i].label.c_str(), outcomes[i].ns_per_frame,
                  outcomes[i].ns_per_frame / loop_ns);
    }
  }
  for (size_t i : order) {
    if (!outcomes[i].timed) {
      std::printf("(%s: %s)\n", cases[i].label.c_str(), outcomes[i].why.c_str());
    }
  }

  const double module_case = outcomes[5].ns_per_frame / loop_ns;
  const double mono = outcomes[6].ns_per_frame / loop_ns;
  const double stereo = outcomes[7].ns_per_frame / loop_ns;
  std::printf("\n| Goal | Now | Limit | |\n|---|---|---|---|\n");
  std::printf(
      "| Denoiser mono <= the module's peak 10 ms trapezoid + 1x the loop | %.1fx | %.1fx | %s |\n",
      mono, module_case + 1.0, mono <= module_case + 1.0 ? "met" : "missed");
  std::printf("| Denoiser stereo per frame <= 1.5x mono | %.2fx mono | 1.5x | %s |\n",
              stereo / mono, stereo <= 1.5 * mono ? "met" : "missed");
  return 0;
}

}  // namespace
}  // namespace levelhawk_bench

int main(int argc, char** argv) {
  return levelhawk_bench::Main(argc, argv);
}
