// The instance driver on its own: how it cuts a block into process calls,
// where it stamps list values, how it binds buffers and constants, against
// a stand-in module that records every call; and against the real module
// compiled with the recording report, around the wrap of the sample clock.
#include "instance_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EnvelopeGateModule.h"
#include "module_harness.h"
#include "recording_assertions.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#endif

namespace levelhawk_host {
namespace {

// --- A stand-in module that records what the driver does. ---

constexpr int32_t kStandInPins = 8;
constexpr int32_t kStandInAudio = 6;  // pins 0 to 5 carry buffers; 6 and 7 are lists

struct ProcessCall {
  uint32_t clock;
  int32_t offset, frames;
  float* buffers[kStandInAudio];  // where each audio pin's variable pointed
  float first_of_pin1;            // pin 1's first sample, when read_pin1
};

struct StandInModule {
  SEModuleRecord record = {};
  float* buffers[kStandInAudio] = {};
  int16_t lists[2] = {};
  const char* names[kStandInPins] = {"a0", "a1", "a2", "a3", "a4", "a5", "list6", "list7"};
  bool audio_without_variable = false;
  PinDataType last_pin_type = PinDataType::List;  // pin 7's type
  bool read_pin1 = false;                         // each call notes pin 1's first sample
  float callback_float = 0.0f;                    // sent with every request during process
  HostCallback host = nullptr;
  uint32_t clock = 0;
  int32_t host_pin_count = -1;
  bool closed = false;
  int resumes = 0;
  std::vector<ProcessCall> calls;
  std::vector<TimedEvent> events;
  std::vector<uint32_t> added_at;  // the stand-in's clock when each event was added
};

StandInModule* g_stand_in = nullptr;

int32_t SE_CALL StandInDispatch(SEModuleRecord*, int32_t opcode, int32_t index, int32_t, void* data,
                                float) {
  StandInModule& m = *g_stand_in;
  switch (static_cast<ModuleOpcode>(opcode)) {
    case ModuleOpcode::Open:
      m.clock = static_cast<uint32_t>(
          m.host(&m.record, ToCode(HostOpcode::GetSampleClock), 0, 0, nullptr, 0.0f));
      m.host_pin_count = m.host(&m.record, ToCode(HostOpcode::GetPinCount), 0, 0, nullptr, 0.0f);
      return 0;
    case ModuleOpcode::Resume:
      ++m.resumes;
      m.clock = static_cast<uint32_t>(
          m.host(&m.record, ToCode(HostOpcode::GetSampleClock), 0, 0, nullptr, 0.0f));
      return 0;
    case ModuleOpcode::Close:
      m.closed = true;
      return 1;
    case ModuleOpcode::GetPinInfo: {
      if (index < 0 || index >= kStandInPins) return 0;
      PinInfo* info = static_cast<PinInfo*>(data);
      const bool audio = index < kStandInAudio;
      info->name = m.names[index];
      info->datatype = ToCode(audio                       ? PinDataType::Audio
                              : index == kStandInPins - 1 ? m.last_pin_type
                                                          : PinDataType::List);
      info->variable = audio ? static_cast<void*>(&m.buffers[index])
                             : static_cast<void*>(&m.lists[index - kStandInAudio]);
      if (audio && m.audio_without_variable && index == 2) info->variable = nullptr;
      if (!audio) {
        info->default_value = "0";
        info->list_items = "x=0,y=1,z=2";
      }
      return 1;
    }
    case ModuleOpcode::AddEvent:
      m.events.push_back(*static_cast<const TimedEvent*>(data));
      m.added_at.push_back(m.clock);
      return 0;
    case ModuleOpcode::NoPendingEvents:
      return 1;
    default:
      return 0;
  }
}

void SE_CALL StandInProcess(SEModuleRecord*, int32_t offset, int32_t frames) {
  StandInModule& m = *g_stand_in;
  ProcessCall call = {m.clock, offset, frames, {}, 0.0f};
  for (int32_t pin = 0; pin < kStandInAudio; ++pin) call.buffers[pin] = m.buffers[pin];
  if (m.read_pin1) call.first_of_pin1 = m.buffers[1][offset];
  if (m.callback_float != 0.0f) {
    m.host(&m.record, ToCode(HostOpcode::PinStatus), 4, 2, nullptr, m.callback_float);
  }
  m.calls.push_back(call);
  m.clock += static_cast<uint32_t>(frames);
}

SEModuleRecord* SE_CALL StandInMain(HostCallback host) {
  StandInModule& m = *g_stand_in;
  m.host = host;
  m.record.magic = kSEModuleMagic;
  m.record.dispatcher = StandInDispatch;
  m.record.process = StandInProcess;
  m.record.object = &m;
  return &m.record;
}

SEModuleRecord* SE_CALL NoInstance(HostCallback) {
  return nullptr;
}

// Address space for the largest host block, never touched: the stand-in
// reads no samples of a long call, and the driver only offsets addresses.
// Null where the address space is too small (32-bit targets).
class UntouchedBuffer {
 public:
  static constexpr uint64_t kBytes = uint64_t{0xFFFFFFFFu} * sizeof(float) + 64;
  UntouchedBuffer() {
    if (sizeof(void*) < 8) return;
#if defined(_WIN32)
    m_base = VirtualAlloc(nullptr, static_cast<size_t>(kBytes), MEM_RESERVE, PAGE_NOACCESS);
#else
    void* base = mmap(nullptr, static_cast<size_t>(kBytes), PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    m_base = base == MAP_FAILED ? nullptr : base;
#endif
  }
  ~UntouchedBuffer() {
    if (m_base == nullptr) return;
#if defined(_WIN32)
    VirtualFree(m_base, 0, MEM_RELEASE);
#else
    munmap(m_base, static_cast<size_t>(kBytes));
#endif
  }
  float* Samples() const {
    return static_cast<float*>(m_base);
  }

 private:
  void* m_base = nullptr;
};

DriverSettings At(uint32_t start_clock, int32_t block_size = 1024) {
  DriverSettings settings;
  settings.start_clock = start_clock;
  settings.block_size = block_size;
  return settings;
}

class InstanceDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { g_stand_in = &m_module; }
  void TearDown() override {
    m_driver.Destroy();
    g_stand_in = nullptr;
  }
  void ConnectAll(float* samples) {
    for (int32_t pin = 0; pin < kStandInAudio; ++pin) m_driver.Connect(pin, samples);
  }
  std::vector<int32_t> CallLengths() const {
    std::vector<int32_t> lengths;
    for (const ProcessCall& call : m_module.calls) lengths.push_back(call.frames);
    return lengths;
  }
  StandInModule m_module;
  InstanceDriver m_driver;
};

TEST_F(InstanceDriverTest, TheTableIsReadAndTheHostAnswersFromIt) {
  ASSERT_TRUE(m_driver.Create(StandInMain, At(12345))) << m_driver.Error();
  EXPECT_EQ(m_driver.Pins().Count(), kStandInPins);
  EXPECT_EQ(m_driver.Pins().Audio("a3"), 3);
  EXPECT_EQ(m_driver.Pins().List("list7").pin, 7);
  EXPECT_EQ(m_module.host_pin_count, kStandInPins);
  EXPECT_EQ(m_module.clock, 12345u);
  EXPECT_EQ(m_driver.Clock(), 12345u);
  m_driver.Destroy();
  EXPECT_TRUE(m_module.closed);
  EXPECT_FALSE(m_driver.Live());
}

TEST_F(InstanceDriverTest, ARunOfNothingMakesNoCall) {
  ASSERT_TRUE(m_driver.Create(StandInMain, At(0)));
  float samples[4] = {};
  ConnectAll(samples);
  EXPECT_TRUE(m_driver.SetListValue(6, 1));
  EXPECT_TRUE(m_driver.Process(0));
  EXPECT_TRUE(m_module.calls.empty());
  EXPECT_TRUE(m_module.events.empty());
}

// Every case opens at `clock`, queues an event at `event_sample` (or none)
// and runs `remaining` samples in one Process call.
TEST_F(InstanceDriverTest, CallsStayWithinInt32AndEventsArriveOnTheirSampleAcrossTheWrap) {
  // Blocks beyond a real buffer's reach run over reserved address space,
  // where there is room for it (not on 32-bit targets).
  const UntouchedBuffer untouched;
  std::vector<float> real(4096);
  constexpr int64_t kNone = -1;
  const struct {
    const char* name;
    uint32_t clock;
    uint64_t remaining;
    int64_t event_sample;
    std::vector<int32_t> calls;
    uint32_t event_clock;  // where the event is stamped
    int resumes;
  } cases[] = {
      {"a short block runs whole", 100, 64, kNone, {64}, 0, 0},
      {"the largest count runs whole", 0, 0x7FFFFFFF, kNone, {0x7FFFFFFF}, 0, 0},
      {"one more is split", 0, 0x80000000u, kNone, {0x7FFFFFFF, 1}, 0, 0},
      {"the largest host block is split", 5, 0xFFFFFFFFu, kNone, {0x7FFFFFFF, 0x7FFFFFFF, 1}, 0, 0},
      {"without events a block may cross the wrap", UINT32_MAX - 10, 100, kNone, {100}, 0, 0},
      {"with an event it ends at the clock's last value",
       UINT32_MAX - 10,
       100,
       0,
       {10, 90},
       UINT32_MAX - 10,
       0},
      {"with an event ending exactly there it runs whole",
       UINT32_MAX - 10,
       10,
       0,
       {10},
       UINT32_MAX - 10,
       0},
      {"an event due at the last value is stamped 0 after the clock goes back",
       UINT32_MAX,
       100,
       0,
       {100},
       0,
       1},
      {"an event due after the last value lets that sample go alone",
       UINT32_MAX,
       100,
       1,
       {1, 99},
       0,
       0},
      {"an event beyond the wrap: the last value alone, then on",
       UINT32_MAX - 10,
       100,
       50,
       {10, 1, 89},
       39,
       0},
      {"at the last value without events it runs whole", UINT32_MAX, 100, kNone, {100}, 0, 0},
      {"with an event far from the wrap it runs whole", 1000, 4096, 0, {4096}, 1000, 0},
  };
  int ran = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    float* samples = c.remaining <= real.size() ? real.data() : untouched.Samples();
    if (samples == nullptr) continue;
    ++ran;
    m_module = StandInModule();
    ASSERT_TRUE(m_driver.Create(StandInMain, At(c.clock)));
    ConnectAll(samples);
    if (c.event_sample != kNone) {
      ASSERT_TRUE(m_driver.QueueListValue(static_cast<uint64_t>(c.event_sample), 6, 2));
    }
    ASSERT_TRUE(m_driver.Process(c.remaining));
    EXPECT_EQ(CallLengths(), c.calls);
    EXPECT_EQ(m_module.resumes, c.resumes);
    uint64_t done = 0;
    for (const ProcessCall& call : m_module.calls) {
      EXPECT_EQ(call.offset, 0);
      for (float* pointer : call.buffers) EXPECT_EQ(pointer, samples + done);
      done += static_cast<uint64_t>(call.frames);
    }
    EXPECT_EQ(m_driver.SamplesDone(), c.remaining);
    if (c.event_sample == kNone) {
      EXPECT_TRUE(m_module.events.empty());
    } else {
      ASSERT_EQ(m_module.events.size(), 1u);
      const TimedEvent& event = m_module.events[0];
      EXPECT_EQ(event.time_stamp, c.event_clock);
      EXPECT_EQ(event.target, 6);
      EXPECT_EQ(event.value2, 2);
      EXPECT_EQ(event.type, ToCode(TimedEventType::PinUpdate));
      // Never below the module's clock, and due within the call that
      // follows: no call that carries it reaches the wrap.
      EXPECT_GE(event.time_stamp, m_module.added_at[0]);
      for (const ProcessCall& call : m_module.calls) {
        if (call.clock > event.time_stamp ||
            event.time_stamp - call.clock >= static_cast<uint32_t>(call.frames)) {
          continue;
        }
        EXPECT_GT(static_cast<uint32_t>(call.clock + static_cast<uint32_t>(call.frames)),
                  call.clock);
      }
    }
    m_driver.Destroy();
  }
  EXPECT_GE(ran, 8) << "every case within a real buffer runs";
}

TEST_F(InstanceDriverTest, ListValuesAreStampedAtTheBlocksFirstSampleAndSentOnlyWhenChanged) {
  const struct {
    const char* name;
    uint32_t opening_clock;
    uint32_t block;
    std::vector<int32_t> calls;  // the lengths of the second block's calls
    uint32_t stamp;              // the second block's event
  } cases[] = {
      {"far from the wrap the block runs whole", 1000, 300, {300}, 1300},
      {"a block crossing the wrap ends at the clock's last value",
       UINT32_MAX - 400,
       300,
       {100, 200},
       UINT32_MAX - 100},
      {"a block starting at the last value goes back to 0 first", UINT32_MAX - 300, 300, {300}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_module = StandInModule();
    ASSERT_TRUE(m_driver.Create(StandInMain, At(c.opening_clock)));
    std::vector<float> samples(c.block);
    ConnectAll(samples.data());
    ASSERT_TRUE(m_driver.SetListValue(6, 0));
    ASSERT_TRUE(m_driver.SetListValue(7, 0));
    ASSERT_TRUE(m_driver.Process(c.block));
    ASSERT_EQ(m_module.events.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(m_module.events[i].time_stamp, c.opening_clock);
      EXPECT_EQ(m_module.events[i].target, 6 + static_cast<int32_t>(i));
    }
    m_module.calls.clear();
    m_module.events.clear();
    m_module.added_at.clear();
    ASSERT_TRUE(m_driver.SetListValue(6, 2));
    ASSERT_TRUE(m_driver.SetListValue(7, 0));  // unchanged: not sent again
    ASSERT_TRUE(m_driver.Process(c.block));
    EXPECT_EQ(CallLengths(), c.calls);
    ASSERT_EQ(m_module.events.size(), 1u);
    const TimedEvent& event = m_module.events[0];
    EXPECT_EQ(event.target, 6);
    EXPECT_EQ(event.value2, 2);
    EXPECT_EQ(event.time_stamp, c.stamp);
    EXPECT_EQ(event.time_stamp, m_module.added_at[0]);
    m_driver.Destroy();
  }
}

TEST_F(InstanceDriverTest, EveryPinTheFrameworkUpdatesTakesValuesAndNoOtherDoes) {
  const struct {
    PinDataType type;
    bool takes_values;
  } cases[] = {{PinDataType::List, true},
               {PinDataType::Bool, true},
               {PinDataType::Int32, true},
               {PinDataType::Forwarded, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ToCode(c.type));
    m_module = StandInModule();
    m_module.last_pin_type = c.type;
    ASSERT_TRUE(m_driver.Create(StandInMain, At(0)));
    std::vector<float> samples(64);
    ConnectAll(samples.data());
    EXPECT_EQ(m_driver.SetListValue(7, 1), c.takes_values);
    EXPECT_EQ(m_driver.QueueListValue(10, 7, 0), c.takes_values);
    ASSERT_TRUE(m_driver.Process(64));
    if (c.takes_values) {
      ASSERT_EQ(m_module.events.size(), 2u);
      EXPECT_EQ(m_module.events[0].time_stamp, 0u);
      EXPECT_EQ(m_module.events[0].value2, 1);
      EXPECT_EQ(m_module.events[1].time_stamp, 10u);
      EXPECT_EQ(m_module.events[1].value2, 0);
      for (const TimedEvent& event : m_module.events) {
        EXPECT_EQ(event.type, ToCode(TimedEventType::PinUpdate));
        EXPECT_EQ(event.target, 7);
      }
    } else {
      EXPECT_TRUE(m_module.events.empty());
    }
    m_driver.Destroy();
  }
}

TEST_F(InstanceDriverTest, QueuedValuesKeepTheirOrderAndAFullQueueRefusesMore) {
  DriverSettings settings = At(0);
  settings.event_capacity = 4;
  ASSERT_TRUE(m_driver.Create(StandInMain, settings));
  std::vector<float> samples(100);
  ConnectAll(samples.data());
  // Queued out of time order; equal samples in the order given.
  EXPECT_TRUE(m_driver.QueueListValue(50, 6, 1));
  EXPECT_TRUE(m_driver.QueueListValue(10, 7, 2));
  EXPECT_TRUE(m_driver.QueueListValue(50, 6, 3));
  EXPECT_TRUE(m_driver.QueueListValue(10, 6, 4));
  EXPECT_FALSE(m_driver.QueueListValue(60, 6, 5)) << "a fifth event in a queue of four";
  EXPECT_FALSE(m_driver.QueueListValue(0, 3, 1)) << "an audio pin is no list";
  EXPECT_FALSE(m_driver.QueueListValue(0, 8, 1)) << "no such pin";
  ASSERT_TRUE(m_driver.Process(100));
  ASSERT_EQ(m_module.events.size(), 4u);
  const int32_t values[] = {2, 4, 1, 3};
  const uint32_t stamps[] = {10, 10, 50, 50};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(m_module.events[i].value2, values[i]) << i;
    EXPECT_EQ(m_module.events[i].time_stamp, stamps[i]) << i;
  }
  // The queue has room again, and a value for a sample already run is due
  // at the next one.
  EXPECT_TRUE(m_driver.QueueListValue(20, 7, 1));
  ASSERT_TRUE(m_driver.Process(10));
  ASSERT_EQ(m_module.events.size(), 5u);
  EXPECT_EQ(m_module.events[4].time_stamp, 100u);
}

TEST_F(InstanceDriverTest, AConstantIsWrittenOnlyWhenItChangesAndBoundsTheCalls) {
  m_module.read_pin1 = true;
  ASSERT_TRUE(m_driver.Create(StandInMain, At(0, 64)));
  std::vector<float> samples(1000, 0.5f);
  ConnectAll(samples.data());
  m_driver.SetConstant(1, 0.25f);
  ASSERT_TRUE(m_driver.Process(200));
  // Calls no longer than the constant's buffer; it is the same buffer on
  // every call, while the others advance.
  EXPECT_EQ(CallLengths(), (std::vector<int32_t>{64, 64, 64, 8}));
  float* constant = m_module.calls[0].buffers[1];
  EXPECT_NE(constant, samples.data());
  for (size_t i = 0; i < m_module.calls.size(); ++i) {
    EXPECT_EQ(m_module.calls[i].buffers[1], constant);
    EXPECT_EQ(m_module.calls[i].buffers[0], samples.data() + 64 * i);
    EXPECT_EQ(m_module.calls[i].first_of_pin1, 0.25f);
  }
  // Something writes into the constant's buffer (a module that should not):
  // the same value set again leaves it alone, a new value rewrites it all.
  constant[0] = 9.0f;
  m_driver.SetConstant(1, 0.25f);
  EXPECT_EQ(constant[0], 9.0f);
  m_driver.SetConstant(1, -0.0f);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(constant[i], 0.0f);
    EXPECT_TRUE(std::signbit(constant[i]));
  }
  // Connected again, the pin reads the caller's buffer and calls are long.
  m_module.calls.clear();
  m_driver.Connect(1, samples.data());
  ASSERT_TRUE(m_driver.Process(200));
  EXPECT_EQ(CallLengths(), (std::vector<int32_t>{200}));
  EXPECT_EQ(m_module.calls[0].first_of_pin1, 0.5f);
}

