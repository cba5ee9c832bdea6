/*
 * Defines the tool's subcommands on a CLI11 app and turns their option texts into runs. Each
 * constructor here registers a subcommand whose options write into the object's members, so the
 * object must stay in place until parsing is over; Run comes after that and parses texts such as
 * --margin and --format. denoise, envelope and plot share one path: plan the files, build a
 * BatchJob per input, and pass the list to RunJobs, which also checks the settings against the
 * module. analyze, demo, info and run instead fill a single command structure and hand it to one
 * function.
 */
#include "cli/subcommands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/noise_floor.h"
#include "audio/output_files.h"
#include "base/tool_error.h"
#include "cli/batch.h"
#include "cli/command_app.h"
#include "cli/live_subcommand.h"
#include "cli/option_values.h"
#include "cli/processing_options.h"
#include "commands/commands.h"
#include "denoise/controls.h"
#include "denoise/look_ahead.h"
#include "engine/worker_pool.h"
#include "plot/plot_render.h"

namespace levelhawk_tool {

namespace {

// How --threshold auto finds its level; `result` says what a command does
// when there is no floor.
std::string AutomaticNote(const char* result) {
  // `result` completes the sentence that the text breaks off after its last semicolon, so it
  // starts in lower case and brings its own full stop. The figures are plain text, not taken from
  // constants: a change to the measurement has to be repeated here by hand.
  return std::string(
             "--threshold auto reads IN once first (a pipe is spooled to a temporary file) and "
             "measures its level over 10 ms frames with the chosen --math. The noise floor over "
             "time is the minimum of those levels over 3 s windows; the noise's own frames "
             "around it show how far the noise reaches, and the threshold lies --margin above "
             "that reach. Where the speech stands less than 30 dB over the noise's reach, the "
             "threshold moves down toward the noise to keep quiet words, and says what share of "
             "the noise then passes. There is no floor when IN is digital silence, when a tenth "
             "of its frames are (the gaps are silent already), or when the loud frames stand "
             "less than 3 dB over the noise's reach (the level hardly varies: a steady tone, "
             "continuous music), and the reason gives the separation found; ") +
         result;
}

// The ending for AutomaticNote in denoise's help; it quotes the summary's wording, so the two have
// to change together.
constexpr const char* kDenoiseNoFloor =
    "then OUT is IN unchanged, the module does not run, and the summary says \"no noise floor "
    "found; output = input\". The summary appears on stderr when it is a terminal, or with "
    "--stats.";
constexpr const char* kAnalyzeNoFloor =
    "then analyze says \"no noise floor found\" and why (with --json, \"found\": false and "
    "\"why_not\").";

// Split at '|' into the names offered for --format. The help texts of denoise, envelope and run
// spell the same list out themselves, so a new format has to be added there as well.
constexpr const char* kFormatHelp = "float|pcm16|pcm24";
std::vector<std::string> FormatNames() {
  return SplitNames(kFormatHelp);
}

// denoise's own defaults, chosen on speech in noise; envelope and plot keep
// the pins' defaults, as the host has them, read from the module once it is
// loaded.
constexpr const char* kDitherHelp =
    "add TPDF dither (+-1 LSB, a fixed seed: the same input gives the same bytes) before a PCM "
    "output is rounded; samples already on its grid, silence among them, stay as they are";
// These defaults are texts because they take the same way through the parsers as typed values.
// denoise sets them in its constructor and plot takes them for --for denoise, so the picture
// follows the command when one changes.
constexpr const char* kDenoiseWidth = "10ms";
constexpr const char* kDenoiseHold = "100ms";
constexpr const char* kDenoiseMath = "peak";
constexpr const char* kDenoiseLink = "on";
constexpr const char* kDenoiseKeepStart = "on";
// The release shared with the LV2 Denoiser, as a TIME text.
std::string DenoiseRelease() {
  char text[32];
  // %g drops trailing zeros, so a fallback of 50.0 would read "50ms". With its six significant
  // digits the result, unit included, stays well within 32 bytes.
  std::snprintf(text, sizeof text, "%gms",
                static_cast<double>(levelhawk_denoise::kReleaseMsRange.fallback));
  return text;
}

// The look-ahead shared with the LV2 Denoiser, as a TIME text.
std::string DenoiseLookahead() {
  char text[32];
  // The constant goes to %g without a cast, so it has to remain a floating-point type; an integer
  // there would be undefined behaviour.
  std::snprintf(text, sizeof text, "%gms", levelhawk_denoise::kLookaheadMs);
  return text;
}

// denoise's defaults, for the texts left unset.
void TakeDenoiseDefaults(ProcessingTexts* texts) {
  // An empty text does not prove that the option is absent: with --threshold "" the count is 1,
  // and the empty text is kept for the parser instead of quietly becoming "auto". Options passed
  // without a handle are judged by their text alone.
  const auto fill = [](std::string* text, const CLI::Option* option, const std::string& value) {
    if (text->empty() && (option == nullptr || option->count() == 0)) *text = value;
  };
  fill(&texts->threshold, texts->threshold_option, "auto");
  fill(&texts->width, texts->width_option, kDenoiseWidth);
  fill(&texts->hold, texts->hold_option, kDenoiseHold);
  fill(&texts->math, nullptr, kDenoiseMath);
  fill(&texts->link, nullptr, kDenoiseLink);
  fill(&texts->release, nullptr, DenoiseRelease());
  fill(&texts->keep_start, nullptr, kDenoiseKeepStart);
  fill(&texts->lookahead, nullptr, DenoiseLookahead());
  // Goes with the "auto" filled in above: the flag starts out false, and ToProcessingOptions reads
  // both later.
  texts->automatic_allowed = true;
}

// Runs `jobs` as one batch with the processing options in `texts`.
// The list names are refused, all jobs alike, before any job runs.
int RunJobs(const std::vector<BatchJob>& jobs, const ProcessingTexts& texts, const FilePlan& plan) {
  // The folder comes first, before a job can open a file in it.
  MakeOutputFolder(plan);
  // The callback gets the module's pins and resolves the settings against them; what it returns is
  // dropped, so it matters only for the errors it raises. The input is left empty because the
  // names are the same for the whole batch. `texts` is captured by reference and belongs to the
  // calling subcommand, which outlives this call.
  return RunBatch(jobs, texts.module_path, Threads(texts), texts.quiet,
                  [&texts](const ModulePins& pins) {
                    ResolveWithModule(ToProcessingOptions(texts, ""), pins);
                  });
}

// The denoise command. It starts from defaults of its own instead of the pins', and offers no
// --mode, because its result is defined for trapezoid alone. Each input becomes a job that carries
// a full copy of its settings.
class DenoiseSubcommand : public Subcommand {
 public:
  explicit DenoiseSubcommand(CLI::App* app) {
    // The texts get their defaults before the options are added, because AddDenoiserOptions shows
    // the values it finds in them; set later, they would apply but be missing from the help.
    m_texts.threshold = "auto";
    m_texts.automatic_allowed = true;
    m_texts.width = kDenoiseWidth;
    m_texts.hold = kDenoiseHold;
    m_texts.math = kDenoiseMath;
    m_texts.link = kDenoiseLink;
    m_texts.release = DenoiseRelease();
    m_texts.keep_start = kDenoiseKeepStart;
    m_texts.lookahead = DenoiseLookahead();
    m_app = app->add_subcommand("denoise",
                                "OUT = Preroll x Output with Mode trapezoid: IN with the gaps "
                                "between its bursts silenced, with ramps as long as the window");
    AddProcessingOptions(m_app, &m_texts, false, true, "OUT");
    AddDenoiserOptions(m_app, &m_texts);
    AddRangeOptions(m_app, &m_texts, "OUT");
    OfferValues(m_app
                    ->add_option("--format", m_format,
                                 "OUT's sample format: float|pcm16|pcm24 (default: IN's; a "
                                 "decoded mp3, ogg or opus input gives pcm16)")
                    ->type_name("NAME"),
                FormatNames());
    m_app->add_flag("--dither", m_dither, kDitherHelp);
    AddTypeOption(m_app, &m_type);
    m_app->footer(AutomaticNote(kDenoiseNoFloor) + " " + kSettingFilesNote);
    AddMarginOption(m_app, &m_margin);
    m_app
        ->add_option("--floor", m_floor,
                     "how much of the input the gaps keep: OUT = Preroll x (r + (1 - r) x "
                     "Output), r the floor as a gain: NdB such as -30dB, or off (-infdB), the "
                     "default: silent gaps")
        ->type_name("LEVEL|off");
    AddStatsFlag(m_app, &m_stats,
                 "print the summary (the noise floor and threshold chosen, the gate's open "
                 "share and openings, how much of the noise between sounds was silenced and its "
                 "level before and after, the time held open after sounds, the level kept) on "
                 "stderr even when it is no terminal; --stats=json prints it as JSON on stdout");
  }

