#include "module_description.h"

#include <cstring>

#include "float_environment.h"

namespace levelhawk_host {
namespace {

// The faults of the description being read on this thread: the module may
// call back only during one of its calls. Whatever a call does to the
// floating-point environment is undone when it returns.
thread_local std::vector<std::string>* t_describing = nullptr;
thread_local SEModuleRecord* t_described_record = nullptr;

class DescribeScope {
 public:
  DescribeScope(std::vector<std::string>* faults, SEModuleRecord* record)
      : m_faults(t_describing), m_record(t_described_record) {
    t_describing = faults;
    t_described_record = record;
  }
  ~DescribeScope() {
    t_describing = m_faults;
    t_described_record = m_record;
  }
  DescribeScope(const DescribeScope&) = delete;
  DescribeScope& operator=(const DescribeScope&) = delete;

 private:
  FloatEnvironmentScope m_environment;
  std::vector<std::string>* m_faults;
  SEModuleRecord* m_record;
};

int32_t SE_CALL AnswerBeforeOpen(SEModuleRecord* record, int32_t, int32_t, int32_t, void*,
                                 float float_value) {
  std::vector<std::string>* faults = t_describing;
  if (faults == nullptr) return 0;  // a call from outside any call: nobody to answer
  if (t_described_record != nullptr && record != t_described_record) {
    faults->push_back("host request for another record");
  }
  if (float_value != 0.0f) faults->push_back("host request with a non-zero float_value");
  return 0;  // the sample clock is 0, and there are no pins before Open
}

}  // namespace

ModuleDescriptionCopy ReadModuleDescription(
    const std::function<int32_t(ModuleInfo*)>& get_module_info, std::vector<std::string>* faults) {
  // The host's record is larger than the three words the module writes.
  struct {
    ModuleInfo info;
    int32_t beyond[16];
  } record;
  std::memset(&record, 0, sizeof record);
  if (get_module_info(&record.info) != 1) faults->push_back("GetModuleInfo answered other than 1");
  for (int32_t word : record.beyond) {
    if (word != 0) faults->push_back("GetModuleInfo wrote beyond its three words");
  }
  ModuleDescriptionCopy copy;
  if (record.info.name != nullptr) copy.name = record.info.name;
  if (record.info.unique_id != nullptr) copy.unique_id = record.info.unique_id;
  if (record.info.help_text != nullptr) copy.help_text = record.info.help_text;
  return copy;
}

ModuleDescription ModuleDescription::Describe(ModuleMainFunction main) {
  if (main == nullptr) throw ModuleRecordError("no module main function");
  ModuleDescription described;
  SEModuleRecord* record;
  {
    DescribeScope scope(&described.faults, nullptr);
    record = main(&AnswerBeforeOpen);
  }
  if (record == nullptr) throw ModuleRecordError("main returned no module record");
  if (record->magic != kSEModuleMagic || record->dispatcher == nullptr ||
      record->process == nullptr) {
    throw ModuleRecordError("main returned something that is not a module record");
  }
  DescribeScope scope(&described.faults, record);
  const auto dispatch = [record](ModuleOpcode opcode, int32_t index, void* data) {
    return record->dispatcher(record, ToCode(opcode), index, 0, data, 0.0f);
  };
  described.info = ReadModuleDescription(
      [&](ModuleInfo* info) { return dispatch(ModuleOpcode::GetModuleInfo, 0, info); },
      &described.faults);
  described.pins = ReadPinDescriptions(
      [&](int32_t number, PinInfo* info) {
        return dispatch(ModuleOpcode::GetPinInfo, number, info);
      },
      &described.faults);
  // What the module does on its way out is no part of its description.
  std::vector<std::string> closing;
  DescribeScope closing_scope(&closing, record);
  dispatch(ModuleOpcode::Close, 0, nullptr);
  return described;
}

}  // namespace levelhawk_host
