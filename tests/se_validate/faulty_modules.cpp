// Stand-ins that break one rule each, chosen by STANDIN_FAULT:
//   1  allocates in every process call
//   2  counts samples in a static variable that every instance shares (an
//      atomic one: the fault is the sharing, not a data race)
//   3  describes two pins named "In" and a list default that is no item
#include <atomic>
#include <cstdint>
#include <vector>

#include "SEModule_base.h"
#include "se_module_entry.h"
#include "se_pin_table.h"

#ifndef STANDIN_FAULT
#error "STANDIN_FAULT chooses the fault"
#endif

namespace {
std::atomic<uint32_t> g_samples_seen{0};
}  // namespace

class FaultyModule : public SEModule_base {
 public:
  explicit FaultyModule(HostCallback host) : SEModule_base(host) {}
  void Open() override {
    SetProcessFunction(&FaultyModule::ProcessSamples);
    SEModule_base::Open();
    m_level = 0.0f;
  }
  bool GetModuleInfo(ModuleInfo* info) override {
    info->name = "Faulty Smoother";
    info->unique_id = "Tests Faulty Smoother";
    info->help_text = "Out follows In through a one-pole smoother.";
    return true;
  }
  bool GetPinInfo(int index, PinInfo* info) override { return kPins.Describe(*this, index, info); }
  void ProcessSamples(int32_t offset, int32_t frames) {
    for (int32_t i = offset; i < offset + frames; ++i) {
      m_level = static_cast<float>(m_level + 0.25 * (static_cast<double>(m_in[i]) - m_level));
      m_out[i] = m_level;
      if (STANDIN_FAULT == 2) m_out[i] += 1e-3f * static_cast<float>(g_samples_seen++ % 1000u);
    }
    if (STANDIN_FAULT == 1) {
      m_history.push_back(std::vector<float>(m_out + offset, m_out + offset + frames));
    }
  }

 private:
  static const SEPinTable<FaultyModule, 3> kPins;
  float* m_in = nullptr;
  float* m_in_again = nullptr;
  float* m_out = nullptr;
  int16_t m_shape = 0;
  float m_level = 0.0f;
  std::vector<std::vector<float>> m_history;
};

#if STANDIN_FAULT == 3
const SEPinTable<FaultyModule, 3> FaultyModule::kPins = {{
    SEAudioPin<&FaultyModule::m_in>("In", PinDirection::In, "0"),
    SEAudioPin<&FaultyModule::m_in_again>("In", PinDirection::In, "0"),
    SEListPin<&FaultyModule::m_shape>("Shape", PinDirection::Setting, "5", "soft=0,hard=1"),
}};
#else
const SEPinTable<FaultyModule, 3> FaultyModule::kPins = {{
    SEAudioPin<&FaultyModule::m_in>("In", PinDirection::In, "0"),
    SEAudioPin<&FaultyModule::m_out>("Out", PinDirection::Out),
    SEListPin<&FaultyModule::m_shape>("Shape", PinDirection::Setting, "0", "soft=0,hard=1"),
}};
#endif

SE_MODULE_ENTRY(FaultyModule)
