/*
 * Declares `live` and its four subcommands on the CLI11 app and turns their options into one
 * LiveCommand. The constructor binds options to members: simple ones straight into m_command, the
 * others as text. After parsing, Run converts and checks those texts, picks the action from the
 * subcommand that was parsed, and passes the command to RunLive. A text that the checks here
 * refuse leaves as a ToolError with kUsage before RunLive is reached.
 */
#include "cli/live_subcommand.h"

#include <cmath>
#include <string>

#include "base/tool_error.h"
#include "cli/option_values.h"
#include "cli/processing_options.h"
#include "commands/commands.h"
#include "denoise/controls.h"

namespace levelhawk_tool {
namespace {

using levelhawk_denoise::ControlRange;

// The general exit statuses also go into the footer of `live`, added by CommandLineApp; this text
// says what some of them mean for the live route.
constexpr const char* kLiveFooter =
    "The live route runs the installed LV2 Denoiser in PipeWire's filter-chain and offers "
    "its output as a new source, \"Levelhawk2 de-noised microphone\". The tool writes one "
    "file, $XDG_CONFIG_HOME/pipewire/pipewire.conf.d/levelhawk2-denoiser.conf (~/.config "
    "without XDG_CONFIG_HOME), and nothing else; a copy edited by hand is left alone. It talks "
    "to PipeWire through pw-cli and pw-record (Debian: pipewire, pipewire-bin, wireplumber). "
    "Here status 3 means PipeWire is missing or not running, 4 the room was not quiet "
    "enough to calibrate, 5 the drop-in cannot be written or was edited by hand, and 6 the LV2 "
    "bundle is not installed where PipeWire looks.";

// A time in milliseconds within `range`, as --width-ms and --hold-ms take it.
double MillisecondsIn(const std::string& option, const std::string& text,
                      const ControlRange& range) {
  const SettingSource value = ParseMillisecondsSetting(option, text);
  // Written as a negated "inside the range", so that a NaN, which fails both comparisons, is
  // refused too. Both bounds are allowed values.
  if (value.from_file || !(value.number >= range.lowest && value.number <= range.highest)) {
    char bounds[96];
    std::snprintf(bounds, sizeof bounds, "a TIME from %g ms to %g ms",
                  static_cast<double>(range.lowest), static_cast<double>(range.highest));
    throw ToolError(ExitStatus::kUsage, option + ": '" + text + "' is not " + bounds +
                                            " (a live filter takes no files)");
  }
  return value.number;
}

// A level given as the tool takes levels, in dB within the port's range.
double DecibelsIn(const std::string& option, const std::string& text, double linear,
                  const ControlRange& range) {
  // A linear 0.01 gives -40 dB. Zero has no logarithm and becomes minus infinity, which a finite
  // lower bound refuses.
  const double db = linear > 0.0 ? 20.0 * std::log10(linear) : -INFINITY;
  if (!(db >= range.lowest && db <= range.highest)) {
    char bounds[96];
    std::snprintf(bounds, sizeof bounds, "a level from %g dB to %g dB",
                  static_cast<double>(range.lowest), static_cast<double>(range.highest));
    // Quotes the text as typed, not the converted value, so the user recognises it.
    throw ToolError(ExitStatus::kUsage, option + ": '" + text + "' is not " + bounds);
  }
  return db;
}

// A node name goes between quotes in the drop-in: plain printable text only.
std::string NodeNameOption(const std::string& option, const std::string& text) {
  // The bytes are read as unsigned so that UTF-8 names pass; as signed values, bytes from 0x80 up
  // would be negative and count as control characters. A quote or a backslash would end or alter
  // the quoted string in the drop-in.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '"' || c == '\\') {
      throw ToolError(ExitStatus::kUsage,
                      option + ": '" + text + "' is not a node name (pw-cli ls Node lists them)");
    }
  }
  return text;
}

// CLI11 keeps references to the members its options are bound to, so an object of this class must
// stay alive and at its address from construction until parsing is done.
class LiveSubcommand : public Subcommand {
 public:
  explicit LiveSubcommand(CLI::App* app) {
    m_app = app->add_subcommand(
        "live",
        "the de-noiser on the microphone, live through PipeWire: install, calibrate, status, "
        "remove");
    // Exactly one of the four must be given; Run relies on this when it takes the last case
    // without a test.
    m_app->require_subcommand(1);
    m_app->footer(kLiveFooter);

    m_install = m_app->add_subcommand(
        "install",
        "write the PipeWire drop-in that offers the de-noised microphone as a new source");
    // Bound as text, because the value may be a level or the word "auto"; Run tells them apart.
    m_install
        ->add_option("--threshold", m_threshold,
                     "the gate's threshold: a LEVEL such as -40dB, or auto: measure the room "
                     "right after, as calibrate does (default auto)")
        ->type_name("LEVEL|auto");
    m_install->add_option("--release", m_release, "the release TIME (default 50ms)")
        ->type_name("TIME");
    m_install->add_option("--floor", m_floor, "how much the gaps keep: NdB, or off (default off)")
        ->type_name("LEVEL|off");
    m_install
        ->add_option("--width-ms", m_width,
                     "the window; the latency is one sample less "
                     "(default 10ms)")
        ->type_name("TIME");
    m_install->add_option("--hold-ms", m_hold, "the hold (default 100ms)")->type_name("TIME");
    m_install->add_flag("--stereo", m_command.settings.stereo,
                        "the stereo Denoiser, one gate on both channels of a stereo microphone");
    // `install` and `calibrate` each get options of their own that write to the same members. Only
    // one of the two can be parsed in a run, so they do not overwrite each other.
    AddSourceOptions(m_install);
    m_install->add_flag("--force", m_command.force, "replace a drop-in edited by hand");

    m_calibrate = m_app->add_subcommand(
        "calibrate",
        "record the room for a few seconds, find its noise as analyze does and write the "
        "threshold into the drop-in (and into the running filter)");
    // CLI11 checks the 0.5 to 60 seconds while parsing, so Run does not check them again.
    m_calibrate->add_option("SECONDS", m_command.seconds, "how long to listen (default 5)")
        ->check(CLI::Range(0.5, 60.0));
    AddSourceOptions(m_calibrate);

    m_status = m_app->add_subcommand(
        "status", "whether the filter runs, its settings, its latency and its gate");
    m_remove = m_app->add_subcommand("remove", "remove the drop-in");
    m_remove->add_flag("--force", m_command.force, "remove a drop-in edited by hand too");
  }

