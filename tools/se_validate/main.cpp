// se-validate: checks a module library as a host would find it, one check
// after another, and says for each pass or fail with the reasons.
//
//   se-validate [--seed N] MODULE
//
// Exit status: 0 when every check passed, 1 when one failed, 2 when the
// command line is wrong or the library cannot be loaded.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "checks.h"
#include "module_harness.h"
#include "module_library.h"

namespace {

int Usage(const std::string& why) {
  std::cerr << "se-validate: " << why << "\nusage: se-validate [--seed N] MODULE\n";
  return 2;
}

void Print(const se_validate::CheckResult& result) {
  const char* verdict = result.skipped ? "SKIP" : result.passed ? "PASS" : "FAIL";
  std::cout << verdict << "  " << result.name << "\n";
  for (const std::string& line : result.lines) std::cout << "      " << line << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  uint32_t seed = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--seed" && i + 1 < argc) {
      char* end = nullptr;
      seed = static_cast<uint32_t>(std::strtoul(argv[++i], &end, 10));
      if (end == nullptr || *end != 0) return Usage("--seed takes a whole number");
    } else if (word == "--help" || word == "-h") {
      std::cout << "usage: se-validate [--seed N] MODULE\n";
      return 0;
    } else if (!word.empty() && word[0] == '-') {
      return Usage("unknown option " + word);
    } else if (path.empty()) {
      path = word;
    } else {
      return Usage("one module at a time");
    }
  }
  if (path.empty()) return Usage("no module given");

  bool failed = false;
  auto report = [&](const se_validate::CheckResult& result) {
    Print(result);
    failed |= !result.passed;
  };
  report(se_validate::CheckExports(path));

  std::string error;
  std::unique_ptr<levelhawk_host::ModuleLibrary> library =
      levelhawk_host::ModuleLibrary::Load(path, &error);
  if (!library) {
    std::cout << "FAIL  loading\n      " << error << "\n";
    return 2;
  }
  se_validate::ModuleUnderTest module;
  module.path = path;
  module.library = library.get();
  module.seed = seed;
  using Check = se_validate::CheckResult (*)(const se_validate::ModuleUnderTest&);
  const Check kRuns[] = {&se_validate::CheckLifecycle,     &se_validate::CheckEventDelivery,
                         &se_validate::CheckBlockSplits,   &se_validate::CheckSpecialInputs,
                         &se_validate::CheckRealTimeCalls, &se_validate::CheckThreads};
  try {
    const se_validate::CheckResult description = se_validate::CheckDescription(&module);
    report(description);
    if (!description.passed) {
      std::cout << "SKIP  the processing checks: the pin table does not read\n";
      return 1;
    }
    for (Check check : kRuns) report(check(module));
  } catch (const std::exception& e) {
    // A record that is no module's, a pin table the runs cannot use.
    std::cout << "FAIL  " << e.what() << "\n";
    return 1;
  }
  std::cout << (failed ? "some checks failed\n" : "every check passed\n");
  return failed ? 1 : 0;
}