TEST_F(InstanceDriverTest, TheLongestCallSettingCutsEveryBlock) {
  DriverSettings settings = At(0);
  settings.longest_call = 100;
  ASSERT_TRUE(m_driver.Create(StandInMain, settings));
  std::vector<float> samples(250);
  ConnectAll(samples.data());
  ASSERT_TRUE(m_driver.Process(250));
  EXPECT_EQ(CallLengths(), (std::vector<int32_t>{100, 100, 50}));
}

TEST_F(InstanceDriverTest, NoInstanceOrAnUnfitTableIsRefusedAndNeverProcessed) {
  EXPECT_FALSE(m_driver.Create(NoInstance, At(0)));
  EXPECT_EQ(m_driver.Error(), "main returned no module record");
  EXPECT_FALSE(m_driver.Process(4));

  m_module.audio_without_variable = true;
  EXPECT_FALSE(m_driver.Create(StandInMain, At(0)));
  EXPECT_NE(m_driver.Error(), "");
  EXPECT_TRUE(m_module.closed);
  EXPECT_FALSE(m_driver.Process(4));
  EXPECT_TRUE(m_module.calls.empty());

  // Any table is driven; a caller that looks up a pin the table lacks is told.
  m_module = StandInModule();
  m_module.names[2] = "Width";
  ASSERT_TRUE(m_driver.Create(StandInMain, At(0)));
  EXPECT_THROW(m_driver.Pins().Audio("a2"), PinTableError);
  // An audio pin left unbound: nothing runs.
  float samples[4] = {};
  for (int32_t pin = 0; pin < kStandInAudio - 1; ++pin) m_driver.Connect(pin, samples);
  EXPECT_FALSE(m_driver.Process(4));
  EXPECT_TRUE(m_module.calls.empty());
}

