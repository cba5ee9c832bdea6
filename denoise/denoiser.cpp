/*
 * Runs the de-noising chain piece by piece: the module measures one gain, the release and the
 * look-ahead reshape it, and the floor formula applies it to each channel's Preroll. Create comes
 * first, since it fixes the chunk length and sizes the buffers the pieces are written to. The
 * setters keep their values in members as well as sending them to the driver, so that Create and
 * Reset can send them again and RunPiece can restore a constant after a caller's row.
 */
#include "denoise/denoiser.h"

#include <algorithm>
#include <exception>
#include <new>

#include "denoise/channel_link.h"
#include "denoise/denoise_math.h"

namespace levelhawk_denoise {
namespace {

// out[i] = preroll[i] x (r + (1 - r) x gain[i]).
void ApplyFloorGain(const float* preroll, const float* gain, float ratio, float* out,
                    size_t frames) noexcept {
  if (ratio == 0.0f) {
    // A product of two floats is exact in double, so rounding it to float
    // once is the float product itself.
    for (size_t i = 0; i < frames; ++i) out[i] = preroll[i] * gain[i];
  } else {
    // With a ratio of 0.1, a gain of 0.5 leaves 0.1 + 0.9 x 0.5 = 0.55 of the Preroll.
    for (size_t i = 0; i < frames; ++i) {
      out[i] = ApplyFloor(preroll[i], gain[i], ratio);
    }
  }
}

}  // namespace

bool Denoiser::Create(ModuleMainFunction main, float sample_rate, int channels,
                      const DenoiserSettings& settings) {
  Destroy();
  m_error.clear();
  m_main = main;
  m_channels = std::max(1, channels);
  // At least 1, or Process would cut pieces of no length and never finish.
  m_chunk = std::max<size_t>(1, settings.chunk);
  m_driver_settings = levelhawk_host::DriverSettings();
  m_driver_settings.sample_rate = sample_rate;
  m_driver_settings.block_size = settings.block_size;
  m_driver_settings.longest_call = settings.block_size;
  m_driver_settings.event_capacity = settings.event_capacity;
  try {
    const size_t channel_count = static_cast<size_t>(m_channels);
    m_gain.assign(m_chunk, 0.0f);
    m_preroll.assign(channel_count, std::vector<float>(m_chunk, 0.0f));
    m_preroll_rows.clear();
    // These pointers hold only while the rows keep their storage, so they are taken anew whenever
    // m_preroll is assigned.
    for (std::vector<float>& row : m_preroll) m_preroll_rows.push_back(row.data());
    m_applied.clear();
    // Drops any earlier look-ahead, so SetLookahead has to follow Create, not precede it.
    m_lookahead.Reserve(0, 0);
    if (m_channels > 1) {
      m_linked.assign(m_chunk, 0.0f);
      m_discard.assign(m_chunk, 0.0f);
      m_channel_in.assign(channel_count, nullptr);
      m_delays.resize(channel_count);
      for (PrerollDelay& line : m_delays) {
        if (!line.Reserve(sample_rate)) {
          m_error = "no memory for the delay lines";
          return false;
        }
      }
    }
    if (!m_driver.Create(main, m_driver_settings)) {
      m_error = m_driver.Error();
      return false;
    }
    ReadPins();
  } catch (const std::exception& error) {
    // An exception from ReadPins arrives with the instance already live; closing it keeps the
    // promise that a failed Create leaves nothing running.
    m_driver.Destroy();
    m_error = error.what();
    return false;
  }
  m_threshold_bound = m_width_bound = m_hold_bound = false;
  m_position = 0;
  m_last_gain = 0.0f;
  m_release.Reset();
  // Values set before Create are kept in members and reach the new instance here.
  SendValues();
  return true;
}

void Denoiser::ReadPins() {
  const levelhawk_host::PinTable& table = m_driver.Pins();
  m_pins.in = table.Audio("In");
  m_pins.denoise = table.Audio("Denoise");
  m_pins.width = table.Audio("Width ms");
  m_pins.hold = table.Audio("Nopump ms");
  m_pins.output = table.Audio("Output");
  m_pins.preroll = table.Audio("Preroll");
  m_pins.math = table.List("Math").pin;
  const levelhawk_host::ListPin mode = table.List("Mode");
  m_pins.mode = mode.pin;
  m_pins.trapezoid = -1;
  for (const levelhawk_host::ListItem& item : mode.items) {
    if (item.name == "trapezoid") m_pins.trapezoid = item.value;
  }
}

bool Denoiser::Reset() {
  bool live = false;
  try {
    // The pin numbers are not read again: the same main function and settings are used, so those
    // found by Create still serve.
    live = m_driver.Create(m_main, m_driver_settings);
  } catch (...) {
    m_driver.Destroy();
  }
  for (PrerollDelay& line : m_delays) line.Reset();
  m_release.Reset();
  m_lookahead.Reset();
  // Nothing is bound to a row on the new instance; SendValues puts constants on all three pins.
  m_threshold_bound = m_width_bound = m_hold_bound = false;
  m_position = 0;
  m_last_gain = 0.0f;
  if (!live) return false;
  SendValues();
  return true;
}

// The constants' buffers are allocated here, at set-up, rather than at the
// first Process.
void Denoiser::SendValues() noexcept {
  m_driver.SetConstant(m_pins.denoise, m_threshold);
  m_driver.SetConstant(m_pins.width, m_width);
  m_driver.SetConstant(m_pins.hold, m_hold);
  // -1 marks a list value never set, which leaves the module's own choice in place.
  if (m_math >= 0) m_driver.SetListValue(m_pins.math, m_math);
  if (m_mode >= 0) m_driver.SetListValue(m_pins.mode, m_mode);
  for (PrerollDelay& line : m_delays) line.SetLengths(m_width, m_hold);
}

bool Denoiser::SetLookahead(int32_t samples) noexcept {
  const int32_t wanted = std::max<int32_t>(samples, 0);
  try {
    if (wanted > 0) m_applied.assign(m_chunk, 0.0f);
  } catch (const std::bad_alloc&) {
    m_lookahead.Reserve(0, 0);
    return false;
  }
  // The row count is the channel count Create gave m_preroll.
  if (!m_lookahead.Reserve(wanted, m_preroll.size())) {
    m_lookahead.Reserve(0, 0);
    return false;
  }
  return true;
}

void Denoiser::SetThreshold(float linear) noexcept {
  m_threshold = linear;
  m_follow_track = false;
  // While a row is bound the constant is only stored; the first piece without a row or track sends
  // it.
  if (!m_threshold_bound) m_driver.SetConstant(m_pins.denoise, linear);
}

void Denoiser::SetThreshold(const ThresholdTrack& track, uint64_t lead) {
  m_track = track;
  m_track_lead = lead;
  m_follow_track = true;
  // The row is allocated here because FillThreshold runs inside the noexcept Process and must find
  // it ready.
  if (m_threshold_row.size() < m_chunk) m_threshold_row.assign(m_chunk, 0.0f);
}

void Denoiser::SetWidth(float pin_value) noexcept {
  m_width = pin_value;
  if (!m_width_bound) m_driver.SetConstant(m_pins.width, pin_value);
  for (PrerollDelay& line : m_delays) line.SetLengths(m_width, m_hold);
}

void Denoiser::SetHold(float pin_value) noexcept {
  m_hold = pin_value;
  if (!m_hold_bound) m_driver.SetConstant(m_pins.hold, pin_value);
  for (PrerollDelay& line : m_delays) line.SetLengths(m_width, m_hold);
}

void Denoiser::SetMath(int32_t value) noexcept {
  m_math = value;
  m_driver.SetListValue(m_pins.math, value);
}

void Denoiser::SetMode(int32_t value) noexcept {
  m_mode = value;
  m_driver.SetListValue(m_pins.mode, value);
}

// The track's values of the next `length` samples: its sample 0 until the
// lead has passed, then the track from there.
void Denoiser::FillThreshold(size_t length) noexcept {
  float* row = m_threshold_row.data();
  size_t held = 0;
  // With a lead of 100, a position of 60 and a length of 64, the first 40 values repeat the
  // track's sample 0, and the other 24 are read from 60 + 40 - 100 = 0 on.
  if (m_position < m_track_lead) {
    held = static_cast<size_t>(std::min<uint64_t>(m_track_lead - m_position, length));
    std::fill_n(row, held, m_track.At(0));
  }
  if (held < length) m_track.Fill(m_position + held - m_track_lead, length - held, row + held);
}

bool Denoiser::Process(const float* const* in, float* const* out, size_t frames,
                       const DenoiserRows* rows) noexcept {
  bool ran = true;
  for (size_t done = 0; done < frames;) {
    const size_t length = std::min(frames - done, m_chunk);
    // RunPiece stands left of the && so that a failed piece does not stop the later ones from
    // running and writing their outputs.
    ran = RunPiece(in, out, done, length, rows) && ran;
    done += length;
  }
  return ran;
}

bool Denoiser::RunPiece(const float* const* in, float* const* out, size_t offset, size_t length,
                        const DenoiserRows* rows) noexcept {
  if (!m_driver.Live()) {
    for (int c = 0; out != nullptr && c < m_channels; ++c)
      std::fill_n(out[c] + offset, length, 0.0f);
    return false;
  }
  levelhawk_host::InstanceDriver& driver = m_driver;
  // Each setting from the caller's row, the track or the constant. The
  // module only reads its input pins.
  const bool threshold_row = rows != nullptr && rows->threshold != nullptr;
  // A caller's row wins over the track. The track loses no time by it, since it is read by
  // m_position, which advances either way.
  if (threshold_row || m_follow_track) {
    float* row = const_cast<float*>(threshold_row ? rows->threshold + offset : nullptr);
    if (!threshold_row) {
      FillThreshold(length);
      row = m_threshold_row.data();
    }
    driver.Connect(m_pins.denoise, row);
    m_threshold_bound = true;
  } else if (m_threshold_bound) {
    driver.SetConstant(m_pins.denoise, m_threshold);
    m_threshold_bound = false;
  }
  const bool width_rows = rows != nullptr && rows->width != nullptr;
  const bool hold_rows = rows != nullptr && rows->hold != nullptr;
  if (width_rows) {
    driver.Connect(m_pins.width, const_cast<float*>(rows->width[0] + offset));
  } else if (m_width_bound) {
    driver.SetConstant(m_pins.width, m_width);
  }
  // Updated only after the test above, which needs to know whether the previous piece left a row
  // bound.
  m_width_bound = width_rows;
  if (hold_rows) {
    driver.Connect(m_pins.hold, const_cast<float*>(rows->hold[0] + offset));
  } else if (m_hold_bound) {
    driver.SetConstant(m_pins.hold, m_hold);
  }
  m_hold_bound = hold_rows;

  bool ran = false;
  if (m_channels == 1) {
    driver.Connect(m_pins.in, const_cast<float*>(in[0] + offset));
    driver.Connect(m_pins.output, m_gain.data());
    driver.Connect(m_pins.preroll, m_preroll[0].data());
    ran = driver.Process(length);
  } else {
    const size_t channels = static_cast<size_t>(m_channels);
    for (size_t c = 0; c < channels; ++c) m_channel_in[c] = in[c] + offset;
    LinkChannels(m_channel_in.data(), channels, length, m_linked.data());
    driver.Connect(m_pins.in, m_linked.data());
    driver.Connect(m_pins.output, m_gain.data());
    driver.Connect(m_pins.preroll, m_discard.data());
    ran = driver.Process(length);
    // Each line is fed even if the instance did not run, so it misses no input; the Preroll it
    // wrote is then zeroed below.
    for (size_t c = 0; c < channels; ++c) {
      const float* width = width_rows ? rows->width[c] + offset : nullptr;
      const float* hold = hold_rows ? rows->hold[c] + offset : nullptr;
      m_delays[c].Run(in[c] + offset, width, hold, m_preroll[c].data(), length);
    }
  }
  if (!ran) {
    std::fill_n(m_gain.data(), length, 0.0f);
    for (std::vector<float>& row : m_preroll) std::fill_n(row.data(), length, 0.0f);
  }
  // Counts a piece that failed to run too, which keeps the threshold track in step with the
  // caller's samples.
  m_position += length;
  // Works in place and before the look-ahead, so the largest gain is taken over released values
  // and Gain() shows the release.
  m_release.Apply(m_gain.data(), length);
  if (Lookahead() > 0)
    m_lookahead.Run(m_gain.data(), m_applied.data(), m_preroll_rows.data(), length);
  const float* applied = AppliedGain();
  // The length is at least 1 here, as Process makes no empty pieces.
  m_last_gain = applied[length - 1];
  if (out == nullptr) return ran;
  // Every input of this piece has been read: out may share in's buffer.
  for (int c = 0; c < m_channels; ++c) {
    ApplyFloorGain(m_preroll[static_cast<size_t>(c)].data(), applied, m_floor_ratio,
                   out[c] + offset, length);
  }
  return ran;
}

}  // namespace levelhawk_denoise
