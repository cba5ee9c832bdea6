// The texts of the options, turned into the values of engine/settings.h and
// plot/plot_size.h. Every function throws
// ToolError(kUsage) with a one-line message naming the option when the text
// is not a valid value.
#pragma once

#include <cstdint>
#include <string>

#include "engine/settings.h"
#include "plot/plot_size.h"

namespace levelhawk_tool {

// How a setting's text names a file: "@FILE" always; otherwise a path that
// exists and does not look like a number. A text that looks like a number
// (a sign, a digit or a point first, or inf/nan) is never a file, so "10ms"
// or "-40dB" is a value even when a file has that name.
bool LooksLikeNumber(const std::string& text);

// A clock time, "1:30" (m:ss), "1:30.5" or "0:01:30" (h:mm:ss), as the
// decimal count of seconds it stands for ("90", "90.5"); empty when `text`
// is no clock time.
std::string ClockSeconds(const std::string& text);

// A time for a width, a hold or a release, in milliseconds: "10", "10ms",
// "0.01s", "1:30"; or a file of milliseconds.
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

// "TIME:math=NAME" or "TIME:mode=NAME", as a ListChangeRequest.
ListChangeRequest ParseListChange(const std::string& option, const std::string& text);
// A moment of the input, as --set's TIME: "44100" (samples), "1.5s",
// "10ms", "1:30", "0:01:30.5"; never negative.
TimePosition ParseTimePosition(const std::string& option, const std::string& text);
// "WxH" in pixels: at least 320x200, at most 16384 on a side.
PlotSize ParsePlotSize(const std::string& option, const std::string& text);

}  // namespace levelhawk_tool
