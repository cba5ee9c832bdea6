/*
 * Supplies one setting block by block from one of three sources: a constant, an audio file read as
 * the stream moves, or threshold tracks. The factories choose the source, and the other methods
 * test for tracks first and then for a reader. StartValue and HoldStart look at the first value
 * without moving the stream, so they belong before the first Advance. Advance fills m_rows and
 * moves on, and Row hands out the result.
 */
#include "engine/control_signal.h"

#include <algorithm>

#include "base/tool_error.h"
#include "pin_units.h"

namespace levelhawk_tool {

using levelhawk::MillisecondsToPinValue;

ControlSignal ControlSignal::Constant(float pin_value) {
  ControlSignal control;
  control.m_constant = pin_value;
  return control;
}

ControlSignal ControlSignal::FromSource(const std::string& option, const SettingSource& source,
                                        Unit unit, int sample_rate, int channels) {
  if (!source.from_file) {
    return Constant(unit == Unit::kMilliseconds ? MillisecondsToPinValue(source.number)
                                                : static_cast<float>(source.number));
  }
  const std::string role = option + " file";
  auto reader = std::make_shared<AudioReader>(source.path, role);
  const std::string named = role + " '" + source.path + "'";
  if (reader->Channels() != 1 && reader->Channels() != channels) {
    throw ToolError(ExitStatus::kInputUnsupported,
                    named + " has " + std::to_string(reader->Channels()) +
                        " channels; it must be mono or have the input's " +
                        std::to_string(channels));
  }
  if (reader->SampleRate() != sample_rate) {
    throw ToolError(ExitStatus::kInputUnsupported,
                    named + " runs at " + std::to_string(reader->SampleRate()) +
                        " Hz; it must run at the input's " + std::to_string(sample_rate) + " Hz");
  }
  if (reader->Frames() == 0) {
    throw ToolError(ExitStatus::kInputUnsupported, named + " holds no samples");
  }
  ControlSignal control;
  control.m_unit = unit;
  control.m_path = source.path;
  control.m_option = option;
  // The reader is held by shared pointer, so copies of this object read from one file position:
  // advancing one takes frames away from the other.
  control.m_reader = std::move(reader);
  control.m_channels = channels;
  // From here on the size of m_last serves as the file's channel count, and m_rows has one row for
  // each of those channels.
  control.m_last.assign(static_cast<size_t>(control.m_reader->Channels()), 0.0f);
  control.m_rows.assign(static_cast<size_t>(control.m_reader->Channels()), {});
  return control;
}

ControlSignal ControlSignal::Tracks(std::vector<levelhawk_denoise::ThresholdTrack> tracks) {
  ControlSignal control;
  control.m_tracks = std::move(tracks);
  control.m_rows.resize(control.m_tracks.size());
  return control;
}

int ControlSignal::SourceChannels() const {
  if (m_reader != nullptr) return m_reader->Channels();
  return m_tracks.empty() ? 1 : static_cast<int>(m_tracks.size());
}

float ControlSignal::StartValue(int channel) {
  if (!m_tracks.empty()) {
    return m_tracks[m_tracks.size() == 1 ? 0 : static_cast<size_t>(channel)].At(0);
  }
  if (m_reader == nullptr) return m_constant;
  const size_t file_channels = m_last.size();
  // The first frame is read once and kept in m_ahead, so repeated calls, one per channel for
  // instance, do not consume more of the file. Once Advance has taken that frame, m_ahead stays
  // empty and at() below throws std::out_of_range.
  if (m_ahead.empty() && !m_any) {
    m_ahead.resize(file_channels);
    if (m_reader->Read(m_ahead.data(), 1) == 0) {
      throw ToolError(ExitStatus::kInputUnsupported,
                      m_option + " file '" + m_path + "' holds no samples");
    }
  }
  const float value = m_ahead.at(file_channels == 1 ? 0 : static_cast<size_t>(channel));
  return m_unit == Unit::kMilliseconds ? MillisecondsToPinValue(static_cast<double>(value)) : value;
}

void ControlSignal::HoldStart(size_t frames) {
  if (!m_tracks.empty()) {
    // Only the rows are written; m_position stays put, so the next Advance still starts at the
    // track's first sample.
    for (size_t c = 0; c < m_tracks.size(); ++c) m_rows[c].assign(frames, m_tracks[c].At(0));
    return;
  }
  if (m_reader == nullptr) {
    // A constant has no position, so Advance can fill its row without moving anything.
    Advance(frames);
    return;
  }
  for (size_t c = 0; c < m_rows.size(); ++c) {
    m_rows[c].assign(frames, StartValue(static_cast<int>(c)));
  }
}

void ControlSignal::Advance(size_t frames) {
  if (!m_tracks.empty()) {
    for (size_t c = 0; c < m_tracks.size(); ++c) {
      m_rows[c].resize(frames);
      m_tracks[c].Fill(m_position, frames, m_rows[c].data());
    }
    m_position += frames;
    return;
  }
  if (IsConstant()) {
    if (m_rows.empty()) m_rows.resize(1);
    // The row only ever grows: all its values are equal, so a longer row from an earlier block
    // also serves a shorter one.
    if (m_rows[0].size() < frames) m_rows[0].assign(frames, m_constant);
    return;
  }
  const size_t file_channels = m_last.size();
  m_interleaved.resize(frames * file_channels);
  size_t got = 0;
  if (!m_ahead.empty() && frames > 0) {
    // The frame read ahead comes first.
    std::copy(m_ahead.begin(), m_ahead.end(), m_interleaved.begin());
    m_ahead.clear();
    // The kept frame fills slot 0, so the read starts one frame later and asks for one less. For a
    // block of 4 and a file of 3 frames, got is 1 + 2 = 3.
    got = 1 + (m_ended ? 0 : m_reader->Read(m_interleaved.data() + file_channels, frames - 1));
    if (got < frames) m_ended = true;
  } else {
    got = m_ended ? 0 : m_reader->Read(m_interleaved.data(), frames);
  }
  // A short read means the file is over; later calls then skip the reader and go on holding the
  // last value.
  if (got < frames) m_ended = true;
  // m_any tells a file that never gave a value, which is an error, from one that has simply run
  // out.
  if (got == 0 && !m_any) {
    throw ToolError(ExitStatus::kInputUnsupported,
                    m_option + " file '" + m_path + "' holds no samples");
  }
  if (got > 0) m_any = true;
  for (size_t c = 0; c < file_channels; ++c) {
    std::vector<float>& row = m_rows[c];
    row.resize(frames);
    for (size_t i = 0; i < got; ++i) {
      // Samples are interleaved by frame: in a stereo file, frame 2 of channel 1 is at index 2 * 2
      // + 1 = 5.
      const float value = m_interleaved[i * file_channels + c];
      row[i] = m_unit == Unit::kMilliseconds ? MillisecondsToPinValue(static_cast<double>(value))
                                             : value;
    }
    // The value is saved after conversion, so the padding below needs none. When got is 0, m_last
    // still has the value from an earlier block, and the whole row is filled with it.
    if (got > 0) m_last[c] = row[got - 1];
    std::fill(row.begin() + static_cast<std::ptrdiff_t>(got), row.end(), m_last[c]);
  }
}

// Needs an earlier Advance or HoldStart. The pointer goes into m_rows, so a later call that
// resizes the row can invalidate it; fetch it again for each block.
const float* ControlSignal::Row(int channel) const {
  return m_rows[m_rows.size() == 1 ? 0 : static_cast<size_t>(channel)].data();
}

}  // namespace levelhawk_tool