  int Run() override {
    const FilePlan plan = PlanFiles(m_texts.Naming(), "");
    std::vector<BatchJob> jobs;
    // plan.outputs runs parallel to plan.inputs: entry i of one belongs to entry i of the other.
    // The loop only parses and collects, so a bad --margin or --floor stops the whole batch before
    // a job has started.
    for (size_t i = 0; i < plan.inputs.size(); ++i) {
      DenoiseCommand command;
      command.processing = ToProcessingOptions(m_texts, plan.inputs[i]);
      command.output_path = plan.outputs[i];
      // Without --format the field keeps its initial value, which stands for the input's own
      // format as the help describes it.
      if (!m_format.empty()) command.output.format = ParseSampleFormat("--format", m_format);
      command.output.type = m_type;
      command.output.dither = m_dither;
      command.margin_db = ParseMarginDecibels("--margin", m_margin);
      // With -30dB the ratio r is 10^(-30/20), about 0.032. Where Output is 0, r + (1 - r) x 0
      // keeps 3.2% of Preroll's amplitude; where it is 1, the sum is 1 and the signal passes
      // whole. "off" corresponds to r = 0.
      command.floor_ratio = ParseFloorRatio("--floor", m_floor);
      if (!m_stats.empty()) command.stats = ParseStatsChoice("--stats", m_stats);
      // The closures copy `command`, since it ends with this turn of the loop while the job runs
      // later.
      jobs.push_back(BatchJob{
          plan.inputs[i],
          command.processing.InputPaths(),
          {plan.outputs[i]},
          [command](const RunContext& context, int part) { RunDenoise(command, context, part); },
          [command] {
            // The container chosen here is not kept; the call tests OUT's name against --type
            // apart from the run itself.
            ChooseContainer(command.output_path, command.output.type,
                            IsStreamOutput(command.output_path));
          }});
      // Quiet wins over --stats=json: with both, no report is announced for this job. Reading
      // `command` is still fine here, as the closures hold copies.
      jobs.back().json_report = command.stats == StatsChoice::kJson && !command.processing.quiet;
    }
    return RunJobs(jobs, m_texts, plan);
  }