TEST_F(InstanceDriverTest, ARequestWithAFloatValueIsReportedAsAFault) {
  ASSERT_TRUE(m_driver.Create(StandInMain, At(0)));
  float samples[4] = {};
  ConnectAll(samples);
  ASSERT_TRUE(m_driver.Process(4));
  EXPECT_EQ(m_driver.Fault(), nullptr);
  m_module.callback_float = 1.0f;
  ASSERT_TRUE(m_driver.Process(4));
  ASSERT_NE(m_driver.Fault(), nullptr);
  EXPECT_STREQ(m_driver.Fault(), "host request with a non-zero float_value");
}

// --- The real module, compiled here with the recording report. ---

SEModuleRecord* SE_CALL ModuleFromSources(HostCallback host) {
  return (new EnvelopeGateModule(host))->Record();
}

// Bursts of a tone over quiet noise, from a fixed seed.
std::vector<float> BurstsOverNoise(size_t frames, uint32_t seed) {
  std::vector<float> samples(frames);
  uint32_t state = seed;
  for (size_t k = 0; k < frames; ++k) {
    state = state * 1664525u + 1013904223u;
    const float noise = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.002f;
    const bool burst = (k / 700) % 3 == 1;
    samples[k] = noise + (burst ? 0.5f * static_cast<float>((k % 40) < 20 ? 1 : -1) : 0.0f);
  }
  return samples;
}

