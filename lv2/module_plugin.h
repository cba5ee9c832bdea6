// "Levelhawk2": the module itself as an LV2 plug-in, one port per pin, in pin
// order. The three setting inputs are optional CV ports; a port left
// unconnected feeds the pin's default.
#pragma once

#include <lv2/core/lv2.h>

namespace levelhawk_lv2 {

const LV2_Descriptor* ModulePluginDescriptor();

}  // namespace levelhawk_lv2