 private:
  ProcessingTexts m_texts;
  std::string m_format;
  bool m_dither = false;
  std::string m_type;
  // PlotSubcommand and AnalyzeSubcommand repeat this default. The three have to agree, or analyze
  // would print a different threshold from the one denoise picks, and plot would draw another.
  std::string m_margin = "3dB";
  std::string m_floor = "off";
  std::string m_stats;
};

// The envelope command. It leaves its setting texts empty, so the pins' defaults apply, and it can
// write a second file, Preroll, beside OUT.
class EnvelopeSubcommand : public Subcommand {
 public:
  explicit EnvelopeSubcommand(CLI::App* app) {
    m_app = app->add_subcommand(
        "envelope", "OUT = Output for the chosen --mode: the envelope, a 0/1 gate or a trapezoid");
    AddProcessingOptions(m_app, &m_texts, true, true, "OUT");
    AddTypeOption(m_app, &m_type);
    m_app
        ->add_option("--preroll", m_preroll,
                     "also write Preroll, the input as delayed with the envelope, to FILE")
        ->type_name("FILE");
    OfferValues(m_app
                    ->add_option("--format", m_format,
                                 "the outputs' sample format: float|pcm16|pcm24 (default: "
                                 "IN's; a decoded mp3, ogg or opus input gives pcm16)")
                    ->type_name("NAME"),
                FormatNames());
    m_app->add_flag("--dither", m_dither, kDitherHelp);
    AddStatsFlag(m_app, &m_stats,
                 "print the gate's open share and openings on stderr even when it is no "
                 "terminal; --stats=json prints them as JSON on stdout");
  }

