#include "ttl_writer.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace se_lv2 {
namespace {

// Numbers as Turtle reads them back to the same double: integers bare,
// others with a decimal point or an exponent.
std::string Decimal(double value) {
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
  }
  // The shortest text that reads back to `value`.
  char text[40];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  std::string result = text;
  if (result.find_first_of(".e") == std::string::npos) result += ".0";
  return result;
}

std::string Integer(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

// A Turtle string's contents: the module's texts may hold any character.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) >= 0x20) {
      out += c;
    }
  }
  return out + "\"";
}

void WriteRange(std::ostringstream& out, const Port& port, bool integer) {
  auto number = [integer](double value) { return integer ? Integer(value) : Decimal(value); };
  out << " ;\n        lv2:default " << number(port.default_value);
  if (port.has_minimum) out << " ;\n        lv2:minimum " << number(port.minimum);
  if (port.has_maximum) out << " ;\n        lv2:maximum " << number(port.maximum);
}

void WritePort(std::ostringstream& out, const Port& port) {
  const bool input = port.kind != PortKind::kAudioOut && port.kind != PortKind::kLatency;
  const char* type = "lv2:ControlPort";
  if (port.kind == PortKind::kAudioIn || port.kind == PortKind::kAudioOut) type = "lv2:AudioPort";
  if (port.kind == PortKind::kCvIn) type = "lv2:CVPort";
  out << "[\n        a " << (input ? "lv2:InputPort" : "lv2:OutputPort") << ", " << type
      << " ;\n        lv2:index " << port.index << " ;\n        lv2:symbol \"" << port.symbol
      << "\" ;\n        lv2:name " << Quoted(port.name);
  if (!port.comment.empty()) out << " ;\n        rdfs:comment " << Quoted(port.comment);
  if (!port.unit.empty()) out << " ;\n        units:unit units:" << port.unit;
  switch (port.kind) {
    case PortKind::kAudioIn:
    case PortKind::kAudioOut:
      break;
    case PortKind::kCvIn:
      out << " ;\n        lv2:portProperty lv2:connectionOptional";
      WriteRange(out, port, false);
      break;
    case PortKind::kList:
      out << " ;\n        lv2:portProperty lv2:integer, lv2:enumeration";
      WriteRange(out, port, true);
      out << " ;\n        lv2:scalePoint ";
      for (size_t i = 0; i < port.points.size(); ++i) {
        out << (i ? " ,\n                       " : "") << "[ rdfs:label "
            << Quoted(port.points[i].label) << " ; rdf:value " << port.points[i].value << " ]";
      }
      break;
    case PortKind::kToggle:
      out << " ;\n        lv2:portProperty lv2:toggled";
      WriteRange(out, port, true);
      break;
    case PortKind::kInteger:
      out << " ;\n        lv2:portProperty lv2:integer";
      WriteRange(out, port, true);
      break;
    case PortKind::kLatency:
      out << " ;\n        lv2:designation lv2:latency ;\n"
             "        lv2:portProperty lv2:reportsLatency, lv2:integer ;\n"
             "        lv2:minimum 0 ;\n        lv2:maximum 16777215";
      break;
  }
  out << "\n    ]";
}

}  // namespace

std::string ManifestTtl(const PluginLayout& layout, const std::string& binary,
                        const std::string& plugin_ttl, const std::string& more) {
  std::ostringstream out;
  out << "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
         "# Generated from the module's pin table. The plug-in drives the Module.sep\n"
         "# beside it.\n\n"
      << "<" << layout.uri << ">\n    a lv2:Plugin ;\n    lv2:binary <" << binary
      << "> ;\n    rdfs:seeAlso <" << plugin_ttl << "> .\n";
  if (!more.empty()) out << "\n" << more;
  return out.str();
}

std::string PluginTtl(const PluginLayout& layout) {
  std::ostringstream out;
  out << "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
         "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
         "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
         "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
         "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n"
         "# Generated from the module's pin table, one port per pin in pin order, and\n"
         "# from the rules its author wrote beside it. Optional CV ports feed their\n"
         "# pin's default when unconnected. Not lv2:hardRTCapable: the module may\n"
         "# allocate while it runs.\n\n"
      << "<" << layout.uri << ">\n    a lv2:Plugin";
  if (!layout.plugin_class.empty()) out << ", lv2:" << layout.plugin_class;
  out << " ;\n    doap:name " << Quoted(layout.name);
  if (!layout.license.empty()) out << " ;\n    doap:license <" << layout.license << ">";
  if (!layout.comment.empty()) out << " ;\n    rdfs:comment " << Quoted(layout.comment);
  out << " ;\n    lv2:port ";
  for (size_t i = 0; i < layout.ports.size(); ++i) {
    if (i) out << " , ";
    WritePort(out, layout.ports[i]);
  }
  out << " .\n";
  return out.str();
}

}  // namespace se_lv2
