// se_lv2_ttl [--binary FILE] [--more-manifest TTL] MODULE.sep RULES BUNDLE NAME:
// reads the module's description and pin table through its binary
// interface, applies the side file's rules and writes BUNDLE/manifest.ttl,
// BUNDLE/NAME.ttl, BUNDLE/module.rules (the rules with the URI resolved,
// which the plug-in reads at load) and BUNDLE/pins.digest (the table's
// digest, which the plug-in checks). --binary names the shared object that
// serves the plug-in (default: the generic one); --more-manifest appends a
// file's entries to the manifest, for the other plug-ins that object serves.
// Run at build time; exits 1 with one "error: ..." line when anything does
// not fit.
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>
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

struct Arguments {
  std::string binary = se_lv2::kPluginBinary;
  std::string more_manifest;  // a file's path; empty: none
  std::string module_path, rules_path, bundle, name;
};

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) throw std::runtime_error(path + ": cannot be written");
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file || file.bad()) throw std::runtime_error(path + ": cannot be read");
  return text.str();
}

int Generate(const Arguments& arguments) {
  std::string error;
  const auto library = levelhawk_host::ModuleLibrary::Load(arguments.module_path, &error);
  if (!library) throw std::runtime_error("cannot load " + arguments.module_path + ": " + error);
  levelhawk_host::ModuleDescription described =
      levelhawk_host::ModuleDescription::Describe(library->Main());
  if (!described.faults.empty()) {
    throw std::runtime_error(arguments.module_path + " misbehaved: " + described.faults.front());
  }
  const levelhawk_host::ModuleDescriptionCopy& info = described.info;
  const levelhawk_host::PinTable table(std::move(described.pins));
  se_lv2::ModuleRules rules = se_lv2::ReadRules(arguments.rules_path);
  const se_lv2::PluginLayout layout = se_lv2::LayOut(table, info.name, info.unique_id, rules);
  rules.uri = layout.uri;
  const std::string more =
      arguments.more_manifest.empty() ? std::string() : ReadFile(arguments.more_manifest);
  const std::string plugin_ttl = arguments.name + ".ttl";
  const std::string& bundle = arguments.bundle;
  WriteFile(bundle + "/manifest.ttl",
            se_lv2::ManifestTtl(layout, arguments.binary, plugin_ttl, more));
  WriteFile(bundle + "/" + plugin_ttl, se_lv2::PluginTtl(layout));
  WriteFile(bundle + "/" + se_lv2::kBundledRules, se_lv2::WriteRules(rules));
  WriteFile(bundle + "/" + se_lv2::kPinDigest,
            se_lv2::DigestFileText(se_lv2::PinTableDigest(table)));
  return 0;
}

// False when the command line does not read.
bool ReadArguments(int argc, char** argv, Arguments* arguments) {
  int at = 1;
  for (; at + 1 < argc && std::strncmp(argv[at], "--", 2) == 0; at += 2) {
    if (std::strcmp(argv[at], "--binary") == 0) {
      arguments->binary = argv[at + 1];
    } else if (std::strcmp(argv[at], "--more-manifest") == 0) {
      arguments->more_manifest = argv[at + 1];
    } else {
      return false;
    }
  }
  // The binary goes into the manifest as an IRI of its own.
  const std::string& binary = arguments->binary;
  if (argc - at != 4 || binary.empty() ||
      binary.find_first_of("<>\"{}|\\^` \t\r\n") != std::string::npos) {
    return false;
  }
  arguments->module_path = argv[at];
  arguments->rules_path = argv[at + 1];
  arguments->bundle = argv[at + 2];
  arguments->name = argv[at + 3];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!ReadArguments(argc, argv, &arguments)) {
    std::fprintf(stderr,
                 "usage: se_lv2_ttl [--binary FILE] [--more-manifest TTL] MODULE.sep RULES BUNDLE "
                 "NAME\n");
    return 2;
  }
  try {
    return Generate(arguments);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "error: %s\n", failure.what());
    return 1;
  }
}