  int Run() override {
    const FilePlan plan = PlanFiles(m_texts.Naming(), "");
    // --preroll names a single file, which the jobs of a batch would overwrite one after another,
    // so the combination is refused before any job is built.
    if (plan.batch && !m_preroll.empty()) {
      throw ToolError(ExitStatus::kUsage, "--preroll takes one input: give IN OUT --preroll FILE");
    }
    std::vector<BatchJob> jobs;
    for (size_t i = 0; i < plan.inputs.size(); ++i) {
      EnvelopeCommand command;
      command.processing = ToProcessingOptions(m_texts, plan.inputs[i]);
      command.output_path = plan.outputs[i];
      command.preroll_path = m_preroll;
      if (!m_format.empty()) command.output.format = ParseSampleFormat("--format", m_format);
      command.output.type = m_type;
      command.output.dither = m_dither;
      if (!m_stats.empty()) command.stats = ParseStatsChoice("--stats", m_stats);
      // Holds OUT and, if asked for, Preroll. The job declares both as its outputs, and the check
      // below goes through the same list.
      std::vector<std::string> outputs{command.output_path};
      if (!m_preroll.empty()) outputs.push_back(m_preroll);
      jobs.push_back(BatchJob{
          plan.inputs[i], command.processing.InputPaths(), outputs,
          [command](const RunContext& context, int part) { RunEnvelope(command, context, part); },
          [command, outputs] {
            // --type applies to both files, so each name is tested against it. The list is
            // captured by copy because it ends with the loop's turn.
            for (const std::string& output : outputs) {
              ChooseContainer(output, command.output.type, IsStreamOutput(output));
            }
          }});
      jobs.back().json_report = command.stats == StatsChoice::kJson && !command.processing.quiet;
    }
    return RunJobs(jobs, m_texts, plan);
  }

 private:
  ProcessingTexts m_texts;
  std::string m_preroll;
  std::string m_format;
  bool m_dither = false;
  std::string m_type;
  std::string m_stats;
};

// The plot command. Its settings come from the pins' defaults or, with --for denoise, from
// denoise's, so that the picture shows what that command would do. It adds denoise's options but
// writes a picture, and so has no sample format, dither or statistics.
class PlotSubcommand : public Subcommand {
 public:
  explicit PlotSubcommand(CLI::App* app) {
    m_app = app->add_subcommand(
        "plot",
        "picture of the input, the level, the Output, the threshold and the gate over time, in "
        "dBFS or linear: per pixel column the band from minimum to maximum of each curve, and "
        "the gate shaded by the share of the column's samples with it open. PICTURE's extension "
        "names its type: .png, .svg or .pdf");
    AddProcessingOptions(m_app, &m_texts, true, true, "PICTURE");
    // Set before AddDenoiserOptions so that the help shows it as the default. Release, kept start
    // and look-ahead stay empty here and are therefore shown without one.
    m_texts.link = kDenoiseLink;
    AddDenoiserOptions(m_app, &m_texts);
    AddRangeOptions(m_app, &m_texts, "the picture");
    OfferValues(m_app
                    ->add_option(
                        "--for", m_for,
                        "denoise: draw what denoise does, with its defaults for whatever is not "
                        "given (--threshold auto, its width, hold and measure, Mode trapezoid, the "
                        "release and the kept start); by default the pins' defaults")
                    ->type_name("denoise"),
                {"denoise"});
    AddMarginOption(m_app, &m_margin);
    m_app
        ->add_option("--size", m_size,
                     "the picture's size in pixels, from 320x200 up (default 1600x900)")
        ->type_name("WxH");
    m_app->add_flag("--linear", m_linear, "a linear value axis instead of dBFS");
    m_app->add_flag("--denoised", m_denoised,
                    "also draw the de-noised signal, Preroll x Output with Mode trapezoid");
  }

