// The wire values of the code tables, which hosts and saved patches rely on.
#include <gtest/gtest.h>

#include "se_protocol.h"

namespace {

// Pins down the numeric protocol shared with hosts: one test compares the listed enumerators with
// literal numbers, the other compares field offsets in the records. The numbers are written out so
// that reordering or inserting an enumerator fails here instead of silently changing what is sent.
TEST(ProtocolCodes, EveryCodeHasItsWireValue) {
  EXPECT_EQ(0, ToCode(ModuleOpcode::Open));
  EXPECT_EQ(1, ToCode(ModuleOpcode::Close));
  EXPECT_EQ(2, ToCode(ModuleOpcode::SetSampleRate));
  EXPECT_EQ(3, ToCode(ModuleOpcode::SetBlockSize));
  EXPECT_EQ(4, ToCode(ModuleOpcode::Query4));
  EXPECT_EQ(5, ToCode(ModuleOpcode::Query5));
  EXPECT_EQ(6, ToCode(ModuleOpcode::GetPinInfo));
  EXPECT_EQ(7, ToCode(ModuleOpcode::AddEvent));
  EXPECT_EQ(8, ToCode(ModuleOpcode::Resume));
  EXPECT_EQ(9, ToCode(ModuleOpcode::GetModuleInfo));
  EXPECT_EQ(10, ToCode(ModuleOpcode::NoPendingEvents));
  EXPECT_EQ(0, ToCode(HostOpcode::PinStatus));
  EXPECT_EQ(2, ToCode(HostOpcode::ForwardPinValue));
  EXPECT_EQ(3, ToCode(HostOpcode::GetSampleClock));
  EXPECT_EQ(14, ToCode(HostOpcode::GetPinCount));
  EXPECT_EQ(0, ToCode(PinDataType::List));
  EXPECT_EQ(1, ToCode(PinDataType::Forwarded));
  EXPECT_EQ(4, ToCode(PinDataType::Bool));
  EXPECT_EQ(5, ToCode(PinDataType::Audio));
  EXPECT_EQ(6, ToCode(PinDataType::Int32));
  EXPECT_EQ(0, ToCode(PinDirection::In));
  EXPECT_EQ(1, ToCode(PinDirection::Out));
  EXPECT_EQ(3, ToCode(PinDirection::Setting));
  EXPECT_EQ(0, ToCode(TimedEventType::PinUpdate));
  EXPECT_EQ(2, ToCode(TimedEventType::DataEvent));
}

TEST(ProtocolRecords, WordsLieInTheirTablesOrderAtPointerWidth) {
  // The native build speaks the same records with natural alignment.
  const size_t word = sizeof(void*);
  // With 8-byte pointers the dispatcher must start at byte 8, and with 4-byte pointers at byte 4.
  EXPECT_EQ(word, offsetof(SEModuleRecord, dispatcher));
  // The object pointer must follow 24 bytes after the start of the reserved words, with no further
  // padding between.
  EXPECT_EQ(offsetof(SEModuleRecord, reserved_a) + 24, offsetof(SEModuleRecord, object));
  EXPECT_EQ(0u, offsetof(PinInfo, variable));
  EXPECT_EQ(word, offsetof(PinInfo, direction));
  // A plain number and not a multiple of the word size: the offset is the same for both pointer
  // widths.
  EXPECT_EQ(16u, offsetof(TimedEvent, target));
}

}  // namespace
