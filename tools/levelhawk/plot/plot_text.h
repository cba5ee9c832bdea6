// Text as the picture draws it: measured, placed by its ink box and
// recorded, or shortened to fit.
#pragma once

#include <cairo.h>

#include <string>
#include <vector>

#include "plot/plot_render.h"

namespace levelhawk_tool {
namespace plot_parts {

// Draws text and records its ink box. `x`, `y` place the ink box's point
// at (align_x, align_y) of its width and height: (0, 0) its top left.
class TextPen {
 public:
  explicit TextPen(cairo_t* cr) : m_cr(cr) {}

  cairo_text_extents_t Measure(const std::string& text, double size) const {
    cairo_set_font_size(m_cr, size);
    cairo_text_extents_t extents;
    cairo_text_extents(m_cr, text.c_str(), &extents);
    return extents;
  }

  void Show(const std::string& text, double size, double x, double y, double align_x,
            double align_y) {
    const cairo_text_extents_t extents = Measure(text, size);
    const double left = x - extents.width * align_x;
    const double top = y - extents.height * align_y;
    cairo_move_to(m_cr, left - extents.x_bearing, top - extents.y_bearing);
    cairo_show_text(m_cr, text.c_str());
    m_drawn.push_back(DrawnText{text, left, top, extents.width, extents.height});
  }

  std::vector<DrawnText> Take() { return std::move(m_drawn); }

 private:
  cairo_t* m_cr;
  std::vector<DrawnText> m_drawn;
};

// The longest start of `text` that, with "...", fits `width` at `size`.
std::string Fitted(const TextPen& pen, const std::string& text, double size, double width);

}  // namespace plot_parts
}  // namespace levelhawk_tool
