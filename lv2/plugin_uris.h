// The plug-ins' URIs, as the bundle's .ttl files declare them.
#pragma once

namespace levelhawk_lv2 {

constexpr char kModulePluginUri[] = "urn:levelhawk2:levelhawk2";
constexpr char kDenoiserMonoUri[] = "urn:levelhawk2:denoiser-mono";
constexpr char kDenoiserStereoUri[] = "urn:levelhawk2:denoiser-stereo";

}  // namespace levelhawk_lv2
