/*
 * Gathers three facts about a run, the input's peak, whether the gate opened and whether anything
 * but zeros was written, and turns them into one line of advice. AddBlock keeps the facts up to
 * date, and Warning reads them together with the run's settings once the samples have gone by.
 * Warning tests the possible causes from the most specific to the most general and returns at the
 * first that fits, so the order of its branches decides what the user is told.
 */
#include "analysis/silent_output.h"

#include <cstdio>

namespace levelhawk_tool {
namespace {

// "-6.1dB": a level as --threshold takes it.
std::string OptionLevel(double dbfs) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1fdB", dbfs);
  return text;
}

}  // namespace

void SilenceWatch::AddBlock(const float* input, const float* gate, const float* written,
                            size_t count) {
  // A larger magnitude replaces the peak, NaN never does: the lanes keep
  // that rule each, and the largest of them is the same whatever the order.
  constexpr size_t kLanes = 8;
  // Each lane starts from the peak so far, so merging the lanes afterwards cannot lower it, and a
  // block shorter than eight samples is left wholly to the tail loop.
  float lanes[kLanes];
  for (float& lane : lanes) lane = m_peak;
  size_t i = 0;
  for (; i + kLanes <= count; i += kLanes) {
    for (size_t k = 0; k < kLanes; ++k) {
      const float magnitude = std::fabs(input[i + k]);
      lanes[k] = magnitude > lanes[k] ? magnitude : lanes[k];
    }
  }
  for (; i < count; ++i) {
    const float magnitude = std::fabs(input[i]);
    if (magnitude > m_peak) m_peak = magnitude;
  }
  for (const float lane : lanes) {
    if (lane > m_peak) m_peak = lane;
  }
  // The scan stops at the first gate that is not 0 and is skipped once an earlier block has set
  // the flag; the flags are never cleared here.
  for (size_t k = 0; k < count && !m_opened; ++k) m_opened = gate[k] != 0.0f;
  for (size_t k = 0; k < count && !m_written; ++k) m_written = written[k] != 0.0f;
}

std::string SilenceWatch::Warning(const SilenceContext& context) const {
  // NaN input counts as no level, as the gate takes it.
  if (!Silent()) return "";
  // Rounded up to whole frames: 0.5 ms at 44100 Hz is 22.05, so 23 frames are needed before a
  // warning is given.
  const double window = std::ceil(context.width_ms * context.sample_rate / 1000.0);
  if (static_cast<double>(m_frames) < window) return "";
  // Silent() has made sure that the peak is over 0, so the logarithm never sees zero; a peak of
  // 0.5 gives -6.0 dBFS.
  const double loudest = 20.0 * std::log10(static_cast<double>(m_peak));
  const std::string what = !m_opened ? (m_written ? "the gate never opened"
                                                  : "the gate never opened, so the output is "
                                                    "all zeros")
                                     : "the output is all zeros";
  // A long file name in a message is cut at the buffer's end by snprintf, which still terminates
  // the text.
  char text[768];
  // A width that rebuilds the window at every change empties it each time:
  // the gate measures nothing, and Preroll is zeros.
  const bool rebuilding = context.width_frames > 1 && context.width_changes > 0 &&
                          static_cast<double>(context.width_changes) *
                                  std::fmax(1.0, context.width_ms * context.sample_rate / 1000.0) >=
                              0.5 * static_cast<double>(context.width_frames);
  // The NaN that stands for no constant threshold fails isfinite, so this stays false for a
  // threshold from a file or an estimate that leaves it unset.
  const bool above_every_level =
      std::isfinite(context.threshold_dbfs) && context.threshold_dbfs >= loudest;
  // Rebuilding means that changes times window length reach half the frames: with 10 ms at 48000
  // Hz (480 frames) and 48000 width frames, 50 changes give 24000 and qualify, 49 do not. A
  // constant threshold at or over the peak goes first, since a steadier width would not help
  // there.
  if (rebuilding && !above_every_level) {
    // The first frame has nothing to differ from, so a width that is new on every frame makes one
    // change fewer than there are frames.
    if (context.width_changes + 1 >= context.width_frames) {
      std::snprintf(text, sizeof text,
                    "%s: the width changes on every sample, so the window is rebuilt and empty "
                    "on every sample; give a --width-ms that holds still, or a width file whose "
                    "values change less often than once a window",
                    what.c_str());
    } else {
      std::snprintf(text, sizeof text,
                    "%s: the width changes %llu times in %llu samples, and each change rebuilds "
                    "and empties the window; give a --width-ms that holds still, or a width file "
                    "whose values change less often than once a window",
                    what.c_str(), static_cast<unsigned long long>(context.width_changes),
                    static_cast<unsigned long long>(context.width_frames));
    }
    return text;
  }
  if (context.automatic && context.floor.found && context.floor.threshold_db >= loudest) {
    // Only the margin can lift an estimated threshold over the loudest level.
    const NoiseFloorEstimate& floor = context.floor;
    std::snprintf(text, sizeof text,
                  "%s: --margin %g dB puts the threshold at %.1f dBFS, above every level in the "
                  "input (loudest %.1f dBFS); the loud frames stand %.0f dB over the noise's "
                  "reach, so give a --margin under that (the default is %g dB)",
                  what.c_str(), floor.margin_db, floor.threshold_db, loudest, floor.separation_db,
                  kDefaultMarginDb);
    return text;
  }
  if (above_every_level) {
    std::snprintf(text, sizeof text,
                  "%s: the threshold %.1f dBFS lies above every level in the input (loudest %.1f "
                  "dBFS); give a --threshold under %s%s",
                  what.c_str(), context.threshold_dbfs, loudest, OptionLevel(loudest).c_str(),
                  context.auto_allowed ? ", or leave it out for auto" : "");
    return text;
  }
  // Here the threshold is under the loudest sample, yet the gate stayed closed. A short spike can
  // do that when the measure averages: one full-scale sample among 480 has an RMS of only -26.8
  // dBFS.
  if (std::isfinite(context.threshold_dbfs) && !m_opened) {
    std::snprintf(text, sizeof text,
                  "%s: the threshold %.1f dBFS lies above every %s level of the input over the "
                  "%g ms window (its samples peak at %.1f dBFS); give a lower --threshold, or "
                  "--math peak",
                  what.c_str(), context.threshold_dbfs, context.math.c_str(), context.width_ms,
                  loudest);
    return text;
  }
  if (!context.threshold_path.empty() && !m_opened) {
    std::snprintf(text, sizeof text,
                  "%s: the thresholds in '%s' lie above every level of the input (loudest %.1f "
                  "dBFS); scale them down%s",
                  what.c_str(), context.threshold_path.c_str(), loudest,
                  context.auto_allowed ? ", or give --threshold auto" : "");
    return text;
  }
  // What is left includes a gate that opened under a threshold below the peak while the output
  // still came out as zeros.
  std::snprintf(text, sizeof text,
                "%s, though the input peaks at %.1f dBFS: no setting explains it; see "
                "levelhawk plot for the gate's levels",
                what.c_str(), loudest);
  return text;
}

}  // namespace levelhawk_tool