struct Streams {
  std::vector<float> output, preroll;
};

struct Change {
  uint64_t sample;
  int32_t pin, value;
};

// The module through the harness, with its checks, from clock 0: the
// changes queued at their samples before the first call.
Streams RunHarness(const std::vector<float>& in, const std::vector<Change>& changes,
                   int32_t block) {
  levelhawk_harness::ModuleHarness host(ModuleFromSources);
  host.SetSampleRate(48000.0f);
  host.SetBlockSize(block);
  host.Open();
  host.AllocateBuffers(block);
  for (const Change& change : changes) {
    host.QueueListValue(static_cast<uint32_t>(change.sample), change.pin, change.value);
  }
  Streams out;
  for (size_t done = 0; done < in.size();) {
    const size_t frames = std::min<size_t>(in.size() - done, static_cast<size_t>(block));
    std::copy_n(in.begin() + static_cast<std::ptrdiff_t>(done), frames, host.Buffer(0));
    std::fill_n(host.Buffer(1), frames, 0.01f);
    std::fill_n(host.Buffer(2), frames, 0.5f);
    std::fill_n(host.Buffer(3), frames, 2.0f);
    host.Process(0, static_cast<int32_t>(frames));
    out.output.insert(out.output.end(), host.Buffer(4), host.Buffer(4) + frames);
    out.preroll.insert(out.preroll.end(), host.Buffer(5), host.Buffer(5) + frames);
    done += frames;
  }
  host.Close();
  for (const std::string& fault : host.Faults()) ADD_FAILURE() << "harness: " << fault;
  return out;
}

