// The generic plug-in checks its Module.sep against the bundle: a module
// whose pin table is not the one the .ttl was generated from is refused at
// instantiate with one line through the host's log, and never gets to
// write into the host's ports by its own layout. Each case is a copy of the
// slew limiter's bundle, loaded straight with dlopen.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/urid/urid.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace levelhawk_lv2_test {
namespace {

namespace fs = std::filesystem;

const fs::path kBundle = fs::path(SE_LV2_BUNDLE_PATH) / "slew_limiter.lv2";

// What the host's log and URID features saw.
struct HostFeatures {
  std::map<std::string, LV2_URID> uris;
  std::vector<std::string> errors;
  std::vector<std::string> other_lines;

  static LV2_URID Map(LV2_URID_Map_Handle handle, const char* uri) {
    auto& uris = static_cast<HostFeatures*>(handle)->uris;
    return uris.emplace(uri, static_cast<LV2_URID>(uris.size() + 1)).first->second;
  }
  static int VPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args) {
    HostFeatures* host = static_cast<HostFeatures*>(handle);
    char line[1024];
    const int length = std::vsnprintf(line, sizeof line, format, args);
    (type == Map(host, LV2_LOG__Error) ? host->errors : host->other_lines).push_back(line);
    return length;
  }
  static int Printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int length = VPrintf(handle, type, format, args);
    va_end(args);
    return length;
  }

  LV2_URID_Map map{this, Map};
  LV2_Log_Log log{this, Printf, VPrintf};
  LV2_Feature map_feature{LV2_URID__map, &map};
  LV2_Feature log_feature{LV2_LOG__log, &log};
  const LV2_Feature* features[3] = {&map_feature, &log_feature, nullptr};
};

struct LoadedPlugin {
  void* library = nullptr;
  const LV2_Descriptor* descriptor = nullptr;
  ~LoadedPlugin() {
    if (library != nullptr) dlclose(library);
  }
};

// A copy of the bundle in its own folder, so that each case loads its own
// copy of the plug-in, which reads its own bundle's files.
fs::path CopyBundle(const std::string& name) {
  const fs::path folder = fs::path(LEVELHAWK_LV2_SCRATCH) / "digest" / name;
  fs::remove_all(folder);
  fs::create_directories(folder.parent_path());
  fs::copy(kBundle, folder, fs::copy_options::recursive);
  return folder;
}

TEST(GenericPluginDigest, RefusesAModuleWhosePinTableIsNotTheBundles) {
  struct Case {
    const char* name;
    void (*change)(const fs::path& bundle);
    const char* refusal;  // a part of the one logged line; null: instantiates
  };
  const Case cases[] = {
      {"as-generated", [](const fs::path&) {}, nullptr},
      {"a-newer-module-with-one-more-pin",
       [](const fs::path& bundle) {
         fs::copy_file(GROWN_SLEW_MODULE, bundle / "Module.sep",
                       fs::copy_options::overwrite_existing);
       },
       "has another pin table than the one this bundle was generated from"},
      {"another-modules-library",
       [](const fs::path& bundle) {
         fs::copy_file(LEVELHAWK_MODULE_SEP, bundle / "Module.sep",
                       fs::copy_options::overwrite_existing);
       },
       "has another pin table than the one this bundle was generated from"},
      {"a-digest-edited",
       [](const fs::path& bundle) {
         std::ifstream in(bundle / "pins.digest");
         std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         in.close();
         const size_t digit = text.find("pins ") + 5;
         text[digit] = text[digit] == '0' ? '1' : '0';
         std::ofstream(bundle / "pins.digest", std::ios::trunc) << text;
       },
       "has another pin table than the one this bundle was generated from"},
      {"no-digest", [](const fs::path& bundle) { fs::remove(bundle / "pins.digest"); },
       "pins.digest is missing or unreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path bundle = CopyBundle(c.name);
    c.change(bundle);
    LoadedPlugin plugin;
    plugin.library = dlopen((bundle / "se_module_lv2.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, plugin.library) << dlerror();
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    const Entry entry = reinterpret_cast<Entry>(dlsym(plugin.library, "lv2_descriptor"));
    ASSERT_NE(nullptr, entry);
    plugin.descriptor = entry(0);
    ASSERT_NE(nullptr, plugin.descriptor);

    HostFeatures host;
    LV2_Handle handle =
        plugin.descriptor->instantiate(plugin.descriptor, 48000.0, bundle.c_str(), host.features);
    // Driven as the .ttl says: each port's buffer as large as its kind needs
    // and no larger, so that a write past one is caught.
    constexpr uint32_t kFrames = 256;
    std::vector<float> in(kFrames, 0.5f), step(kFrames, 0.25f), out(kFrames, -1.0f);
    auto limit = std::make_unique<float>(0.0f);
    if (handle != nullptr) {
      plugin.descriptor->connect_port(handle, 0, in.data());
      plugin.descriptor->connect_port(handle, 1, step.data());
      plugin.descriptor->connect_port(handle, 2, out.data());
      plugin.descriptor->connect_port(handle, 3, limit.get());
      plugin.descriptor->activate(handle);
      plugin.descriptor->run(handle, kFrames);
      plugin.descriptor->cleanup(handle);
    }
    if (c.refusal != nullptr) {
      EXPECT_EQ(nullptr, handle);
      ASSERT_EQ(1u, host.errors.size());
      const std::string& line = host.errors[0];
      EXPECT_NE(std::string::npos, line.find(c.refusal)) << line;
      EXPECT_EQ(line.size() - 1, line.find('\n')) << line;
    } else {
      ASSERT_NE(nullptr, handle);
      EXPECT_TRUE(host.errors.empty());
      // Out climbs by Step towards In, then holds it.
      EXPECT_EQ(0.25f, out[0]);
      EXPECT_EQ(0.5f, out[kFrames - 1]);
    }
  }
}

}  // namespace
}  // namespace levelhawk_lv2_test
