/*
 * Looks at the raw words of a command line for two slips: a first word that names no command, and
 * a unit parted from its number. Each check returns its whole message, or an empty string when it
 * has nothing to say, so the caller tests for emptiness. The command check ranks the known
 * commands by EditDistance; the unit check looks back one or two words for the number and its
 * option.
 */
#include "cli/argument_checks.h"

#include <sys/stat.h>

#include <algorithm>

#include "base/text.h"
#include "cli/option_values.h"

namespace levelhawk_tool {

size_t EditDistance(const std::string& a, const std::string& b) {
  // Optimal string alignment: three rows of the table are enough.
  std::vector<size_t> before(b.size() + 1), previous(b.size() + 1), row(b.size() + 1);
  // Row 0: making the first j characters of `b` out of nothing takes j inserts.
  for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + cost});
      // Swapped neighbours count once: "denosie" is one edit from "denoise", where two
      // replacements would count two.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    // The rows move up: `before` becomes row i-1, `previous` row i, and `row` the oldest buffer,
    // to be overwritten. The result is therefore read from `previous`, which is still row 0 when
    // `a` is empty.
    before.swap(previous);
    previous.swap(row);
  }
  return previous[b.size()];
}

std::string UnknownCommandMessage(const std::string& word,
                                  const std::vector<std::string>& commands) {
  if (word.empty() || word[0] == '-') return "";
  if (std::find(commands.begin(), commands.end(), word) != commands.end()) return "";
  std::string nearest;
  size_t best = 3;  // at most two edits away
  for (const std::string& command : commands) {
    // Only the word is lowered, so "DENOISE" is at distance 0 from "denoise". The strict
    // comparison below keeps the first of equally near commands.
    const size_t distance = EditDistance(Lowercase(word), command);
    if (distance < best) {
      best = distance;
      nearest = command;
    }
  }
  if (!nearest.empty()) return "unknown command '" + word + "'; did you mean '" + nearest + "'?";
  std::string list;
  for (size_t i = 0; i < commands.size(); ++i) {
    list += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i];
  }
  return "unknown command '" + word + "'; the commands are " + list;
}

namespace {

bool IsLoneUnit(const std::string& word) {
  const std::string lower = Lowercase(word);
  return lower == "db" || lower == "dbfs" || word == "ms" || word == "s";
}

// A bare number: digits with a sign or a point, and nothing after them.
bool IsBareNumber(const std::string& text) {
  return LooksLikeNumber(text) && text.find_first_not_of("+-.0123456789eE") == std::string::npos;
}

bool Exists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

}  // namespace

std::string LoneUnitMessage(const std::vector<std::string>& words) {
  for (size_t i = 1; i < words.size(); ++i) {
    // A file of that name is a file.
    if (!IsLoneUnit(words[i]) || Exists(words[i])) continue;
    std::string option, number;
    // Two forms are known: "--threshold=-40 dB", with option and number in one word, and
    // "--threshold -40 dB", with the option two words back. There a negative number is not taken
    // for an option.
    const std::string& before = words[i - 1];
    const size_t equals = before.find('=');
    if (before.rfind("--", 0) == 0 && equals != std::string::npos) {
      option = before.substr(0, equals);
      number = before.substr(equals + 1);
    } else if (i >= 2 && words[i - 2].size() > 1 && words[i - 2][0] == '-' &&
               !LooksLikeNumber(words[i - 2])) {
      option = words[i - 2];
      number = before;
    }
    if (option.empty() || !IsBareNumber(number)) continue;
    return option + ": '" + number + " " + words[i] + "' has a space before its unit; write " +
           number + words[i] + ", with no space";
  }
  return "";
}

}  // namespace levelhawk_tool
