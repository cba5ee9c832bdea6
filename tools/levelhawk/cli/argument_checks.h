// Misuse that CLI11 would misname, caught in the words before it parses
// them: a mistyped command, and a unit parted from its value by a space.
#pragma once

#include <string>
#include <vector>

namespace levelhawk_tool {

// The number of single-character edits (insert, delete, replace, swap of
// neighbours) between `a` and `b`.
size_t EditDistance(const std::string& a, const std::string& b);

// For a first word that names no command: "unknown command 'denose'; did you
// mean 'denoise'?", or the list of the commands when none is near. Empty
// when `word` is a command or an option.
std::string UnknownCommandMessage(const std::string& word,
                                  const std::vector<std::string>& commands);

// For "--threshold -40 dB": the refusal that says to write "-40dB". Empty
// when no word of `words` (the command line after the command) is a unit
// standing alone after an option's number.
std::string LoneUnitMessage(const std::vector<std::string>& words);

}  // namespace levelhawk_tool
