#include <cstdio>
#include <string>

#include "base/tool_error.h"
#include "commands/commands.h"
#include "engine/module_loading.h"
#include "module_description.h"

namespace levelhawk_tool {
namespace {

const char* DirectionName(int32_t code) {
  switch (static_cast<PinDirection>(code)) {
    case PinDirection::In:
      return "in";
    case PinDirection::Out:
      return "out";
    case PinDirection::Setting:
      return "setting";
  }
  return "?";
}

const char* DatatypeName(int32_t code) {
  switch (static_cast<PinDataType>(code)) {
    case PinDataType::List:
      return "list";
    case PinDataType::Forwarded:
      return "forwarded";
    case PinDataType::Bool:
      return "bool";
    case PinDataType::Audio:
      return "audio";
    case PinDataType::Int32:
      return "int32";
  }
  return "?";
}

}  // namespace

void RunInfo(const InfoCommand& command) {
  const auto library = LoadModuleLibrary(command.module_path);
  const levelhawk_host::ModuleDescription described = DescribeModule(*library);
  const levelhawk_host::ModuleDescriptionCopy& info = described.info;
  const std::vector<levelhawk_host::PinDescriptionCopy>& pins = described.pins;

  std::printf("library    %s\n", library->Path().c_str());
  std::printf("name       %s\n", info.name.c_str());
  std::printf("unique id  %s\n\n", info.unique_id.c_str());
  // The help text is the module's own, kept as the host shows it; its
  // figures are its authors' and may differ from the pins' defaults, so it
  // stands apart, indented and framed, above the table the module declares.
  std::printf("help text (the module's own, as the host shows it):\n");
  std::string line;
  for (size_t i = 0; i <= info.help_text.size(); ++i) {
    if (i == info.help_text.size() || info.help_text[i] == '\n') {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
      std::printf("  | %s\n", line.c_str());
      line.clear();
    } else {
      line += info.help_text[i];
    }
  }
  // The note on the pins' units is Levelhawk2's own; another module's pins
  // are as its table declares them.
  if (info.unique_id == "QDM Levelhawk2") {
    std::printf(
        "\npins (as the module declares them; where the help text's figures differ, these "
        "are\nwhat it does; \"Width ms\" and \"Nopump ms\" take milliseconds / 10):\n");
  } else {
    std::printf("\npins (as the module declares them):\n");
  }
  std::printf("pin  name        direction  type   default  list\n");
  for (size_t i = 0; i < pins.size(); ++i) {
    std::printf("%-4zu %-11s %-10s %-6s %-8s %s\n", i, pins[i].name.c_str(),
                DirectionName(pins[i].direction), DatatypeName(pins[i].datatype),
                pins[i].default_value.c_str(), pins[i].list_items.c_str());
  }
}

}  // namespace levelhawk_tool
