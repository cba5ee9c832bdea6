// The bundle's one export: the host asks for descriptors by index until it
// gets null.
#include <lv2/core/lv2.h>

#include "denoiser_plugin.h"
#include "module_plugin.h"

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  switch (index) {
    case 0:
      return levelhawk_lv2::ModulePluginDescriptor();
    case 1:
      return levelhawk_lv2::DenoiserMonoDescriptor();
    case 2:
      return levelhawk_lv2::DenoiserStereoDescriptor();
    default:
      return nullptr;
  }
}
