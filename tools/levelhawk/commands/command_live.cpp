// levelhawk live: the LV2 Denoiser on the microphone through PipeWire's
// filter-chain. The tool writes one drop-in file and changes nothing else;
// it talks to a running PipeWire through pw-cli and pw-record.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "analysis/auto_threshold.h"
#include "audio/audio_reader.h"
#include "base/console.h"
#include "base/tool_error.h"
#include "commands/commands.h"
#include "denoise/controls.h"
#include "denoise/look_ahead.h"
#include "engine/module_loading.h"
#include "engine/module_pins.h"
#include "live/dropin_file.h"
#include "live/installed_bundle.h"
#include "live/pipewire_tools.h"

namespace levelhawk_tool {
namespace {

// The rate room tone is recorded at: the graph's own, so that PipeWire does
// not resample it.
constexpr int kFallbackRate = 48000;
// Printed for the user to run; the commands here don't restart PipeWire themselves.
constexpr char kRestartHint[] = "systemctl --user restart pipewire";

// One decimal, the same step Calibrate rounds to, so a calibrated threshold prints exactly as it
// was chosen. Also used for the recording's length in seconds.
std::string Decibels(double db) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", db);
  return text;
}

// An empty string means that nothing is missing; otherwise the text itself becomes the error
// message.
void RequirePipeWirePrograms() {
  const std::string missing = MissingPipeWirePrograms();
  if (!missing.empty()) throw ToolError(ExitStatus::kInputMissing, missing);
}

// The callers check that the programs exist first, so that a missing pw-cli isn't reported as
// PipeWire being down.
void RequireRunningPipeWire() {
  if (!PipeWireAnswers()) {
    throw ToolError(ExitStatus::kInputMissing,
                    "PipeWire is not running for this user (pw-cli cannot reach it); start it "
                    "with: systemctl --user start pipewire");
  }
}

std::string BundleUri(const LiveSettings& settings) {
  return settings.stereo ? kLiveStereoUri : kLiveMonoUri;
}

// Mono and stereo have bundles of their own, so the check must use the settings that will be
// written to the drop-in.
void RequireInstalledBundle(const LiveSettings& settings) {
  if (FindInstalledBundle(BundleUri(settings)).empty()) {
    throw ToolError(ExitStatus::kModuleFailed, MissingBundleMessage(BundleUri(settings)));
  }
}

// The drop-in as written by us, else one error: missing (a usage error:
// install comes first) or edited by hand.
DropInContents RequireOurDropIn(const std::string& path) {
  DropInContents contents = ReadDropIn(path);
  if (contents.kind == DropInContents::Kind::kMissing) {
    throw ToolError(ExitStatus::kUsage, "there is no drop-in at " + path +
                                            "; write it first with levelhawk live install");
  }
  if (contents.kind == DropInContents::Kind::kEdited) {
    throw ToolError(ExitStatus::kOutputFailed, EditedByHandMessage(path));
  }
  // Only a drop-in of kind kOurs gets here, so its parsed settings can be changed and rendered
  // again.
  return contents;
}

// The default source's node.name, as the session manager keeps it in
// PipeWire's metadata; "" when none is set.
std::string DefaultSourceName() {
  const ProgramResult result = RunProgram({"pw-metadata", "0", "default.audio.source"}, 5.0);
  // The key has no spaces because it is looked for in the compacted text: {"name": "mic"} becomes
  // {"name":"mic"}, and mic is returned.
  const std::string key = "\"name\":\"";
  std::string text = result.out;
  // pw-metadata prints the value as JSON, with or without spaces.
  std::string compact;
  for (char c : text) {
    if (c != ' ') compact += c;
  }
  // The first match counts. A missing key, as when no default is set, or a value with no closing
  // quote gives "".
  const size_t at = compact.find(key);
  if (at == std::string::npos) return "";
  const size_t end = compact.find('"', at + key.size());
  return end == std::string::npos ? "" : compact.substr(at + key.size(), end - at - key.size());
}

// Applies `settings`' controls to the running filter, when it runs; true when
// it did.
bool ApplyToRunningFilter(const LiveSettings& settings) {
  const auto node = FindNode(kLiveCaptureNode);
  if (!node) return false;
  // Controls are addressed as graph node, colon, control name; RunStatus strips the same prefix
  // when it reads them back.
  const std::string prefix = std::string(kLiveGraphNode) + ":";
  // The chain stops at the first control that fails, so false can also mean that the earlier ones
  // were already set.
  return SetNodeControl(*node, prefix + "threshold", settings.threshold_db) &&
         SetNodeControl(*node, prefix + "width", settings.width_ms) &&
         SetNodeControl(*node, prefix + "hold", settings.hold_ms) &&
         SetNodeControl(*node, prefix + "release", settings.release_ms) &&
         SetNodeControl(*node, prefix + "floor", settings.floor_db);
}

// A temporary WAV path for a recording, removed when it goes.
class TemporaryRecording {
 public:
  TemporaryRecording() {
    // An empty TMPDIR counts as unset; otherwise the path would start at the root folder.
    const char* folder = std::getenv("TMPDIR");
    m_path = std::string(folder != nullptr && folder[0] != '\0' ? folder : "/tmp") +
             "/levelhawk-room-XXXXXX";
    // mkstemp creates the file and writes the unique name over the X's in `m_path`, so it needs
    // the string's own buffer. The descriptor is closed at once because the recorder and reader
    // open the file by its path.
    const int fd = mkstemp(m_path.data());
    if (fd < 0) throw ToolError(ExitStatus::kOutputFailed, "cannot make a temporary file");
    close(fd);
  }
  ~TemporaryRecording() { unlink(m_path.c_str()); }
  // A copy would hold the same path, and the first of the two to go would remove the file under
  // the other.
  TemporaryRecording(const TemporaryRecording&) = delete;
  TemporaryRecording& operator=(const TemporaryRecording&) = delete;
  const std::string& Path() const { return m_path; }

