// Runs the LV2 hosts and the levelhawk tool as child processes.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace levelhawk_lv2_test {

struct ProgramResult {
  int status = -1;     // exit status; -1 when it did not exit normally
  std::string output;  // stdout and stderr together
};

// Runs `arguments` (searched on PATH) with `environment` added to ours.
ProgramResult RunProgram(const std::vector<std::string>& arguments,
                         const std::vector<std::pair<std::string, std::string>>& environment = {});

bool ProgramOnPath(const std::string& name);

// What every LV2 host needs to see this build's bundle and no other: its
// folder as LV2_PATH, and, in a sanitized build, the sanitizer runtime loaded
// before the host (whose own leaks are not ours). `lv2_path`, when given,
// is another folder of bundles to show instead.
std::vector<std::pair<std::string, std::string>> Lv2HostEnvironment(
    const std::string& lv2_path = std::string());

// A fresh, empty folder for one test's files.
std::string ScratchFolder(const std::string& name);

}  // namespace levelhawk_lv2_test
