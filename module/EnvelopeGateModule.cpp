#include "EnvelopeGateModule.h"

#include "help_text.h"

// One row of the pin table. variable reaches the bound field of an instance;
// a null text is a word the module leaves as the host put it.
struct EnvelopeGateModule::PinDescription {
  const char* name;
  PinDirection direction;
  PinDataType datatype;
  const char* default_value;
  const char* list_items;
  void* (*variable)(EnvelopeGateModule& module);
};

const EnvelopeGateModule::PinDescription EnvelopeGateModule::kPinTable[kPinCount] = {
    {"In", PinDirection::In, PinDataType::Audio, "0", nullptr,
     [](EnvelopeGateModule& m) -> void* { return &m.m_in; }},
    {"Denoise", PinDirection::In, PinDataType::Audio, ".01", nullptr,
     [](EnvelopeGateModule& m) -> void* { return &m.m_denoise; }},
    {"Width ms", PinDirection::In, PinDataType::Audio, "1", nullptr,
     [](EnvelopeGateModule& m) -> void* { return &m.m_width_ms; }},
    {"Nopump ms", PinDirection::In, PinDataType::Audio, "100", nullptr,
     [](EnvelopeGateModule& m) -> void* { return &m.m_nopump_ms; }},
    {"Output", PinDirection::Out, PinDataType::Audio, nullptr, nullptr,
     [](EnvelopeGateModule& m) -> void* { return &m.m_output; }},
    {"Preroll", PinDirection::Out, PinDataType::Audio, nullptr, nullptr,
     [](EnvelopeGateModule& m) -> void* { return &m.m_preroll; }},
    {"Math", PinDirection::Setting, PinDataType::List, "0", "peak=0,avgabs=1,rms=2",
     [](EnvelopeGateModule& m) -> void* { return &m.m_math; }},
    {"Mode", PinDirection::Setting, PinDataType::List, "0", "continuous=0,rectangle=1,trapezoid=2",
     [](EnvelopeGateModule& m) -> void* { return &m.m_mode; }},
};

EnvelopeGateModule::EnvelopeGateModule(HostCallback host)
    : SEModule_base(host),
      m_in(nullptr),
      m_denoise(nullptr),
      m_width_ms(nullptr),
      m_nopump_ms(nullptr),
      m_output(nullptr),
      m_preroll(nullptr),
      m_mode(0),  // the list pins' default text, until the host sends updates
      m_math(0),
      m_window(1),
      m_nopump_samples(0),
      m_ramp_pos(0),
      m_ring(nullptr),
      m_ring_capacity(0),
      m_ring_written(0) {
  ResetProcessingState();
}

EnvelopeGateModule::~EnvelopeGateModule() = default;

void EnvelopeGateModule::OnPinChanged(SEPin*) {}

void EnvelopeGateModule::Open() {
  SetProcessFunction(static_cast<ProcessFunction>(&EnvelopeGateModule::ProcessSamples));
  SEModule_base::Open();
  ResetProcessingState();

  // Without a pin array (its allocation failed) there is nobody to report for.
  if (PinCount() > kPinPreroll) {
    PinAt(kPinOutput)->SendStatus(SampleClock(), 2);
    PinAt(kPinPreroll)->SendStatus(SampleClock(), 2);
  }
}

void EnvelopeGateModule::Close() {
  ReleaseRing();
  m_sliding_peak.Release();
}

bool EnvelopeGateModule::GetModuleInfo(ModuleInfo* info) {
  info->name = "Levelhawk2";
  info->unique_id = "QDM Levelhawk2";
  info->help_text = kLevelhawkHelpText;
  return true;
}

bool EnvelopeGateModule::GetPinInfo(int index, PinInfo* info) {
  // Unsigned, so that a negative number is out of range too.
  if (static_cast<unsigned>(index) >= static_cast<unsigned>(kPinCount)) return false;
  const PinDescription& pin = kPinTable[index];
  info->variable = pin.variable(*this);
  info->direction = ToCode(pin.direction);
  info->datatype = ToCode(pin.datatype);
  info->name = pin.name;
  if (pin.default_value != nullptr) info->default_value = pin.default_value;
  if (pin.list_items != nullptr) info->list_items = pin.list_items;
  return true;
}
