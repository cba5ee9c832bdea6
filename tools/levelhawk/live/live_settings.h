// What the live route runs: the LV2 Denoiser's controls in the PipeWire
// filter-chain drop-in, and the source it takes its sound from.
#pragma once

#include <string>

#include "denoise/controls.h"

namespace levelhawk_tool {

// The plug-in's control values, in its ports' units, with its ports'
// defaults.
struct LiveSettings {
  double threshold_db = levelhawk_denoise::kThresholdDbRange.fallback;  // dBFS
  double width_ms = levelhawk_denoise::kWidthMsRange.fallback;  // also the latency, less a sample
  double hold_ms = levelhawk_denoise::kHoldMsRange.fallback;
  double release_ms = levelhawk_denoise::kReleaseMsRange.fallback;
  double floor_db = levelhawk_denoise::kFloorDbRange.fallback;  // the lowest: off, silent gaps
  bool stereo = false;  // the stereo plug-in on a two-channel source
  std::string source;   // node.name of the source to take; empty: the default source
};

// The plug-ins the drop-in names, and the node names it gives PipeWire.
constexpr char kLiveMonoUri[] = "urn:levelhawk2:denoiser-mono";
constexpr char kLiveStereoUri[] = "urn:levelhawk2:denoiser-stereo";
constexpr char kLiveSourceNode[] = "levelhawk2_denoiser";
constexpr char kLiveCaptureNode[] = "levelhawk2_denoiser.capture";
constexpr char kLiveDescription[] = "Levelhawk2 de-noised microphone";
// The filter graph's node name: PipeWire names the controls "denoiser:threshold" and so on.
constexpr char kLiveGraphNode[] = "denoiser";

}  // namespace levelhawk_tool
