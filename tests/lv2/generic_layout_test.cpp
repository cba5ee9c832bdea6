// The generic wrapper's reading of a side file and its port layout, on
// small tables of every pin kind, apart from any host.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "module_rules.h"
#include "port_layout.h"
#include "ttl_writer.h"

namespace se_lv2 {
namespace {

using levelhawk_host::PinDescriptionCopy;
using levelhawk_host::PinTable;

// Direction and type are stored as integer codes, the form the table holds them in. The two texts
// stay empty unless given: Gain below leaves its default empty and its port still gets 0.
PinDescriptionCopy Pin(const std::string& name, PinDirection direction, PinDataType type,
                       const std::string& fallback = "", const std::string& items = "") {
  PinDescriptionCopy pin;
  pin.name = name;
  pin.direction = ToCode(direction);
  pin.datatype = ToCode(type);
  pin.default_value = fallback;
  pin.list_items = items;
  return pin;
}

// One pin of each kind, a Forwarded pin among them.
PinTable EveryKind() {
  // The order matters, since the tests address ports by position. Relay at pin 3 gets no port, so
  // from Out onwards a port's index is one below its pin's: Shape is pin 5 but port 4, Count is
  // pin 7 but port 6.
  return PinTable({Pin("Left In", PinDirection::In, PinDataType::Audio, "0"),
                   Pin("Side", PinDirection::In, PinDataType::Audio, ".5"),
                   Pin("Gain", PinDirection::In, PinDataType::Audio),
                   Pin("Relay", PinDirection::Out, PinDataType::Forwarded),
                   Pin("Out", PinDirection::Out, PinDataType::Audio),
                   Pin("Shape", PinDirection::Setting, PinDataType::List, "3", "a=1,b=3,c"),
                   Pin("On", PinDirection::Setting, PinDataType::Bool, "1"),
                   Pin("Count", PinDirection::Setting, PinDataType::Int32, "-4")});
}

TEST(GenericLayout, EveryPinKindBecomesItsPortInPinOrderWithoutForwardedPins) {
  // The signal key names the audio inputs that become audio ports. Side is left out of it and so
  // becomes a CV port. A section in brackets applies to the pin of that name.
  const ModuleRules rules = ParseRules(
      "latency = 12\nsignal = Left In, Gain\n[Count]\nminimum = -10\nmaximum = 10\n"
      "[Side]\nunit = db\ncomment = side chain\n",
      "rules");
  const PluginLayout layout = LayOut(EveryKind(), "Every", "QDM Every Kind 2", rules);
  // These rules give no uri, so it is derived from the unique id, lower-cased and with hyphens for
  // the spaces.
  EXPECT_EQ(layout.uri, "urn:se-module:qdm-every-kind-2");
  struct Expected {
    PortKind kind;
    // -1 stands for a port with no pin behind it, as the latency port has none.
    int32_t pin;
    const char* symbol;
    double fallback;
  };
  // The pin column jumps from 2 to 4 over Relay. The latency port comes after the pins' ports and
  // carries the 12 from the rules as its default.
  const std::vector<Expected> expected = {
      {PortKind::kAudioIn, 0, "left_in", 0.0}, {PortKind::kCvIn, 1, "side", 0.5},
      {PortKind::kAudioIn, 2, "gain", 0.0},    {PortKind::kAudioOut, 4, "out", 0.0},
      {PortKind::kList, 5, "shape", 3.0},      {PortKind::kToggle, 6, "on", 1.0},
      {PortKind::kInteger, 7, "count", -4.0},  {PortKind::kLatency, -1, "latency", 12.0}};
  // This has to stop the test on a mismatch, because the loop indexes the ports by the length of
  // the expected table.
  ASSERT_EQ(layout.ports.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Port& port = layout.ports[i];
    SCOPED_TRACE(expected[i].symbol);
    EXPECT_EQ(port.index, i);
    EXPECT_EQ(port.kind, expected[i].kind);
    EXPECT_EQ(port.pin, expected[i].pin);
    EXPECT_EQ(port.symbol, expected[i].symbol);
    EXPECT_EQ(port.default_value, expected[i].fallback);
  }
  EXPECT_EQ(layout.ports[1].unit, "db");
  EXPECT_EQ(layout.ports[1].comment, "side chain");
  // The list's items without "=N" follow the one before; its range spans them.
  ASSERT_EQ(layout.ports[4].points.size(), 3u);
  // In "a=1,b=3,c" the item c has no number and gets 3 + 1 = 4, so the range runs from 1 to 4.
  EXPECT_EQ(layout.ports[4].points[2].value, 4);
  EXPECT_EQ(layout.ports[4].minimum, 1.0);
  EXPECT_EQ(layout.ports[4].maximum, 4.0);
  // Port 6 is Count, whose range comes from its section in the rules.
  EXPECT_EQ(layout.ports[6].minimum, -10.0);
  EXPECT_EQ(layout.ports[6].maximum, 10.0);
}

TEST(GenericLayout, WithoutSignalRulesTheFirstAudioInputAloneIsTheSignalPath) {
  const PluginLayout layout = LayOut(EveryKind(), "Every", "id", ModuleRules());
  EXPECT_EQ(layout.ports[0].kind, PortKind::kAudioIn);
  EXPECT_EQ(layout.ports[1].kind, PortKind::kCvIn);
  // Gain was an audio port in the test above because the signal key named it. Without that key it
  // turns into a CV port like Side.
  EXPECT_EQ(layout.ports[2].kind, PortKind::kCvIn);
  // The latency port would come last, so finding Count's integer port there shows that none was
  // added.
  EXPECT_EQ(layout.ports.back().kind, PortKind::kInteger) << "no latency port without a latency";
}

TEST(GenericLayout, SymbolsAreThePinNamesLowerCasedWithSpacesAsUnderscores) {
  EXPECT_EQ(SymbolOf("Width ms"), "width_ms");
  EXPECT_EQ(SymbolOf("Nopump ms"), "nopump_ms");
  EXPECT_EQ(SymbolOf("In"), "in");
  // A leading digit, brackets, an empty name and a letter outside ASCII are refused with an error.
  // They are not repaired, so a symbol does not quietly drift from its pin's name.
  for (const char* name : {"2nd", "Gain (dB)", "", "Über"}) {
    EXPECT_THROW(SymbolOf(name), RulesError) << name;
  }
  EXPECT_EQ(UriFromUniqueId("QDM Levelhawk2"), "urn:se-module:qdm-levelhawk2");
  // The id is treated more leniently than a symbol: the spaces at the ends are dropped and the
  // double hyphen becomes one.
  EXPECT_EQ(UriFromUniqueId("  A--b  "), "urn:se-module:a-b");
  // Once spaces and hyphens are trimmed from the ends, nothing is left to build a URI from.
  EXPECT_THROW(UriFromUniqueId(" -- "), RulesError);
}

TEST(GenericLayout, RulesThatDoNotReadOrDoNotFitAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* message;  // a part of the message
  };
  const std::vector<Case> cases = {
      {"colour = red\n", "rules:1: unknown key 'colour'"},
      {"# fine\nlatency = 1.5\n", "rules:2: latency is a whole number"},
      {"latency = -1\n", "latency"},
      {"uri = not a uri\n", "uri is an absolute URI"},
      {"[Side\n", "[Pin name]"},
      {"[Side]\n[Side]\n", "second section"},
      {"[Side]\nminimum = x\n", "minimum is a finite number"},
      {"[Side]\nunit = m/s\n", "unit is a name"},
      {"[Side]\nshape = round\n", "unknown key 'shape' for a pin"},
      {"comment = say \"hi\"\n", "quotes"},
      {"no equals sign\n", "expected key = value"},
      {"[Side]\nminimum = 2\nmaximum = 1\n", "minimum above its maximum"},
      {"class = Envelope\n", "class is a plug-in class"},
      {"class = lv2:GatePlugin\n", "class is a plug-in class"},
  };
  for (const Case& c : cases) {
    try {
      ParseRules(c.text, "rules");
      // Reached when the text was accepted. It records a failure without leaving the loop, so the
      // remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const RulesError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << c.text << " gave: " << error.what();
    }
  }
  // These rules are well formed and fail against the pins of EveryKind. The last two depend on its
  // defaults: Side's .5 lies below a minimum of 1, and Count's -4 lies above a maximum of -5.
  const std::vector<const char*> unfit = {
      "[Nobody]\ncomment = x\n",   // no such pin
      "signal = Out\n",            // an output
      "signal = Shape\n",          // not audio
      "[Left In]\nminimum = 0\n",  // an audio port takes no range
      "[Shape]\nmaximum = 9\n",    // a list's range is its items'
      "[On]\nminimum = 0\n",       // a toggle's too
      "[Count]\nminimum = 0.5\n",  // an integer's range is whole
      "[Side]\nminimum = 1\n",     // the default below the range
      "[Count]\nmaximum = -5\n",   // the default above the range
  };
  for (const char* text : unfit) {
    EXPECT_THROW(LayOut(EveryKind(), "Every", "id", ParseRules(text, "rules")), RulesError) << text;
  }
  EXPECT_THROW(LayOut(PinTable({Pin("Level", PinDirection::Out, PinDataType::Int32)}), "m", "id",
                      ModuleRules()),
               RulesError)
      << "an output that is not audio has no port";
  // Both names turn into the symbol a_b, and two ports of a plug-in cannot share one.
  EXPECT_THROW(LayOut(PinTable({Pin("A b", PinDirection::In, PinDataType::Audio),
                                Pin("a_b", PinDirection::In, PinDataType::Audio)}),
                      "m", "id", ModuleRules()),
               RulesError)
      << "symbols that clash";
}

TEST(GenericLayout, WrittenRulesReadBackTheSame) {
  // A maximum of 0.1 on Count is accepted here although LayOut wants whole numbers for an integer
  // pin: ParseRules sees no pin table and cannot know the type.
  const std::string text =
      "uri = urn:x:y\ncomment = c\nlicense = urn:x:l\nclass = GatePlugin\nlatency = 7\n"
      "signal = Left In, Gain\n"
      "[Count]\nminimum = -10\nmaximum = 0.1\nunit = ms\ncomment = n\n";
  const ModuleRules once = ParseRules(text, "a");
  const ModuleRules twice = ParseRules(WriteRules(once), "b");
  // Comparing the two written forms covers what WriteRules puts out. A key it dropped would be
  // missing from both, which is why the values read back are checked below as well.
  EXPECT_EQ(WriteRules(twice), WriteRules(once));
  EXPECT_EQ(twice.uri, "urn:x:y");
  EXPECT_EQ(twice.plugin_class, "GatePlugin");
  EXPECT_EQ(twice.latency, 7);
  EXPECT_EQ(twice.signal, (std::vector<std::string>{"Left In", "Gain"}));
  // 0.1 has no exact binary form, so this equality needs the number to be written with enough
  // digits to read back as the same value.
  EXPECT_EQ(twice.pins.at("Count").maximum, 0.1);
}

TEST(GenericLayout, ControlValuesBecomePinValuesTruncatedAndHeldInRange) {
  const PluginLayout layout =
      LayOut(EveryKind(), "Every", "id", ParseRules("[Count]\nminimum = -10\nmaximum = 10\n", "r"));
  // Ports 4, 5 and 6 are Shape, On and Count. The cases keep pointers to them, so the layout has
  // to outlive the table.
  const Port& list = layout.ports[4];
  const Port& toggle = layout.ports[5];
  const Port& count = layout.ports[6];
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const Port* port;
    float value;
    int32_t expected;
  };
  // List and integer values are cut toward zero, 3.9 to 3 and -3.9 to -3, and held within the
  // range. The toggle is not truncated: 0.2 gives 1. NaN gives the pin's default, which is 3 for
  // Shape, 1 for On and -4 for Count.
  const std::vector<Case> cases = {
      {&list, 3.9f, 3},    {&list, 0.0f, 1},    {&list, 99.0f, 4},   {&list, nan, 3},
      {&toggle, 0.0f, 0},  {&toggle, 0.2f, 1},  {&toggle, -1.0f, 0}, {&toggle, nan, 1},
      {&count, -3.9f, -3}, {&count, 1e30f, 10}, {&count, -inf, -10}, {&count, nan, -4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PinValueFromControl(*c.port, c.value), c.expected)
        << c.port->symbol << " " << c.value;
  }
  // Without a range, an integer saturates at int32's ends.
  const PluginLayout open = LayOut(EveryKind(), "Every", "id", ModuleRules());
  // Converting a float outside int32's range is undefined in C++, so the value has to be limited
  // before the cast, even for a pin without a range.
  EXPECT_EQ(PinValueFromControl(open.ports.at(6), 1e30f), 2147483647);
  // Written as a subtraction because 2147483648 does not fit in an int, and negating it would not
  // give an int constant.
  EXPECT_EQ(PinValueFromControl(open.ports.at(6), -1e30f), -2147483647 - 1);
}

