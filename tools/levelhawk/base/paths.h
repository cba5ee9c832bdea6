// The parts of a path, split at its last slash and at its name's last dot.
// Pure text: nothing here looks at the file system.
#pragma once

#include <string>

namespace levelhawk_tool {

// The folder `path` is in, as a path to open or stat: "a/b/c.wav" gives
// "a/b", "c.wav" gives ".", "/c.wav" gives "/".
std::string FolderOf(const std::string& path);

// The text before `path`'s name, the slash included, so that
// FolderPrefix(p) + NameOf(p) == p: "a/b/c.wav" gives "a/b/", "c.wav" "".
std::string FolderPrefix(const std::string& path);

// The name after the last slash: "a/b/c.wav" gives "c.wav".
std::string NameOf(const std::string& path);

// The extension of the name, as written and without its dot: "a.b/c.WAV"
// gives "WAV"; "a.b/c" and "c." give "". A name's only dot may be its first
// character: ".wav" gives "wav".
std::string ExtensionOf(const std::string& path);

}  // namespace levelhawk_tool
