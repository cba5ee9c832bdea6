// The header of a WAV stream whose length is not known when it starts: RIFF
// and data sizes of 0xFFFFFFFF, the convention that sox and ffmpeg read up
// to the end of the stream. WAVE_FORMAT_EXTENSIBLE above two channels.
#pragma once

#include <cstdint>
#include <string>

namespace levelhawk_tool {

// The header bytes for samples of SF_FORMAT_* `subtype` (PCM_U8, PCM_16,
// PCM_24, PCM_32, FLOAT, DOUBLE, ULAW, ALAW); empty for any other.
std::string WavStreamHeader(int subtype, int rate, int channels);

}  // namespace levelhawk_tool
