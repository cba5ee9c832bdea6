// The WAV header the tool writes itself, for files and streams alike.
// A stream whose length is not known when it starts gets RIFF and data
// sizes of 0xFFFFFFFF, the convention that sox and ffmpeg read up to the
// end of the stream; one whose length is known gets the true sizes, which
// both read without a complaint at its end. A seekable output reserves a
// JUNK chunk of a ds64 chunk's size before "fmt ", so that the final header
// can become RF64 when the data passes 4 GiB. The fmt chunk is
// WAVE_FORMAT_EXTENSIBLE above two channels; a non-PCM one carries its
// cbSize field, which sox requires of float.
#pragma once

#include <cstdint>
#include <string>

namespace levelhawk_tool {

struct WavLayout {
  int subtype = 0;  // SF_FORMAT_*: PCM_U8, PCM_16, PCM_24, PCM_32, FLOAT, DOUBLE, ULAW, ALAW
  int rate = 0;     // Hz
  int channels = 0;
  bool reserve_ds64 = false;  // the JUNK chunk, for an output that is patched at its end

  // Bytes of one frame; 0 for a layout WAV cannot hold.
  uint32_t BlockAlign() const;
};

// The header for `data_bytes` bytes of samples, or for an unknown length
// (-1: sizes of 0xFFFFFFFF); empty for a layout WAV cannot hold. Data of
// 4 GiB or more gives RIFF with 0xFFFFFFFF sizes, or, with the reserve,
// RF64 with the true sizes in its ds64 chunk. The header's length depends
// on the layout alone, so that the final one overwrites the first in place.
std::string WavHeader(const WavLayout& layout, int64_t data_bytes);

}  // namespace levelhawk_tool