  int Run() override {
    using Action = LiveCommand::Action;
    // Parsed for every action; `status` and `remove` have no --margin, so for them the text is the
    // default "10dB".
    m_command.margin_db = ParseMarginDecibels("--margin", m_margin);
    // An empty name means that no source was given, and m_command.source then keeps its initial
    // value.
    if (!m_source.empty()) m_command.source = NodeNameOption("--source", m_source);
    if (m_install->parsed()) {
      m_command.action = Action::kInstall;
      LiveSettings& settings = m_command.settings;
      settings.source = m_command.source;
      const SettingSource threshold = ParseThresholdSetting("--threshold", m_threshold);
      if (threshold.from_file) {
        throw ToolError(ExitStatus::kUsage, "--threshold: a live filter takes a LEVEL or auto");
      }
      // With "auto" there is no level yet: the calibrate flag is set and threshold_db keeps its
      // initial value.
      m_command.calibrate = threshold.automatic;
      if (!threshold.automatic) {
        settings.threshold_db = DecibelsIn("--threshold", m_threshold, threshold.number,
                                           levelhawk_denoise::kThresholdDbRange);
      }
      settings.release_ms =
          MillisecondsIn("--release", m_release, levelhawk_denoise::kReleaseMsRange);
      settings.width_ms = MillisecondsIn("--width-ms", m_width, levelhawk_denoise::kWidthMsRange);
      settings.hold_ms = MillisecondsIn("--hold-ms", m_hold, levelhawk_denoise::kHoldMsRange);
      const float floor = ParseFloorRatio("--floor", m_floor);
      // A ratio of 0 has no value in decibels and DecibelsIn would refuse it, so it takes the
      // port's lowest floor instead. Any ratio above 0 must lie within the port's range.
      settings.floor_db =
          floor > 0.0f ? DecibelsIn("--floor", m_floor, floor, levelhawk_denoise::kFloorDbRange)
                       : levelhawk_denoise::kFloorDbRange.lowest;
    } else if (m_calibrate->parsed()) {
      m_command.action = Action::kCalibrate;
    } else if (m_remove->parsed()) {
      m_command.action = Action::kRemove;
    } else {
      // Neither of the other three was parsed, so this is `status`.
      m_command.action = Action::kStatus;
    }
    return RunLive(m_command);
  }

 private:
  // The source and margin are kept as text for Run to check; the save path and the module path go
  // straight into m_command.
  void AddSourceOptions(CLI::App* command) {
    command
        ->add_option("--source", m_source,
                     "the microphone's node.name (pw-cli ls Node); default: PipeWire's default "
                     "source")
        ->type_name("NAME");
    command
        ->add_option("--margin", m_margin,
                     "how far over the level the room's own noise reaches the threshold lies, "
                     "in dB (default 10dB)")
        ->type_name("DB");
    command->add_option("--save", m_command.save_path, "keep the room's recording in FILE")
        ->type_name("FILE");
    AddModuleOption(command, &m_command.module_path);
  }

  LiveCommand m_command;
  // Owned by the CLI11 app; kept here so that Run can ask which one was parsed.
  CLI::App* m_install = nullptr;
  CLI::App* m_calibrate = nullptr;
  CLI::App* m_status = nullptr;
  CLI::App* m_remove = nullptr;
  // Defaults are texts so that they go through the same parsers and range checks as typed values.
  // The help strings in the constructor repeat them, so change both together.
  std::string m_threshold = "auto";
  std::string m_release = "50ms";
  std::string m_floor = "off";
  std::string m_width = "10ms";
  std::string m_hold = "100ms";
  std::string m_source;
  std::string m_margin = "10dB";
};

}  // namespace

// The app now holds references into the returned object, so the caller must keep it until the
// command has run.
std::unique_ptr<Subcommand> MakeLiveSubcommand(CLI::App* app) {
  return std::make_unique<LiveSubcommand>(app);
}

}  // namespace levelhawk_tool