 private:
  std::string m_path;
};

// The threshold for the room tone recorded at `path`: its noise floor and
// how far the noise's own frames reach, measured as analyze measures them,
// with `margin_db` over that. Refuses a stretch that is not room tone.
double RoomToneThreshold(const std::string& path, const LiveCommand& command) {
  // The module is loaded for its math pin's list, from which the measures are read.
  const auto library = LoadModuleLibrary(command.module_path);
  const ModulePins pins = ReadModulePins(*library);
  const MeasureList measures = ReadMeasures(pins.math);
  // The Denoiser's measure port defaults to the peak, as does the drop-in.
  const Measure measure = measures.Of(pins.math.ValueOf("--math", "peak"));
  AudioReader input(path, "room tone");
  if (input.Frames() == 0) {
    throw ToolError(ExitStatus::kInputUnsupported, "the recording of the room holds no samples");
  }
  // Measured as linked, so a stereo recording too gives one floor, and `whole` holds it: the
  // drop-in has a single threshold for both channels.
  const NoiseFloorEstimate estimate =
      MeasureInputFloors(&input, measure, true, command.margin_db, false).whole;
  std::string why_not;
  const double threshold = RoomToneThresholdDb(estimate, command.margin_db, &why_not);
  // NaN is the sign of a refusal, with the reason left in `why_not`. It must be caught here,
  // before it can be rounded and written into a drop-in.
  if (std::isnan(threshold)) {
    throw ToolError(ExitStatus::kInputUnsupported,
                    "the room was not quiet enough to calibrate (" + why_not +
                        "); stay quiet and calibrate again, or give live install --threshold "
                        "LEVEL");
  }
  return threshold;
}

// An empty source is a setting of its own: it stays empty in the drop-in, and only Calibrate looks
// up the name behind it.
std::string SourceText(const LiveSettings& settings) {
  return settings.source.empty() ? "the default source" : "the source '" + settings.source + "'";
}

// A floor at or below the lowest of its range is shown as "off" rather than as a level.
void PrintSettings(const LiveSettings& s) {
  std::printf(
      "  threshold %s dBFS, width %g ms, hold %g ms, release %g ms, floor %s; %s, from %s\n",
      Decibels(s.threshold_db).c_str(), s.width_ms, s.hold_ms, s.release_ms,
      s.floor_db <= levelhawk_denoise::kFloorDbRange.lowest
          ? "off"
          : (Decibels(s.floor_db) + " dB").c_str(),
      s.stereo ? "stereo" : "mono", SourceText(s).c_str());
}

// Records the room and returns a threshold; storing it is left to the caller. Any failure throws,
// so a caller that writes afterwards leaves the old drop-in as it was.
double Calibrate(const LiveSettings& settings, const LiveCommand& command) {
  const std::string source = settings.source.empty() ? DefaultSourceName() : settings.source;
  if (source.empty()) {
    throw ToolError(ExitStatus::kInputMissing,
                    "PipeWire names no default source; name the microphone with --source NAME "
                    "(pw-cli ls Node lists the nodes)");
  }
  // The filter's own output has already been gated, so its floor would say nothing of the room's.
  // This also catches the node when it is named with --source.
  if (source == kLiveSourceNode) {
    throw ToolError(ExitStatus::kUsage,
                    "the default source is the de-noised microphone itself; name the real one "
                    "with --source NAME");
  }
  int rate = GraphRate();
  if (rate <= 0) rate = kFallbackRate;
  PrintToStderr("recording " + Decibels(command.seconds) + " s of the room from '" + source +
                "': please stay quiet...\n");
  // Declared in this scope so that the file lasts until the threshold has been measured. It is
  // made even when a save path is given, but then stays empty, and the recording remains at the
  // save path.
  TemporaryRecording temporary;
  const std::string& recording = command.save_path.empty() ? temporary.Path() : command.save_path;
  RecordSource(source, command.seconds, rate, settings.stereo ? 2 : 1, recording);
  // Rounded to a tenth of a decibel: -47.26 becomes -472.6, then -473, then -47.3.
  return std::round(RoomToneThreshold(recording, command) * 10.0) / 10.0;
}

// Every check comes before the recording, so the user isn't asked for silence only to be refused,
// and the write comes last, so a failure up to then leaves an existing drop-in alone.
int RunInstall(const LiveCommand& command) {
  RequirePipeWirePrograms();
  LiveSettings settings = command.settings;
  RequireInstalledBundle(settings);
  const std::string path = DropInPath();
  const DropInContents before = ReadDropIn(path);
  // A missing drop-in or one of our own is written without asking; hand edits are lost only with
  // `force`.
  if (before.kind == DropInContents::Kind::kEdited && !command.force) {
    throw ToolError(ExitStatus::kOutputFailed, EditedByHandMessage(path));
  }
  RequireRunningPipeWire();
  // A live host cannot measure the floor ahead: the room is measured now.
  if (command.calibrate) settings.threshold_db = Calibrate(settings, command);
  WriteDropIn(path, RenderDropIn(settings));
  std::printf("wrote %s: the source \"%s\" (node %s)\n", path.c_str(), kLiveDescription,
              kLiveSourceNode);
  PrintSettings(settings);
  std::printf(
      "to activate it, restart PipeWire: %s\nthen pick \"%s\" as the microphone in your "
      "applications; levelhawk live status checks it, levelhawk live remove undoes it\n",
      kRestartHint, kLiveDescription);
  return 0;
}

// Starts from the settings in the drop-in, not the command's: only the threshold and, if named,
// the source change. A drop-in edited by hand is refused, and `force` is not looked at here.
int RunCalibrate(const LiveCommand& command) {
  RequirePipeWirePrograms();
  const std::string path = DropInPath();
  DropInContents contents = RequireOurDropIn(path);
  if (!command.source.empty()) contents.settings.source = command.source;
  RequireRunningPipeWire();
  const double threshold = Calibrate(contents.settings, command);
  contents.settings.threshold_db = threshold;
  WriteDropIn(path, RenderDropIn(contents.settings));
  // The file is written first, so the new threshold is kept even when no filter is running. That
  // is no error; the message just leaves out the second half. A new source is not among the
  // controls sent, so the running filter doesn't pick it up here.
  const bool applied = ApplyToRunningFilter(contents.settings);
  std::printf("threshold %s dBFS, written to %s%s\n", Decibels(threshold).c_str(), path.c_str(),
              applied ? " and applied to the running filter" : "");
  return 0;
}

// Goes from the file to the node, its controls, its latency and last the gate, printing as it
// goes. An edited or missing drop-in is reported rather than refused, since the filter may still
// be loaded from before.
int RunStatus(const LiveCommand& command) {
  (void)command;
  RequirePipeWirePrograms();
  const std::string path = DropInPath();
  const DropInContents contents = ReadDropIn(path);
  switch (contents.kind) {
    case DropInContents::Kind::kMissing:
      std::printf("drop-in: none at %s (levelhawk live install writes it)\n", path.c_str());
      break;
    case DropInContents::Kind::kEdited:
      std::printf("drop-in: %s, changed by hand\n", path.c_str());
      break;
    case DropInContents::Kind::kOurs:
      std::printf("drop-in: %s\n", path.c_str());
      PrintSettings(contents.settings);
      break;
  }
  // Comes after the drop-in's report, so that part is still printed when PipeWire is down.
  RequireRunningPipeWire();
  const auto source = FindNode(kLiveSourceNode);
  const auto capture = FindNode(kLiveCaptureNode);
  // Both nodes are needed: the source for its state, the capture side for its controls.
  if (!source || !capture) {
    std::printf("filter: not loaded; restart PipeWire to load the drop-in (%s)\n", kRestartHint);
    return 0;
  }
  std::printf("filter: node %d (%s), %s\n", *source, kLiveSourceNode, NodeState(*source).c_str());
  // Starts at the defaults, so a control PipeWire doesn't publish still has a value for the
  // latency below.
  levelhawk_denoise::Controls controls;
  std::string published;
  bool gain_published = false;
  double gain_db = 0.0;
  for (const auto& [name, value] : NodeControls(*capture)) {
    const std::string prefix = std::string(kLiveGraphNode) + ":";
    // The node's other properties are skipped; only names under the graph node's prefix are the
    // filter's controls.
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string control = name.substr(prefix.size());
    const float number = static_cast<float>(value);
    if (control == "threshold") controls.threshold_db = number;
    if (control == "width") controls.width_ms = number;
    if (control == "hold") controls.hold_ms = number;
    if (control == "measure") controls.measure = number;
    if (control == "floor") controls.floor_db = number;
    if (control == "release") controls.release_ms = number;
    if (control == "gain") {
      gain_published = true;
      gain_db = value;
    }
    // A name too long for the buffer is cut short, not overrun. Controls not matched above are
    // listed as well.
    char item[96];
    std::snprintf(item, sizeof item, "%s%s %g", published.empty() ? "" : ", ", control.c_str(),
                  value);
    published += item;
  }
  std::printf("  controls in PipeWire: %s\n", published.empty() ? "none" : published.c_str());
  int rate = GraphRate();
  if (rate <= 0) rate = kFallbackRate;
  // The Denoiser's own: the window less one sample, and its look-ahead.
  const int32_t latency =
      levelhawk_denoise::PinValuesFor(static_cast<float>(rate), controls).latency +
      levelhawk_denoise::LookaheadSamples(levelhawk_denoise::kLookaheadMs, rate);
  // In milliseconds, 480 samples at 48000 Hz would be 1000 * 480 / 48000 = 10.00.
  std::printf(
      "  latency %d samples (%.2f ms at %d Hz): the window less one sample and the gate's "
      "%g ms look-ahead\n",
      latency, 1000.0 * latency / rate, rate, levelhawk_denoise::kLookaheadMs);
  if (gain_published) {
    std::printf("  gain reduction %.1f dB\n", gain_db);
  } else {
    // This PipeWire publishes input controls only; the gate is read off the
    // output instead, over a short recording of the de-noised source.
    TemporaryRecording temporary;
    RecordSource(kLiveSourceNode, 0.3, rate, contents.settings.stereo ? 2 : 1, temporary.Path());
    AudioReader output(temporary.Path(), "the de-noised source");
    // Read counts in frames, so the buffer holds 4096 times the channels, and the loop below
    // covers count times the channels.
    std::vector<float> block(4096 * static_cast<size_t>(output.Channels()));
    double peak = 0.0;
    while (size_t count = output.Read(block.data(), 4096)) {
      for (size_t i = 0; i < count * static_cast<size_t>(output.Channels()); ++i) {
        peak = std::max(peak, std::fabs(static_cast<double>(block[i])));
      }
    }
    // Exact zero is handled apart, as log10 of it is minus infinity. Any sample other than zero
    // counts as open.
    if (peak == 0.0) {
      std::printf("  gate: shut (the output was silent over the last 0.3 s)\n");
    } else {
      // A peak of 0.1 gives 20 * -1 = -20.0 dBFS.
      std::printf("  gate: open (output peak %s dBFS over the last 0.3 s)\n",
                  Decibels(20.0 * std::log10(peak)).c_str());
    }
  }
  return 0;
}

// Needs neither the PipeWire programs nor a running PipeWire, so the drop-in can be removed even
// when both are gone. Nothing to remove counts as success, so a second call does no harm.
int RunRemove(const LiveCommand& command) {
  const std::string path = DropInPath();
  const DropInContents contents = ReadDropIn(path);
  if (contents.kind == DropInContents::Kind::kMissing) {
    std::printf("nothing to remove: there is no drop-in at %s\n", path.c_str());
    return 0;
  }
  if (contents.kind == DropInContents::Kind::kEdited && !command.force) {
    throw ToolError(ExitStatus::kOutputFailed, EditedByHandMessage(path));
  }
  // Only the file goes; a filter already loaded keeps running until PipeWire restarts, hence the
  // hint.
  if (unlink(path.c_str()) != 0) {
    throw ToolError(ExitStatus::kOutputFailed, "cannot remove " + path);
  }
  std::printf("removed %s; restart PipeWire to take the source away: %s\n", path.c_str(),
              kRestartHint);
  return 0;
}

}  // namespace

int RunLive(const LiveCommand& command) {
  switch (command.action) {
    case LiveCommand::Action::kInstall:
      return RunInstall(command);
    case LiveCommand::Action::kCalibrate:
      return RunCalibrate(command);
    case LiveCommand::Action::kStatus:
      return RunStatus(command);
    case LiveCommand::Action::kRemove:
      return RunRemove(command);
  }
  // Reached only by a value that is none of the actions above, since each case returns.
  return 0;
}

}  // namespace levelhawk_tool
