// The texts of the options, turned into values. Every function throws
// ToolError(kUsage) with a one-line message naming the option when the text
// is not a valid value.
#pragma once

#include <cstdint>
#include <string>

namespace levelhawk_tool {

// An audio-rate setting: a number in the option's unit, or the path of an
// audio file with one value per sample.
struct SettingSource {
  bool from_file = false;
  double number = 0.0;
  std::string path;
};

// Milliseconds, or a file. A text that is not a whole number is a file name.
SettingSource ParseMillisecondsSetting(const std::string& option, const std::string& text);

// A linear threshold ("0.01"), one in dB ("-40dB"), or a file of linear
// values. The number is linear and fits a float.
SettingSource ParseThresholdSetting(const std::string& option, const std::string& text);

// List values, by the names of the module's list texts.
int32_t ParseMathName(const std::string& option, const std::string& text);
int32_t ParseModeName(const std::string& option, const std::string& text);
const char* MathName(int32_t value);
const char* ModeName(int32_t value);

// "TIME:math=NAME" or "TIME:mode=NAME". TIME is a count of samples, or
// seconds with an "s" suffix, resolved against the sample rate later.
struct ListChangeRequest {
  bool in_seconds = false;
  uint64_t samples = 0;
  double seconds = 0.0;
  int32_t pin = 0;  // the module's Math or Mode pin
  int32_t value = 0;
  std::string text;  // as given, for messages
};
ListChangeRequest ParseListChange(const std::string& option, const std::string& text);
// The sample of the change, counted from the first input sample: seconds x
// rate, truncated.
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

// The pin numbers the tool drives.
constexpr int32_t kMathPin = 6;
constexpr int32_t kModePin = 7;

}  // namespace levelhawk_tool
