// The files of a generated bundle that the plug-in finds beside itself.
#pragma once

namespace se_lv2 {

constexpr char kPluginBinary[] = "se_module_lv2.so";
constexpr char kBundledModule[] = "Module.sep";
// The author's rules with the URI resolved, written by the generator.
constexpr char kBundledRules[] = "module.rules";
// The digest of the pin table the .ttl was generated from (pin_digest.h).
constexpr char kPinDigest[] = "pins.digest";

}  // namespace se_lv2
