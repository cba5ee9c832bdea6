/*
 * Renders the live settings as a PipeWire configuration file, reads such a file back and replaces
 * it on disk. The text carries its settings on a comment line and a digest of everything above on
 * its last line. Reading checks the digest, parses the settings and renders them again, and takes
 * the file as its own only if the result is identical byte for byte. Any change to the rendered
 * text therefore makes files written before it count as edited.
 */
#include "live/dropin_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/descriptors.h"
#include "base/paths.h"
#include "base/tool_error.h"

namespace levelhawk_tool {
namespace {

// The digest tag ends in a space and the settings tag does not, because each settings word is
// written with its own leading space.
constexpr char kDigestTag[] = "# levelhawk-digest: ";
constexpr char kSettingsTag[] = "# levelhawk-settings:";

// FNV-1a, 64 bits: enough to tell our own text from an edited one; it
// guards against slips, not against an adversary.
uint64_t Digest(const std::string& text) {
  uint64_t hash = 14695981039346656037ull;
  // Bytes are taken unsigned, so that one above 127 is not sign-extended into the upper bits of
  // the hash.
  for (unsigned char byte : text) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  return hash;
}

// Always 16 digits, filled from the last place backwards with leading zeros kept: 47 gives
// fourteen zeros and then 2f.
std::string Hex(uint64_t value) {
  char text[17];
  for (int i = 15; i >= 0; --i) {
    text[i] = "0123456789abcdef"[value & 15];
    value >>= 4;
  }
  text[16] = '\0';
  return text;
}

// The control as the plug-in's float port receives it, in the shortest text
// that reads back to the same float, whatever the locale.
std::string Number(double value) {
  char text[32];
  // The cast keeps the text stable over a round trip: 0.1 is read back as a float and widened to
  // 0.10000000149..., which without the cast would print in full and fail the comparison in
  // ReadDropIn.
  const auto result = std::to_chars(text, text + sizeof text, static_cast<float>(value));
  return std::string(text, result.ptr);
}

// True only if the whole text is one number: "5ms" stops at the m and an empty text has nothing to
// convert. The value is written even on failure, so test the result first.
bool ParseNumber(const std::string& text, double* value) {
  const char* end = text.data() + text.size();
  float number = 0.0f;
  const auto result = std::from_chars(text.data(), end, number);
  *value = number;
  return result.ec == std::errc() && result.ptr == end;
}

// "key=value key=value ..." as the settings line writes it; false for
// anything else.
bool ParseSettings(const std::string& line, LiveSettings* settings) {
  // Settings are filled word by word, so after a false return they may be partly set.
  std::istringstream words(line);
  std::string word;
  int seen = 0;
  while (words >> word) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos) return false;
    const std::string key = word.substr(0, equals);
    const std::string value = word.substr(equals + 1);
    double number = 0.0;
    // The two keys that are not plain numbers come first; past the ParseNumber branch every value
    // has been converted, and only the key is left to check.
    if (key == "source") {
      settings->source = value;
    } else if (key == "stereo") {
      if (value != "0" && value != "1") return false;
      settings->stereo = value == "1";
    } else if (!ParseNumber(value, &number)) {
      return false;
    } else if (key == "threshold") {
      settings->threshold_db = number;
    } else if (key == "width") {
      settings->width_ms = number;
    } else if (key == "hold") {
      settings->hold_ms = number;
    } else if (key == "release") {
      settings->release_ms = number;
    } else if (key == "floor") {
      settings->floor_db = number;
    } else {
      return false;
    }
    ++seen;
  }
  // Counts words, not distinct keys; a repeated key standing in for a missing one is caught when
  // ReadDropIn renders the settings again.
  return seen == 7;
}

}  // namespace

std::string DropInPath() {
  std::string config;
  // A relative or empty XDG_CONFIG_HOME is passed over in favour of HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    config = std::string(home) + "/.config";
  } else {
    throw ToolError(ExitStatus::kUsage,
                    "neither XDG_CONFIG_HOME nor HOME is set, so there is no configuration "
                    "folder for PipeWire's drop-in");
  }
  return config + "/pipewire/pipewire.conf.d/levelhawk2-denoiser.conf";
}

