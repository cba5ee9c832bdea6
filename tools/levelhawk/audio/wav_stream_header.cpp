/*
 * Assembles the whole header in memory for a stream whose sizes stay open from the start.
 * WavStreamHeader checks the subtype, rate and channel count before it builds anything, and an
 * empty string is its only sign of refusal. AudioWriter sends these bytes first, then has
 * libsndfile encode the samples behind them as little-endian RAW.
 */
#include "audio/wav_stream_header.h"

#include <sndfile.h>

namespace levelhawk_tool {
namespace {

void Put16(std::string* bytes, uint32_t value) {
  bytes->push_back(static_cast<char>(value & 0xFF));
  bytes->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string* bytes, uint32_t value) {
  Put16(bytes, value & 0xFFFF);
  Put16(bytes, value >> 16);
}

// The usual speaker positions for 1 to 8 channels; 0 (unassigned) beyond.
uint32_t ChannelMask(int channels) {
  constexpr uint32_t kMasks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
  return channels >= 1 && channels <= 8 ? kMasks[channels] : 0;
}

}  // namespace

std::string WavStreamHeader(int subtype, int rate, int channels) {
  uint32_t tag = 0;
  uint32_t bits = 0;
  switch (subtype) {
    case SF_FORMAT_PCM_U8:
      tag = 1, bits = 8;
      break;
    case SF_FORMAT_PCM_16:
      tag = 1, bits = 16;
      break;
    case SF_FORMAT_PCM_24:
      tag = 1, bits = 24;
      break;
    case SF_FORMAT_PCM_32:
      tag = 1, bits = 32;
      break;
    case SF_FORMAT_FLOAT:
      tag = 3, bits = 32;
      break;
    case SF_FORMAT_DOUBLE:
      tag = 3, bits = 64;
      break;
    case SF_FORMAT_ALAW:
      tag = 6, bits = 8;
      break;
    case SF_FORMAT_ULAW:
      tag = 7, bits = 8;
      break;
    default:
      return "";
  }
  if (rate <= 0 || channels <= 0 || channels > 0xFFFF) return "";
  const bool extensible = channels > 2;
  // Stereo PCM_24 gives 2 * 24 / 8 = 6 bytes a frame, hence 288000 bytes a second at 48000 Hz.
  const uint32_t block_align = static_cast<uint32_t>(channels) * bits / 8;

  std::string fmt;
  // 0xFFFE marks the extensible form; the real tag then moves into the sub-format GUID.
  Put16(&fmt, extensible ? 0xFFFE : tag);
  Put16(&fmt, static_cast<uint32_t>(channels));
  Put32(&fmt, static_cast<uint32_t>(rate));
  Put32(&fmt, static_cast<uint32_t>(rate) * block_align);
  Put16(&fmt, block_align);
  Put16(&fmt, bits);
  if (extensible) {
    Put16(&fmt, 22);  // the extension's size
    Put16(&fmt, bits);
    Put32(&fmt, ChannelMask(channels));
    // The sub-format GUID: the format tag, then the fixed KSDATAFORMAT tail.
    Put32(&fmt, tag);
    const unsigned char tail[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                  0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.append(reinterpret_cast<const char*>(tail), sizeof tail);
  } else if (tag != 1) {
    Put16(&fmt, 0);  // no extension, but its size is due for non-PCM
  }

  std::string header = "RIFF";
  Put32(&header, 0xFFFFFFFFu);
  header += "WAVEfmt ";
  // The chunk is built first because its size goes ahead of it: 16 bytes for plain PCM, 18 for
  // other tags, 40 when extensible, for headers of 44, 46 or 68 bytes.
  Put32(&header, static_cast<uint32_t>(fmt.size()));
  header += fmt;
  header += "data";
  Put32(&header, 0xFFFFFFFFu);
  return header;
}

}  // namespace levelhawk_tool
