// The smallest module: Out = In x 0.5, one class with its pin table and the
// export main.
#include "SEModule_base.h"
#include "se_module_entry.h"
#include "se_pin_table.h"

// Halves its input, sample by sample. The pin rows sit in one static table shared by the
// instances, so GetPinInfo passes the asking instance along and a row can name that instance's own
// field. Open installs the sample routine before it runs the base's Open.
class HalfGain : public SEModule_base {
 public:
  explicit HalfGain(HostCallback host) : SEModule_base(host) {}

  void Open() override {
    SetProcessFunction(&HalfGain::ProcessSamples);
    SEModule_base::Open();
  }
  bool GetModuleInfo(ModuleInfo* info) override {
    info->name = "Half Gain";
    info->unique_id = "Outside Half Gain";
    info->help_text = "Out is In at half its level.";
    return true;
  }
  bool GetPinInfo(int index, PinInfo* info) override { return kPins.Describe(*this, index, info); }
  void ProcessSamples(int32_t offset, int32_t frames) {
    // The offset indexes the buffers directly: offset 5 with 3 frames writes samples 5, 6 and 7.
    for (int32_t i = offset; i < offset + frames; ++i) m_out[i] = 0.5f * m_in[i];
  }

 private:
  static const SEPinTable<HalfGain, 2> kPins;
  float* m_in = nullptr;
  float* m_out = nullptr;
};

const SEPinTable<HalfGain, 2> HalfGain::kPins = {{
    SEAudioPin<&HalfGain::m_in>("In", PinDirection::In, "0"),
    SEAudioPin<&HalfGain::m_out>("Out", PinDirection::Out),
}};

SE_MODULE_ENTRY(HalfGain)
