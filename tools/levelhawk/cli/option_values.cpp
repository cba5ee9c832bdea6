/*
 * Turns the text of one option into a typed value, or throws a usage ToolError whose message
 * begins with the option's name and quotes the text. A width, hold or threshold is first tested
 * for being a file name, then split into a number and a unit, then checked for range. A clock time
 * is first rewritten as decimal seconds, so that it goes through the same split as "90s". Paths
 * are handed back unread in SettingSource. The functions share no state, so they can be called in
 * any order.
 */
#include "cli/option_values.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "base/text.h"
#include "base/tool_error.h"
#include "denoise/denoise_math.h"
#include "pin_units.h"

namespace levelhawk_tool {

using levelhawk::kLargestMilliseconds;
using levelhawk_denoise::DecibelsToLinear;
namespace {

// Since this does not return, the code after a failed check needs no else: whatever follows a
// BadValue call may assume that the check passed.
[[noreturn]] void BadValue(const std::string& option, const std::string& text,
                           const std::string& why) {
  throw ToolError(ExitStatus::kUsage, option + ": '" + text + "' " + why);
}

// A number and the unit written after it: "-40dB" is -40 and "dB". The
// number is decimal, as strtod reads it, with nothing before it.
struct Quantity {
  // Can be infinite or NaN, because strtod accepts "inf" and "nan"; callers have to test for both.
  double value = 0.0;
  // The characters strtod consumed, kept so that ScaledDecimal can shift the exponent in the text
  // instead of multiplying a rounded double.
  std::string number;
  // The rest of the text as written, case and spaces included: "10 ms" leaves " ms", which matches
  // no unit.
  std::string unit;
};

// The result in `quantity` counts only when this returns true; a refused hexadecimal text has
// already overwritten `number`.
bool SplitQuantity(const std::string& text, Quantity* quantity) {
  // strtod would skip leading whitespace, so it is refused before the call.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin) return false;
  quantity->number = text.substr(0, static_cast<size_t>(end - begin));
  // strtod also reads hexadecimal; the tool's numbers are decimal.
  if (quantity->number.find_first_of("xXpP") != std::string::npos) return false;
  quantity->value = value;
  quantity->unit = std::string(end);
  return true;
}

// An empty unit is not decibels; callers that also take a bare number test for it themselves.
bool IsDecibels(const std::string& unit) {
  const std::string lower = Lowercase(unit);
  return lower == "db" || lower == "dbfs";
}

// The decimal number of `number` times 10^power, read in one rounding:
// "0.01" with power 3 reads "0.01e3", exactly 10.
double ScaledDecimal(const std::string& number, int power) {
  // "5e-3" with power 3 splits into "5" and -3, and is read as "5e0".
  const size_t e = number.find_first_of("eE");
  long exponent = 0;
  std::string mantissa = number;
  if (e != std::string::npos) {
    mantissa = number.substr(0, e);
    exponent = std::strtol(number.c_str() + e + 1, nullptr, 10);
    // Keeps the sum below from overflowing, as strtol returns the limits of long for a huge
    // exponent; such a number is read unscaled.
    if (exponent > 100000 || exponent < -100000) return std::strtod(number.c_str(), nullptr);
  }
  // "inf" and "nan" come through unchanged, since strtod stops before the exponent appended to
  // them.
  return std::strtod((mantissa + "e" + std::to_string(exponent + power)).c_str(), nullptr);
}

bool AllDigits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// A clock field of two digits, 00 to 59.
bool SixtiethField(const std::string& text, uint64_t* value) {
  // Two digits of which the first is at most '5' cannot exceed 59, so no check is needed after the
  // conversion.
  if (text.size() != 2 || !AllDigits(text) || text[0] > '5') return false;
  *value = static_cast<uint64_t>(std::stoul(text));
  return true;
}

}  // namespace

// Adds up the whole fields as integers and appends the fraction as text: "1:30.5" is 1 * 60 + 30 =
// 90 and ".5", giving "90.5".
std::string ClockSeconds(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    // For the last field `colon` is npos, and the oversized length makes substr take everything to
    // the end.
    fields.push_back(text.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (fields.size() < 2 || fields.size() > 3) return "";
  // The seconds, with a fraction kept as written so that "1:30.1" reads
  // exactly as "90.1s".
  std::string seconds_text = fields.back();
  std::string fraction;
  const size_t point = seconds_text.find('.');
  if (point != std::string::npos) {
    fraction = seconds_text.substr(point);
    seconds_text.resize(point);
    // At least one digit must follow the point, so "1:30." is no clock time.
    if (!AllDigits(fraction.substr(1))) return "";
  }
  uint64_t seconds = 0, minutes = 0;
  if (!SixtiethField(seconds_text, &seconds)) return "";
  const std::string& first = fields[0];
  // Nine digits keep stoull and the multiplication by 3600 within 64 bits. The first field has no
  // limit of 59: "90:00" gives "5400".
  if (!AllDigits(first) || first.size() > 9) return "";
  const uint64_t leading = static_cast<uint64_t>(std::stoull(first));
  uint64_t total = 0;
  if (fields.size() == 3) {
    if (!SixtiethField(fields[1], &minutes)) return "";
    total = leading * 3600 + minutes * 60 + seconds;
  } else {
    total = leading * 60 + seconds;
  }
  return std::to_string(total) + fraction;
}

namespace {

// A directory counts as existing too, and a path that stat fails on for whatever reason counts as
// absent.
bool PathExists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// The file a setting's text names, if it names one: "@FILE", or a text that
// does not look like a number and is an existing path or one with a folder
// or an extension in it.
bool NamesFile(const std::string& option, const std::string& text, std::string* path) {
  // The '@' is tested before the look of the text, so "@10ms" names the file 10ms although "10ms"
  // is a value.
  if (!text.empty() && text[0] == '@') {
    if (text.size() == 1) BadValue(option, text, "names no file; write @FILE");
    *path = text.substr(1);
    return true;
  }
  // Has to come before the search for a point or slash below, which would otherwise take "0.01"
  // for a path.
  if (LooksLikeNumber(text)) return false;
  if (PathExists(text) || text.find_first_of("./") != std::string::npos) {
    *path = text;
    return true;
  }
  return false;
}

// The TIME `time` of `text` (all of it, or a part), or a refusal that
// starts "option: 'text' " and goes on with `what` ("has a TIME that is").
TimePosition ParseTimeOrRefuse(const std::string& option, const std::string& text,
                               const std::string& time, const std::string& what) {
  // Sets in_seconds or in_milliseconds together with its value; a bare count of samples sets
  // neither flag.
  TimePosition position;
  Quantity quantity;
  const std::string clock = ClockSeconds(time);
  // The "s" sends a clock time down the path for seconds: "1:30" becomes "90", then "90s".
  const bool parsed = SplitQuantity(clock.empty() ? time : clock + "s", &quantity);
  if (parsed && (quantity.unit == "s" || quantity.unit == "ms")) {
    // Serves the range checks alone; the position keeps the number in the unit it was written in.
    const double seconds =
        quantity.unit == "s" ? quantity.value : ScaledDecimal(quantity.number, -3);
    // A negative number here starts with '-', so dropping the first character gives the suggested
    // time. Minus infinity goes on to the range refusal instead.
    if (seconds < 0.0 && std::isfinite(seconds)) {
      BadValue(option, text,
               what + " a negative time; times count from the input's start: did you mean " +
                   time.substr(1) + "?");
    }
    // NaN fails the comparison with 0, so it is refused here along with infinities and times over
    // 1e9 s.
    if (!(seconds >= 0.0) || !std::isfinite(seconds) || seconds > 1e9) {
      BadValue(option, text, what + " not a time from 0 to 1e9 s");
    }
    if (quantity.unit == "s") {
      position.in_seconds = true;
      position.seconds = quantity.value;
    } else {
      position.in_milliseconds = true;
      position.milliseconds = quantity.value;
    }
    return position;
  }
  if (parsed && quantity.unit.empty() && time[0] == '-' && quantity.value < 0.0) {
    BadValue(option, text,
             what +
                 " a negative count of samples; times count from the input's start: did you "
                 "mean " +
                 time.substr(1) + "?");
  }
  // Without a unit only digits pass, so "1.5" and "1e3" are refused rather than rounded. Fifteen
  // digits fit the 64-bit conversion below.
  if (time.empty() || time.find_first_not_of("0123456789") != std::string::npos ||
      time.size() > 15) {
    BadValue(option, text,
             what + " not a count of samples or a time such as 1:30, 1:30.5, 90s or 10ms");
  }
  position.samples = std::strtoull(time.c_str(), nullptr, 10);
  return position;
}

}  // namespace

// Judges the start of the text, not the whole: "10abc" and "-.5dB" look like numbers, "./x" and a
// lone "-" do not. A name beginning with inf or nan does too, so info.txt has to be written
// "@info.txt".
bool LooksLikeNumber(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i >= text.size()) return false;
  if (std::isdigit(static_cast<unsigned char>(text[i]))) return true;
  if (text[i] == '.') {
    return i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]));
  }
  const std::string rest = Lowercase(text.substr(i, 3));
  return rest == "inf" || rest == "nan";
}

