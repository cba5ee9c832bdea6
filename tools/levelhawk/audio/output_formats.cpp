/*
 * Settles the one libsndfile format code an output is written with, from its path, its --type and
 * --format, and the input's format, rate and channels. A table pairs names with container codes,
 * and a code whose subtype bits are already set has a fixed codec. ChooseContainer picks a code
 * from the table; ChooseOutputFormat splits such a code, settles the sample format and tests the
 * pair against encoder limits and then libsndfile's own check. Nothing is kept between calls:
 * refusals are thrown as ToolError(kUsage), and a substituted sample format is announced on
 * stderr.
 */
#include "audio/output_formats.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "audio/sndfile_support.h"
#include "base/console.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/tool_error.h"

namespace levelhawk_tool {
namespace {

// The subtype bits of `format` carry meaning: zero leaves the sample format open to --format or
// the input, nonzero makes ChooseOutputFormat refuse --format.
struct ContainerEntry {
  const char* name;
  int format;  // container, and the codec when the container has only one
};
// Names are in lower case because ContainerForName lowers what it looks up. Where two names share
// a code, the first is the one messages show: an "aiff" output is called "aif", an "oga" one
// "ogg".
constexpr ContainerEntry kContainers[] = {
    {"wav", SF_FORMAT_WAV},
    {"flac", SF_FORMAT_FLAC},
    {"aif", SF_FORMAT_AIFF},
    {"aiff", SF_FORMAT_AIFF},
    {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    {"au", SF_FORMAT_AU},
    {"w64", SF_FORMAT_W64},
    {"rf64", SF_FORMAT_RF64},
    {"caf", SF_FORMAT_CAF},
    {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    {"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS},
    {"raw", SF_FORMAT_RAW},
};

// Words for messages. Both 8-bit forms read "pcm8", since ChooseOutputFormat picks the signedness
// itself, and the default is a phrase that still fits the sentence.
const char* SubtypeName(int subtype) {
  switch (subtype) {
    case SF_FORMAT_FLOAT:
      return "float";
    case SF_FORMAT_DOUBLE:
      return "double";
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
      return "pcm8";
    case SF_FORMAT_PCM_16:
      return "pcm16";
    case SF_FORMAT_PCM_24:
      return "pcm24";
    case SF_FORMAT_PCM_32:
      return "pcm32";
    case SF_FORMAT_ULAW:
      return "u-law";
    case SF_FORMAT_ALAW:
      return "A-law";
    default:
      return "this sample format";
  }
}

// Compares the whole code, codec included, which is how Ogg with Vorbis and Ogg with Opus get
// different names. Pass the code as the table has it: SF_FORMAT_OGG alone would match nothing.
std::string ContainerName(int container) {
  for (const ContainerEntry& entry : kContainers) {
    if (entry.format == container) return entry.name;
  }
  return "this container";
}

// What libsndfile's check lets through but its encoders refuse.
std::string CodecLimit(int format, int rate, int channels) {
  const int subtype = format & SF_FORMAT_SUBMASK;
  if (subtype == SF_FORMAT_OPUS) {
    if (rate != 8000 && rate != 12000 && rate != 16000 && rate != 24000 && rate != 48000) {
      return "Opus takes only 8, 12, 16, 24 and 48 kHz, not " + std::to_string(rate) + " Hz";
    }
    if (channels > 8) return "Opus takes at most 8 channels";
  }
  if (subtype == SF_FORMAT_MPEG_LAYER_III) {
    constexpr int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    if (std::find(std::begin(kRates), std::end(kRates), rate) == std::end(kRates)) {
      return "MP3 takes only 8 to 48 kHz (8, 11.025, 12, 16, 22.05, 24, 32, 44.1, 48), not " +
             std::to_string(rate) + " Hz";
    }
    if (channels > 2) return "MP3 takes at most 2 channels";
  }
  // FLAC is recognised by its container, not its subtype, which holds a PCM depth here.
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
    if (channels > 8) return "FLAC takes at most 8 channels";
    // libsndfile's own limit, below the format's.
    if (rate > 655350) {
      return "FLAC takes at most 655350 Hz, not " + std::to_string(rate) + " Hz";
    }
  }
  // Empty means no limit found here, not that libsndfile accepts the format; the caller still has
  // to ask it.
  return "";
}

// The sample format nearest to `subtype` that a PCM-only container holds:
// 24 bits for float, double and 32 bits, 16 for the 8-bit logarithmic codes;
// 0 for none.
int NearestPcm(int subtype) {
  switch (subtype) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_PCM_32:
      return SF_FORMAT_PCM_24;
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
      return SF_FORMAT_PCM_16;
    default:
      // 8, 16 and 24-bit PCM end here too, so they are never replaced by another depth.
      return 0;
  }
}

// Asks about the exact combination, so a false answer may be due to the rate or channel count as
// well as the sample format.
bool Holds(int type, int subtype, int rate, int channels) {
  SF_INFO probe;
  std::memset(&probe, 0, sizeof probe);
  probe.format = type | subtype;
  probe.channels = channels;
  probe.samplerate = rate;
  return sf_format_check(&probe) != 0;
}

}  // namespace

// The match is exact, so "PCM16" is refused. kKeepInput has no spelling here; `option` serves the
// message alone.
SampleFormatChoice ParseSampleFormat(const std::string& option, const std::string& text) {
  if (text == "float") return SampleFormatChoice::kFloat;
  if (text == "pcm16") return SampleFormatChoice::kPcm16;
  if (text == "pcm24") return SampleFormatChoice::kPcm24;
  throw ToolError(ExitStatus::kUsage, option + ": '" + text + "' is not one of float|pcm16|pcm24");
}

// Zero can mean "unknown" because no table entry has that code.
int ContainerForName(const std::string& name) {
  const std::string lower = Lowercase(name);
  for (const ContainerEntry& entry : kContainers) {
    if (lower == entry.name) return entry.format;
  }
  return 0;
}

std::string ContainerNames() {
  std::string names;
  for (const ContainerEntry& entry : kContainers) {
    if (!names.empty()) names += ", ";
    names += entry.name;
  }
  return names;
}

std::string LowerExtension(const std::string& path) {
  return Lowercase(ExtensionOf(path));
}

// A given --type wins over the extension: "wav" with out.flac writes WAV. An unknown --type is an
// error even when the extension would have served.
int ChooseContainer(const std::string& path, const std::string& type, bool is_stream) {
  if (!type.empty()) {
    const int container = ContainerForName(type);
    if (container == 0) {
      throw ToolError(ExitStatus::kUsage,
                      "--type: '" + type + "' is not one of " + ContainerNames());
    }
    return container;
  }
  const int container = ContainerForName(LowerExtension(path));
  if (container != 0) return container;
  // Reached only when the extension settled nothing, so a FIFO named out.flac still gets FLAC.
  if (is_stream) return SF_FORMAT_WAV;
  throw ToolError(ExitStatus::kUsage, "'" + path +
                                          "': the extension names no container the tool writes (" +
                                          ContainerNames() + ")");
}

// The order below matters: the subtype is settled first, with any substitution, and the result is
// then checked once for all cases.
int ChooseOutputFormat(const std::string& shown_path, int container, int input_format,
                       SampleFormatChoice choice, int rate, int channels) {
  const int fixed_codec = container & SF_FORMAT_SUBMASK;
  const int type = container & SF_FORMAT_TYPEMASK;
  int subtype = fixed_codec;
  if (fixed_codec != 0) {
    if (choice != SampleFormatChoice::kKeepInput) {
      throw ToolError(ExitStatus::kUsage, "--format: " + ContainerName(container) +
                                              " holds its own codec only, not float or PCM ('" +
                                              shown_path + "')");
    }
  } else {
    // An explicit choice is taken as it stands, with no nearest format tried: float for a FLAC
    // output goes on to the final check and is refused there.
    switch (choice) {
      case SampleFormatChoice::kFloat:
        subtype = SF_FORMAT_FLOAT;
        break;
      case SampleFormatChoice::kPcm16:
        subtype = SF_FORMAT_PCM_16;
        break;
      case SampleFormatChoice::kPcm24:
        subtype = SF_FORMAT_PCM_24;
        break;
      case SampleFormatChoice::kKeepInput: {
        const int input_subtype = input_format & SF_FORMAT_SUBMASK;
        const bool plain = IsPcmSubtype(input_subtype) || input_subtype == SF_FORMAT_FLOAT ||
                           input_subtype == SF_FORMAT_DOUBLE || input_subtype == SF_FORMAT_ULAW ||
                           input_subtype == SF_FORMAT_ALAW;
        // Float is the fallback for an input encoding that is not carried over, and may itself be
        // replaced below.
        subtype = plain ? input_subtype : SF_FORMAT_FLOAT;
        // A decoded input (mp3, ogg, opus) has no depth of its own: 16-bit
        // PCM, as sox and ffmpeg write it.
        const bool decoded = input_subtype == SF_FORMAT_VORBIS || input_subtype == SF_FORMAT_OPUS ||
                             input_subtype == SF_FORMAT_MPEG_LAYER_I ||
                             input_subtype == SF_FORMAT_MPEG_LAYER_II ||
                             input_subtype == SF_FORMAT_MPEG_LAYER_III;
        // If the container cannot take 16-bit PCM at this rate and channel count, float stays and
        // the nearest-format step gets its turn.
        if (decoded && Holds(type, SF_FORMAT_PCM_16, rate, channels)) {
          PrintToStderr("note: '" + shown_path +
                        "': the input is decoded and has no sample depth of its own; writing "
                        "16-bit PCM, as sox and ffmpeg do (--format float keeps every decoded "
                        "bit)\n");
          subtype = SF_FORMAT_PCM_16;
        }
        // 8-bit WAV is unsigned; 8-bit AIFF, FLAC and the rest are signed.
        if (subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_U8) {
          // Converts in both directions: unsigned 8-bit WAV into FLAC becomes signed. Without it
          // the final check would refuse the pair, as NearestPcm offers nothing for 8 bits.
          subtype = type == SF_FORMAT_WAV || type == SF_FORMAT_W64 || type == SF_FORMAT_RF64
                        ? SF_FORMAT_PCM_U8
                        : SF_FORMAT_PCM_S8;
        }
        // A container that cannot hold the input's own format takes its
        // nearest, as sox and ffmpeg do; --format chooses otherwise.
        const int nearest = NearestPcm(subtype);
        // A double input to FLAC, for example, is not held, its nearest is 24-bit PCM, and that is
        // written with a note. When the nearest does not fit either, the subtype is left alone so
        // that the error names the input's own format.
        if (nearest != 0 && !Holds(type, subtype, rate, channels) &&
            Holds(type, nearest, rate, channels)) {
          PrintToStderr("note: '" + shown_path + "': " + ContainerName(container) + " holds no " +
                        SubtypeName(subtype) + "; writing " + SubtypeName(nearest) +
                        " (--format chooses)\n");
          subtype = nearest;
        }
        break;
      }
    }
  }
  SF_INFO probe;
  std::memset(&probe, 0, sizeof probe);
  probe.format = type | subtype;
  probe.channels = channels;
  probe.samplerate = rate;
  // Runs before libsndfile's check so that the message can give the precise limit, such as the
  // rates Opus takes.
  const std::string limit = CodecLimit(probe.format, rate, channels);
  if (!limit.empty()) {
    throw ToolError(ExitStatus::kUsage, "cannot write '" + shown_path + "': " + limit);
  }
  if (!sf_format_check(&probe)) {
    // With a fixed codec, --format could not help, so this message blames the channels and rate
    // instead of suggesting another one.
    if (fixed_codec != 0) {
      throw ToolError(ExitStatus::kUsage, "cannot write '" + shown_path +
                                              "': " + ContainerName(container) + " cannot hold " +
                                              std::to_string(channels) + " channels at " +
                                              std::to_string(rate) + " Hz");
    }
    throw ToolError(
        ExitStatus::kUsage,
        std::string(choice == SampleFormatChoice::kKeepInput ? "the input's " : "--format ") +
            SubtypeName(subtype) + " cannot be written to '" + shown_path + "' (" +
            ContainerName(container) + ", " + std::to_string(channels) + " channels, " +
            std::to_string(rate) + " Hz); choose another --format (float, pcm16, pcm24) or " +
            "container");
  }
  return type | subtype;
}

}  // namespace levelhawk_tool
