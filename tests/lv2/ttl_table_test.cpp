// The bundle's .ttl files against the module's pin table, as lilv reads
// them: every port of the module plug-in stands at its pin's number, under
// its symbol, with the pin's default and list items; the de-noisers'
// measure offers exactly the Math list's items, and defaults to its default.
#include <gtest/gtest.h>
#include <lilv/lilv.h>

#include <map>
#include <string>

#include "harness_reference.h"
#include "instance_driver.h"
#include "lilv_plugin.h"
#include "plugin_uris.h"

namespace levelhawk_lv2_test {
namespace {

using levelhawk_host::InstanceDriver;
using levelhawk_host::ListPin;
using levelhawk_host::PinTable;

const std::string kBundleFolder = std::string(LEVELHAWK_LV2_PATH) + "/levelhawk2.lv2";

// The table of the module the bundle carries, read as a host reads it.
const PinTable& Table() {
  static const PinTable table = [] {
    InstanceDriver driver;
    EXPECT_TRUE(driver.Create(BuiltModuleMain(), levelhawk_host::DriverSettings()))
        << driver.Error();
    return driver.Pins();
  }();
  return table;
}

// What a .ttl says of one port.
struct TtlPort {
  bool found = false;
  uint32_t index = 0;
  bool has_default = false;
  float fallback = 0.0f;
  std::map<int32_t, std::string> scale_points;  // value -> label
};

TtlPort ReadPort(const LilvBundle& bundle, const char* plugin_uri, const char* symbol) {
  TtlPort read;
  const LilvPlugin* plugin = bundle.Plugin(plugin_uri);
  if (plugin == nullptr) return read;
  LilvNode* name = lilv_new_string(bundle.World(), symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, name);
  lilv_node_free(name);
  if (port == nullptr) return read;
  read.found = true;
  read.index = lilv_port_get_index(plugin, port);
  LilvNode* fallback = nullptr;
  lilv_port_get_range(plugin, port, &fallback, nullptr, nullptr);
  if (fallback != nullptr) {
    read.has_default = true;
    read.fallback = lilv_node_as_float(fallback);
    lilv_node_free(fallback);
  }
  LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
  LILV_FOREACH(scale_points, i, points) {
    const LilvScalePoint* point = lilv_scale_points_get(points, i);
    read.scale_points[lilv_node_as_int(lilv_scale_point_get_value(point))] =
        lilv_node_as_string(lilv_scale_point_get_label(point));
  }
  lilv_scale_points_free(points);
  return read;
}

std::map<int32_t, std::string> Items(const ListPin& list) {
  std::map<int32_t, std::string> items;
  for (const levelhawk_host::ListItem& item : list.items) items[item.value] = item.name;
  return items;
}

TEST(TtlTableTest, TheModulePlugInsPortsArePinsByNumberWithTheirDefaultsAndItems) {
  const LilvBundle bundle(kBundleFolder);
  const PinTable& table = Table();
  ASSERT_EQ(table.Count(), 8);
  // The symbols the .ttl gives each pin; the indices and everything else
  // come from the table.
  const struct {
    const char* pin;
    const char* symbol;
    bool has_default;  // the CV ports and the lists
  } ports[] = {
      {"In", "in", false},
      {"Denoise", "denoise", true},
      {"Width ms", "width_ms", true},
      {"Nopump ms", "nopump_ms", true},
      {"Output", "output", false},
      {"Preroll", "preroll", false},
      {"Math", "math", true},
      {"Mode", "mode", true},
  };
  for (const auto& expected : ports) {
    SCOPED_TRACE(expected.symbol);
    const TtlPort port = ReadPort(bundle, levelhawk_lv2::kModulePluginUri, expected.symbol);
    ASSERT_TRUE(port.found);
    int32_t pin = -1;
    for (int32_t number = 0; number < table.Count(); ++number) {
      if (table.At(number).name == expected.pin) pin = number;
    }
    ASSERT_GE(pin, 0);
    EXPECT_EQ(port.index, static_cast<uint32_t>(pin));
    ASSERT_EQ(port.has_default, expected.has_default);
    const bool list = table.At(pin).datatype == ToCode(PinDataType::List);
    if (list) {
      const ListPin items = table.List(expected.pin);
      EXPECT_EQ(port.fallback, static_cast<float>(items.default_value));
      EXPECT_EQ(port.scale_points, Items(items));
    } else {
      EXPECT_TRUE(port.scale_points.empty());
      if (expected.has_default) {
        EXPECT_EQ(port.fallback, static_cast<float>(table.DefaultNumber(expected.pin)));
      }
    }
  }
}

TEST(TtlTableTest, TheDenoisersMeasureIsTheMathList) {
  const LilvBundle bundle(kBundleFolder);
  const ListPin math = Table().List("Math");
  for (const char* uri : {levelhawk_lv2::kDenoiserMonoUri, levelhawk_lv2::kDenoiserStereoUri}) {
    SCOPED_TRACE(uri);
    const TtlPort port = ReadPort(bundle, uri, "measure");
    ASSERT_TRUE(port.found);
    EXPECT_EQ(port.scale_points, Items(math));
    EXPECT_EQ(port.fallback, static_cast<float>(math.default_value));
    // Its index follows the audio ports and the three other settings.
    const uint32_t channels = std::string(uri) == levelhawk_lv2::kDenoiserMonoUri ? 1 : 2;
    EXPECT_EQ(port.index, 2 * channels + 3);
  }
}

}  // namespace
}  // namespace levelhawk_lv2_test
