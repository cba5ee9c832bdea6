/*
 * Builds a WAV header as a byte string, with no I/O and no state kept between calls. TagAndBits
 * turns the subtype into a format tag and sample width, and both BlockAlign and WavHeader rely on
 * it to refuse what WAV cannot hold. WavHeader then has FmtChunk lay out the format, and chooses
 * true sizes, open sizes or RF64 by whether the RIFF total is known and fits 32 bits.
 */
#include "audio/wav_header.h"

#include <sndfile.h>

namespace levelhawk_tool {
namespace {

constexpr uint32_t kUnknown = 0xFFFFFFFFu;
constexpr uint32_t kDs64Bytes = 28;  // RIFF size, data size, frames (64 bits each), table length

// Low byte first, as RIFF wants: 0x1234 becomes 34 12. Bits above the lowest 16 are dropped.
void Put16(std::string* bytes, uint32_t value) {
  bytes->push_back(static_cast<char>(value & 0xFF));
  bytes->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string* bytes, uint32_t value) {
  Put16(bytes, value & 0xFFFF);
  Put16(bytes, value >> 16);
}

void Put64(std::string* bytes, uint64_t value) {
  Put32(bytes, static_cast<uint32_t>(value & 0xFFFFFFFFu));
  Put32(bytes, static_cast<uint32_t>(value >> 32));
}

// The usual speaker positions for 1 to 8 channels; 0 (unassigned) beyond.
uint32_t ChannelMask(int channels) {
  // Indexed by channel count, with entry 0 as filler; each mask has one bit set per channel, so
  // 0x33 stands for four speakers.
  constexpr uint32_t kMasks[] = {0, 0x4, 0x3, 0x7, 0x33, 0x37, 0x3F, 0x13F, 0x63F};
  return channels >= 1 && channels <= 8 ? kMasks[channels] : 0;
}

// The format tag and bits per sample of `subtype`; a tag of 0 for none.
void TagAndBits(int subtype, uint32_t* tag, uint32_t* bits) {
  *tag = 0;
  *bits = 0;
  switch (subtype) {
    case SF_FORMAT_PCM_U8:
      *tag = 1, *bits = 8;
      break;
    case SF_FORMAT_PCM_16:
      *tag = 1, *bits = 16;
      break;
    case SF_FORMAT_PCM_24:
      *tag = 1, *bits = 24;
      break;
    case SF_FORMAT_PCM_32:
      *tag = 1, *bits = 32;
      break;
    case SF_FORMAT_FLOAT:
      *tag = 3, *bits = 32;
      break;
    case SF_FORMAT_DOUBLE:
      *tag = 3, *bits = 64;
      break;
    case SF_FORMAT_ALAW:
      *tag = 6, *bits = 8;
      break;
    case SF_FORMAT_ULAW:
      *tag = 7, *bits = 8;
      break;
    default:
      break;
  }
}

std::string FmtChunk(const WavLayout& layout, uint32_t tag, uint32_t bits) {
  const bool extensible = layout.channels > 2;
  const uint32_t block_align = layout.BlockAlign();
  std::string fmt;
  Put16(&fmt, extensible ? 0xFFFE : tag);
  Put16(&fmt, static_cast<uint32_t>(layout.channels));
  Put32(&fmt, static_cast<uint32_t>(layout.rate));
  Put32(&fmt, static_cast<uint32_t>(layout.rate) * block_align);
  Put16(&fmt, block_align);
  Put16(&fmt, bits);
  if (extensible) {
    // 2 bytes of valid bits, 4 of channel mask and 16 of GUID, which makes the chunk 40 bytes
    // instead of 16.
    Put16(&fmt, 22);  // the extension's size
    Put16(&fmt, bits);
    Put32(&fmt, ChannelMask(layout.channels));
    // The sub-format GUID: the format tag, then the fixed KSDATAFORMAT tail.
    Put32(&fmt, tag);
    const unsigned char tail[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                  0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.append(reinterpret_cast<const char*>(tail), sizeof tail);
  } else if (tag != 1) {
    Put16(&fmt, 0);  // no extension, but its size is due for non-PCM
  }
  return fmt;
}

}  // namespace

uint32_t WavLayout::BlockAlign() const {
  uint32_t tag = 0;
  uint32_t bits = 0;
  TagAndBits(subtype, &tag, &bits);
  // The header's channel field is 16 bits wide, so a larger count is refused.
  if (tag == 0 || channels <= 0 || channels > 0xFFFF) return 0;
  return static_cast<uint32_t>(channels) * bits / 8;
}

std::string WavHeader(const WavLayout& layout, int64_t data_bytes) {
  uint32_t tag = 0;
  uint32_t bits = 0;
  TagAndBits(layout.subtype, &tag, &bits);
  if (tag == 0 || layout.rate <= 0 || layout.BlockAlign() == 0) return "";
  const std::string fmt = FmtChunk(layout, tag, bits);
  const uint64_t reserve = layout.reserve_ds64 ? 8 + kDs64Bytes : 0;
  // Everything but the samples and their pad byte, less RIFF's own 8 bytes.
  const uint64_t around = 4 + reserve + 8 + fmt.size() + 8;
  const bool known = data_bytes >= 0;
  const uint64_t data = known ? static_cast<uint64_t>(data_bytes) : 0;
  // RIFF counts the pad byte after odd data, the data chunk's own size does not: 5 bytes of mono
  // PCM_U8 without the reserve give 36 + 5 + 1 = 42.
  const uint64_t riff = around + data + (data & 1);
  // Tests the whole RIFF size, so the switch comes slightly before the data itself reaches 4 GiB.
  const bool fits = known && riff <= 0xFFFFFFFFu;
  const bool rf64 = known && !fits && layout.reserve_ds64;

  std::string header = rf64 ? "RF64" : "RIFF";
  Put32(&header, fits ? static_cast<uint32_t>(riff) : kUnknown);
  header += "WAVE";
  if (rf64) {
    header += "ds64";
    Put32(&header, kDs64Bytes);
    Put64(&header, riff);
    Put64(&header, data);
    // The frame count; the check at the top has ruled out a zero divisor.
    Put64(&header, data / layout.BlockAlign());
    Put32(&header, 0);  // no table
  } else if (layout.reserve_ds64) {
    // Takes the same 36 bytes as the ds64 chunk, so "fmt " and "data" keep their offsets when the
    // header is rewritten as RF64.
    header += "JUNK";
    Put32(&header, kDs64Bytes);
    header.append(kDs64Bytes, '\0');
  }
  header += "fmt ";
  Put32(&header, static_cast<uint32_t>(fmt.size()));
  header += fmt;
  header += "data";
  Put32(&header, fits ? static_cast<uint32_t>(data) : kUnknown);
  return header;
}

}  // namespace levelhawk_tool
