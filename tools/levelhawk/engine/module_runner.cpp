#include "engine/module_runner.h"

#include <algorithm>
#include <climits>
#include <string>

#include "base/tool_error.h"
#include "engine/module_pins.h"
#include "instance_driver.h"

namespace levelhawk_tool {
namespace {

using levelhawk_host::InstanceDriver;

[[noreturn]] void Misbehaved(const std::string& what) {
  throw ToolError(ExitStatus::kModuleFailed, "the module misbehaved: " + what);
}

void CheckFaults(const InstanceDriver& driver) {
  if (driver.Fault() != nullptr) Misbehaved(driver.Fault());
}

}  // namespace

ChannelRunner::ChannelRunner(const levelhawk_host::ModuleLibrary& library, int sample_rate,
                             int32_t block_frames, int32_t math, int32_t mode,
                             std::vector<ListChange> changes)
    : m_driver(std::make_unique<InstanceDriver>()) {
  levelhawk_host::DriverSettings settings;
  settings.sample_rate = static_cast<float>(sample_rate);
  settings.block_size = block_frames;
  settings.longest_call = block_frames;
  // The start values and every change wait in the driver's queue.
  settings.event_capacity = static_cast<int32_t>(std::min<size_t>(changes.size() + 2, INT32_MAX));
  if (!m_driver->Create(library.Main(), settings)) Misbehaved(m_driver->Error());
  // The pins of the instance it drives, found by name; a table that lacks
  // one is no Levelhawk2.
  m_pins = std::make_unique<ModulePins>(ReadModulePins(m_driver->Pins().Pins()));
  CheckFaults(*m_driver);
  // The list pins start from the tool's settings, then change at their times.
  bool queued = m_driver->QueueListValue(0, m_pins->math.pin, math) &&
                m_driver->QueueListValue(0, m_pins->mode.pin, mode);
  for (const ListChange& change : changes) {
    queued = queued && m_driver->QueueListValue(change.sample, change.pin, change.value);
  }
  if (!queued) Misbehaved("a list change went to a pin that is not a list");
}

ChannelRunner::~ChannelRunner() = default;

void ChannelRunner::Process(const float* in, const float* threshold, const float* width,
                            const float* hold, size_t frames, float* output, float* preroll) {
  InstanceDriver& driver = *m_driver;
  const ModulePins& pins = *m_pins;
  // The module only reads its input pins.
  driver.Connect(pins.in, const_cast<float*>(in));
  driver.Connect(pins.denoise, const_cast<float*>(threshold));
  driver.Connect(pins.width, const_cast<float*>(width));
  driver.Connect(pins.hold, const_cast<float*>(hold));
  driver.Connect(pins.output, output);
  driver.Connect(pins.preroll, preroll);
  if (!driver.Process(frames)) Misbehaved("a pin of its table was left without a buffer");
  CheckFaults(driver);
}

void ChannelRunner::Finish() {
  m_driver->Destroy();
  CheckFaults(*m_driver);
}

}  // namespace levelhawk_tool
