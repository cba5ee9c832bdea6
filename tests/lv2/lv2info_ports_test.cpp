// lv2info, the reference reader of LV2 descriptions, shows every port as the
// plug-ins declare them: the module plug-in's ports as the module's own pin
// table has them, and the Denoiser's as its control ranges are.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "denoise/controls.h"
#include "external_programs.h"
#include "harness_reference.h"
#include "module_harness.h"
#include "plugin_uris.h"

namespace levelhawk_lv2_test {
namespace {

// Types and properties are compared as full URIs, so this prefix is joined with names such as
// "InputPort".
constexpr char kLv2[] = "http://lv2plug.in/ns/lv2core#";

// One port as read from the printed text. A field may hold several values, since a port has more
// than one type.
struct ShownPort {
  std::map<std::string, std::vector<std::string>> fields;  // "Type" -> URIs, ...
  std::map<std::string, std::string> scale_points;         // value text -> label
  // The first value, or an empty string when the key is missing or was printed without a value, so
  // a missing field fails a comparison instead of reading past an empty vector.
  std::string Field(const std::string& key) const {
    auto found = fields.find(key);
    return found == fields.end() || found->second.empty() ? std::string() : found->second[0];
  }
  // Looks through all values of the key, because the order in which a port's types are printed
  // does not matter to the tests.
  bool Has(const std::string& key, const std::string& value) const {
    auto found = fields.find(key);
    if (found == fields.end()) return false;
    for (const std::string& v : found->second) {
      if (v == value) return true;
    }
    return false;
  }
};

struct ShownPlugin {
  std::string name;
  std::string latency;  // "Has latency:" line
  std::vector<ShownPort> ports;
};

// Blank text gives an empty string. For "  a b\t" first is 2 and the last kept character is at 4,
// so 4 + 1 - 2 = 3 characters remain: "a b".
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

// Reads the output by its indentation: one tab for the plug-in's own lines and for the start of a
// port, two for a port's fields, three for scale points. Fields go to the port opened last.
ShownPlugin ShowPlugin(const std::string& uri) {
  const ProgramResult result = RunProgram({"lv2info", uri}, {{"LV2_PATH", LEVELHAWK_LV2_PATH}});
  // ASSERT_EQ needs a function returning void, so a failed run is recorded here and whatever was
  // printed is still parsed.
  EXPECT_EQ(result.status, 0) << result.output;
  ShownPlugin shown;
  std::istringstream lines(result.output);
  std::string line, key;
  while (std::getline(lines, line)) {
    // rfind with position 0 tests for a prefix. The tab and "Name:" make the 6 characters skipped.
    if (line.rfind("\tName:", 0) == 0) shown.name = Trim(line.substr(6));
    if (line.rfind("\tHas latency:", 0) == 0) shown.latency = Trim(line.substr(13));
    if (line.rfind("\tPort ", 0) == 0) {
      shown.ports.emplace_back();
      continue;
    }
    // Drops the lines before the first port and those indented by less than two tabs.
    if (shown.ports.empty() || line.rfind("\t\t", 0) != 0) continue;
    ShownPort& port = shown.ports.back();
    // Has to come before the field parsing below, since three tabs also pass the two-tab test.
    if (line.rfind("\t\t\t", 0) == 0) {  // a scale point: 1 = "avgabs"
      const std::string point = Trim(line);
      const size_t equals = point.find(" = \"");
      if (equals != std::string::npos) {
        // For 1 = "avgabs" the text has 12 characters and equals is 1: the label starts at 5,
        // after the opening quote, and is 12 - 1 - 5 = 6 long, which leaves out the closing quote.
        port.scale_points[point.substr(0, equals)] =
            point.substr(equals + 4, point.size() - equals - 5);
      }
      continue;
    }
    const std::string body = line.substr(2);
    const size_t colon = body.find(':');
    // A further value of the same field starts with a space. The colon alone could not tell the
    // two apart, because URIs contain one too.
    if (body[0] != ' ' && colon != std::string::npos) {
      key = body.substr(0, colon);
      const std::string value = Trim(body.substr(colon + 1));
      // Creates the entry even when nothing follows the colon; the values may come on the next
      // lines.
      port.fields[key];
      if (!value.empty()) port.fields[key].push_back(value);
    } else if (!key.empty()) {
      port.fields[key].push_back(Trim(body));
    }
  }
  return shown;
}

double Number(const std::string& text) {
  // std::stod throws on empty text. This far-off number makes a missing value fail its comparison
  // instead.
  return text.empty() ? -1e300 : std::stod(text);
}

// "peak=0,avgabs=1,rms=2" as value text -> label, as lv2info prints them.
std::map<std::string, std::string> ListItems(const std::string& text) {
  std::map<std::string, std::string> items;
  std::istringstream pairs(text);
  std::string pair;
  while (std::getline(pairs, pair, ',')) {
    const size_t equals = pair.find('=');
    // Label and number swap places: "avgabs=1" is stored as "1" -> "avgabs", the form that
    // scale_points has.
    items[pair.substr(equals + 1)] = pair.substr(0, equals);
  }
  return items;
}

TEST(Lv2InfoTest, TheModulePluginHasOnePortPerPinAsTheModuleDescribesThem) {
  levelhawk_harness::ModuleHarness host(BuiltModuleMain());
  const auto pins = host.ReadPins();
  // The loop below indexes symbols, which has eight entries, by pin number, so a different count
  // must stop the test here.
  ASSERT_EQ(pins.size(), 8u);
  const ShownPlugin shown = ShowPlugin(levelhawk_lv2::kModulePluginUri);
  EXPECT_EQ(shown.name, "Levelhawk2");
  ASSERT_EQ(shown.ports.size(), pins.size());
  const char* const symbols[] = {"in",     "denoise", "width_ms", "nopump_ms",
                                 "output", "preroll", "math",     "mode"};
  for (size_t i = 0; i < pins.size(); ++i) {
    SCOPED_TRACE("port " + std::to_string(i) + " (" + pins[i].name + ")");
    const ShownPort& port = shown.ports[i];
    EXPECT_EQ(port.Field("Symbol"), symbols[i]);
    EXPECT_EQ(port.Field("Name"), pins[i].name);
    const bool input = pins[i].direction != ToCode(PinDirection::Out);
    EXPECT_TRUE(port.Has("Type", std::string(kLv2) + (input ? "InputPort" : "OutputPort")));
    const bool list = pins[i].datatype == ToCode(PinDataType::List);
    // Port 0 is the audio input, the one input that is neither a list nor a setting, so it falls
    // through to the AudioPort check.
    const bool setting_signal = input && !list && i != 0;  // Denoise, Width ms, Nopump ms
    if (list) {
      EXPECT_TRUE(port.Has("Type", std::string(kLv2) + "ControlPort"));
      EXPECT_TRUE(port.Has("Properties", std::string(kLv2) + "integer"));
      EXPECT_TRUE(port.Has("Properties", std::string(kLv2) + "enumeration"));
      EXPECT_EQ(port.scale_points, ListItems(pins[i].list_items));
      EXPECT_EQ(Number(port.Field("Default")), std::stod(pins[i].default_value));
      EXPECT_EQ(Number(port.Field("Minimum")), 0.0);
      // The items count up from 0, so three of them give a maximum of 2.
      EXPECT_EQ(Number(port.Field("Maximum")), ListItems(pins[i].list_items).size() - 1.0);
    } else if (setting_signal) {
      EXPECT_TRUE(port.Has("Type", std::string(kLv2) + "CVPort"));
      // lv2info shows no range for CV ports; lv2apply, which feeds them their
      // defaults, shows those against the harness.
      EXPECT_TRUE(port.Has("Properties", std::string(kLv2) + "connectionOptional"));
    } else {
      EXPECT_TRUE(port.Has("Type", std::string(kLv2) + "AudioPort"));
    }
  }
}

struct DenoiserControlCase {
  const char* symbol;
  levelhawk_denoise::ControlRange range;
  bool enumeration;
};

// Both variants share one layout: audio ports, five controls, then latency, release and gain.
// Indexes are counted from the number of audio ports, so the controls are ports 2 to 6 in mono and
// 4 to 8 in stereo.
TEST(Lv2InfoTest, TheDenoisersShowTheirAudioPortsControlRangesAndLatencyPort) {
  using namespace levelhawk_lv2;
  using namespace levelhawk_denoise;
  const DenoiserControlCase controls[] = {
      {"threshold", kThresholdDbRange, false}, {"width", kWidthMsRange, false},
      {"hold", kHoldMsRange, false},           {"measure", kMeasureRange, true},
      {"floor", kFloorDbRange, false},
  };
  struct Variant {
    const char* uri;
    const char* name;
    std::vector<std::string> audio;  // inputs, then outputs
  };
  const Variant variants[] = {
      {kDenoiserMonoUri, "Levelhawk2 Denoiser", {"in", "out"}},
      {kDenoiserStereoUri, "Levelhawk2 Denoiser (stereo)", {"in_l", "in_r", "out_l", "out_r"}},
  };
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.uri);
    const ShownPlugin shown = ShowPlugin(variant.uri);
    EXPECT_EQ(shown.name, variant.name);
    const size_t audio = variant.audio.size();
    // Five controls and three later ports make the 8, so mono has 10 ports and stereo 12. The
    // fixed indexes below rely on this count.
    ASSERT_EQ(shown.ports.size(), audio + 8);
    for (size_t i = 0; i < audio; ++i) {
      const ShownPort& port = shown.ports[i];
      EXPECT_EQ(port.Field("Symbol"), variant.audio[i]);
      EXPECT_TRUE(port.Has("Type", std::string(kLv2) + "AudioPort"));
      // The first half are inputs: in stereo, ports 0 and 1 are inputs, 2 and 3 outputs.
      EXPECT_TRUE(
          port.Has("Type", std::string(kLv2) + (i < audio / 2 ? "InputPort" : "OutputPort")));
    }
    for (size_t c = 0; c < 5; ++c) {
      const ShownPort& port = shown.ports[audio + c];
      SCOPED_TRACE(controls[c].symbol);
      EXPECT_EQ(port.Field("Symbol"), controls[c].symbol);
      EXPECT_TRUE(port.Has("Type", std::string(kLv2) + "ControlPort"));
      EXPECT_TRUE(port.Has("Type", std::string(kLv2) + "InputPort"));
      // Number returns a double; narrowing it to float keeps digits beyond float precision out of
      // the comparison.
      EXPECT_EQ(static_cast<float>(Number(port.Field("Minimum"))), controls[c].range.lowest);
      EXPECT_EQ(static_cast<float>(Number(port.Field("Maximum"))), controls[c].range.highest);
      EXPECT_EQ(static_cast<float>(Number(port.Field("Default"))), controls[c].range.fallback);
      if (controls[c].enumeration) {
        const std::map<std::string, std::string> measures = {
            {"0", "peak"}, {"1", "avgabs"}, {"2", "rms"}};
        // Compares the whole map, so an extra or missing scale point fails as well as a wrong
        // label.
        EXPECT_EQ(port.scale_points, measures);
      }
    }
    const ShownPort& latency = shown.ports[audio + 5];
    EXPECT_EQ(latency.Field("Symbol"), "latency");
    EXPECT_TRUE(latency.Has("Type", std::string(kLv2) + "ControlPort"));
    EXPECT_TRUE(latency.Has("Type", std::string(kLv2) + "OutputPort"));
    // The line names the port by index, so mono must print port 7 and stereo port 9.
    EXPECT_EQ(shown.latency, "yes, reported by port " + std::to_string(audio + 5));
    // Appended after the latency, so that hosts' positional values still fit.
    const ShownPort& release = shown.ports[audio + 6];
    EXPECT_EQ(release.Field("Symbol"), "release");
    EXPECT_TRUE(release.Has("Type", std::string(kLv2) + "InputPort"));
    EXPECT_EQ(static_cast<float>(Number(release.Field("Minimum"))), kReleaseMsRange.lowest);
    EXPECT_EQ(static_cast<float>(Number(release.Field("Maximum"))), kReleaseMsRange.highest);
    EXPECT_EQ(static_cast<float>(Number(release.Field("Default"))), kReleaseMsRange.fallback);
    // The last port, index 9 in mono and 11 in stereo. It is an output, and no range is checked
    // for it.
    const ShownPort& gain = shown.ports[audio + 7];
    EXPECT_EQ(gain.Field("Symbol"), "gain");
    EXPECT_TRUE(gain.Has("Type", std::string(kLv2) + "ControlPort"));
    EXPECT_TRUE(gain.Has("Type", std::string(kLv2) + "OutputPort"));
  }
}

}  // namespace
}  // namespace levelhawk_lv2_test
