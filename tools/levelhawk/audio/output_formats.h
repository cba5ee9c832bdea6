// Which container and sample format an output gets: the container from the
// output's extension (or --type, for standard output and streams), the
// sample format from --format or else from the input, each checked with
// libsndfile for the stream's rate and channel count.
#pragma once

#include <string>

namespace levelhawk_tool {

enum class SampleFormatChoice { kKeepInput, kFloat, kPcm16, kPcm24 };

// Parses --format's text; throws ToolError(kUsage).
SampleFormatChoice ParseSampleFormat(const std::string& option, const std::string& text);

// The container named by --type or an extension ("wav", "FLAC", "oga"), as
// SF_FORMAT_* container bits with the fixed codec of the compressed ones;
// 0 for a name the tool does not write.
int ContainerForName(const std::string& name);
// "wav, flac, aif, aiff, ogg, oga, au, w64, rf64, caf, mp3, opus, raw".
std::string ContainerNames();
// The lower-case extension of `path`, or "".
std::string LowerExtension(const std::string& path);

// The container of output `path`: --type's `type` when given, else the
// extension; "-" and streams with no known extension get WAV. Throws
// ToolError(kUsage) naming the choices.
int ChooseContainer(const std::string& path, const std::string& type, bool is_stream);

// The SF_FORMAT_* word for `container` (from ChooseContainer) holding a
// stream of `rate` Hz and `channels` channels whose input had
// `input_format`. Throws ToolError(kUsage) saying why when the container
// cannot hold it.
int ChooseOutputFormat(const std::string& shown_path, int container, int input_format,
                       SampleFormatChoice choice, int rate, int channels);

}  // namespace levelhawk_tool
