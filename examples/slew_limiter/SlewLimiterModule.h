// A slew limiter: "Out" follows "In", but moves by at most "Step" per
// sample, in the directions that the "Limit" list chooses.
#pragma once

#include <cstdint>

#include "SEModule_base.h"
#include "se_pin_table.h"

class SlewLimiterModule : public SEModule_base {
 public:
  // Pin numbers, in the order the module describes them.
  enum PinIndex : int32_t { kPinIn = 0, kPinStep, kPinOut, kPinLimit, kPinCount };

  // The "Limit" list's numbers; any other number limits both directions.
  enum Limit : int16_t { kLimitBoth = 0, kLimitRising = 1, kLimitFalling = 2 };

  explicit SlewLimiterModule(HostCallback host);

  // Installs the processing routine, builds the pins, brings "Out" back to
  // 0 and reports it with status 2 (it changes every sample) at the clock.
  void Open() override;
  bool GetModuleInfo(ModuleInfo* info) override;
  bool GetPinInfo(int index, PinInfo* info) override;

  // Samples bufferOffset .. bufferOffset + sampleFrames - 1 of every pin.
  void ProcessSamples(int32_t bufferOffset, int32_t sampleFrames);

 private:
  static const SEPinTable<SlewLimiterModule, kPinCount> kPinTable;

  // Host-written buffer addresses, one per audio pin.
  float* m_in;
  float* m_step;  // the largest change of "Out" in one sample, in sample units
  float* m_out;
  int16_t m_limit;  // Limit; read at each run, updated between runs by the framework
  float m_level;    // the last sample written to "Out"
};
