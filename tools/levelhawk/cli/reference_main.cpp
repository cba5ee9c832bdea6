// levelhawk_manual_writer OUTDIR: writes levelhawk.1, the bash completion
// "levelhawk" and the zsh completion "_levelhawk" into OUTDIR, from the
// same definitions the tool's --help prints.
#include <cstdio>
#include <fstream>
#include <string>

#include "cli/command_app.h"
#include "cli/reference_pages.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: levelhawk_manual_writer OUTDIR\n");
    return 2;
  }
  const levelhawk_tool::CommandLineApp line;
  const std::string folder = argv[1];
  const struct {
    const char* name;
    std::string text;
  } files[] = {
      {"levelhawk.1", levelhawk_tool::ManualPage(line.app, LEVELHAWK_VERSION)},
      {"levelhawk", levelhawk_tool::BashCompletion(line.app)},
      {"_levelhawk", levelhawk_tool::ZshCompletion(line.app)},
  };
  for (const auto& file : files) {
    std::ofstream out(folder + "/" + file.name, std::ios::binary);
    out << file.text;
    if (!out.flush()) {
      std::fprintf(stderr, "error: cannot write %s/%s\n", folder.c_str(), file.name);
      return 5;
    }
  }
  return 0;
}
