#include "module_rules.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "pin_table.h"

namespace se_lv2 {
namespace {

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Only names the vocabulary could hold: letters, digits, '_'.
bool IsUnitName(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool fits =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!fits) return false;
  }
  return true;
}

// Text that goes into a .ttl string or IRI as it is: no quotes, backslashes,
// angle brackets or control characters.
bool IsPlainText(const std::string& text) {
  for (char c : text) {
    if (c == '"' || c == '\\' || c == '<' || c == '>' || static_cast<unsigned char>(c) < 0x20) {
      return false;
    }
  }
  return true;
}

// The plug-in classes of the LV2 core vocabulary.
const char* const kPluginClasses[] = {
    "AllpassPlugin",   "AmplifierPlugin",  "AnalyserPlugin",   "BandpassPlugin",
    "ChorusPlugin",    "CombPlugin",       "CompressorPlugin", "ConstantPlugin",
    "ConverterPlugin", "DelayPlugin",      "DistortionPlugin", "DynamicsPlugin",
    "EQPlugin",        "EnvelopePlugin",   "ExpanderPlugin",   "FilterPlugin",
    "FlangerPlugin",   "FunctionPlugin",   "GatePlugin",       "GeneratorPlugin",
    "HighpassPlugin",  "InstrumentPlugin", "LimiterPlugin",    "LowpassPlugin",
    "MixerPlugin",     "ModulatorPlugin",  "MultiEQPlugin",    "OscillatorPlugin",
    "ParaEQPlugin",    "PhaserPlugin",     "PitchPlugin",      "ReverbPlugin",
    "SimulatorPlugin", "SpatialPlugin",    "SpectralPlugin",   "UtilityPlugin",
    "WaveshaperPlugin"};

bool IsPluginClass(const std::string& name) {
  for (const char* known : kPluginClasses) {
    if (name == known) return true;
  }
  return false;
}

}  // namespace

ModuleRules ParseRules(const std::string& text, const std::string& shown_name) {
  ModuleRules rules;
  std::istringstream lines(text);
  std::string raw;
  int number = 0;
  PinRules* pin = nullptr;
  auto fail = [&](const std::string& why) -> RulesError {
    return RulesError(shown_name + ":" + std::to_string(number) + ": " + why);
  };
  while (std::getline(lines, raw)) {
    ++number;
    const std::string line = Trimmed(raw);
    if (line.empty() || line[0] == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') throw fail("a pin's section is written [Pin name]");
      const std::string name = Trimmed(line.substr(1, line.size() - 2));
      if (name.empty()) throw fail("a section without a pin name");
      if (rules.pins.count(name) != 0) throw fail("pin '" + name + "' has a second section");
      pin = &rules.pins[name];
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos) throw fail("expected key = value");
    const std::string key = Trimmed(line.substr(0, equals));
    const std::string value = Trimmed(line.substr(equals + 1));
    if (!IsPlainText(value)) throw fail("quotes, backslashes and angle brackets are not allowed");
    if (pin == nullptr) {
      if (key == "uri") {
        if (value.find(':') == std::string::npos || value.find(' ') != std::string::npos) {
          throw fail("uri is an absolute URI without spaces");
        }
        rules.uri = value;
      } else if (key == "comment") {
        rules.comment = value;
      } else if (key == "license") {
        if (value.find(':') == std::string::npos || value.find(' ') != std::string::npos) {
          throw fail("license is an absolute URI without spaces");
        }
        rules.license = value;
      } else if (key == "class") {
        if (!IsPluginClass(value)) {
          throw fail("class is a plug-in class of the LV2 core vocabulary, such as GatePlugin");
        }
        rules.plugin_class = value;
      } else if (key == "latency") {
        double samples = 0.0;
        if (!levelhawk_host::ReadDecimal(value, &samples) || samples < 0.0 ||
            samples > 16777215.0 || samples != std::floor(samples)) {
          throw fail("latency is a whole number of samples, 0 to 16777215");
        }
        rules.has_latency = true;
        rules.latency = static_cast<long long>(samples);
      } else if (key == "signal") {
        rules.signal.clear();
        std::istringstream names(value);
        std::string name;
        while (std::getline(names, name, ',')) {
          name = Trimmed(name);
          if (name.empty()) throw fail("signal names Audio inputs, separated by commas");
          rules.signal.push_back(name);
        }
        if (rules.signal.empty()) throw fail("signal names at least one Audio input");
      } else {
        throw fail("unknown key '" + key + "' (uri, comment, license, class, latency, signal)");
      }
    } else if (key == "minimum" || key == "maximum") {
      double bound = 0.0;
      if (!levelhawk_host::ReadDecimal(value, &bound)) throw fail(key + " is a finite number");
      if (key == "minimum") {
        pin->has_minimum = true;
        pin->minimum = bound;
      } else {
        pin->has_maximum = true;
        pin->maximum = bound;
      }
    } else if (key == "unit") {
      if (!IsUnitName(value)) throw fail("unit is a name of the LV2 units vocabulary, such as ms");
      pin->unit = value;
    } else if (key == "comment") {
      pin->comment = value;
    } else {
      throw fail("unknown key '" + key + "' for a pin (minimum, maximum, unit, comment)");
    }
  }
  for (const auto& [name, bounds] : rules.pins) {
    if (bounds.has_minimum && bounds.has_maximum && bounds.minimum > bounds.maximum) {
      throw RulesError(shown_name + ": pin '" + name + "' has a minimum above its maximum");
    }
  }
  return rules;
}

ModuleRules ReadRules(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw RulesError(path + ": cannot be read");
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) throw RulesError(path + ": cannot be read");
  return ParseRules(text.str(), path);
}

std::string WriteRules(const ModuleRules& rules) {
  std::ostringstream out;
  out.precision(17);
  if (!rules.uri.empty()) out << "uri = " << rules.uri << "\n";
  if (!rules.comment.empty()) out << "comment = " << rules.comment << "\n";
  if (!rules.license.empty()) out << "license = " << rules.license << "\n";
  if (!rules.plugin_class.empty()) out << "class = " << rules.plugin_class << "\n";
  if (rules.has_latency) out << "latency = " << rules.latency << "\n";
  if (!rules.signal.empty()) {
    out << "signal = ";
    for (size_t i = 0; i < rules.signal.size(); ++i) out << (i ? ", " : "") << rules.signal[i];
    out << "\n";
  }
  for (const auto& [name, pin] : rules.pins) {
    out << "[" << name << "]\n";
    if (pin.has_minimum) out << "minimum = " << pin.minimum << "\n";
    if (pin.has_maximum) out << "maximum = " << pin.maximum << "\n";
    if (!pin.unit.empty()) out << "unit = " << pin.unit << "\n";
    if (!pin.comment.empty()) out << "comment = " << pin.comment << "\n";
  }
  return out.str();
}

}  // namespace se_lv2
