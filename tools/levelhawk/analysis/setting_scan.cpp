/*
 * Reads a file of setting values block by block and gathers its largest value, its frame count and
 * how many frames differ from the one before; a path that cannot be scanned, or a read that
 * throws, gives a default result whose scanned flag is false.
 */
#include "analysis/setting_scan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/audio_reader.h"

namespace levelhawk_tool {

SettingScan ScanSettingFile(const std::string& path) {
  SettingScan scan;
  struct stat status;
  if (path == "-" || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return scan;
  try {
    AudioReader reader(path, "setting file");
    constexpr size_t kBlock = 8192;
    const size_t channels = static_cast<size_t>(reader.Channels());
    std::vector<float> block(kBlock * channels);
    std::vector<float> last(channels, NAN);
    double largest = -INFINITY;
    for (size_t count; (count = reader.Read(block.data(), kBlock)) > 0;) {
      for (size_t i = 0; i < count; ++i) {
        bool changed = false;
        for (size_t c = 0; c < channels; ++c) {
          const float value = block[i * channels + c];
          // The first frame has none before it and is not compared. A frame counts once however
          // many channels move: stereo frames (1,1), (2,2), (2,3) make 2 changes.
          if (scan.frames > 0 && value != last[c]) changed = true;
          last[c] = value;
          if (value > largest) largest = value;
        }
        scan.changes += changed;
        ++scan.frames;
      }
    }
    // Without a frame, or with NaN throughout, largest is still -infinity here, and 0 is given
    // instead.
    scan.largest = std::isfinite(largest) ? largest : 0.0;
    scan.scanned = true;
  } catch (...) {  // NOLINT: the run itself reports an unreadable file
    return SettingScan{};
  }
  return scan;
}

}  // namespace levelhawk_tool