SettingSource ParseMillisecondsSetting(const std::string& option, const std::string& text) {
  SettingSource source;
  // With from_file set, `number` has not been filled in, so users of the result must look at the
  // flag first.
  if (NamesFile(option, text, &source.path)) {
    source.from_file = true;
    return source;
  }
  Quantity quantity;
  const std::string clock = ClockSeconds(text);
  if (!SplitQuantity(clock.empty() ? text : clock + "s", &quantity) ||
      (quantity.unit != "" && quantity.unit != "ms" && quantity.unit != "s")) {
    BadValue(option, text,
             "is not a time: write 10 or 10ms (milliseconds), 0.01s (seconds), 1:30 (m:ss), or "
             "@FILE");
  }
  // A clock time arrives here in seconds: "1:30" is "90s", read as "90e3", which is 90000 ms.
  const double value = quantity.unit == "s" ? ScaledDecimal(quantity.number, 3) : quantity.value;
  // The range is tested before the sign so that the hint below suggests a time that would be
  // accepted.
  if (!std::isfinite(value) || std::fabs(value) > kLargestMilliseconds) {
    BadValue(option, text, "is out of range (ms, at most 1e30 in magnitude)");
  }
  if (value < 0.0) {
    BadValue(option, text, "is a negative time; did you mean " + text.substr(1) + "?");
  }
  source.number = value;
  return source;
}

