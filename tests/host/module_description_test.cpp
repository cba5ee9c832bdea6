// What a host reads of a module before running it, without the harness: the
// shipped Module.sep describes itself as the harness reads it, and a
// stand-in module's slips while describing itself are named, in order.
#include "module_description.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "module_harness.h"
#include "module_library.h"
#include "stand_in_module.h"

namespace {

using levelhawk_host::ModuleDescription;
using levelhawk_host::ModuleRecordError;

TEST(ModuleDescriptionTest, TheShippedModuleDescribesItselfAsTheHarnessReadsIt) {
  std::string error;
  const auto library = levelhawk_host::ModuleLibrary::Load(LEVELHAWK_MODULE_PATH, &error);
  ASSERT_NE(nullptr, library) << error;
  const ModuleDescription described = ModuleDescription::Describe(library->Main());
  EXPECT_TRUE(described.faults.empty()) << described.faults.front();
  EXPECT_EQ("Levelhawk2", described.info.name);
  EXPECT_EQ("QDM Levelhawk2", described.info.unique_id);

  levelhawk_harness::ModuleHarness harness(library->Main());
  EXPECT_EQ(harness.ReadModuleInfo().help_text, described.info.help_text);
  const std::vector<levelhawk_host::PinDescriptionCopy> pins = harness.ReadPins();
  // Fatal, because the loop below indexes both lists by the size of one.
  ASSERT_EQ(pins.size(), described.pins.size());
  for (size_t i = 0; i < pins.size(); ++i) {
    EXPECT_EQ(pins[i].name, described.pins[i].name) << i;
    EXPECT_EQ(pins[i].direction, described.pins[i].direction) << i;
    EXPECT_EQ(pins[i].datatype, described.pins[i].datatype) << i;
    EXPECT_EQ(pins[i].default_value, described.pins[i].default_value) << i;
    EXPECT_EQ(pins[i].list_items, described.pins[i].list_items) << i;
  }
  EXPECT_TRUE(harness.Faults().empty());
}

// A stand-in that describes one pin and slips as told; one at a time.
struct Slips {
  // The defaults make a well-behaved module, so a test changes only the slip it is about.
  int32_t module_info_answer = 1;
  bool write_beyond_info = false;
  int32_t pin_answer = 1;
  bool write_reserved = false;
  bool request_with_float = false;    // while describing a pin
  bool request_other_record = false;  // while describing a pin
  bool request_while_closing = false;
};

struct StandIn {
  SEModuleRecord record;
  Slips slips;
  // Set by StandInMain. The dispatcher calls through it without a null check, so main has to run
  // before a slip that makes a request.
  HostCallback host = nullptr;
  std::vector<int32_t> opcodes;  // every dispatcher call, in order
};
StandIn g_stand_in;
// Only its address matters: it differs from the record that StandInMain returned.
SEModuleRecord g_other_record;

// Logs the opcode first, so calls answered with 0 are in the log too, then fills in the caller's
// struct and applies whichever slips are switched on.
int32_t SE_CALL StandInDispatcher(SEModuleRecord* record, int32_t opcode, int32_t index, int32_t,
                                  void* data, float) {
  StandIn& module = g_stand_in;
  module.opcodes.push_back(opcode);
  switch (static_cast<ModuleOpcode>(opcode)) {
    case ModuleOpcode::GetModuleInfo: {
      auto* info = static_cast<ModuleInfo*>(data);
      info->name = "Stand-in";
      info->unique_id = "QDM Stand-in";
      info->help_text = "Describes one pin.";
      // info + 1 is just past the struct, and element 2 from there starts 8 bytes further on. The
      // write needs the caller to own spare room behind the struct.
      if (module.slips.write_beyond_info) reinterpret_cast<int32_t*>(info + 1)[2] = 7;
      return module.slips.module_info_answer;
    }
    case ModuleOpcode::GetPinInfo: {
      // Pin 0 is the only one. The answer 0 for index 1 marks the end of the list, and data is
      // left untouched.
      if (index > 0) return 0;
      auto* info = static_cast<PinInfo*>(data);
      info->direction = ToCode(PinDirection::In);
      info->datatype = ToCode(PinDataType::Audio);
      info->name = "In";
      if (module.slips.write_reserved) info->reserved[1] = 1;
      if (module.slips.request_with_float) {
        // Everything but the float is in order, so a fault can only come from the 0.5.
        module.host(record, ToCode(HostOpcode::GetSampleClock), 0, 0, nullptr, 0.5f);
      }
      if (module.slips.request_other_record) {
        // Here the float is 0, which leaves the foreign record as the one thing wrong.
        module.host(&g_other_record, ToCode(HostOpcode::GetPinCount), 0, 0, nullptr, 0.0f);
      }
      return module.slips.pin_answer;
    }
    case ModuleOpcode::Close:
      if (module.slips.request_while_closing) {
        module.host(record, ToCode(HostOpcode::GetSampleClock), 0, 0, nullptr, 1.0f);
      }
      return 1;
    default:
      return 0;
  }
}

void SE_CALL StandInProcess(SEModuleRecord*, int32_t, int32_t) {}

// Keeps the host callback and fills the record anew on each call, so one description does not
// inherit the record of the one before.
SEModuleRecord* SE_CALL StandInMain(HostCallback host) {
  g_stand_in.host = host;
  stand_in::FillRecord(g_stand_in.record, &g_stand_in, &StandInDispatcher, &StandInProcess);
  return &g_stand_in.record;
}

// The slips and the empty log must be in place before Describe, which holds the whole conversation
// with the module before it returns.
ModuleDescription DescribeStandIn(const Slips& slips) {
  g_stand_in.slips = slips;
  g_stand_in.opcodes.clear();
  return ModuleDescription::Describe(&StandInMain);
}

TEST(ModuleDescriptionTest, AWellBehavedModuleIsDescribedAndClosedUnopened) {
  const ModuleDescription described = DescribeStandIn(Slips());
  EXPECT_TRUE(described.faults.empty());
  EXPECT_EQ("Stand-in", described.info.name);
  EXPECT_EQ("QDM Stand-in", described.info.unique_id);
  EXPECT_EQ("Describes one pin.", described.info.help_text);
  ASSERT_EQ(1u, described.pins.size());
  EXPECT_EQ("In", described.pins[0].name);
  // The second GetPinInfo asks for pin 1 and gets 0, which ends the list. Open does not appear:
  // the module is closed without having been opened.
  const std::vector<int32_t> expected = {
      ToCode(ModuleOpcode::GetModuleInfo), ToCode(ModuleOpcode::GetPinInfo),
      ToCode(ModuleOpcode::GetPinInfo), ToCode(ModuleOpcode::Close)};
  EXPECT_EQ(expected, g_stand_in.opcodes);
}

TEST(ModuleDescriptionTest, EachSlipWhileDescribingIsNamed) {
  struct Case {
    const char* name;
    Slips slips;
    const char* fault;
  };
  // The size must cover the highest index assigned below; a seventh case needs it raised.
  std::vector<Case> cases(6);
  cases[0] = {"info answer", Slips(), "GetModuleInfo answered other than 1"};
  cases[0].slips.module_info_answer = 0;
  cases[1] = {"beyond the info", Slips(), "GetModuleInfo wrote beyond its three words"};
  cases[1].slips.write_beyond_info = true;
  cases[2] = {"pin answer", Slips(), "GetPinInfo answered other than 0 or 1"};
  cases[2].slips.pin_answer = 2;
  cases[3] = {"reserved word", Slips(), "GetPinInfo wrote a reserved word"};
  cases[3].slips.write_reserved = true;
  cases[4] = {"float value", Slips(), "host request with a non-zero float_value"};
  cases[4].slips.request_with_float = true;
  cases[5] = {"other record", Slips(), "host request for another record"};
  cases[5].slips.request_other_record = true;
  for (const Case& c : cases) {
    const ModuleDescription described = DescribeStandIn(c.slips);
    // Exactly one fault means that a slip is neither reported twice nor the cause of further
    // faults. Being fatal, the check also guards front().
    ASSERT_EQ(1u, described.faults.size()) << c.name;
    EXPECT_EQ(c.fault, described.faults.front()) << c.name;
    // A slip does not cut the conversation short: the module is still closed at the end.
    EXPECT_EQ(ToCode(ModuleOpcode::Close), g_stand_in.opcodes.back()) << c.name;
  }
  // Slips come in the order they happened.
  Slips both;
  both.module_info_answer = 0;
  both.write_reserved = true;
  const ModuleDescription described = DescribeStandIn(both);
  const std::vector<std::string> expected = {"GetModuleInfo answered other than 1",
                                             "GetPinInfo wrote a reserved word"};
  EXPECT_EQ(expected, described.faults);
}

TEST(ModuleDescriptionTest, WhatTheModuleDoesWhileClosingIsNoPartOfItsDescription) {
  Slips slips;
  // The request carries the float 1.0, which counts as a fault while a pin is being described, so
  // the empty list shows that closing is left out.
  slips.request_while_closing = true;
  EXPECT_TRUE(DescribeStandIn(slips).faults.empty());
}

SEModuleRecord* SE_CALL NullMain(HostCallback) {
  return nullptr;
}
SEModuleRecord g_not_a_record;
SEModuleRecord* SE_CALL NotARecordMain(HostCallback) {
  std::memset(&g_not_a_record, 0, sizeof g_not_a_record);
  // One off the right value, with all other bytes zero: a near miss must be refused as well.
  g_not_a_record.magic = kSEModuleMagic + 1;
  return &g_not_a_record;
}

TEST(ModuleDescriptionTest, NoModuleRecordIsRefusedWithItsReason) {
  // The null function comes first and has its own reason, so it has to be caught before anything
  // is called through it.
  const std::pair<ModuleMainFunction, const char*> cases[] = {
      {nullptr, "no module main function"},
      {&NullMain, "main returned no module record"},
      {&NotARecordMain, "main returned something that is not a module record"},
  };
  for (const auto& [main, reason] : cases) {
    try {
      ModuleDescription::Describe(main);
      // Reached only if Describe returned without throwing. It is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << reason << ": described";
    } catch (const ModuleRecordError& error) {
      EXPECT_STREQ(reason, error.what());
    }
  }
}

}  // namespace
