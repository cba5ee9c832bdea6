// The size of a picture, in pixels, and its bounds.
#pragma once

namespace levelhawk_tool {

// "WxH" in pixels: at least 320x200, at most 16384 on a side.
struct PlotSize {
  int width = 1600;
  int height = 900;
};
constexpr int kSmallestPlotWidth = 320;
constexpr int kSmallestPlotHeight = 200;
constexpr int kLargestPlotSide = 16384;

}  // namespace levelhawk_tool
