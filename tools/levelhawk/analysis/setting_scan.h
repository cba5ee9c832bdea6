// What a file of per-sample setting values holds, for the summary and the
// warnings: its largest value and how often its values change. Read apart
// from the run, so only a regular file is scanned (a stream is read once,
// by the run).
#pragma once

#include <cstdint>
#include <string>

namespace levelhawk_tool {

struct SettingScan {
  bool scanned = false;  // false for a stream or an unreadable file
  double largest = 0.0;  // of every channel, as read
  uint64_t frames = 0;
  uint64_t changes = 0;  // frames whose value differs from the frame before, in any channel
};

SettingScan ScanSettingFile(const std::string& path);

}  // namespace levelhawk_tool