  int Run() override {
    const FilePlan plan = PlanFiles(m_texts.Naming(), ".png");
    // Size and margin are the same for every picture, so they are parsed once, ahead of the loop.
    const PlotSize size = ParsePlotSize("--size", m_size);
    if (!m_for.empty() && m_for != "denoise") {
      throw ToolError(ExitStatus::kUsage, "--for: '" + m_for + "' is not denoise");
    }
    // Has to come before the loop, where ToProcessingOptions reads m_texts. It fills gaps only:
    // with "--for denoise --hold-ms 50ms" the hold stays 50ms and the rest follows denoise.
    if (m_for == "denoise") {
      TakeDenoiseDefaults(&m_texts);
      // A --mode that was given wins, so "--for denoise --mode rectangle" draws the rectangle.
      if (m_texts.mode.empty()) m_texts.mode = "trapezoid";
    }
    const double margin = ParseMarginDecibels("--margin", m_margin);
    std::vector<BatchJob> jobs;
    for (size_t i = 0; i < plan.inputs.size(); ++i) {
      PlotCommand command;
      command.processing = ToProcessingOptions(m_texts, plan.inputs[i]);
      // Despite the field's name this is PICTURE's path for .svg and .pdf as well.
      command.png_path = plan.outputs[i];
      command.size = size;
      command.linear = m_linear;
      command.denoised = m_denoised;
      command.margin_db = margin;
      jobs.push_back(BatchJob{
          plan.inputs[i],
          command.processing.InputPaths(),
          {plan.outputs[i]},
          [command](const RunContext& context, int part) { RunPlot(command, context, part); },
          [command] { PictureTypeOf("PICTURE", command.png_path); }});
    }
    return RunJobs(jobs, m_texts, plan);
  }

 private:
  ProcessingTexts m_texts;
  std::string m_for;
  std::string m_margin = "3dB";
  std::string m_size = "1600x900";
  bool m_linear = false;
  bool m_denoised = false;
};

// The analyze command. It writes no audio and builds no BatchJobs: RunAnalyze takes the whole list
// of inputs with a thread count, and its return value becomes the exit status.
class AnalyzeSubcommand : public Subcommand {
 public:
  explicit AnalyzeSubcommand(CLI::App* app) {
    m_app = app->add_subcommand(
        "analyze",
        "print the noise floor of each IN and the threshold that denoise --threshold auto "
        "would choose, in dBFS");
    // Several options here write directly into m_command; the ones that need parsing go to texts
    // of their own and are moved over in Run.
    m_app->add_option("IN", m_command.inputs, "input audio files; '-' is standard input")
        ->required();
    m_app->add_flag("--json", m_command.json,
                    "one JSON object per input and line: floor_dbfs, median_dbfs, "
                    "threshold_dbfs (null for -inf), found, and why_not when there is no floor");
    OfferValues(m_app
                    ->add_option("--math", m_math,
                                 std::string("level measure: ") + kLevelhawkMathNames +
                                     " (default " + kDenoiseMath + ")")
                    ->type_name("NAME"),
                SplitNames(kLevelhawkMathNames));
    m_app
        ->add_option("--margin", m_margin,
                     "how far above the noise's own reach the threshold lies, in dB (default "
                     "3dB)")
        ->type_name("DB");
    m_app->add_option("-j,--jobs", m_jobs, "inputs read at once (default: one per core)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024));
    AddRawInputOptions(m_app, &m_raw_input);
    AddModuleOption(m_app, &m_command.module_path);
    m_app->footer(AutomaticNote(kAnalyzeNoFloor));
  }

  int Run() override {
    m_command.math_name = m_math;
    m_command.margin_db = ParseMarginDecibels("--margin", m_margin);
    m_command.raw_input = ParseRawInput(m_raw_input);
    // The range check on -j refuses a typed 0, so 0 can only mean that the option was not given.
    m_command.threads = m_jobs > 0 ? m_jobs : CoreCount();
    return RunAnalyze(m_command);
  }

 private:
  AnalyzeCommand m_command;
  std::string m_math = kDenoiseMath;
  std::string m_margin = "3dB";
  RawInputTexts m_raw_input;
  int m_jobs = 0;  // 0: one per core
};

// The demo command. Its options bind directly to the command structure, so nothing is left for Run
// to parse.
class DemoSubcommand : public Subcommand {
 public:
  explicit DemoSubcommand(CLI::App* app) {
    m_app = app->add_subcommand(
        "demo",
        "make a built-in test signal, run denoise, envelope and plot on it, write "
        "input.wav, denoised.wav, envelope.wav and plot.png into DIR and print a summary");
    m_app->add_option("DIR", m_command.directory, "where to write (default ./levelhawk-demo)");
    AddModuleOption(m_app, &m_command.module_path);
    m_app->add_flag("-q,--quiet", m_command.quiet, "print nothing");
  }

