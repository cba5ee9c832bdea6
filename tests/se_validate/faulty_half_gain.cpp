// The authors' HalfGain as it first went wrong: its routine is named
// Process, so it replaces the base's block splitting (said with override,
// so that it compiles), and no update of Polarity is ever delivered.
#include "SEModule_base.h"
#include "se_module_entry.h"
#include "se_pin_table.h"

class FaultyHalfGain : public SEModule_base {
 public:
  explicit FaultyHalfGain(HostCallback host) : SEModule_base(host) {}
  void Open() override {
    SetProcessFunction(&FaultyHalfGain::Process);
    SEModule_base::Open();
  }
  bool GetModuleInfo(ModuleInfo* info) override {
    info->name = "Faulty Half Gain";
    info->unique_id = "Tests Faulty Half Gain";
    info->help_text = "Out = In / 2, or -In / 2 when Polarity is inverted";
    return true;
  }
  bool GetPinInfo(int index, PinInfo* info) override { return kPins.Describe(*this, index, info); }
  void Process(int32_t offset, int32_t frames) override {
    const float gain = m_polarity == 1 ? -0.5f : 0.5f;
    for (int32_t i = offset; i < offset + frames; ++i) m_out[i] = gain * m_in[i];
  }

 private:
  static const SEPinTable<FaultyHalfGain, 3> kPins;
  float* m_in = nullptr;
  float* m_out = nullptr;
  int16_t m_polarity = 0;
};

const SEPinTable<FaultyHalfGain, 3> FaultyHalfGain::kPins = {{
    SEAudioPin<&FaultyHalfGain::m_in>("In", PinDirection::In, "0"),
    SEAudioPin<&FaultyHalfGain::m_out>("Out", PinDirection::Out),
    SEListPin<&FaultyHalfGain::m_polarity>("Polarity", PinDirection::Setting, "0",
                                           "normal=0,inverted=1"),
}};

SE_MODULE_ENTRY(FaultyHalfGain)
