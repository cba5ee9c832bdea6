// The generic plug-in's descriptor, for the shared object that exports it:
// se_module_lv2.so alone (generic_entry.cpp), or a bundle's own shared
// object beside other plug-ins of its own.
#pragma once

#include <lv2/core/lv2.h>

namespace se_lv2 {

// The plug-in of the bundle this shared object lies in, under the URI of the
// bundle's rules; null when the rules cannot be read.
const LV2_Descriptor* GenericDescriptor();

}  // namespace se_lv2
