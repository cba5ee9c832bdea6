// The settings of a processing run as the command line gives them, before
// the module is loaded: audio-rate settings as numbers or files, and timed
// list changes. cli/option_values.h parses their texts.
#pragma once

#include <cstdint>
#include <string>

namespace levelhawk_tool {

// An audio-rate setting: a number in the option's unit, the path of an
// audio file with one value per sample, or (for the threshold) "auto", to be
// estimated from the input.
struct SettingSource {
  bool from_file = false;
  double number = 0.0;
  std::string path;
  bool automatic = false;
  bool pin_default = false;  // the pin's default, filled in once the module is loaded
};

// "TIME:math=NAME" or "TIME:mode=NAME". TIME is a count of samples, or a
// time with a unit, "1.5s" or "10ms", resolved against the sample rate later.
struct ListChangeRequest {
  bool in_seconds = false;
  uint64_t samples = 0;
  double seconds = 0.0;
  std::string key;   // "math" or "mode"
  std::string name;  // an item of the module's list, looked up once it is loaded
  int32_t pin = 0;   // the module's Math or Mode pin, once looked up
  int32_t value = 0;
  bool in_milliseconds = false;
  double milliseconds = 0.0;
};
// The sample of the change, counted from the first input sample: seconds x
// rate (or ms x rate / 1000), truncated.
uint64_t ResolveChangeSample(const ListChangeRequest& change, int sample_rate);

}  // namespace levelhawk_tool