std::string RenderDropIn(const LiveSettings& s) {
  std::string text;
  text += "# Levelhawk2's de-noised microphone: the LV2 Denoiser in a PipeWire filter-chain,\n";
  text += "# offered as the source \"" + std::string(kLiveDescription) + "\".\n";
  text += "# Written by `levelhawk live install` and `levelhawk live calibrate`; removed by\n";
  text += "# `levelhawk live remove`. Both leave a copy edited by hand alone: the digest on\n";
  text += "# the last line then no longer matches.\n";
  // ParseSettings takes the keys in any order, but the comparison in ReadDropIn holds only for
  // this one. An empty source still writes "source=", which keeps the count at seven.
  text += std::string(kSettingsTag) + " threshold=" + Number(s.threshold_db) +
          " width=" + Number(s.width_ms) + " hold=" + Number(s.hold_ms) +
          " release=" + Number(s.release_ms) + " floor=" + Number(s.floor_db) +
          " stereo=" + (s.stereo ? "1" : "0") + " source=" + s.source + "\n";
  text += "context.modules = [\n";
  text += "  { name = libpipewire-module-filter-chain\n";
  text += "    args = {\n";
  text += "      node.description = \"" + std::string(kLiveDescription) + "\"\n";
  text += "      media.name = \"" + std::string(kLiveDescription) + "\"\n";
  text += "      filter.graph = {\n";
  text += "        nodes = [\n";
  text += "          { type = lv2\n";
  text += "            name = " + std::string(kLiveGraphNode) + "\n";
  text +=
      "            plugin = \"" + std::string(s.stereo ? kLiveStereoUri : kLiveMonoUri) + "\"\n";
  text += "            control = {\n";
  text += "              \"threshold\" = " + Number(s.threshold_db) + "\n";
  text += "              \"width\" = " + Number(s.width_ms) + "\n";
  text += "              \"hold\" = " + Number(s.hold_ms) + "\n";
  text += "              \"release\" = " + Number(s.release_ms) + "\n";
  text += "              \"floor\" = " + Number(s.floor_db) + "\n";
  text += "            }\n";
  text += "          }\n";
  text += "        ]\n";
  text += "      }\n";
  // The channel count has to fit the plug-in chosen above from the same flag.
  text += s.stereo ? "      audio.channels = 2\n      audio.position = [ FL FR ]\n"
                   : "      audio.channels = 1\n      audio.position = [ MONO ]\n";
  text += "      capture.props = {\n";
  text += "        node.name = \"" + std::string(kLiveCaptureNode) + "\"\n";
  text += "        node.passive = true\n";
  // Without a target, the session manager links the capture to the default source.
  if (!s.source.empty()) text += "        target.object = \"" + s.source + "\"\n";
  text += "      }\n";
  text += "      playback.props = {\n";
  text += "        node.name = \"" + std::string(kLiveSourceNode) + "\"\n";
  text += "        media.class = \"Audio/Source\"\n";
  text += "      }\n";
  text += "    }\n";
  text += "  }\n";
  text += "]\n";
  // Added last, since the digest covers all the text before its own line.
  return text + kDigestTag + Hex(Digest(text)) + "\n";
}

DropInContents ReadDropIn(const std::string& path) {
  DropInContents contents;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    // A missing file is an ordinary answer and returns the contents as constructed; other failures
    // to open throw.
    struct stat info;
    if (stat(path.c_str(), &info) != 0 && errno == ENOENT) return contents;
    throw ToolError(ExitStatus::kInputMissing, "cannot read " + path + ": " + std::strerror(errno));
  }
  std::ostringstream all;
  all << file.rdbuf();
  const std::string text = all.str();
  // Set before the checks, so that each early return below reports an edited file, an empty one
  // included.
  contents.kind = DropInContents::Kind::kEdited;
  // The digest line is the last; the body is all before it.
  const size_t tag = text.rfind(kDigestTag);
  if (tag == std::string::npos || (tag != 0 && text[tag - 1] != '\n')) return contents;
  const std::string body = text.substr(0, tag);
  // Compares the whole rest of the text, so even a blank line added after the digest counts as an
  // edit.
  if (text.substr(tag) != kDigestTag + Hex(Digest(body)) + "\n") return contents;
  const size_t settings_at = body.find(kSettingsTag);
  if (settings_at == std::string::npos) return contents;
  // A newline is always found: a body that is not empty ends with the one tested above.
  const size_t line_end = body.find('\n', settings_at);
  const size_t value_at = settings_at + std::strlen(kSettingsTag);
  if (!ParseSettings(body.substr(value_at, line_end - value_at), &contents.settings)) {
    return contents;
  }
  // Ours only if it is exactly what these settings render.
  if (RenderDropIn(contents.settings) != text) return contents;
  contents.kind = DropInContents::Kind::kOurs;
  return contents;
}

void WriteDropIn(const std::string& path, const std::string& text) {
  const std::string folder = FolderOf(path);
  // Makes the folders down to the drop-in's, as `mkdir -p` would.
  for (size_t at = 1; at <= folder.size(); ++at) {
    // For "/a/b" this makes "/a" and then "/a/b"; starting at 1 skips the empty name before the
    // first slash.
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
      throw ToolError(ExitStatus::kOutputFailed,
                      "cannot make the folder " + part + ": " + std::strerror(errno));
    }
  }
  std::string temp = folder + "/.levelhawk2-denoiser.conf.XXXXXX";
  // mkstemp puts the real name into temp, which rename and unlink use later. Being in the same
  // folder, the file can be renamed over the drop-in in one step, so a reader meets the old text
  // or the new, never half of one.
  const int fd = mkstemp(temp.data());
  if (fd < 0) {
    throw ToolError(ExitStatus::kOutputFailed,
                    "cannot write into " + folder + ": " + std::strerror(errno));
  }
  int saved = 0;
  bool written = WriteFully(fd, text.data(), text.size(), &saved) == text.size();
  // mkstemp creates the file for its owner alone, hence the chmod. The fsync comes before the
  // rename so that the final name does not point at data still unwritten after a crash.
  if (written && (fchmod(fd, 0644) != 0 || fsync(fd) != 0)) {
    written = false;
    saved = errno;
  }
  close(fd);
  if (!written || rename(temp.c_str(), path.c_str()) != 0) {
    // The error is picked before unlink, which may overwrite errno; saved holds the earlier one
    // across close.
    const int error = written ? errno : saved;
    unlink(temp.c_str());
    throw ToolError(ExitStatus::kOutputFailed,
                    "cannot write " + path + ": " + std::strerror(error));
  }
}

std::string EditedByHandMessage(const std::string& path) {
  return path +
         " was changed by hand (or is not levelhawk's), so it is left as it is; move it away, "
         "or pass --force to replace it";
}

}  // namespace levelhawk_tool