SettingSource ParseThresholdSetting(const std::string& option, const std::string& text) {
  SettingSource source;
  // Tested before file names, so a file called auto can be reached only as "@auto".
  if (text == "auto") {
    source.automatic = true;
    return source;
  }
  if (NamesFile(option, text, &source.path)) {
    source.from_file = true;
    return source;
  }
  Quantity quantity;
  if (!SplitQuantity(text, &quantity) || (quantity.unit != "" && !IsDecibels(quantity.unit))) {
    BadValue(option, text,
             "is not a level: write 0.01 (linear), -40dB, -40dBFS, -infdB (always open), auto, "
             "or @FILE");
  }
  // Above full scale no level reaches the threshold: the output would be
  // digital silence, which is never what was meant.
  const std::string full_scale_hint = "did you mean -" + (text[0] == '+' ? text.substr(1) : text) +
                                      (quantity.unit.empty() ? "dB" : "") + "?";
  // Full scale is 1 for a bare number and 0 for dB. "40" is refused with the hint "-40dB", and
  // "+3dB" with "-3dB". NaN passes this comparison and is stopped further down.
  if (quantity.unit.empty() ? quantity.value > 1.0 : quantity.value > 0.0) {
    BadValue(option, text,
             "is above full scale (" + std::string(quantity.unit.empty() ? "1, " : "") +
                 "0 dBFS), so the gate would never open; " + full_scale_hint);
  }
  if (quantity.unit.empty()) {
    // A bare "-inf" ends here as well; it needs the dB unit to stand for the open gate.
    if (quantity.value < 0.0) {
      BadValue(option, text,
               "is a negative linear threshold, below every level; did you mean " + text + "dB?");
    }
    source.number = quantity.value;
  } else if (quantity.value == -std::numeric_limits<double>::infinity()) {
    // Returned at once, because the finite test at the end would refuse it.
    source.number = -std::numeric_limits<double>::infinity();
    return source;
  } else if (!std::isfinite(quantity.value)) {
    BadValue(option, text, "is not a finite level");
  } else {
    source.number = DecibelsToLinear(quantity.value);
  }
  // A bare "nan" passes the comparisons above and is caught here.
  if (!std::isfinite(source.number) ||
      std::fabs(source.number) > std::numeric_limits<float>::max()) {
    BadValue(option, text, "is out of range for a threshold");
  }
  return source;
}