// CV samples as the module receives them: within the rules' range where
// there is one, NaN as the pin's default (0.5 for Side).
TEST(GenericLayout, CvSamplesAreHeldInTheirRangeWithNaNAsTheDefault) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const PluginLayout ranged =
      LayOut(EveryKind(), "Every", "id", ParseRules("[Side]\nminimum = 0\nmaximum = 0.8\n", "r"));
  // With a minimum alone the upper side stays open: -2 is raised to -1, but 1e30 passes unchanged.
  const PluginLayout floor_only =
      LayOut(EveryKind(), "Every", "id", ParseRules("[Side]\nminimum = -1\n", "r"));
  const PluginLayout open = LayOut(EveryKind(), "Every", "id", ModuleRules());
  struct Case {
    const Port* port;
    float value;
    float expected;
  };
  const Port* side = &ranged.ports[1];
  const Port* lower = &floor_only.ports[1];
  const Port* free = &open.ports[1];
  // Infinity stops at an end of the range where there is one and passes through where there is
  // none. 1e-45 becomes the smallest positive float and must arrive as it is, not flushed to zero.
  const std::vector<Case> cases = {
      {side, 0.25f, 0.25f},  {side, 0.8f, 0.8f},    {side, 0.9f, 0.8f}, {side, -0.1f, 0.0f},
      {side, inf, 0.8f},     {side, -inf, 0.0f},    {side, nan, 0.5f},  {side, 1e-45f, 1e-45f},
      {lower, -2.0f, -1.0f}, {lower, 1e30f, 1e30f}, {lower, nan, 0.5f}, {free, -1e30f, -1e30f},
      {free, inf, inf},      {free, nan, 0.5f},
  };
  for (const Case& c : cases) {
    const float got = ControlInRange(*c.port, c.value);
    EXPECT_EQ(got, c.expected) << c.value;
  }
}