// Blocks of `block` samples through the driver opened at `opening_clock`,
// with Math and Mode set at every block's first sample; the three settings
// as constants.
Streams RunAroundTheClock(uint32_t opening_clock, const std::vector<float>& in, uint32_t block) {
  InstanceDriver driver;
  EXPECT_TRUE(driver.Create(ModuleFromSources, At(opening_clock)));
  const PinTable& pins = driver.Pins();
  Streams out;
  out.output.resize(in.size());
  out.preroll.resize(in.size());
  std::vector<float> input = in;
  driver.SetConstant(pins.Audio("Denoise"), 0.01f);
  driver.SetConstant(pins.Audio("Width ms"), 0.5f);
  driver.SetConstant(pins.Audio("Nopump ms"), 2.0f);
  for (size_t start = 0, b = 0; start < in.size(); start += block, ++b) {
    driver.Connect(pins.Audio("In"), input.data() + start);
    driver.Connect(pins.Audio("Output"), out.output.data() + start);
    driver.Connect(pins.Audio("Preroll"), out.preroll.data() + start);
    driver.SetListValue(pins.List("Math").pin, static_cast<int32_t>(b % 3));
    driver.SetListValue(pins.List("Mode").pin, static_cast<int32_t>((b / 2) % 3));
    EXPECT_TRUE(driver.Process(std::min<size_t>(block, in.size() - start)));
  }
  EXPECT_EQ(driver.Fault(), nullptr);
  return out;
}

