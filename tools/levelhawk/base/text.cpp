#include "base/text.h"

#include <cctype>

namespace levelhawk_tool {

std::string Lowercase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace levelhawk_tool