TEST(GenericLayout, TheRulesClassStandsBesideLv2Plugin) {
  const std::string plain = PluginTtl(LayOut(EveryKind(), "Every", "id", ModuleRules()));
  // The semicolon is part of the search, so a second class after lv2:Plugin would make it fail.
  EXPECT_NE(plain.find("a lv2:Plugin ;"), std::string::npos) << plain;
  const std::string classed =
      PluginTtl(LayOut(EveryKind(), "Every", "id", ParseRules("class = EnvelopePlugin\n", "r")));
  EXPECT_NE(classed.find("a lv2:Plugin, lv2:EnvelopePlugin ;"), std::string::npos) << classed;
}

TEST(GenericLayout, TheModulesTextsAreQuotedInTheTtl) {
  PinTable table({Pin("In", PinDirection::In, PinDataType::Audio),
                  Pin("Mode", PinDirection::Setting, PinDataType::List, "0", "say \"x\"=0")});
  // The C++ literal stands for a name with a single backslash. Turtle strings escape backslashes
  // and quotes, so the file must hold two, which takes four in the literal searched for below.
  const std::string ttl = PluginTtl(LayOut(table, "Back\\slash", "id", ModuleRules()));
  EXPECT_NE(ttl.find("doap:name \"Back\\\\slash\""), std::string::npos) << ttl;
  EXPECT_NE(ttl.find("rdfs:label \"say \\\"x\\\"\""), std::string::npos) << ttl;
}

}  // namespace
}  // namespace se_lv2
