/*
 * Cuts a text from its end until the rest plus "..." fits the width, and gives an empty string
 * when even "..." is too wide.
 */
#include "plot/plot_text.h"

namespace levelhawk_tool {
namespace plot_parts {

std::string Fitted(const TextPen& pen, const std::string& text, double size, double width) {
  if (pen.Measure(text, size).x_advance <= width) return text;
  std::string shorter = text;
  while (!shorter.empty()) {
    shorter.pop_back();
    const std::string candidate = shorter + "...";
    if (pen.Measure(candidate, size).x_advance <= width) return candidate;
  }
  return "";
}

}  // namespace plot_parts
}  // namespace levelhawk_tool
