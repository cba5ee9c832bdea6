/*
 * Loads the module library, asks it to describe itself and prints the result as a short header and
 * a table with one row per pin. Numeric direction and type codes are turned into words on the way.
 */
#include <cstdio>

#include "commands.h"
#include "module_host.h"
#include "module_loading.h"
#include "tool_error.h"

namespace levelhawk_tool {
namespace {

const char* DirectionName(int32_t code) {
  // A code outside the listed enumerators matches no case and falls through to "?", so an
  // unfamiliar module still gets its table printed.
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
  const ModuleSelfDescription described = DescribeModule(*library);
  // Both references point into `described`, which has to stay alive while they are used.
  const levelhawk_host::ModuleDescriptionCopy& info = described.info;
  const std::vector<levelhawk_host::PinDescriptionCopy>& pins = described.pins;

  std::printf("library    %s\n", library->Path().c_str());
  std::printf("name       %s\n", info.name.c_str());
  std::printf("unique id  %s\n\n", info.unique_id.c_str());
  std::printf("%s\n\n", info.help_text.c_str());
  std::printf("pin  name        direction  type   default  list\n");
  for (size_t i = 0; i < pins.size(); ++i) {
    // The widths are minimums: longer text is printed in full and shifts the rest of its row.
    std::printf("%-4zu %-11s %-10s %-6s %-8s %s\n", i, pins[i].name.c_str(),
                DirectionName(pins[i].direction), DatatypeName(pins[i].datatype),
                pins[i].default_value.c_str(), pins[i].list_items.c_str());
  }
}

}  // namespace levelhawk_tool
