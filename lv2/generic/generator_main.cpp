// se_lv2_ttl MODULE.sep RULES BUNDLE NAME: reads the module's description and
// pin table through its binary interface, applies the side file's rules and
// writes BUNDLE/manifest.ttl, BUNDLE/NAME.ttl, BUNDLE/module.rules (the
// rules with the URI resolved, which the plug-in reads at load) and
// BUNDLE/pins.digest (the table's digest, which the plug-in checks). Run at
// build time; exits 1 with one "error: ..." line when anything does not fit.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <utility>

#include "module_description.h"
#include "module_library.h"
#include "module_rules.h"
#include "pin_digest.h"
#include "plugin_files.h"
#include "port_layout.h"
#include "ttl_writer.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) throw std::runtime_error(path + ": cannot be written");
}

int Generate(const std::string& module_path, const std::string& rules_path,
             const std::string& bundle, const std::string& name) {
  std::string error;
  const auto library = levelhawk_host::ModuleLibrary::Load(module_path, &error);
  if (!library) throw std::runtime_error("cannot load " + module_path + ": " + error);
  levelhawk_host::ModuleDescription described =
      levelhawk_host::ModuleDescription::Describe(library->Main());
  if (!described.faults.empty()) {
    throw std::runtime_error(module_path + " misbehaved: " + described.faults.front());
  }
  const levelhawk_host::ModuleDescriptionCopy& info = described.info;
  const levelhawk_host::PinTable table(std::move(described.pins));
  se_lv2::ModuleRules rules = se_lv2::ReadRules(rules_path);
  const se_lv2::PluginLayout layout = se_lv2::LayOut(table, info.name, info.unique_id, rules);
  rules.uri = layout.uri;
  const std::string plugin_ttl = name + ".ttl";
  WriteFile(bundle + "/manifest.ttl",
            se_lv2::ManifestTtl(layout, se_lv2::kPluginBinary, plugin_ttl));
  WriteFile(bundle + "/" + plugin_ttl, se_lv2::PluginTtl(layout));
  WriteFile(bundle + "/" + se_lv2::kBundledRules, se_lv2::WriteRules(rules));
  WriteFile(bundle + "/" + se_lv2::kPinDigest,
            se_lv2::DigestFileText(se_lv2::PinTableDigest(table)));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: se_lv2_ttl MODULE.sep RULES BUNDLE NAME\n");
    return 2;
  }
  try {
    return Generate(argv[1], argv[2], argv[3], argv[4]);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "error: %s\n", failure.what());
    return 1;
  }
}
