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

// A moment of the input: a count of samples, or a time with a unit, "1.5s"
// or "10ms", resolved against the sample rate once the input is open.
struct TimePosition {
  bool in_seconds = false;
  bool in_milliseconds = false;
  uint64_t samples = 0;
  double seconds = 0.0;
  double milliseconds = 0.0;
};
// The sample of `time`, counted from the first input sample: seconds x rate
// (or ms x rate / 1000), truncated.
uint64_t ResolveSample(const TimePosition& time, int sample_rate);

// Where a bare count of samples is likely meant as seconds (it stands for
// less than a second at `sample_rate`, and as seconds it would still lie
// within an input of `frames`, -1 for unknown): how it was read and how to
// write seconds, "90 samples (2.0 ms); for seconds write 90s or 1:30".
// Empty otherwise.
std::string BareSamplesNote(const TimePosition& time, int sample_rate, int64_t frames);

// "TIME:math=NAME" or "TIME:mode=NAME".
struct ListChangeRequest {
  std::string text;  // as written, for messages
  TimePosition at;
  std::string key;   // "math" or "mode"
  std::string name;  // an item of the module's list, looked up once it is loaded
  int32_t pin = 0;   // the module's Math or Mode pin, once looked up
  int32_t value = 0;
};
inline uint64_t ResolveChangeSample(const ListChangeRequest& change, int sample_rate) {
  return ResolveSample(change.at, sample_rate);
}

}  // namespace levelhawk_tool