::testing::AssertionResult SameSamples(const std::vector<float>& expected,
                                       const std::vector<float>& actual) {
  if (expected.size() != actual.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (size_t k = 0; k < expected.size(); ++k) {
    if (std::memcmp(&expected[k], &actual[k], sizeof(float)) != 0) {
      return ::testing::AssertionFailure()
             << "sample " << k << ": " << expected[k] << " != " << actual[k];
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(InstanceDriverModuleTest, AroundTheWrapTheModuleGivesWhatItGivesFromClockZero) {
  const std::vector<float> in = BurstsOverNoise(12000, 71);
  const uint32_t block = 1000;
  const Streams from_zero = RunAroundTheClock(0, in, block);
  // The wrap falls inside the sixth block, right after the fifth, one
  // sample into the sixth, and on the sixth block's first sample.
  for (uint32_t opening :
       {UINT32_MAX - 5499u, UINT32_MAX - 4999u, UINT32_MAX - 5001u, UINT32_MAX - 5000u}) {
    SCOPED_TRACE(opening);
    const Streams wrapped = RunAroundTheClock(opening, in, block);
    EXPECT_TRUE(SameSamples(from_zero.output, wrapped.output)) << "Output";
    EXPECT_TRUE(SameSamples(from_zero.preroll, wrapped.preroll)) << "Preroll";
    EXPECT_EQ(TakeRecordedExpressions(), std::vector<std::string>());
  }
}

TEST(InstanceDriverModuleTest, AChangeAtTheClocksLastValueArrivesOnItsExactSample) {
  // The second block starts at the clock's last value: its changes take
  // effect at its first sample, as the harness delivers them from clock 0.
  const std::vector<float> in = BurstsOverNoise(3000, 72);
  const Streams wrapped = RunAroundTheClock(UINT32_MAX - 1000, in, 1000);
  EXPECT_EQ(TakeRecordedExpressions(), std::vector<std::string>());
  const Streams expected =
      RunHarness(in, {{0, 6, 0}, {0, 7, 0}, {1000, 6, 1}, {2000, 6, 2}, {2000, 7, 1}}, 1024);
  EXPECT_TRUE(SameSamples(expected.output, wrapped.output)) << "Output";
  EXPECT_TRUE(SameSamples(expected.preroll, wrapped.preroll)) << "Preroll";
  // One sample late, as a one-sample call before the change would make it,
  // is not the same: the check can fail.
  const Streams late =
      RunHarness(in, {{0, 6, 0}, {0, 7, 0}, {1001, 6, 1}, {2000, 6, 2}, {2000, 7, 1}}, 1024);
  EXPECT_FALSE(SameSamples(late.output, wrapped.output) &&
               SameSamples(late.preroll, wrapped.preroll));
}

}  // namespace
}  // namespace levelhawk_host
