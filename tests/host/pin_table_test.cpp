// The one reader of a module's pin table: pins found by name whatever the
// module, defaults and list texts read the same in every locale, and any
// table that lacks what is looked up refused in one line.
#include "pin_table.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

namespace levelhawk_host {
namespace {

// Small pin tables are built in memory and read back, and the tests check either the value or the
// text of the refusal. Pin makes one description, and Table puts three of them in a fixed order: x
// at 0, choice at 1, flag at 2. Tests that need another x default or another list pass it to
// Table, and ErrorOf turns a refusal into its message. The last test leaves PinTable aside and
// feeds ReadPinDescriptions from a callback.
PinDescriptionCopy Pin(const char* name, PinDataType type, const char* default_text,
                       const char* list = "") {
  PinDescriptionCopy pin;
  pin.name = name;
  pin.datatype = ToCode(type);
  pin.default_value = default_text;
  pin.list_items = list;
  return pin;
}

// In the default list a is 3, b has no number and follows as 3 + 1 = 4, and c goes back to 0. The
// list pin's default of 4 thus lands on b.
PinTable Table(const char* number_default, const char* list_items = "a=3,b,c=0") {
  return PinTable({Pin("x", PinDataType::Audio, number_default),
                   Pin("choice", PinDataType::List, "4", list_items),
                   Pin("flag", PinDataType::Bool, "1")});
}

// Returns an empty string when nothing is thrown, which then fails the caller's check of the
// message's opening words. Other exception types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const PinTableError& error) {
    return error.what();
  }
  return "";
}

TEST(PinTableTest, PinsAreFoundByNameAndTypeAndListsReadTheirTexts) {
  const PinTable table = Table("2.5");
  EXPECT_EQ(table.Audio("x"), 0);
  EXPECT_EQ(table.Find("flag", PinDataType::Bool), 2);
  EXPECT_EQ(table.DefaultNumber("x"), 2.5);
  const ListPin list = table.List("choice");
  EXPECT_EQ(list.pin, 1);
  EXPECT_EQ(list.default_value, 4);
  ASSERT_EQ(list.items.size(), 3u);
  EXPECT_EQ(list.Item("a"), 3);
  EXPECT_EQ(list.Item("b"), 4);  // the value after the one before it
  EXPECT_EQ(list.Item("c"), 0);
  EXPECT_EQ(list.NameOf(4), "b");
  EXPECT_EQ(list.NameOf(7), "?");
  // Find answers null for an unknown name, where Item throws.
  EXPECT_EQ(list.Find("d"), nullptr);
}

TEST(PinTableTest, DefaultsReadAsDecimalsAndTheSameUnderADecimalComma) {
  const struct {
    const char* text;
    double value;
  } read[] = {{".01", 0.01}, {"100", 100.0}, {"+1", 1.0}, {"-0.5", -0.5}, {"1e2", 100.0}};
  // Compared exactly, so the reader must arrive at the same double as the compiler does for the
  // literal.
  for (const auto& c : read) EXPECT_EQ(Table(c.text).DefaultNumber("x"), c.value) << c.text;
  // Again where the machine has a locale that writes a decimal comma.
  const char* previous = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because later setlocale calls may overwrite the string it returned.
  const std::string saved = previous != nullptr ? previous : "C";
  bool comma = false;
  // Locale names differ between systems. A failed setlocale returns null and changes nothing, so
  // the next name can simply be tried.
  for (const char* locale : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    comma = std::setlocale(LC_NUMERIC, locale) != nullptr;
    if (comma) break;
  }
  // On a machine with none of these locales the second pass is skipped and the test still passes.
  if (comma) {
    for (const auto& c : read) EXPECT_EQ(Table(c.text).DefaultNumber("x"), c.value) << c.text;
  }
  // The locale belongs to the whole process, so it is put back for later tests. The checks above
  // are non-fatal and cannot leave before this line.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(PinTableTest, WhatIsNotThereOrDoesNotReadIsRefusedInOneLine) {
  const struct {
    const char* what;
    std::function<void()> read;
    const char* mentions;
  } cases[] = {
      {"a missing pin", [] { Table("1").Audio("y"); }, "has no pin 'y'"},
      {"another type", [] { Table("1").Audio("choice"); }, "gives 'choice' another type"},
      {"a name twice",
       [] {
         PinTable({Pin("x", PinDataType::Audio, "1"), Pin("x", PinDataType::Audio, "1")})
             .Audio("x");
       },
       "names 'x' twice"},
      {"a comma default", [] { Table("0,5").DefaultNumber("x"); }, "'0,5', not a number"},
      {"two signs", [] { Table("+-1").DefaultNumber("x"); }, "'+-1', not a number"},
      {"a lone sign", [] { Table("+").DefaultNumber("x"); }, "'+', not a number"},
      {"infinity", [] { Table("inf").DefaultNumber("x"); }, "'inf', not a number"},
      {"a hexadecimal default", [] { Table("0x10").DefaultNumber("x"); }, "'0x10'"},
      {"a missing item", [] { Table("1").List("choice").Item("z"); }, "no list item 'z'"},
      {"an item twice", [] { Table("1", "a,a").List("choice"); }, "the item 'a' twice"},
      {"an unreadable list", [] { Table("1", "a=x").List("choice"); }, "'a=x', not NAME=N"},
  };
  for (const auto& c : cases) {
    const std::string message = ErrorOf(c.read);
    // rfind from position 0 can match only at the start, so this asks whether the message begins
    // with these words.
    EXPECT_EQ(message.rfind("the module library's pin table ", 0), 0u) << c.what << ": " << message;
    EXPECT_NE(message.find(c.mentions), std::string::npos) << c.what << ": " << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << c.what;
  }
}

// A module that describes a pin for every number it is asked about is cut
// off at the limit, with one fault; one at the limit is read whole.
TEST(PinTableTest, ReadingStopsPastTheMostPinsAModuleMayDescribe) {
  struct Case {
    // Other values are the number of pins: with 8, numbers 0 to 7 get a pin and 8 gets the answer
    // 0.
    int32_t declared;  // -1: a pin for every number
    size_t pins_read;
    size_t faults;
  };
  const Case cases[] = {
      {8, 8, 0},
      {kMostPins, static_cast<size_t>(kMostPins), 0},
      {kMostPins + 1, static_cast<size_t>(kMostPins), 1},
      {-1, static_cast<size_t>(kMostPins), 1},
  };
  for (const Case& c : cases) {
    int32_t asked = 0;
    std::vector<std::string> faults;
    const std::vector<PinDescriptionCopy> pins = ReadPinDescriptions(
        [&](int32_t number, PinInfo* info) {
          ++asked;
          if (c.declared >= 0 && number >= c.declared) return 0;
          info->name = "pin";
          return 1;
        },
        &faults);
    EXPECT_EQ(c.pins_read, pins.size()) << c.declared;
    ASSERT_EQ(c.faults, faults.size()) << c.declared;
    if (c.faults > 0) {
      EXPECT_EQ("it declares more than 1024 pins", faults[0]);
    }
    // One question past the limit is needed to tell a table of exactly kMostPins from a longer
    // one: both give kMostPins pins, but only the longer gives a fault.
    EXPECT_LE(asked, kMostPins + 1) << c.declared;
  }
}

}  // namespace
}  // namespace levelhawk_host
