/*
 * Turns bytes into host calls on one module instance at a time and checks the answers, host
 * requests, reports and memory writes that follow. Run reads the settings, then Step decodes one
 * operation after another; Call and Process tell the report watch what EventQueueModel predicts,
 * enter the module and compare. The module's requests come back through the static Callback to the
 * live driver, which answers and records them. ProgramWriter is the inverse: it writes bytes that
 * decode to chosen operations, so its byte order must stay in step with the reading methods.
 */
#include "interface_driver.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "canaries.h"

namespace levelhawk_fuzz {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

// Interesting values of each argument; a choice byte past a table reads a
// raw value (ByteProgram::Pick).
// The counts at or above the framework's cap make the largest pin arrays,
// and the slowest runs, so they are fewer.
const int32_t kPinCounts[] = {8, 0, -1, 3, 10, 1000, INT32_MIN, 9, 8, INT32_MAX, 65537};
// Several lie close to the 32-bit wrap: from 0xFFFFFF00 a block of 256 samples already brings the
// clock round to 0.
const uint32_t kClocks[] = {0, 0x7FFFFFFFu, 0xFFFFFF00u, 0xFFFFFFFFu, 1000, 0x80000000u};
// Rates above 2^24 Hz give the largest windows (64 MiB), and the slowest
// runs, so they are fewer.
const float kSampleRates[] = {44100.0f, kNaN,     0.0f,    -1.0f,   1e-30f,   1e30f,
                              -kInf,    48000.0f, 8000.0f, 1.0f,    96000.0f, 192000.0f,
                              22050.0f, kInf,     100.0f,  44100.0f};
const int32_t kBlockSizes[] = {1024, 0, -1, INT32_MAX, INT32_MIN, 1, 64};
const int32_t kPinNumbers[] = {0, 1, 2,  3,         4,         5,     6,    7,
                               8, 9, -1, INT32_MIN, INT32_MAX, 65535, 65536};
const int32_t kEventTypes[] = {0, 2, 1, 5, -1, 3};
const int32_t kEventValues[] = {0, 1, 2, 3, -1, 0x10001, 65535, INT32_MIN};
const int32_t kOutOfRangeOpcodes[] = {11, 12, 255, -1, INT32_MIN, INT32_MAX};
// "In" and "Denoise" samples.
const float kSignals[] = {0.0f,  1.0f,  -1.0f,   0.5f,  0.01f,  1e-3f, kNaN,  kInf,
                          -kInf, kTiny, -1e-40f, 3e38f, -3e38f, kMax,  -kMax, 1e-10f};
// "Width ms" and "Nopump ms" samples (tenths of the setting in ms).
const float kMilliseconds[] = {0.1f, 0.0f, -1.0f, 0.5f,  1.0f,   10.0f, 100.0f, 0.05f,
                               kNaN, kInf, -kInf, 1e30f, 1e-30f, 3.0f,  7e5f};

// The harness's mark on every sample the module must not write.
using levelhawk_harness::CanaryValue;
using levelhawk_harness::IsCanary;

// Compares bits, so that a NaN matches itself and -0.0 differs from 0.0.
bool SameBits(float a, float b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

constexpr int32_t kPinStatus = 0;
constexpr int32_t kGetSampleClock = 3;
constexpr int32_t kGetPinCount = 14;
constexpr int32_t kDeclaredPins = 8;

// The callback's arguments carry no pointer of the host's own, so the static Callback finds its
// driver here.
InterfaceDriver* g_driver = nullptr;  // one driver at a time; single thread

}  // namespace

InterfaceDriver::InterfaceDriver(ModuleMainFunction main, ReportWatch& reports, FailFunction fail)
    : m_main(main), m_reports(reports), m_fail(fail) {
  g_driver = this;
  // Sample 0 lies at index kGuard, with a guard at either end, so a write just outside the frames
  // lands in memory that CheckBuffers compares.
  m_buffers.assign(kAudioPins, std::vector<float>(kFrames + 2 * kGuard, CanaryValue()));
}

InterfaceDriver::~InterfaceDriver() {
  // Close comes before g_driver is cleared, since requests made during it must still reach this
  // driver to be counted.
  if (m_record != nullptr) Close();
  g_driver = nullptr;
}

// Callers go on as if the condition held, as NewInstance does when it reads m_record right after
// testing it for null, so m_fail must not return.
void InterfaceDriver::Require(bool condition, const std::string& what) const {
  if (!condition) m_fail(what);
}

int32_t SE_CALL InterfaceDriver::Callback(SEModuleRecord* record, int32_t opcode, int32_t index,
                                          int32_t value, void* data, float float_value) {
  if (g_driver == nullptr) return 0;
  return g_driver->Answer(record, opcode, index, value, data, float_value);
}

// Runs inside a module call. Faults are noted rather than raised here, so that the caller can name
// the host call they belong to once the module has returned.
int32_t InterfaceDriver::Answer(SEModuleRecord* record, int32_t opcode, int32_t index,
                                int32_t value, void* data, float float_value) {
  if (!m_in_call) m_request_faults.push_back("a request outside any host call");
  if (record != m_record) m_request_faults.push_back("a request for another record");
  if (!SameBits(float_value, 0.0f)) m_request_faults.push_back("a request with a float_value");
  m_request_opcodes.push_back(opcode);
  switch (opcode) {
    case kGetSampleClock:
      // The unsigned clock goes back in a signed answer with its bits unchanged: 0xFFFFFFFF is
      // answered as -1.
      return static_cast<int32_t>(m_host_clock);
    case kGetPinCount:
      return m_pin_count;
    // Here data carries a time stamp as a number, not an address. The model has taken the Open
    // before the module runs, so its clock is already the one that was answered.
    case kPinStatus:
      // Both outputs, status 2, at the clock just read.
      if (!((index == 4 || index == 5) && value == 2 &&
            reinterpret_cast<uintptr_t>(data) == m_model.Clock())) {
        m_request_faults.push_back("a pin status other than 2 on an output at the open clock");
      }
      return 0;
    default:
      m_request_faults.push_back("an unknown request " + std::to_string(opcode));
      return 0;
  }
}

// Makes one dispatcher call between the two halves of the report check. The expected reports come
// from the model, which has therefore advanced before the module does. The request lists are
// cleared first, so afterwards they describe this call alone; a caller must look at them, as
// ExpectNoRequests does, before the next Call.
int32_t InterfaceDriver::Call(int32_t opcode, int32_t index, int32_t value, void* data,
                              float float_value, const std::vector<std::string>& expected,
                              const char* what) {
  m_request_opcodes.clear();
  m_request_faults.clear();
  m_reports.Before(expected, what);
  m_in_call = true;
  const int32_t answer = m_record->dispatcher(m_record, opcode, index, value, data, float_value);
  // From here on nothing reads through m_record, because the call may have been the Close that
  // ended the instance.
  m_in_call = false;
  m_reports.After(expected, what);
  Require(m_request_faults.empty(),
          std::string(what) + ": " + (m_request_faults.empty() ? "" : m_request_faults[0]));
  return answer;
}

void InterfaceDriver::ExpectNoRequests(const char* what) {
  Require(m_request_opcodes.empty(), std::string(what) + " made a host request");
}

// The model starts afresh with the instance, at clock 0 with an empty queue, while the host's
// clock runs on from the earlier one. With m_null_callback set, main gets no callback and the
// module has nobody to ask.
void InterfaceDriver::NewInstance() {
  m_model = EventQueueModel();
  m_in_call = true;
  m_record = m_main(m_null_callback ? nullptr : &InterfaceDriver::Callback);
  m_in_call = false;
  Require(m_record != nullptr, "main returned no record");
  Require(m_record->magic == kSEModuleMagic && m_record->fixed_one == 1 &&
              m_record->dispatcher != nullptr && m_record->process != nullptr,
          "main returned something that is not a module record");
  BindBuffers();
}

void InterfaceDriver::BindBuffers() {
  for (int32_t pin = 0; pin < kAudioPins; ++pin) {
    PinInfo info;
    // Zeros make a variable that the module leaves unset fail the null test below.
    std::memset(&info, 0, sizeof info);
    Require(Call(ToCode(ModuleOpcode::GetPinInfo), pin, 0, &info, 0.0f, {}, "GetPinInfo") == 1,
            "an audio pin is not described");
    ExpectNoRequests("GetPinInfo");
    Require(info.datatype == ToCode(PinDataType::Audio) && info.variable != nullptr,
            "pins 0 to 5 are audio pins with a variable");
    float* samples = m_buffers[static_cast<size_t>(pin)].data() + kGuard;
    // The pin's variable is itself a pointer to samples; this stores the address of sample 0, past
    // the front guard, in it.
    std::memcpy(info.variable, &samples, sizeof samples);
  }
}

void InterfaceDriver::Open() {
  // Without a callback the module cannot ask for the clock, so the model opens at 0. The request
  // order is checked exactly: clock, pin count, then two statuses.
  Call(ToCode(ModuleOpcode::Open), 0, 0, nullptr, 0.0f,
       m_model.Open(m_null_callback ? 0 : m_host_clock), "Open");
  if (!m_null_callback) {
    const std::vector<int32_t> expected{kGetSampleClock, kGetPinCount, kPinStatus, kPinStatus};
    Require(m_request_opcodes == expected,
            "Open: requests other than clock, pin count, 2 statuses");
  }
  // Binds again, so that the next Process finds the buffers whether or not Open changed the
  // pointers.
  BindBuffers();
}

void InterfaceDriver::Close() {
  const int32_t answer = Call(ToCode(ModuleOpcode::Close), 0, 0, nullptr, 0.0f, {}, "Close");
  Require(answer == 1, "Close answered other than 1");
  ExpectNoRequests("Close");
  // The driver does not free the record; it only forgets it, and Step takes null as the sign to
  // make a new instance.
  m_record = nullptr;
}

void InterfaceDriver::CheckPinInfo(int32_t index) {
  struct {
    int32_t before[4];
    PinInfo info;
    int32_t after[4];
  } guarded;
  // The same byte pattern fills the record and the words around it, so changed bytes show. For a
  // pin from 0 to 7 the reserved words and the surroundings must keep it; for another index the
  // whole record must.
  std::memset(&guarded, 0xA5, sizeof guarded);
  const int32_t answer =
      Call(ToCode(ModuleOpcode::GetPinInfo), index, 0, &guarded.info, 0.0f, {}, "GetPinInfo");
  ExpectNoRequests("GetPinInfo");
  const bool exists = index >= 0 && index < kDeclaredPins;
  Require(answer == (exists ? 1 : 0),
          "GetPinInfo answered " + std::to_string(answer) + " for pin " + std::to_string(index));
  // Must be at least as long as the record's reserved words, which are compared against it too.
  int32_t untouched[4];
  std::memset(untouched, 0xA5, sizeof untouched);
  Require(std::memcmp(guarded.before, untouched, sizeof untouched) == 0 &&
              std::memcmp(guarded.after, untouched, sizeof untouched) == 0 &&
              std::memcmp(guarded.info.reserved, untouched, sizeof guarded.info.reserved) == 0,
          "GetPinInfo wrote outside the words it owns");
  if (!exists) {
    PinInfo pristine;
    std::memset(&pristine, 0xA5, sizeof pristine);
    Require(std::memcmp(&guarded.info, &pristine, sizeof pristine) == 0,
            "GetPinInfo wrote a record for a pin that does not exist");
  } else {
    Require(guarded.info.name != nullptr && guarded.info.name[0] != '\0', "a pin without a name");
  }
}

void InterfaceDriver::CheckModuleInfo() {
  struct {
    ModuleInfo info;
    int32_t after[8];
  } guarded;
  // Zeroed, so that a text left unset is null and a nonzero word behind the record betrays a write
  // past its end.
  std::memset(&guarded, 0, sizeof guarded);
  const int32_t answer =
      Call(ToCode(ModuleOpcode::GetModuleInfo), 0, 0, &guarded.info, 0.0f, {}, "GetModuleInfo");
  ExpectNoRequests("GetModuleInfo");
  Require(answer == 1, "GetModuleInfo answered other than 1");
  for (int32_t word : guarded.after) Require(word == 0, "GetModuleInfo wrote past its record");
  Require(guarded.info.name != nullptr && std::strcmp(guarded.info.name, "Levelhawk2") == 0 &&
              guarded.info.unique_id != nullptr &&
              std::strcmp(guarded.info.unique_id, "QDM Levelhawk2") == 0 &&
              guarded.info.help_text != nullptr,
          "GetModuleInfo gave other texts");
}

void InterfaceDriver::AddEvent(ByteProgram& program) {
  const StampKind kind =
      static_cast<StampKind>(program.U8() % static_cast<uint8_t>(StampKind::Count));
  const uint32_t clock = m_model.Clock();
  uint32_t stamp = 0;
  switch (kind) {
    case StampKind::Stale:
      // Gives 1 to 256 samples before the clock. Near clock 0 this wraps to the top of the range,
      // so at clock 0 with a byte of 0 the stamp is 0xFFFFFFFF and not stale; the model judges the
      // stamp, not the kind.
      stamp = clock - 1u - program.U8();
      break;
    case StampKind::AtClock:
      stamp = clock;
      break;
    case StampKind::Ahead:
      stamp = clock + program.U16();
      break;
    case StampKind::FarAhead:
      stamp = clock + 0x80000000u + program.U16();
      break;
    case StampKind::Last:
      stamp = 0xFFFFFFFFu;
      break;
    case StampKind::Raw:
      stamp = program.U32();
      break;
    // The host's clock can differ from the module's after SetHostClock, so this stamp may be stale
    // or far ahead. Count cannot come out of the modulo above and only completes the switch.
    case StampKind::HostAhead:
    case StampKind::Count:
      stamp = m_host_clock + program.U8();
      break;
  }
  // The record is the host's, with a next it never set.
  TimedEvent event;
  // A junk fill leaves next as a wild pointer, which the module must not follow.
  std::memset(&event, 0x5A, sizeof event);
  event.time_stamp = stamp;
  // These four are read in the order in which ProgramWriter::Event writes them; a change here has
  // to be made there too.
  event.type = program.Pick(kEventTypes);
  event.target = program.Pick(kPinNumbers);
  event.value = program.Pick(kEventValues);
  event.value2 = program.Pick(kEventValues);
  const TimedEvent sent = event;
  const int32_t answer = Call(ToCode(ModuleOpcode::AddEvent), 0, 0, &event, 0.0f,
                              m_model.AddEvent(stamp, event.type), "AddEvent");
  ExpectNoRequests("AddEvent");
  Require(answer == 0, "AddEvent answered other than 0");
  Require(std::memcmp(&sent, &event, sizeof event) == 0, "AddEvent wrote the host's record");
}

// Reads for each input pin a fill byte, then a constant, then one more byte per sample if the
// signal varies.
void InterfaceDriver::FillInputs(ByteProgram& program, int32_t offset, int32_t frames) {
  for (int32_t pin = 0; pin < 4; ++pin) {
    float* samples = m_buffers[static_cast<size_t>(pin)].data() + kGuard;
    const uint8_t fill = program.U8();
    const bool signal = pin < 2;
    // In and Denoise may change on every sample; the widths change per block,
    // since a window rebuild on every sample would only slow the search.
    const bool per_sample = signal && (fill & 1) != 0;
    // Read even when every sample gets its own value, which keeps the byte layout up to this point
    // the same for both fills.
    const float constant = signal ? program.Pick(kSignals) : program.Pick(kMilliseconds);
    for (int32_t i = 0; i < frames; ++i) {
      float value =
          per_sample ? kSignals[program.U8() % (sizeof kSignals / sizeof kSignals[0])] : constant;
      // A raw value can happen to be the canary, and an output that copied it would look
      // unwritten.
      if (IsCanary(value)) value = 0.0f;
      samples[offset + i] = value;
    }
  }
}

// Compares every word of every buffer, guards included, with the copy taken before the call.
// Output samples inside the block must have lost their canary if written is set; all else, the
// inputs too, must keep its bits.
void InterfaceDriver::CheckBuffers(const std::vector<std::vector<float>>& before, int32_t offset,
                                   int32_t frames, bool written) {
  for (int32_t pin = 0; pin < kAudioPins; ++pin) {
    const std::vector<float>& now = m_buffers[static_cast<size_t>(pin)];
    const std::vector<float>& was = before[static_cast<size_t>(pin)];
    const bool output = pin >= 4;
    for (size_t i = 0; i < now.size(); ++i) {
      const int64_t sample = static_cast<int64_t>(i) - kGuard;
      // In a call without samples the offset can be any 32-bit value, so frames is tested first
      // and the sum is taken in 64 bits.
      const bool inside = frames > 0 && sample >= offset && sample < int64_t{offset} + frames;
      if (output && inside && written) {
        Require(!IsCanary(now[i]), "pin " + std::to_string(pin) + " sample " +
                                       std::to_string(sample) + " was not written");
      } else {
        Require(SameBits(now[i], was[i]), "pin " + std::to_string(pin) + " word " +
                                              std::to_string(sample) + " written out of place");
      }
    }
  }
}

void InterfaceDriver::Process(ByteProgram& program) {
  const uint8_t kind = program.U8();
  int32_t offset = 0;
  int32_t frames = 0;
  // One kind byte in eight asks for no samples, and its upper bits choose the count: 0 gives 0, 8
  // gives -1 and 16 gives INT32_MIN.
  if (kind % 8 == 0) {
    // No samples: the framework reports and touches nothing, wherever the
    // offset points.
    const int32_t counts[] = {0, -1, INT32_MIN};
    frames = counts[(kind >> 3) % 3];
    offset = static_cast<int32_t>(program.U32());
  } else {
    offset = program.U16() % kFrames;
    // The count is 1 to kFrames - offset, so the block always ends within the buffer.
    frames = 1 + program.U16() % (kFrames - offset);
    FillInputs(program, offset, frames);
  }
  for (int32_t pin = 4; pin < kAudioPins; ++pin) {
    std::vector<float>& samples = m_buffers[static_cast<size_t>(pin)];
    // Every output sample is marked again, or values left by an earlier block would pass as
    // written by this one.
    std::fill(samples.begin(), samples.end(), CanaryValue());
  }
  const std::vector<std::vector<float>> before = m_buffers;
  const bool runs_module = m_model.Opened();  // before Open the routine does nothing
  const std::vector<std::string> expected = m_model.Process(frames);

  // The process routine is called directly and not through the dispatcher, so the steps of Call
  // are repeated here.
  m_request_opcodes.clear();
  m_request_faults.clear();
  m_reports.Before(expected, "Process");
  m_in_call = true;
  m_record->process(m_record, offset, frames);
  m_in_call = false;
  m_reports.After(expected, "Process");
  Require(m_request_faults.empty() && m_request_opcodes.empty(), "Process made a host request");
  // The host's clock keeps pace with the samples even before Open, and wraps as the module's does.
  // Counts of zero or less leave it alone.
  if (frames > 0) m_host_clock += static_cast<uint32_t>(frames);
  CheckBuffers(before, offset, frames, runs_module && frames > 0);
}

// Carries out one operation. Setting the host's clock needs no instance; after a Close every other
// operation first makes a new one, for which Main then has nothing left to do.
void InterfaceDriver::Step(Op op, ByteProgram& program) {
  if (m_record == nullptr && op != Op::SetHostClock) {
    NewInstance();  // whatever the operation, a closed instance is replaced first
    if (op == Op::Main) return;
  }
  switch (op) {
    case Op::Main:
      return;  // one instance at a time
    // The count is not reset by NewInstance, so the limit spans instances. One made after it is
    // used up stays unopened, and Process then expects its outputs untouched.
    case Op::Open:
      // A few are enough for every path; each builds up to 65,536 pins.
      if (++m_opens <= kOpensPerProgram) Open();
      return;
    case Op::Close:
      Close();
      return;
    case Op::SetSampleRate: {
      const float hz = program.Pick(kSampleRates);
      Require(
          Call(ToCode(ModuleOpcode::SetSampleRate), 0, 0, nullptr, hz, {}, "SetSampleRate") == 0,
          "SetSampleRate answered other than 0");
      ExpectNoRequests("SetSampleRate");
      return;
    }
    case Op::SetBlockSize: {
      const int32_t frames = program.Pick(kBlockSizes);
      Require(Call(ToCode(ModuleOpcode::SetBlockSize), 0, frames, nullptr, 0.0f, {},
                   "SetBlockSize") == 0,
              "SetBlockSize answered other than 0");
      ExpectNoRequests("SetBlockSize");
      return;
    }
    case Op::GetPinInfo:
      CheckPinInfo(program.Pick(kPinNumbers));
      return;
    case Op::GetModuleInfo:
      CheckModuleInfo();
      return;
    case Op::AddEvent:
      AddEvent(program);
      return;
    case Op::Resume: {
      const std::vector<std::string> expected = m_model.Resume(m_null_callback ? 0 : m_host_clock);
      Require(Call(ToCode(ModuleOpcode::Resume), 0, 0, nullptr, 0.0f, expected, "Resume") == 0,
              "Resume answered other than 0");
      Require(m_null_callback || m_request_opcodes == std::vector<int32_t>{kGetSampleClock},
              "Resume: a request other than one clock request");
      return;
    }
    case Op::SetHostClock:
      // Changes only what the host will answer. The module learns of it at its next Open or
      // Resume, and until then the two clocks differ.
      m_host_clock = program.Pick(kClocks);
      return;
    case Op::Process:
      Process(program);
      return;
    case Op::NoPendingEvents: {
      const int32_t answer =
          Call(ToCode(ModuleOpcode::NoPendingEvents), 0, 0, nullptr, 0.0f, {}, "NoPendingEvents");
      ExpectNoRequests("NoPendingEvents");
      Require(answer == (m_model.Empty() ? 1 : 0), "NoPendingEvents answered " +
                                                       std::to_string(answer) + ", the model " +
                                                       (m_model.Empty() ? "empty" : "not empty"));
      return;
    }
    case Op::OutOfRange: {
      int32_t opcode = program.Pick(kOutOfRangeOpcodes);
      // Opcodes 0 to 10 are real ones, so a raw value among them moves up to 11 to 21. The
      // unsigned cast leaves negative values as they are, out of range.
      if (static_cast<uint32_t>(opcode) <= 10u) opcode += 11;
      // Each argument is read into its own variable, because C++ leaves the order of evaluation
      // inside a call open and the bytes must be read in a fixed one.
      const int32_t index = static_cast<int32_t>(program.U32());
      const int32_t value = static_cast<int32_t>(program.U32());
      int32_t scratch[16] = {};
      const bool with_data = (program.U8() & 1) != 0;
      const float float_value = program.F32();
      const int32_t answer = Call(opcode, index, value, with_data ? scratch : nullptr, float_value,
                                  {}, "an opcode out of range");
      ExpectNoRequests("an opcode out of range");
      Require(answer == 0, "an opcode out of range answered other than 0");
      for (int32_t word : scratch) Require(word == 0, "an opcode out of range wrote its data");
      return;
    }
    case Op::Query: {
      const int32_t opcode =
          (program.U8() & 1) != 0 ? ToCode(ModuleOpcode::Query5) : ToCode(ModuleOpcode::Query4);
      int32_t data[16] = {};
      Require(Call(opcode, 0, 0, data, 0.0f, {}, "Query") == 0, "a query answered other than 0");
      ExpectNoRequests("Query");
      for (int32_t word : data) Require(word == 0, "a query wrote its data");
      return;
    }
    case Op::Count:
      return;
  }
}

// The program begins with a flags byte, the pin count and the host's clock, as the ProgramWriter
// constructor writes them; operations follow until the bytes or max_operations run out.
void InterfaceDriver::Run(ByteProgram& program, int max_operations) {
  const uint8_t flags = program.U8();
  m_null_callback = (flags & 1) != 0;
  m_pin_count = program.Pick(kPinCounts);
  m_host_clock = program.Pick(kClocks);
  NewInstance();
  for (int done = 0; done < max_operations && !program.Done(); ++done) {
    // An operation cut off by the end of the bytes still runs, with zeros for what is lacking.
    Step(static_cast<Op>(program.U8() % static_cast<uint8_t>(Op::Count)), program);
  }
  if (m_record != nullptr) Close();
}

// --- ProgramWriter ---

ProgramWriter::ProgramWriter(bool null_callback, int32_t pin_count, uint32_t clock) {
  Byte(null_callback ? 1 : 0);
  // 0xFF is above ByteProgram::kRawChoice, so Pick takes the next four bytes as the value itself:
  // a count of 8 becomes FF 08 00 00 00.
  Byte(0xFF).Word(static_cast<uint32_t>(pin_count));
  Byte(0xFF).Word(clock);
}

ProgramWriter& ProgramWriter::Operation(Op op) {
  return Byte(static_cast<uint8_t>(op));
}
ProgramWriter& ProgramWriter::Byte(uint8_t value) {
  m_bytes.push_back(value);
  return *this;
}
ProgramWriter& ProgramWriter::Word(uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) Byte(static_cast<uint8_t>(value >> shift));
  return *this;
}
ProgramWriter& ProgramWriter::RawFloat(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return Byte(0xFF).Word(bits);
}
ProgramWriter& ProgramWriter::SetSampleRate(float hz) {
  return Operation(Op::SetSampleRate).RawFloat(hz);
}
ProgramWriter& ProgramWriter::SetBlockSize(int32_t frames) {
  return Operation(Op::SetBlockSize).Byte(0xFF).Word(static_cast<uint32_t>(frames));
}
// The argument takes as many bytes as AddEvent reads for the kind: one for Stale and HostAhead,
// two for Ahead and FarAhead, four for Raw, none for AtClock and Last. A Stale argument of 0 means
// one sample before the clock.
ProgramWriter& ProgramWriter::Event(StampKind kind, uint32_t argument, int32_t type, int32_t target,
                                    int32_t value, int32_t value2) {
  Operation(Op::AddEvent).Byte(static_cast<uint8_t>(kind));
  switch (kind) {
    case StampKind::Stale:
    case StampKind::HostAhead:
      Byte(static_cast<uint8_t>(argument));
      break;
    case StampKind::Ahead:
    case StampKind::FarAhead:
      Byte(static_cast<uint8_t>(argument)).Byte(static_cast<uint8_t>(argument >> 8));
      break;
    case StampKind::Raw:
      Word(argument);
      break;
    default:
      break;
  }
  for (int32_t word : {type, target, value, value2}) Byte(0xFF).Word(static_cast<uint32_t>(word));
  return *this;
}
ProgramWriter& ProgramWriter::SetHostClock(uint32_t clock) {
  return Operation(Op::SetHostClock).Byte(0xFF).Word(clock);
}
// The offset must be below kFrames and frames from 1 to kFrames - offset, or the reader's modulo
// turns them into other numbers.
ProgramWriter& ProgramWriter::Process(uint16_t offset, uint16_t frames, float in, float denoise,
                                      float width, float nopump) {
  Operation(Op::Process).Byte(1);
  Byte(static_cast<uint8_t>(offset)).Byte(static_cast<uint8_t>(offset >> 8));
  // frames = 1 + U16 % (kFrames - offset)
  const uint16_t encoded = static_cast<uint16_t>(frames - 1);
  Byte(static_cast<uint8_t>(encoded)).Byte(static_cast<uint8_t>(encoded >> 8));
  // A fill byte of 0 has its low bit clear, so each pin holds one constant; the order is that of
  // pins 0 to 3.
  for (float value : {in, denoise, width, nopump}) Byte(0).RawFloat(value);
  return *this;
}
ProgramWriter& ProgramWriter::ProcessNoSamples(int32_t frames) {
  // Shifted left by 3, the choice gives a kind of 0, 8 or 16, which Process reads as a call
  // without samples. Counts other than 0 and -1 come out as INT32_MIN.
  const uint8_t which = frames == 0 ? 0 : frames == -1 ? 1 : 2;
  return Operation(Op::Process).Byte(static_cast<uint8_t>(which << 3)).Word(0);
}

}  // namespace levelhawk_fuzz