// A bare number and one in dB mean the same here, and neither files nor auto are accepted.
double ParseMarginDecibels(const std::string& option, const std::string& text) {
  Quantity quantity;
  if (!SplitQuantity(text, &quantity) || (quantity.unit != "" && !IsDecibels(quantity.unit)) ||
      !std::isfinite(quantity.value)) {
    BadValue(option, text, "is not a level difference in dB, such as 10 or 10dB");
  }
  if (quantity.value < 0.0 || quantity.value > 200.0) {
    BadValue(option, text, "is outside 0 to 200 dB");
  }
  return quantity.value;
}

// "off" and "-infdB" both pass minus infinity to FloorRatio. Unlike the margin, a floor needs its
// unit: "-30" is refused.
float ParseFloorRatio(const std::string& option, const std::string& text) {
  if (text == "off") return levelhawk_denoise::FloorRatio(-std::numeric_limits<double>::infinity());
  Quantity quantity;
  // Infinity is let through, since "-infdB" is a valid floor; "infdB" then fails the test for
  // above 0 dB.
  if (!SplitQuantity(text, &quantity) || !IsDecibels(quantity.unit) || std::isnan(quantity.value)) {
    BadValue(option, text, "is not a floor: write -30dB, -infdB or off");
  }
  if (quantity.value > 0.0) {
    BadValue(option, text,
             "is above 0 dB (full scale); a floor lowers the gaps, at most to 0dB; did you mean -" +
                 (text[0] == '+' ? text.substr(1) : text) + "?");
  }
  return levelhawk_denoise::FloorRatio(quantity.value);
}

ListChangeRequest ParseListChange(const std::string& option, const std::string& text) {
  ListChangeRequest change;
  // The TIME may be a clock time, "1:30:mode=rectangle": it ends at the last
  // colon before the '='.
  const size_t equals = text.find('=');
  // An '=' in first place is handled apart because equals - 1 would wrap around and make rfind
  // search the whole text.
  const size_t colon =
      equals == std::string::npos || equals == 0 ? std::string::npos : text.rfind(':', equals - 1);
  if (colon == std::string::npos || equals == std::string::npos) {
    BadValue(option, text, "is not TIME:math=NAME or TIME:mode=NAME");
  }
  const std::string time = text.substr(0, colon);
  // "1:30:mode=rectangle" has its '=' at 9 and the colon at 4, which gives the time "1:30", the
  // key "mode" and the name "rectangle".
  const std::string key = text.substr(colon + 1, equals - colon - 1);
  const std::string name = text.substr(equals + 1);

  change.at = ParseTimeOrRefuse(option, text, time, "has a TIME that is");
  if (key != "math" && key != "mode") {
    BadValue(option, text, "changes '" + key + "'; only math and mode can change");
  }
  change.text = text;
  change.key = key;
  change.name = name;
  return change;
}

// The whole text is the TIME, so it is passed both as the text to quote and as the part to parse.
TimePosition ParseTimePosition(const std::string& option, const std::string& text) {
  return ParseTimeOrRefuse(option, text, text, "is");
}

// Without an 'x' both sides are empty and the first call of `side` refuses them; in "1600x900x2"
// the height is "900x2", refused for its letter.
PlotSize ParsePlotSize(const std::string& option, const std::string& text) {
  const size_t x = text.find('x');
  const std::string width = x == std::string::npos ? "" : text.substr(0, x);
  const std::string height = x == std::string::npos ? "" : text.substr(x + 1);
  auto side = [&](const std::string& digits, int smallest) {
    // Six digits at most keep atoi within an int.
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      BadValue(option, text, "is not WIDTHxHEIGHT in pixels, such as 1600x900");
    }
    const int value = std::atoi(digits.c_str());
    if (value < smallest || value > kLargestPlotSide) {
      BadValue(option, text,
               "is outside " + std::to_string(kSmallestPlotWidth) + "x" +
                   std::to_string(kSmallestPlotHeight) + " to " + std::to_string(kLargestPlotSide) +
                   "x" + std::to_string(kLargestPlotSide) + " pixels");
    }
    return value;
  };
  PlotSize size;
  size.width = side(width, kSmallestPlotWidth);
  size.height = side(height, kSmallestPlotHeight);
  return size;
}

}  // namespace levelhawk_tool
