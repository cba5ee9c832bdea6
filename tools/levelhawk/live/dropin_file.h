// The PipeWire filter-chain drop-in that `levelhawk live` writes: its place
// under the user's configuration folder, its text, and reading back what it
// set. The file ends on a digest of everything above it, so that a copy
// edited by hand is recognised and left alone.
#pragma once

#include <optional>
#include <string>

#include "live/live_settings.h"

namespace levelhawk_tool {

// $XDG_CONFIG_HOME/pipewire/pipewire.conf.d/levelhawk2-denoiser.conf, with
// ~/.config for an unset XDG_CONFIG_HOME. Throws ToolError (usage) when
// neither XDG_CONFIG_HOME nor HOME is set.
std::string DropInPath();

// The whole file for `settings`, its digest line last.
std::string RenderDropIn(const LiveSettings& settings);

// What a file at the drop-in's place holds.
struct DropInContents {
  enum class Kind { kMissing, kOurs, kEdited } kind = Kind::kMissing;
  LiveSettings settings;  // kOurs only
};
// Reads the file at `path`: missing, ours as written (its settings read
// back), or anything else (edited by hand, or not ours). Throws ToolError for
// a file that exists but cannot be read.
DropInContents ReadDropIn(const std::string& path);

// Writes `text` to `path` whole or not at all: a temporary file beside it,
// synced, then renamed over it; the folder is made when missing. Throws
// ToolError (output) on failure, leaving any earlier file as it was.
void WriteDropIn(const std::string& path, const std::string& text);

// The one line that explains a file the tool will not touch.
std::string EditedByHandMessage(const std::string& path);

}  // namespace levelhawk_tool
