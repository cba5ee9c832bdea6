// The texts of the options, turned into values. Every function throws
// ToolError(kUsage) with a one-line message naming the option when the text
// is not a valid value.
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

// How a setting's text names a file: "@FILE" always; otherwise a path that
// exists and does not look like a number. A text that looks like a number
// (a sign, a digit or a point first, or inf/nan) is never a file, so "10ms"
// or "-40dB" is a value even when a file has that name.
bool LooksLikeNumber(const std::string& text);

// A time for a width or a hold, in milliseconds: "10", "10ms", "0.01s"; or a
// file of milliseconds.
SettingSource ParseMillisecondsSetting(const std::string& option, const std::string& text);

// A threshold: linear ("0.01"), in dB ("-40dB", "-40dBFS"), "-infdB" for one
// below every level (the gate always open), "auto", or a file of linear
// values. A bare negative number is refused with a hint for dB. The number is
// the pin value and fits a float; -infdB gives -infinity.
SettingSource ParseThresholdSetting(const std::string& option, const std::string& text);

// A level in dB ("10", "10dB") for the margin above the noise floor, at
// least 0.
double ParseMarginDecibels(const std::string& option, const std::string& text);

// A floor for the de-noiser's gaps: "off" or "-infdB" (none: the ratio 0), or
// "NdB" at most 0 dB. The floor ratio r.
float ParseFloorRatio(const std::string& option, const std::string& text);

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
ListChangeRequest ParseListChange(const std::string& option, const std::string& text);
// The sample of the change, counted from the first input sample: seconds x
// rate (or ms x rate / 1000), truncated.
uint64_t ResolveChangeSample(const ListChangeRequest& change, int sample_rate);

// "WxH" in pixels: at least 320x200, at most 16384 on a side.
struct PlotSize {
  int width = 1600;
  int height = 900;
};
constexpr int kSmallestPlotWidth = 320;
constexpr int kSmallestPlotHeight = 200;
constexpr int kLargestPlotSide = 16384;
PlotSize ParsePlotSize(const std::string& option, const std::string& text);

}  // namespace levelhawk_tool
