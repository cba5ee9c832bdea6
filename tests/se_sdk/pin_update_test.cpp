// SEPin: what an update stores, forwards and reports, by data type.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "recording_assertions.h"
#include "recording_module.h"

namespace {

using levelhawk_harness::ModuleHarness;

// Drives pin updates through the harness and checks three effects: the bytes stored in the pin's
// variable, the requests sent to the host, and the pin's status. Each test resets the shared
// journal and declares its pin types, then builds the host, opens it, queues an event and
// processes one sample so that the event is delivered. The recording module logs what it saw
// during delivery, and the tests compare that log with the state left afterwards.
struct UpdateCase {
  const char* name;
  int32_t datatype;
  int32_t value;
  std::vector<unsigned char> expected_bytes;  // the variable's 8 bytes afterwards
};

// GoogleTest finds this overload by argument type and uses it in failure messages, in place of a
// dump of the structure's bytes.
void PrintTo(const UpdateCase& c, std::ostream* out) {
  std::ostream& os = *out;
  os << c.name;
}

constexpr unsigned char F = 0xFF;  // the variable's bytes before the update

class PinUpdateByType : public ::testing::TestWithParam<UpdateCase> {};

TEST_P(PinUpdateByType, StoresExactlyItsWidthAndNotifiesOnce) {
  const UpdateCase& c = GetParam();
  // Has to come before the harness is built, because the module copies the declared types in its
  // constructor.
  ResetRecordingModule({c.datatype});
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(1);  // binds an audio pin's buffer before the bytes are set
  RecordingModule* module = RecordingModule::Of(host);
  std::memset(module->variables[0], F, sizeof module->variables[0]);
  host.QueueListValue(0, 0, c.value, 0);
  host.Process(0, 1);
  // Reads all eight bytes of the pin's slot, so a store wider than the type shows up as a changed
  // filler byte.
  const std::vector<unsigned char> bytes(module->variables[0], module->variables[0] + 8);
  EXPECT_EQ(c.expected_bytes, bytes);
  EXPECT_EQ(1u, RecordingModule::Journal().notifications.size());
}

// For the first list case, the low half of 0x12345678 is 0x5678, stored low byte first as 78 56,
// and the other six bytes stay FF. The Bool case of 256 has a zero low byte yet stores 1, so the
// value is tested against zero and not cut down to a byte.
INSTANTIATE_TEST_SUITE_P(
    Types, PinUpdateByType,
    ::testing::Values(
        UpdateCase{"ListKeepsTheLowSixteenBits", 0, 0x12345678, {0x78, 0x56, F, F, F, F, F, F}},
        UpdateCase{"ListOfMinusOne", 0, -1, {F, F, F, F, F, F, F, F}},
        UpdateCase{"ListOfZero", 0, 0, {0, 0, F, F, F, F, F, F}},
        UpdateCase{"BoolOfMinusOneIsOne", 4, -1, {1, F, F, F, F, F, F, F}},
        UpdateCase{"BoolOf256IsOne", 4, 256, {1, F, F, F, F, F, F, F}},
        UpdateCase{"BoolOfZeroIsZero", 4, 0, {0, F, F, F, F, F, F, F}},
        UpdateCase{
            "Int32KeepsAFloatsBitPattern", 6, 0x3F800001, {0x01, 0x00, 0x80, 0x3F, F, F, F, F}},
        UpdateCase{"AudioStoresNothing", 5, 123, {F, F, F, F, F, F, F, F}},
        UpdateCase{"CodeTwoStoresNothing", 2, 123, {F, F, F, F, F, F, F, F}},
        UpdateCase{"CodeThreeStoresNothing", 3, 123, {F, F, F, F, F, F, F, F}},
        UpdateCase{"CodeSevenStoresNothing", 7, 123, {F, F, F, F, F, F, F, F}},
        UpdateCase{"NegativeCodeStoresNothing", -4, 123, {F, F, F, F, F, F, F, F}},
        UpdateCase{"ForwardedStoresNothing", 1, 123, {F, F, F, F, F, F, F, F}}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return info.param.name; });

TEST(PinUpdate, AForwardedValueGoesToTheHostBeforeTheNotification) {
  ResetRecordingModule({0, 0, 1});
  // Set after the reset, which replaces the whole journal and would clear the flag.
  RecordingModule::Journal().mark_notifications = true;
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(1);
  // Drops the requests made while opening, so that the count and positions below concern the
  // update alone.
  host.ClearRequests();
  host.QueueListValue(0, 2, -99, 0);
  host.Process(0, 1);
  ASSERT_EQ(2u, host.Requests().size());
  const auto& forward = host.Requests()[0];
  EXPECT_EQ(ToCode(HostOpcode::ForwardPinValue), forward.opcode);
  // The forwarding pin is the third one, so a request that always carried index 0 would fail here.
  EXPECT_EQ(2, forward.index);
  EXPECT_EQ(-99, forward.value);
  EXPECT_EQ(0u, forward.data);
  EXPECT_EQ(0.0f, forward.float_value);
  EXPECT_EQ(kNotificationMarker, host.Requests()[1].opcode);
}

// One queued status, with the value the module reads inside OnPinChanged and the value the pin
// keeps once processing returns.
struct StatusCase {
  int32_t status;
  int32_t seen_during_notification;
  int32_t after;
};

void PrintTo(const StatusCase& c, std::ostream* out) {
  *out << "status " << c.status;
}

class PinUpdateStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(PinUpdateStatus, OnlyAStatusOfOneFallsBackToZeroAfterTheNotification) {
  ResetRecordingModule({0});
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(1);
  host.QueueListValue(0, 0, 5, GetParam().status);
  host.Process(0, 1);
  ASSERT_EQ(1u, RecordingModule::Journal().notifications.size());
  // The journal copied the status during the callback, so it still shows 1 in the case where the
  // pin itself has gone back to 0.
  EXPECT_EQ(GetParam().seen_during_notification,
            RecordingModule::Journal().notifications[0].status);
  EXPECT_EQ(GetParam().after, RecordingModule::Of(host)->PinAt(0)->Status());
}

INSTANTIATE_TEST_SUITE_P(Statuses, PinUpdateStatus,
                         ::testing::Values(StatusCase{1, 1, 0}, StatusCase{2, 2, 2},
                                           StatusCase{0, 0, 0}, StatusCase{-5, -5, -5}));

TEST(PinUpdate, InitClearsAStatusLeftByAnUpdate) {
  ResetRecordingModule({0});
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(1);
  // Status 2 is kept after its notification, whereas 1 would already be 0 and leave nothing for
  // Init to clear.
  host.QueueListValue(0, 0, 5, 2);
  host.Process(0, 1);
  SEPin* pin = RecordingModule::Of(host)->PinAt(0);
  ASSERT_EQ(2, pin->Status());
  pin->Init(RecordingModule::Of(host), 0, 0, pin->Variable());
  EXPECT_EQ(0, pin->Status());
}

TEST(PinStatusReport, SendsOneRequestWithTheClockInTheDataSlot) {
  // Six pins make index 5 valid: the recording module uses the event's value as the number of the
  // pin that reports.
  ResetRecordingModule({5, 5, 5, 5, 5, 5});
  RecordingModule::Journal().status_on_data_event = true;
  ModuleHarness host(&RecordingModule::Create);
  host.Open();
  host.AllocateBuffers(1);
  host.ClearRequests();
  // The empty braces zero the remaining fields, so the time stamp is 0 and the event falls due in
  // the single sample processed.
  TimedEvent event{};
  event.type = ToCode(TimedEventType::DataEvent);
  event.value = 5;
  event.value2 = 2;
  host.AddEvent(event);
  host.Process(0, 1);
  ASSERT_EQ(1u, host.Requests().size());
  const auto& request = host.Requests()[0];
  EXPECT_EQ(ToCode(HostOpcode::PinStatus), request.opcode);
  EXPECT_EQ(5, request.index);
  EXPECT_EQ(2, request.value);
  // The clock's top bit is set, so on a 64-bit build a sign-extended conversion would fill the
  // upper half with ones and fail here.
  EXPECT_EQ(uintptr_t{0xFEDCBA98u}, request.data);
  EXPECT_EQ(0.0f, request.float_value);
}

}  // namespace
