// se_module_lv2.so's one export: the generic plug-in alone.
#include <lv2/core/lv2.h>

#include "generic_plugin.h"

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? se_lv2::GenericDescriptor() : nullptr;
}
