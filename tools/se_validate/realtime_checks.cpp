// No allocation and no lock inside process calls once the first is done,
// while no pin changes: the calls the library makes into the runtime are
// counted through its own import slots.
#include <sstream>

#include "checks.h"
#include "import_hooks.h"
#include "module_runs.h"

namespace se_validate {
namespace {

std::string Names(const RuntimeCalls& calls) {
  std::string text;
  for (const std::string& name : calls.names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

}  // namespace

CheckResult CheckRealTimeCalls(const ModuleUnderTest& module) {
  CheckResult result{"real-time calls"};
  std::vector<std::string> hooked;
  std::string error;
  if (!HookModuleImports(reinterpret_cast<const void*>(module.library->Main()), &hooked, &error)) {
    result.skipped = true;
    result.Note("cannot watch the library's calls: " + error);
    return result;
  }
  // Blocks 0 and 1 may allocate (the first call; the update at block 8's
  // start, which the module may rebuild for, and the release of the
  // delivered event); none other may allocate or lock.
  constexpr int32_t kBlock = 256;
  constexpr int32_t kUpdateBlock = 8;
  RunPlan plan;
  plan.blocks = {kBlock};
  std::string update_text;
  for (int32_t pin = 0; pin < module.table.Count() && plan.updates.empty(); ++pin) {
    if (!IsSettable(module.table.At(pin))) continue;
    const auto values = OtherValues(module.table, pin);
    if (values.empty()) continue;
    const uint32_t clock = kUpdateBlock * kBlock + kBlock / 2;
    plan.updates.push_back(PinUpdate{clock, pin, values.front().first});
    update_text = module.table.At(pin).name + "=" + values.front().second + " at sample " +
                  std::to_string(clock);
  }
  std::unique_ptr<CountingScope> scope;
  std::vector<std::string> offences;
  plan.around_process = [&](int32_t block, bool before) {
    if (before) {
      scope = std::make_unique<CountingScope>();
      return;
    }
    const RuntimeCalls calls = scope->Calls();
    scope.reset();
    const bool allowed = block == 0 || (!plan.updates.empty() && block == kUpdateBlock);
    if (allowed || (calls.allocations == 0 && calls.locks == 0)) return;
    std::ostringstream text;
    text << "process call " << block + 1 << " (samples " << block * kBlock << "-"
         << (block + 1) * kBlock - 1 << ", no pin changed): " << calls.allocations
         << " allocations, " << calls.locks << " locks (" << Names(calls) << ")";
    if (offences.size() < 4) offences.push_back(text.str());
  };
  const RunResult run = RunModule(module, plan);
  for (const std::string& fault : run.faults) {
    if (fault.find("never delivered") == std::string::npos) result.Fail(fault);
  }
  for (const std::string& offence : offences) result.Fail(offence);
  if (result.passed) {
    result.Note(
        "no allocation or lock in " + std::to_string(kFrames / kBlock - 1) +
        " process calls after the first" +
        (update_text.empty() ? std::string() : " (allowed: the block of " + update_text + ")") +
        "; " + std::to_string(hooked.size()) + " runtime imports watched");
  }
  return result;
}

}  // namespace se_validate
