// The bundle's one export: the host asks for descriptors by index until it
// gets null. The Denoisers come first, so that a bundle whose rules cannot
// be read (and so has no Levelhawk2 plug-in) still offers them.
#include <lv2/core/lv2.h>

#include "denoiser_plugin.h"
#include "generic_plugin.h"

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  switch (index) {
    case 0:
      return levelhawk_lv2::DenoiserMonoDescriptor();
    case 1:
      return levelhawk_lv2::DenoiserStereoDescriptor();
    case 2:
      return se_lv2::GenericDescriptor();
    default:
      return nullptr;
  }
}
