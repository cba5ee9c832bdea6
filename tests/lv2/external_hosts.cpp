/*
 * Runs a plug-in in an external LV2 host by way of files: the input is written as a float WAV, a
 * command line is built in the host's own syntax, and the WAV the host leaves is read back. The
 * hosts differ mainly in how controls are passed, by symbol for lv2apply and lv2file but by
 * position for ecasound. A nonzero exit is recorded as a test failure and gives an empty result.
 */
#include "external_hosts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "external_programs.h"

namespace levelhawk_lv2_test {
namespace {

// Shortest text that reads back as the same float.
std::string FloatText(float value) {
  char text[32];
  // Nine significant digits tell any two floats apart: 0.1f becomes 0.100000001 and reads back
  // unchanged.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

}  // namespace

// The name is also used to look the program up on PATH, so it must match the executable.
const char* HostName(Lv2Host host) {
  switch (host) {
    case Lv2Host::kLv2apply:
      return "lv2apply";
    case Lv2Host::kLv2file:
      return "lv2file";
    case Lv2Host::kEcasound:
      return "ecasound";
  }
  return "?";
}

Channels RunInHost(Lv2Host host, const PluginSettings& settings, const Channels& input,
                   int sample_rate, const std::string& folder) {
  const std::string in_path = folder + "/in.wav";
  const std::string out_path = folder + "/out.wav";
  WriteFloatWav(in_path, sample_rate, input);
  std::remove(out_path.c_str());  // ecasound would update it in place
  std::vector<std::string> command;
  switch (host) {
    case Lv2Host::kLv2apply:
      command = {"lv2apply", "-i", in_path, "-o", out_path};
      for (const auto& [symbol, value] : settings.controls) {
        command.insert(command.end(), {"-c", symbol, FloatText(value)});
      }
      command.push_back(settings.uri);
      break;
    case Lv2Host::kLv2file:
      command = {"lv2file", "-i", in_path, "-o", out_path};
      for (const auto& [symbol, value] : settings.controls) {
        command.insert(command.end(), {"-p", symbol + ":" + FloatText(value)});
      }
      command.push_back(settings.uri);
      break;
    case Lv2Host::kEcasound: {
      // Float in and out, or ecasound writes 16-bit stereo; its effect
      // values are positional over the control inputs.
      std::ostringstream effect;
      effect << "-elv2:" << settings.uri;
      // Leaving out a control would shift every later value onto the wrong port.
      for (const auto& control : settings.controls) effect << ',' << FloatText(control.second);
      const std::string rate = std::to_string(sample_rate);
      command = {"ecasound",
                 "-q",
                 "-z:nodb",
                 "-x",
                 "-f:f32_le," + std::to_string(input.size()) + "," + rate,
                 "-i",
                 in_path,
                 "-f:f32_le," + std::to_string(settings.outputs) + "," + rate,
                 "-o",
                 out_path,
                 effect.str()};
      break;
    }
  }
  const ProgramResult result = RunProgram(command, Lv2HostEnvironment(settings.lv2_path));
  EXPECT_EQ(result.status, 0) << HostName(host) << " failed:\n" << result.output;
  if (result.status != 0) return {};
  Channels output = ReadWav(out_path);
  // A wrong channel count is only recorded and the channels still go back, so callers check the
  // size before indexing.
  EXPECT_EQ(output.size(), static_cast<size_t>(settings.outputs))
      << HostName(host) << " wrote another channel count";
  return output;
}

}  // namespace levelhawk_lv2_test
