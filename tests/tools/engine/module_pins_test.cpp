// The tool's knowledge of the module, read from the pin table it declares:
// pins found by name wherever they stand, list texts and default texts
// parsed, and a table that is not Levelhawk2's refused with one line.
#include "engine/module_pins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/tool_error.h"
#include "engine/module_loading.h"
#include "engine/processing.h"

namespace levelhawk_tool {
namespace {

using levelhawk_host::PinDescriptionCopy;

PinDescriptionCopy Pin(const char* name, PinDataType type, const char* default_text,
                       const char* list = "") {
  PinDescriptionCopy pin;
  pin.name = name;
  pin.datatype = ToCode(type);
  pin.default_value = default_text;
  pin.list_items = list;
  return pin;
}

// A table shaped as Levelhawk2's, with other defaults and list values than
// the module's own, so that nothing read can come from elsewhere.
std::vector<PinDescriptionCopy> Table() {
  return {
      Pin("In", PinDataType::Audio, "0"),
      Pin("Denoise", PinDataType::Audio, ".25"),
      Pin("Width ms", PinDataType::Audio, "2.5"),
      Pin("Nopump ms", PinDataType::Audio, "7"),
      Pin("Output", PinDataType::Audio, "0"),
      Pin("Preroll", PinDataType::Audio, "0"),
      Pin("Math", PinDataType::List, "5", "loud=4,louder,quiet=0"),
      Pin("Mode", PinDataType::List, "1", "flat=0,gate=1,ramp=2"),
  };
}

// The message of the ToolError `read` throws, with its status checked.
template <typename Read>
std::string Failure(ExitStatus status, Read read) {
  try {
    read();
  } catch (const ToolError& error) {
    EXPECT_EQ(status, error.Status()) << error.what();
    return error.what();
  }
  ADD_FAILURE() << "no error";
  return "";
}

TEST(ModulePinsTest, PinsAreFoundByNameWhereverTheyStand) {
  std::vector<PinDescriptionCopy> table = Table();
  std::reverse(table.begin(), table.end());
  table.insert(table.begin() + 3, Pin("Extra", PinDataType::Audio, "0"));
  const ModulePins pins = ReadModulePins(table);
  const std::pair<int32_t, const char*> found[] = {
      {pins.in, "In"},          {pins.denoise, "Denoise"}, {pins.width, "Width ms"},
      {pins.hold, "Nopump ms"}, {pins.output, "Output"},   {pins.preroll, "Preroll"},
      {pins.math.pin, "Math"},  {pins.mode.pin, "Mode"},
  };
  for (const auto& [number, name] : found) {
    ASSERT_GE(number, 0);
    ASSERT_LT(static_cast<size_t>(number), table.size());
    EXPECT_EQ(name, table[static_cast<size_t>(number)].name);
  }
}

TEST(ModulePinsTest, DefaultsAndListsAreReadFromTheirTexts) {
  const ModulePins pins = ReadModulePins(Table());
  EXPECT_EQ(0.25, pins.default_threshold);
  EXPECT_EQ(25.0, pins.default_width_ms);  // the pins carry ms / 10
  EXPECT_EQ(70.0, pins.default_hold_ms);
  EXPECT_EQ(5, pins.math.default_value);
  EXPECT_EQ(1, pins.mode.default_value);
  // An item without "=N" follows the one before it.
  const std::pair<const char*, int32_t> math[] = {{"loud", 4}, {"louder", 5}, {"quiet", 0}};
  ASSERT_EQ(3u, pins.math.items.size());
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(math[i].first, pins.math.items[i].name);
    EXPECT_EQ(math[i].second, pins.math.items[i].value);
    EXPECT_EQ(math[i].second, pins.math.ValueOf("--math", math[i].first));
    EXPECT_EQ(math[i].first, pins.math.NameOf(math[i].second));
    EXPECT_EQ(math[i].second, pins.math.Item(math[i].first));
  }
  EXPECT_EQ("?", pins.math.NameOf(3));
  // A name the list lacks is the user's error, and lists the module's names;
  // one the tool itself needs is the module's.
  const std::string unknown =
      Failure(ExitStatus::kUsage, [&] { pins.mode.ValueOf("--mode", "sine"); });
  EXPECT_EQ("--mode: 'sine' is not one of flat|gate|ramp", unknown);
  Failure(ExitStatus::kModuleFailed, [&] { pins.mode.Item("trapezoid"); });
}

TEST(ModulePinsTest, ATableThatIsNotLevelhawk2sIsRefusedInOneLine) {
  struct Case {
    const char* what;
    void (*spoil)(std::vector<PinDescriptionCopy>*);
    const char* mentions;
  };
  const Case cases[] = {
      {"a pin named twice", [](auto* t) { (*t)[4].name = "In"; }, "'In' twice"},
      {"a list pin as audio", [](auto* t) { (*t)[7].datatype = ToCode(PinDataType::Audio); },
       "'Mode'"},
      {"an audio pin as a list", [](auto* t) { (*t)[2].datatype = ToCode(PinDataType::List); },
       "'Width ms'"},
      {"a default that is no number", [](auto* t) { (*t)[1].default_value = "low"; }, "'low'"},
      {"an empty default", [](auto* t) { (*t)[3].default_value = ""; }, "'Nopump ms'"},
      {"a number with more after it", [](auto* t) { (*t)[2].default_value = "1ms"; }, "'1ms'"},
      {"a default that is not finite", [](auto* t) { (*t)[1].default_value = "inf"; }, "'inf'"},
      {"a hexadecimal default", [](auto* t) { (*t)[1].default_value = "0x1"; }, "'0x1'"},
      {"a list default that is no value", [](auto* t) { (*t)[6].default_value = "0.5"; }, "'0.5'"},
      {"a list value that is no number", [](auto* t) { (*t)[6].list_items = "peak=zero"; },
       "'peak=zero'"},
      {"an item without a name", [](auto* t) { (*t)[6].list_items = "a=0,=1"; }, "'a=0,=1'"},
      {"an empty list", [](auto* t) { (*t)[7].list_items = ""; }, "'Mode'"},
      {"an item named twice", [](auto* t) { (*t)[7].list_items = "a,b,a"; }, "'a' twice"},
      {"a value beyond int32", [](auto* t) { (*t)[7].list_items = "a=2147483648"; },
       "'a=2147483648'"},
  };
  for (const Case& c : cases) {
    std::vector<PinDescriptionCopy> table = Table();
    c.spoil(&table);
    const std::string message = Failure(ExitStatus::kModuleFailed, [&] { ReadModulePins(table); });
    EXPECT_NE(std::string::npos, message.find(c.mentions)) << c.what << ": " << message;
    EXPECT_EQ(std::string::npos, message.find('\n')) << c.what;
  }
  // Without any one of its pins.
  for (size_t missing = 0; missing < Table().size(); ++missing) {
    std::vector<PinDescriptionCopy> table = Table();
    const std::string name = table[missing].name;
    table.erase(table.begin() + static_cast<std::ptrdiff_t>(missing));
    const std::string message = Failure(ExitStatus::kModuleFailed, [&] { ReadModulePins(table); });
    EXPECT_NE(std::string::npos, message.find("no pin '" + name + "'")) << message;
  }
}

TEST(ModulePinsTest, OptionsLeftUnsetTakeThePinsDefaultsAndNamesTheirValues) {
  const ModulePins pins = ReadModulePins(Table());
  ProcessingOptions unset;
  ListChangeRequest change;
  change.key = "mode";
  change.name = "ramp";
  unset.changes.push_back(change);
  const ProcessingOptions resolved = ResolveWithModule(unset, pins);
  EXPECT_EQ(0.25, resolved.threshold.number);
  EXPECT_EQ(25.0, resolved.width.number);
  EXPECT_EQ(70.0, resolved.hold.number);
  EXPECT_FALSE(resolved.threshold.pin_default || resolved.width.pin_default ||
               resolved.hold.pin_default);
  EXPECT_EQ(5, resolved.math);
  EXPECT_EQ("louder", resolved.math_name);
  EXPECT_EQ(1, resolved.mode);
  EXPECT_EQ("gate", resolved.mode_name);
  ASSERT_EQ(1u, resolved.changes.size());
  EXPECT_EQ(pins.mode.pin, resolved.changes[0].pin);
  EXPECT_EQ(2, resolved.changes[0].value);

  ProcessingOptions given;
  given.threshold = SettingSource{};
  given.threshold.number = 0.5;
  given.hold = SettingSource{};
  given.hold.from_file = true;
  given.hold.path = "hold.wav";
  given.math_name = "quiet";
  const ProcessingOptions kept = ResolveWithModule(given, pins);
  EXPECT_EQ(0.5, kept.threshold.number);
  EXPECT_TRUE(kept.hold.from_file);
  EXPECT_EQ("hold.wav", kept.hold.path);
  EXPECT_EQ(25.0, kept.width.number);
  EXPECT_EQ(0, kept.math);

  given.changes.push_back(change);
  given.changes.back().key = "math";  // "ramp" is a Mode item, not a Math one
  const std::string message = Failure(ExitStatus::kUsage, [&] { ResolveWithModule(given, pins); });
  EXPECT_EQ("--set: 'ramp' is not one of loud|louder|quiet", message);
}

// The module built in this tree, through its binary interface: every pin
// the tool drives is there under its name, with defaults and lists it reads.
TEST(ModulePinsTest, TheBuiltModulesTableIsReadWhole) {
  const auto library = LoadModuleLibrary(LEVELHAWK_MODULE_PATH);
  const levelhawk_host::ModuleDescription described = DescribeModule(*library);
  const ModulePins pins = ReadModulePins(*library);
  const std::pair<int32_t, const char*> found[] = {
      {pins.in, "In"},          {pins.denoise, "Denoise"}, {pins.width, "Width ms"},
      {pins.hold, "Nopump ms"}, {pins.output, "Output"},   {pins.preroll, "Preroll"},
      {pins.math.pin, "Math"},  {pins.mode.pin, "Mode"},
  };
  for (const auto& [number, name] : found) {
    EXPECT_EQ(name, described.pins.at(static_cast<size_t>(number)).name);
  }
  // What the tool names its own choices by is in the module's lists.
  for (const char* math : {"peak", "avgabs", "rms"}) {
    EXPECT_NE("?", pins.math.NameOf(pins.math.ValueOf("--math", math))) << math;
  }
  for (const char* mode : {"continuous", "rectangle", "trapezoid"}) {
    EXPECT_EQ(mode, pins.mode.NameOf(pins.mode.Item(mode)));
  }
  EXPECT_GT(pins.default_threshold, 0.0);
  EXPECT_GT(pins.default_width_ms, 0.0);
  EXPECT_GT(pins.default_hold_ms, 0.0);
}

}  // namespace
}  // namespace levelhawk_tool
