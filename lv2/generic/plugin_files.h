// The files of a generated bundle that the plug-in finds beside itself.
#pragma once

namespace se_lv2 {

constexpr char kPluginBinary[] = "se_module_lv2.so";
// The author's rules with the URI resolved, written by the generator.
constexpr char kBundledRules[] = "module.rules";

}  // namespace se_lv2
