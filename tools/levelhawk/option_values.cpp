/*
 * Turns option texts into settings, list changes and plot sizes. The parsers build on
 * ParseWholeNumber, ParseListName or a digits-only test, and a refused text leaves through
 * BadValue, which throws a usage error. In the two setting parsers a text that is not a value is
 * kept as a file path, without checking that the file exists. A list change keeps its time in the
 * unit it was given in until ResolveChangeSample is called with the sample rate.
 */
#include "option_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "pin_values.h"
#include "tool_error.h"

namespace levelhawk_tool {

using levelhawk_host::kLargestMilliseconds;
using levelhawk_host::DecibelsToLinear;
namespace {

// A name's position is its value: ParseListName returns the index and MathName reads it back, so
// "rms" is 2. The count 3 is repeated in the parse and name functions of both tables, so adding a
// name means changing those too.
constexpr const char* kMathNames[] = {"peak", "avgabs", "rms"};
constexpr const char* kModeNames[] = {"continuous", "rectangle", "trapezoid"};

[[noreturn]] void BadValue(const std::string& option, const std::string& text,
                           const std::string& why) {
  throw ToolError(ExitStatus::kUsage, option + ": '" + text + "' " + why);
}

// The whole text as a decimal number; false when it is not one. Leading
// blanks and other forms strtod would skip or accept are refused.
bool ParseWholeNumber(const std::string& text, double* value) {
  // std::isspace is undefined for a negative char, hence the cast: a path may begin with a
  // non-ASCII byte.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const double parsed = std::strtod(begin, &end);
  // Requiring strtod to stop at the terminator refuses trailing text: "5x" stops at the 'x'.
  // "inf", "nan" and overflowing numbers still pass, so callers test for finite values themselves.
  // *value is left untouched on failure.
  if (end == begin || *end != '\0') return false;
  // strtod also reads hexadecimal; the tool's numbers are decimal.
  if (text.find_first_of("xX") != std::string::npos) return false;
  *value = parsed;
  return true;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The size test must come first, because the unsigned subtraction would wrap for a text shorter
  // than the suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Matching is exact and case-sensitive. On a miss the names are joined for the message, as in
// "peak|avgabs|rms". BadValue never returns, so no return is needed after it.
int32_t ParseListName(const std::string& option, const std::string& text, const char* const* names,
                      int count) {
  for (int32_t i = 0; i < count; ++i) {
    if (text == names[i]) return i;
  }
  std::string choices;
  for (int i = 0; i < count; ++i) choices += std::string(i == 0 ? "" : "|") + names[i];
  BadValue(option, text, "is not one of " + choices);
}

}  // namespace

SettingSource ParseMillisecondsSetting(const std::string& option, const std::string& text) {
  SettingSource source;
  double value = 0.0;
  if (!ParseWholeNumber(text, &value)) {
    source.from_file = true;
    source.path = text;
    return source;
  }
  // The isfinite test is needed for NaN, which compares false with the limit and would otherwise
  // pass.
  if (!std::isfinite(value) || std::fabs(value) > kLargestMilliseconds) {
    BadValue(option, text, "is out of range (ms, at most 1e30 in magnitude)");
  }
  source.number = value;
  return source;
}

SettingSource ParseThresholdSetting(const std::string& option, const std::string& text) {
  SettingSource source;
  double value = 0.0;
  if (ParseWholeNumber(text, &value)) {
    source.number = value;
  } else if ((EndsWith(text, "dB") || EndsWith(text, "db")) &&
             ParseWholeNumber(text.substr(0, text.size() - 2), &value)) {
    if (!std::isfinite(value)) BadValue(option, text, "is not a finite level");
    source.number = DecibelsToLinear(value);
  } else {
    source.from_file = true;
    source.path = text;
    return source;
  }
  // Tested after any dB conversion, so the converted value is covered too. The number is held as a
  // double but must fit a float: 1e39 is refused, as float ends near 3.4e38.
  if (!std::isfinite(source.number) ||
      std::fabs(source.number) > std::numeric_limits<float>::max()) {
    BadValue(option, text, "is out of range for a threshold");
  }
  return source;
}

int32_t ParseMathName(const std::string& option, const std::string& text) {
  return ParseListName(option, text, kMathNames, 3);
}

int32_t ParseModeName(const std::string& option, const std::string& text) {
  return ParseListName(option, text, kModeNames, 3);
}

// A value outside the table gives "?" instead of reading past its end.
const char* MathName(int32_t value) {
  return value >= 0 && value < 3 ? kMathNames[value] : "?";
}

const char* ModeName(int32_t value) {
  return value >= 0 && value < 3 ? kModeNames[value] : "?";
}

ListChangeRequest ParseListChange(const std::string& option, const std::string& text) {
  ListChangeRequest change;
  change.text = text;
  const size_t colon = text.find(':');
  // Searching from the colon on guarantees that the '=' lies after it, so the length of the key
  // below cannot wrap around.
  const size_t equals = text.find('=', colon == std::string::npos ? 0 : colon);
  if (colon == std::string::npos || equals == std::string::npos) {
    BadValue(option, text, "is not TIME:math=NAME or TIME:mode=NAME");
  }
  // For "1.5s:math=rms" the colon is at 4 and the '=' at 9: the time is "1.5s", the key is the 9 -
  // 4 - 1 = 4 characters "math" and the name is "rms".
  const std::string time = text.substr(0, colon);
  const std::string key = text.substr(colon + 1, equals - colon - 1);
  const std::string name = text.substr(equals + 1);

  if (!time.empty() && time.back() == 's') {
    double seconds = 0.0;
    // Written as !(seconds >= 0.0) so that NaN is refused along with negative times.
    if (!ParseWholeNumber(time.substr(0, time.size() - 1), &seconds) || !(seconds >= 0.0) ||
        !std::isfinite(seconds) || seconds > 1e9) {
      BadValue(option, text, "has a TIME that is not a number of seconds from 0 to 1e9");
    }
    change.in_seconds = true;
    change.seconds = seconds;
  } else {
    // Digits only, so strtoull below meets no sign or blank, and at most 15 of them, so the count
    // stays far below the uint64_t limit.
    if (time.empty() || time.find_first_not_of("0123456789") != std::string::npos ||
        time.size() > 15) {
      BadValue(option, text, "has a TIME that is not a count of samples or seconds (\"1.5s\")");
    }
    change.samples = std::strtoull(time.c_str(), nullptr, 10);
  }

  if (key == "math") {
    change.pin = kMathPin;
    change.value = ParseMathName(option, name);
  } else if (key == "mode") {
    change.pin = kModePin;
    change.value = ParseModeName(option, name);
  } else {
    BadValue(option, text, "changes '" + key + "'; only math and mode can change");
  }
  return change;
}

// Half a second at 48000 Hz gives sample 24000; a fraction of a sample is dropped. The rate must
// not be negative, since converting a negative double to uint64_t is undefined.
uint64_t ResolveChangeSample(const ListChangeRequest& change, int sample_rate) {
  if (!change.in_seconds) return change.samples;
  // Seconds are at most 1e9 and rates fit an int: the product fits exactly
  // enough in double and in uint64.
  return static_cast<uint64_t>(change.seconds * static_cast<double>(sample_rate));
}

PlotSize ParsePlotSize(const std::string& option, const std::string& text) {
  // Without an 'x' both halves stay empty and are refused by the format test in side. In
  // "1600x900x2" the height becomes "900x2" and fails the digit test.
  const size_t x = text.find('x');
  const std::string width = x == std::string::npos ? "" : text.substr(0, x);
  const std::string height = x == std::string::npos ? "" : text.substr(x + 1);
  auto side = [&](const std::string& digits, int smallest) {
    // Six digits at most keep atoi within int, so the range test below sees the true number.
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      BadValue(option, text, "is not WIDTHxHEIGHT in pixels, such as 1600x900");
    }
    const int value = std::atoi(digits.c_str());
    if (value < smallest || value > kLargestPlotSide) {
      BadValue(option, text,
               "is outside " + std::to_string(kSmallestPlotWidth) + "x" +
                   std::to_string(kSmallestPlotHeight) + " to " +
                   std::to_string(kLargestPlotSide) + "x" + std::to_string(kLargestPlotSide) +
                   " pixels");
    }
    return value;
  };
  PlotSize size;
  size.width = side(width, kSmallestPlotWidth);
  size.height = side(height, kSmallestPlotHeight);
  return size;
}

}  // namespace levelhawk_tool
