// The plug-ins never make a call that the framework reports: with a
// Module.sep whose report records instead of aborting, every plug-in is
// driven through the lifecycle hosts use, and nothing is recorded.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lilv_plugin.h"
#include "module_library.h"
#include "plugin_uris.h"
#include "test_signals.h"

namespace levelhawk_lv2_test {
namespace {

using namespace levelhawk_lv2;

// Clock 0 and the module's own eight pins; nothing else is asked.
int32_t SE_CALL AnswerFromClockZero(SEModuleRecord*, int32_t opcode, int32_t, int32_t, void*,
                                    float) {
  return opcode == ToCode(HostOpcode::GetPinCount) ? 8 : 0;
}

const std::string kFolder = std::string(LEVELHAWK_RECORDING_LV2_PATH) + "/levelhawk2.lv2";

// The bundle's recording Module.sep, held loaded for the whole test.
class RecordingModule {
 public:
  RecordingModule() : m_handle(dlopen((kFolder + "/Module.sep").c_str(), RTLD_NOW | RTLD_LOCAL)) {
    if (m_handle == nullptr) return;
    m_take = reinterpret_cast<TakeReports>(dlsym(m_handle, "levelhawk_take_reports"));
    m_main = reinterpret_cast<ModuleMainFunction>(dlsym(m_handle, "main"));
  }
  ~RecordingModule() {
    if (m_handle != nullptr) dlclose(m_handle);
  }
  bool Loaded() const { return m_take && m_main; }
  ModuleMainFunction Main() const { return m_main; }
  std::vector<std::string> Take() {
    std::vector<std::string> texts;
    m_take([](const char* expression,
              void* into) { static_cast<std::vector<std::string>*>(into)->push_back(expression); },
           &texts);
    return texts;
  }

 private:
  using TakeReports = void (*)(void (*take)(const char* expression, void* context), void* context);
  void* m_handle;
  TakeReports m_take = nullptr;
  ModuleMainFunction m_main = nullptr;
};

TEST(RecordingBundleTest, TheRecordingModuleRecordsWhatTheFrameworkReports) {
  RecordingModule module;
  ASSERT_TRUE(module.Loaded()) << dlerror();
  module.Take();
  // A process call of no samples is reported, and the call returns.
  SEModuleRecord* record = module.Main()(AnswerFromClockZero);
  ASSERT_NE(record, nullptr);
  record->dispatcher(record, ToCode(ModuleOpcode::Open), 0, 0, nullptr, 0.0f);
  record->process(record, 0, 0);
  record->dispatcher(record, ToCode(ModuleOpcode::Close), 0, 0, nullptr, 0.0f);
  const std::vector<std::string> reports = module.Take();
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), "sampleFrames > 0");
}

TEST(RecordingBundleTest, NoPlugInMakesACallTheFrameworkReports) {
  RecordingModule module;
  ASSERT_TRUE(module.Loaded()) << dlerror();
  module.Take();
  LilvBundle bundle(kFolder);
  const std::vector<float> in = GatedMaterial(48000, 61);
  std::vector<float> buffers[4];
  for (std::vector<float>& buffer : buffers) buffer.assign(in.size(), 0.0f);
  const uint32_t sizes[] = {0, 1, 4095, 4096, 4097, 0, 20000, 3, 0};

  for (const char* uri : {kModulePluginUri, kDenoiserMonoUri, kDenoiserStereoUri}) {
    SCOPED_TRACE(uri);
    PluginInstance plugin(bundle, uri, 48000.0);
    ASSERT_TRUE(plugin.Valid());
    // The plug-in drives the Module.sep beside it, not the one of the build.
    const std::string shipped = std::string(LEVELHAWK_LV2_PATH) + "/levelhawk2.lv2/Module.sep";
    EXPECT_EQ(dlopen(shipped.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
    float controls[5] = {-40.0f, 10.0f, 100.0f, 0.0f, -120.0f};
    float latency = 0.0f;
    const bool module_plugin = uri == std::string(kModulePluginUri);
    const bool stereo = uri == std::string(kDenoiserStereoUri);
    if (module_plugin) {
      plugin.Connect("math", &controls[3]);
      plugin.Connect("mode", &controls[0]);  // out of range: clamped
      for (const char* cv : {"denoise", "width_ms", "nopump_ms"}) plugin.Connect(cv, nullptr);
    } else {
      const char* symbols[5] = {"threshold", "width", "hold", "measure", "floor"};
      for (int c = 0; c < 5; ++c) plugin.Connect(symbols[c], &controls[c]);
      plugin.Connect("latency", &latency);
    }
    const auto connect = [&](size_t start) {
      if (module_plugin) {
        plugin.Connect("in", const_cast<float*>(in.data()) + start);
        plugin.Connect("output", buffers[0].data() + start);
        plugin.Connect("preroll", buffers[1].data() + start);
      } else {
        plugin.Connect(stereo ? "in_l" : "in", const_cast<float*>(in.data()) + start);
        plugin.Connect(stereo ? "out_l" : "out", buffers[0].data() + start);
        if (stereo) {
          plugin.Connect("in_r", buffers[2].data() + start);
          plugin.Connect("out_r", buffers[3].data() + start);
        }
      }
    };
    // A run of nothing before activation, as some hosts do.
    connect(0);
    plugin.Run(0);
    // Twice through: a host's short latency probe, then the real run.
    for (int pass = 0; pass < 2; ++pass) {
      plugin.Activate();
      size_t start = 0;
      for (int round = 0; round < 3; ++round) {
        for (uint32_t size : sizes) {
          if (start + size > in.size()) start = 0;
          connect(start);
          controls[3] = static_cast<float>((start / 7) % 3);  // a new measure now and then
          controls[1] = round == 1 ? 2.5f : 10.0f;            // a new width
          plugin.Run(size);
          start += size;
        }
      }
      plugin.Deactivate();
    }
  }
  EXPECT_EQ(module.Take(), std::vector<std::string>());
}

}  // namespace
}  // namespace levelhawk_lv2_test