  int Run() override {
    // A normal return counts as success, so a failure has to leave RunDemo as an exception.
    RunDemo(m_command);
    return static_cast<int>(ExitStatus::kSuccess);
  }

 private:
  DemoCommand m_command;
};

// "NAME=VALUE" as its two sides, split at the first '='. Throws ToolError(kUsage).
std::pair<std::string, std::string> NameAndValue(const std::string& option,
                                                 const std::string& text) {
  // "A=b=c" gives "A" and "b=c", so a value or file name may contain '='. "A=" is accepted with an
  // empty value, while "=b" and "A" are refused for want of a name or a '='.
  const size_t equals = text.find('=');
  if (equals == std::string::npos || equals == 0) {
    throw ToolError(ExitStatus::kUsage, option + " takes NAME=VALUE, not '" + text + "'");
  }
  return {text.substr(0, equals), text.substr(equals + 1)};
}

// The run command, for a module whose pins are not known beforehand: names and values stay texts
// here and are only split into pairs. The repeatable options gather in lists, which Run converts
// and appends to m_command.
class RunSubcommand : public Subcommand {
 public:
  explicit RunSubcommand(CLI::App* app) {
    m_app = app->add_subcommand(
        "run",
        "any module over IN, its pins set by name: IN into its first Audio input, its Audio "
        "outputs into OUT as channels (pin by pin, each with IN's channels), the stream as it "
        "comes out");
    m_app->add_option("IN", m_command.input_path, "input audio file; '-' is standard input")
        ->required();
    m_app->add_option("OUT", m_command.output_path,
                      "output audio file for the Audio outputs without --out; '-' is standard "
                      "output");
    AddModuleOption(m_app, &m_command.module_path);
    // TakeAll collects repeated --pin options, and the two limits make each take exactly one word.
    // Otherwise a list option would go on and swallow what follows: in "--pin X=2 out.wav" the
    // last word has to remain for OUT. --set and --out are set up alike for the same reason.
    m_app
        ->add_option("--pin", m_pins,
                     "a pin's value: a number for an Audio input (the same on every sample), "
                     "or @FILE for one value per sample; an item name or number for a list; 0 or "
                     "1 for a bool; an integer for an int32. Pins not given get their defaults")
        ->type_name("NAME=VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    m_app
        ->add_option("--set", m_changes,
                     "a List, Bool or Int32 pin's value from sample TIME on (a sample count, or "
                     "1.5s, 10ms), as a timed event that the module receives at that sample")
        ->type_name("TIME:NAME=VALUE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    m_app
        ->add_option("--in", m_command.in_pin, "the Audio input that takes IN (default: the first)")
        ->type_name("PIN");
    m_app->add_option("--out", m_outs, "write Audio output PIN into FILE instead of OUT")
        ->type_name("PIN=FILE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
    m_app->add_option("--block", m_command.block, "samples per process call (default 1024)")
        ->type_name("N")
        ->check(CLI::Range(1, 1 << 20));
    OfferValues(m_app
                    ->add_option("--format", m_format,
                                 "the outputs' sample format: float|pcm16|pcm24 (default: "
                                 "IN's; a decoded mp3, ogg or opus input gives pcm16)")
                    ->type_name("NAME"),
                FormatNames());
    AddTypeOption(m_app, &m_command.output.type);
    AddRawInputOptions(m_app, &m_raw_input);
  }

  int Run() override {
    // These loops append and never clear, so Run is meant to be called once per object; a second
    // call would pass each pin, output and change twice.
    for (const std::string& text : m_pins) m_command.pins.push_back(NameAndValue("--pin", text));
    for (const std::string& text : m_outs) m_command.outs.push_back(NameAndValue("--out", text));
    for (const std::string& text : m_changes) {
      // The first colon ends TIME, so TIME is written without one, as a sample count, 1.5s or
      // 10ms. "1.5s:Mode=rms" gives the time "1.5s", the name "Mode" and the value "rms"; a later
      // colon stays in the value.
      const size_t colon = text.find(':');
      if (colon == std::string::npos) {
        throw ToolError(ExitStatus::kUsage, "--set takes TIME:NAME=VALUE, not '" + text + "'");
      }
      const auto [name, value] = NameAndValue("--set", text.substr(colon + 1));
      m_command.changes.push_back({ParseTimePosition("--set", text.substr(0, colon)), name, value});
    }
    if (!m_format.empty()) m_command.output.format = ParseSampleFormat("--format", m_format);
    m_command.raw_input = ParseRawInput(m_raw_input);
    RunModule(m_command);
    return static_cast<int>(ExitStatus::kSuccess);
  }

 private:
  RunModuleCommand m_command;
  std::vector<std::string> m_pins;
  std::vector<std::string> m_outs;
  std::vector<std::string> m_changes;  // --set, TIME:NAME=VALUE
  std::string m_format;
  RawInputTexts m_raw_input;
};

// The info command. It takes no input file; --module is its only option, and errors leave RunInfo
// as exceptions.
class InfoSubcommand : public Subcommand {
 public:
  explicit InfoSubcommand(CLI::App* app) {
    m_app = app->add_subcommand("info",
                                "the module's name, unique id, help text and pin table, read "
                                "through its binary interface");
    AddModuleOption(m_app, &m_command.module_path);
  }

  int Run() override {
    RunInfo(m_command);
    return static_cast<int>(ExitStatus::kSuccess);
  }

 private:
  InfoCommand m_command;
};

}  // namespace

// The caller owns the result and has to keep it for as long as `app` may parse, because the
// options write into these objects. Moving the vector is harmless: the objects sit on the heap and
// keep their addresses. CLI11 lists subcommands in the order they were added, so the order here is
// also the order in the manual page and the completions.
std::vector<std::unique_ptr<Subcommand>> AddSubcommands(CLI::App* app) {
  std::vector<std::unique_ptr<Subcommand>> subcommands;
  subcommands.push_back(std::make_unique<DenoiseSubcommand>(app));
  subcommands.push_back(std::make_unique<EnvelopeSubcommand>(app));
  subcommands.push_back(std::make_unique<PlotSubcommand>(app));
  subcommands.push_back(std::make_unique<AnalyzeSubcommand>(app));
  subcommands.push_back(std::make_unique<DemoSubcommand>(app));
  subcommands.push_back(std::make_unique<InfoSubcommand>(app));
  subcommands.push_back(MakeLiveSubcommand(app));
  subcommands.push_back(std::make_unique<RunSubcommand>(app));
  return subcommands;
}

}  // namespace levelhawk_tool
