/*
 * Turns the program's arguments into work: one object per subcommand registers its options with
 * CLI11, which writes the parsed texts into that object's members. After a successful parse the
 * chosen object's Run converts those texts into typed commands. For denoise, envelope and plot it
 * also pairs inputs with outputs and hands one job per input to a shared batch runner. Misuse
 * found while parsing becomes a single line on stderr with the usage status; errors found later
 * are thrown as ToolError and pass through to the caller.
 */
#include "command_line.h"

#include <sys/stat.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "module_runner.h"
#include "noise_floor.h"
#include "option_values.h"
#include "output_files.h"
#include "plot_render.h"
#include "tool_error.h"
#include "worker_pool.h"

namespace levelhawk_tool {
namespace {

// Footer of the commands that take processing options; denoise puts the automatic-threshold note
// in front of it.
constexpr const char* kSettingFilesNote =
    "Levels: 0.01 (linear), -40dB or -40dBFS, -infdB (below every level: the gate always open); "
    "a bare negative threshold is refused. Times: 10 or 10ms, 0.01s. "
    "A FILE in place of a value for --threshold, --width-ms or --hold-ms is written @FILE, or as "
    "a path that exists and does not look like a number (10ms is always a time, auto always the "
    "keyword; @auto is the file). It is an audio file of per-sample values in the option's unit "
    "(linear, ms), read as float: mono or with IN's channel count, at IN's sample rate; past its "
    "end its last value holds. With a width from a file the output is the raw stream, as with "
    "--raw. Beware: a width that changes on every sample rebuilds and empties the window on "
    "every sample.";

// Shown by both denoise and analyze, since analyze reports the threshold that denoise would
// choose.
constexpr const char* kAutomaticNote =
    "--threshold auto reads IN once first (a pipe is spooled to a temporary file), measures its "
    "level over 50 ms frames with the chosen --math, takes the 10th percentile of those levels "
    "as the noise floor and sets the threshold --margin above it. There is no floor when IN is "
    "digital silence, when that percentile is digital silence (the gaps are silent already), or "
    "when the 90th percentile lies less than the margin + 6 dB above it (the level hardly "
    "varies: a steady tone, continuous music); then OUT is IN unchanged, the module does not run, "
    "and the summary says \"no noise "
    "floor found; output = input\". The summary appears on stderr when it is a terminal, or with "
    "--stats.";

// denoise's own defaults, chosen on speech in noise; envelope and plot keep
// the pins' defaults, as the host has them, read from the module once it is
// loaded.
constexpr const char* kDenoiseWidth = "10ms";
constexpr const char* kDenoiseHold = "100ms";
// Also the starting value of analyze's --math, so that by default both commands measure levels the
// same way.
constexpr const char* kDenoiseMath = "peak";

// The option texts of a processing command, before they become values.
struct ProcessingTexts {
  // CLI11 collects all the bare words here; PlanFiles decides later which are inputs and which are
  // outputs.
  std::vector<std::string> files;  // IN OUT, or IN... with --output-dir or --suffix
  // Empty and not given: the pin's default.
  std::string threshold;
  std::string width;
  std::string hold;
  std::string math;
  std::string mode;
  // Kept so that an option given with an empty value can be told from one not given: the text is
  // "" in both cases, but count() differs.
  CLI::Option* threshold_option = nullptr;
  CLI::Option* width_option = nullptr;
  CLI::Option* hold_option = nullptr;
  // Unparsed --set texts, in command-line order, which decides between changes at equal times.
  std::vector<std::string> changes;
  int32_t block = 1024;
  bool raw = false;
  std::string module_path;
  bool quiet = false;
  // Has to be set before AddProcessingOptions, which builds the help text and type name from it;
  // ToProcessingOptions enforces it after parsing.
  bool automatic_allowed = false;  // --threshold auto
  // Raw input, and batches.
  int rate = 0;
  // For both the rate and the channel count 0 means not given; the range checks start at 1, so a
  // user cannot enter it.
  int channels = 0;
  std::string encoding;
  std::string output_dir;
  std::string suffix;
  CLI::Option* suffix_option = nullptr;  // given, even if empty
  int jobs = 0;                          // 0: one per core
};

// What every output of a batch gets: a folder, a suffix, or both.
struct BatchNaming {
  std::string folder;  // empty: beside its input
  std::string suffix;
  // With its dot, such as the ".png" that plot passes.
  std::string extension;  // empty: the input's own
};

// `type` is written during parsing, so it must stay at this address until then. The same holds for
// the other helpers that take pointers.
void AddTypeOption(CLI::App* command, std::string* type) {
  command
      ->add_option("--type", *type,
                   "the output's container, in place of its extension; for '-' (standard "
                   "output) wav (default), flac, au, raw or ogg")
      ->type_name("NAME");
}

void AddModuleOption(CLI::App* command, std::string* path) {
  command
      ->add_option("--module", *path,
                   "the module library to load (default: the Module.sep built beside the tool)")
      ->type_name("PATH");
}

// "default 10ms", or the pin's own default where the command has none of its own.
std::string DefaultNote(const std::string& text) {
  // Works on the text as it stands before parsing: "10ms" gives "default 10ms", an empty text
  // points to the levelhawk info command.
  return text.empty() ? "default: the pin's own, as levelhawk info shows it" : "default " + text;
}

// Binds the options shared by denoise, envelope and plot to the fields of `texts`. A command's own
// defaults must already be in `texts`, because the help strings are built from them here, once.
// CLI11 keeps the addresses of the fields, so `texts` may not move or die before parsing ends.
// Leaving out with_mode makes --mode an unknown option, which MisuseMessage answers with a hint
// for denoise.
void AddProcessingOptions(CLI::App* command, ProcessingTexts* texts, bool with_mode, bool with_raw,
                          const char* out_name) {
  command
      ->add_option("FILES", texts->files,
                   std::string("IN ") + out_name +
                       ": the input audio file and the output; or IN... with --output-dir or "
                       "--suffix, for a batch. '-' is standard input (or output)")
      ->required();
  // The Option pointer is stored along with the text, for the given-or-not test in
  // ToProcessingOptions.
  texts->threshold_option =
      command
          ->add_option("--threshold", texts->threshold,
                       "gate threshold (\"Denoise\"): a LEVEL such as 0.01, -40dB or -infdB; " +
                           std::string(texts->automatic_allowed
                                           ? "auto, a margin above the input's noise floor; "
                                           : "") +
                           "or @FILE of linear values (" + DefaultNote(texts->threshold) + ")")
          ->type_name(texts->automatic_allowed ? "LEVEL|auto|@FILE" : "LEVEL|@FILE");
  texts->width_option =
      command
          ->add_option("--width-ms", texts->width,
                       "analysis window and ramp length (\"Width ms\"): a TIME such as 10, 10ms or "
                       "0.01s, or @FILE of ms; a width from a file makes the output the raw stream "
                       "(" +
                           DefaultNote(texts->width) + ")")
          ->type_name("TIME|@FILE");
  texts->hold_option =
      command
          ->add_option("--hold-ms", texts->hold,
                       "hold time (\"Nopump ms\") before the gate starts to close: a TIME such as "
                       "100ms or 1s, or @FILE of ms (" +
                           DefaultNote(texts->hold) + ")")
          ->type_name("TIME|@FILE");
  command
      ->add_option("--math", texts->math,
                   "level measure: an item of the module's Math list, as levelhawk info "
                   "shows them (" +
                       DefaultNote(texts->math) + ")")
      ->type_name("NAME");
  if (with_mode) {
    command
        ->add_option("--mode", texts->mode,
                     "Output shape: an item of the module's Mode list, as levelhawk info shows "
                     "them (" +
                         DefaultNote(texts->mode) + ")")
        ->type_name("NAME");
  }
  // An option bound to a vector would otherwise go on taking the words after it: in "--set
  // 1s:math=peak IN OUT" the file names would be lost to --set. One value per use, with TakeAll
  // gathering the repeats, leaves IN and OUT to FILES.
  command
      ->add_option("--set", texts->changes,
                   "change math or mode at TIME, as a timed event at that exact sample: "
                   "TIME:math=NAME or TIME:mode=NAME; a bare TIME is a count of samples, 1.5s or "
                   "10ms a time (x rate, truncated), counted from IN's first sample (past "
                   "the end: no effect); "
                   "repeatable, equal TIMEs apply in command-line order")
      ->type_name("TIME:KEY=NAME")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->allow_extra_args(false);
  if (with_raw) {
    command->add_flag("--raw", texts->raw,
                      "write the module's stream as it comes out, delayed by W - 1 samples (W: "
                      "the window in samples); by default the output lines up with IN sample for "
                      "sample and has its length");
  }
  // The range is checked while parsing, so a bad size is reported as misuse before any file is
  // touched.
  command
      ->add_option("--block", texts->block,
                   "samples per process call (default 1024, at most 1048576)")
      ->type_name("N")
      ->check(CLI::Range(1, kLargestBlock));
  AddModuleOption(command, &texts->module_path);
  command->add_flag("-q,--quiet", texts->quiet, "no progress bar, no summary");
  command
      ->add_option("-o,--output-dir", texts->output_dir,
                   "a batch: write each result into DIR, under its input's name")
      ->type_name("DIR");
  // The pointer matters here because an empty suffix is a valid choice that still asks for a
  // batch.
  texts->suffix_option =
      command
          ->add_option(
              "--suffix", texts->suffix,
              "a batch: write each result beside its input (or into --output-dir), its name "
              "with S before the extension")
          ->type_name("S");
  // Starting the range at 1 keeps 0 free to mean one thread per core.
  command
      ->add_option("-j,--jobs", texts->jobs,
                   "worker threads in all, across files and channels (default: one per core)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  command
      ->add_option("--rate", texts->rate,
                   "raw input (with --channels and --encoding): its rate in Hz")
      ->type_name("HZ")
      ->check(CLI::Range(1, 1 << 30));
  command->add_option("--channels", texts->channels, "raw input: its channel count")
      ->type_name("N")
      ->check(CLI::Range(1, 1024));
  command
      ->add_option("--encoding", texts->encoding,
                   "raw input: float|double|pcm8|u8|pcm16|pcm24|pcm32|ulaw|alaw, little-endian")
      ->type_name("NAME");
  // A later call to footer() replaces this text, which denoise makes use of.
  command->footer(kSettingFilesNote);
}

// Converts the option texts into typed settings for one input. It is called once per input, and
// once more by RunJobs with an empty path to check the list names. A usage error is thrown as
// ToolError. Settings that were not chosen keep the defaults of ProcessingOptions.
ProcessingOptions ToProcessingOptions(const ProcessingTexts& texts, const std::string& input) {
  ProcessingOptions options;
  options.input_path = input;
  // Any one of the three options declares the input raw, and then all three are needed: --rate
  // 48000 alone is refused instead of being ignored.
  const bool raw_given = texts.rate != 0 || texts.channels != 0 || !texts.encoding.empty();
  if (raw_given) {
    if (texts.rate == 0 || texts.channels == 0 || texts.encoding.empty()) {
      throw ToolError(ExitStatus::kUsage,
                      "raw input needs all of --rate, --channels and --encoding");
    }
    options.raw_input.rate = texts.rate;
    options.raw_input.channels = texts.channels;
    options.raw_input.subtype = ParseRawEncoding("--encoding", texts.encoding);
  }
  // True for a value the user gave, even an empty one, and for a default the command preset.
  // Denoise's "auto" passes on its text although count() is 0; --threshold "" passes on its count
  // of 1, so the parser gets to see the empty text.
  const auto chosen = [](const CLI::Option* option, const std::string& text) {
    return !text.empty() || (option != nullptr && option->count() > 0);
  };
  if (chosen(texts.threshold_option, texts.threshold)) {
    options.threshold = ParseThresholdSetting("--threshold", texts.threshold);
  }
  // Tested on the parsed value, not on the text, so the parser alone decides what counts as the
  // keyword.
  if (options.threshold.automatic && !texts.automatic_allowed) {
    throw ToolError(ExitStatus::kUsage,
                    "--threshold: auto is for denoise; 'levelhawk analyze IN' prints the level it "
                    "would choose");
  }
  if (chosen(texts.width_option, texts.width)) {
    options.width = ParseMillisecondsSetting("--width-ms", texts.width);
  }
  if (chosen(texts.hold_option, texts.hold)) {
    options.hold = ParseMillisecondsSetting("--hold-ms", texts.hold);
  }
  // The names are looked up in the module's lists once it is loaded.
  options.math_name = texts.math;
  // Stays empty for denoise, which does not register --mode.
  options.mode_name = texts.mode;
  for (const std::string& change : texts.changes) {
    // Appending keeps the command-line order of the changes.
    options.changes.push_back(ParseListChange("--set", change));
  }
  options.block_frames = texts.block;
  options.raw = texts.raw;
  options.module_path = texts.module_path;
  options.quiet = texts.quiet;
  return options;
}

// Line breaks become spaces and trailing spaces go: "a\nb\n" turns into "a b". MisuseMessage needs
// the trimming because it compares whole messages for equality.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Keeps the slash, so a file name can be appended directly: "in/a.wav" gives "in/", and a bare
// "a.wav" gives "".
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// The output of `input` in a batch.
std::string BatchOutput(const std::string& input, const BatchNaming& naming) {
  // Splits the last path component at its last dot. With folder "out", suffix "-x" and extension
  // ".png", "in/a.b.wav" has the stem "a.b" and becomes "out/a.b-x.png"; with no folder it becomes
  // "in/a.b-x.png".
  const size_t slash = input.find_last_of('/');
  const std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  // A dot in first place belongs to the name: ".take" is all stem and has no extension.
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension =
      !naming.extension.empty() ? naming.extension
                                : (dot == std::string::npos || dot == 0 ? "" : name.substr(dot));
  // FolderOf already ends in a slash or is empty, so only a given folder has one added.
  const std::string folder = naming.folder.empty() ? FolderOf(input) : naming.folder + "/";
  return folder + stem + naming.suffix + extension;
}

// The inputs and, one for one, their outputs: IN OUT, or a batch.
struct FilePlan {
  // inputs[i] belongs to outputs[i]; the commands walk both with one index.
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  bool batch = false;
};

// Without --output-dir and --suffix there must be exactly two names, IN and OUT, which are taken
// as they are. With either of them every name is an input, and its output name is derived by
// BatchOutput. `extension` replaces the input's own in a batch and has no effect on a plain IN
// OUT.
FilePlan PlanFiles(const ProcessingTexts& texts, const std::string& extension) {
  FilePlan plan;
  // Asks the option rather than the text, so that --suffix "" counts as given.
  const bool suffix_given = texts.suffix_option != nullptr && texts.suffix_option->count() > 0;
  if (texts.output_dir.empty() && !suffix_given) {
    if (texts.files.size() != 2) {
      throw ToolError(ExitStatus::kUsage,
                      "give IN OUT, or IN... with --output-dir DIR or --suffix S (got " +
                          std::to_string(texts.files.size()) + " file names)");
    }
    plan.inputs = {texts.files[0]};
    plan.outputs = {texts.files[1]};
    return plan;
  }
  if (!texts.output_dir.empty()) {
    struct stat status;
    // `status` is filled in only if stat succeeds, so each later look at st_mode depends on
    // `exists`.
    const bool exists = stat(texts.output_dir.c_str(), &status) == 0;
    const std::string& dir = texts.output_dir;
    const size_t dot = dir.find_last_of('.');
    // Guesses whether a missing folder was meant as an output file, to pick the more helpful
    // message. For "out.wav" the search is for ".wav.", and the closing dot stops a part such as
    // ".wa" from matching. In "v1.0/out" a slash follows the last dot, so that dot is no
    // extension. The match is case-sensitive.
    const bool audio_name =
        dot != std::string::npos && dir.find('/', dot) == std::string::npos &&
        std::string(".wav.flac.aif.aiff.ogg.oga.au.w64.rf64.caf.mp3.opus.png.svg.pdf.")
                .find(dir.substr(dot) + ".") != std::string::npos;
    // Catches -o used for a single output file, whether that file exists already or only has the
    // name of one.
    if ((exists && !S_ISDIR(status.st_mode)) || (!exists && audio_name)) {
      throw ToolError(ExitStatus::kUsage,
                      "-o: '" + dir + "' " + (exists ? "is a file" : "looks like a file name") +
                          "; -o names the folder a batch writes into (for one output, give IN "
                          "OUT without -o)");
    }
    // The folder is not created here; a missing one is an error.
    if (!exists || !S_ISDIR(status.st_mode)) {
      throw ToolError(ExitStatus::kUsage,
                      "--output-dir: '" + texts.output_dir + "' is not an existing folder");
    }
  }
  BatchNaming naming{texts.output_dir, texts.suffix, extension};
  plan.batch = true;
  for (const std::string& input : texts.files) {
    // Standard input has no name from which an output name could be built.
    if (input == "-") {
      throw ToolError(ExitStatus::kUsage,
                      "a batch reads files, not standard input ('-'); give IN OUT for a stream");
    }
    plan.inputs.push_back(input);
    plan.outputs.push_back(BatchOutput(input, naming));
  }
  return plan;
}

// CLI11's report of a misuse, as one line that names the command and what
// to do instead.
std::string MisuseMessage(CLI::App& app, const CLI::ParseError& error) {
  std::string command;
  // Called without arguments, get_subcommands() returns those found on the command line. The last
  // one is kept, and the name stays empty if parsing failed before any was seen.
  for (const CLI::App* sub : app.get_subcommands()) command = sub->get_name();
  const std::string help =
      " (see 'levelhawk" + (command.empty() ? "" : " " + command) + " --help')";
  const std::string text = OneLine(error.what());
  // The prefix stops before the plural s, so it fits a message about one argument as well as
  // several.
  if (text.rfind("The following argument", 0) == 0) {
    // "The following arguments were not expected: o.wav --mode": name the
    // first option among them, or else the first word.
    std::string extras = text.substr(text.find(':') + 1);
    // For " o.wav --mode" the loop ends with first = "o.wav" and option = "--mode", and the
    // message names --mode.
    std::string first, option;
    size_t at = 0;
    while (at < extras.size()) {
      const size_t start = extras.find_first_not_of(' ', at);
      if (start == std::string::npos) break;
      // For the last word find() returns npos, the largest size_t, so min() ends the word at the
      // end of the text.
      const size_t end = std::min(extras.size(), extras.find(' ', start));
      const std::string word = extras.substr(start, end - start);
      if (first.empty()) first = word;
      // The length test keeps a lone "-", which means standard input or output, from being taken
      // for an option.
      if (option.empty() && word.size() > 1 && word[0] == '-') option = word;
      at = end;
    }
    if (option.empty()) return "'" + first + "' was not expected" + help;
    std::string hint;
    if (command == "denoise" && option == "--mode") {
      hint =
          "; denoise always runs Mode trapezoid, 'levelhawk envelope --mode NAME' gives the "
          "other shapes";
    }
    return (command.empty() ? "levelhawk" : command) + " has no option " + option + hint + help;
  }
  if (text.rfind("A subcommand is required", 0) == 0) {
    return "give a command: denoise, envelope, plot, analyze, demo or info" + help;
  }
  // FILES and IN are the names under which the positional arguments are registered. Renaming one
  // there without changing it here would bring back CLI11's own wording.
  if (text == "FILES is required") return command + " needs IN and OUT" + help;
  if (text == "IN is required") return command + " needs at least one IN" + help;
  return text + help;
}

// Total number of worker threads: the --jobs value, or the core count while it is still 0.
int Threads(const ProcessingTexts& texts) {
  return texts.jobs > 0 ? texts.jobs : CoreCount();
}

// One command of the command line: its subcommand and options, added to
// the app on construction, and what runs once they are parsed. Each lives
// where CLI11 can write into its members until the run ends.
class CommandLine {
 public:
  virtual ~CommandLine() = default;
  // m_app is null until the derived constructor has added its subcommand.
  bool Parsed() const { return m_app != nullptr && m_app->parsed(); }
  // Returns the process exit status; a ToolError may be thrown instead.
  virtual int Run() = 0;

 protected:
  // Owned by the parent CLI::App, which must therefore outlive this object.
  CLI::App* m_app = nullptr;
};

// Runs `jobs` as one batch with the processing options in `texts`.
// The list names are refused, all jobs alike, before any job runs.
int RunJobs(const std::vector<BatchJob>& jobs, const ProcessingTexts& texts) {
  // The callback resolves the shared options against the module's pins and drops the result. An
  // empty input path will do, because the list names are the same for all jobs. Capturing `texts`
  // by reference relies on RunBatch being done with the callback when it returns.
  return RunBatch(jobs, texts.module_path, Threads(texts), texts.quiet,
                  [&texts](const ModulePins& pins) {
                    ResolveWithModule(ToProcessingOptions(texts, ""), pins);
                  });
}

// Sets its own defaults, then turns each input into a job that calls RunDenoise. Option texts are
// converted while the job list is built, so a bad value in them throws before RunJobs is reached.
class DenoiseLine : public CommandLine {
 public:
  explicit DenoiseLine(CLI::App* app) {
    // These assignments must come before AddProcessingOptions, which puts them into the help text.
    m_texts.threshold = "auto";
    m_texts.automatic_allowed = true;
    m_texts.width = kDenoiseWidth;
    m_texts.hold = kDenoiseHold;
    m_texts.math = kDenoiseMath;
    m_app = app->add_subcommand("denoise",
                                "OUT = Preroll x Output with Mode trapezoid: IN with the gaps "
                                "between its bursts silenced, with ramps as long as the window");
    // No --mode here, because RunDenoise fixes the mode itself.
    AddProcessingOptions(m_app, &m_texts, false, true, "OUT");
    m_app->add_option("--format", m_format,
                      "OUT's sample format: float|pcm16|pcm24 (default: IN's)");
    AddTypeOption(m_app, &m_type);
    // Replaces the footer that AddProcessingOptions has set, and so repeats its text after the
    // automatic note.
    m_app->footer(std::string(kAutomaticNote) + " " + kSettingFilesNote);
    m_app
        ->add_option("--margin", m_margin,
                     "with --threshold auto, how far above the noise floor the threshold lies, "
                     "in dB (default 10dB)")
        ->type_name("DB");
    m_app
        ->add_option("--floor", m_floor,
                     "how much of the input the gaps keep: OUT = Preroll x (r + (1 - r) x "
                     "Output), r the floor as a gain: NdB such as -30dB, or off (-infdB), the "
                     "default: silent gaps")
        ->type_name("LEVEL|off");
    // The braces give the value of the bare flag: --stats stores "text", --stats=json stores
    // "json", and an empty string means the flag was absent.
    m_app->add_flag("--stats{text}", m_stats,
                    "print the summary (the noise floor and threshold chosen, the gate's open "
                    "share and openings, the gaps' level before and after, the level kept) on "
                    "stderr even when it is no terminal; --stats=json prints it as JSON on stdout");
  }

  int Run() override {
    const FilePlan plan = PlanFiles(m_texts, "");
    std::vector<BatchJob> jobs;
    for (size_t i = 0; i < plan.inputs.size(); ++i) {
      // A fresh command per input, captured by value in the lambdas below, because this local is
      // gone by the time the job runs.
      DenoiseCommand command;
      command.processing = ToProcessingOptions(m_texts, plan.inputs[i]);
      command.output_path = plan.outputs[i];
      if (!m_format.empty()) command.output.format = ParseSampleFormat("--format", m_format);
      command.output.type = m_type;
      // The margin and floor texts are parsed even if not given; their initial values go through
      // the same parsers.
      command.margin_db = ParseMarginDecibels("--margin", m_margin);
      command.floor_ratio = ParseFloorRatio("--floor", m_floor);
      if (!m_stats.empty()) command.stats = ParseStatsChoice("--stats", m_stats);
      jobs.push_back(BatchJob{
          plan.inputs[i],
          command.processing.InputPaths(),
          {plan.outputs[i]},
          [command](const RunContext& context, int part) { RunDenoise(command, context, part); },
          [command] {
            // The chosen container is dropped: the call is here for its check of the output's name
            // and type. RunDenoise makes the same choice again for its own use.
            ChooseContainer(command.output_path, command.output.type,
                            IsStreamOutput(command.output_path));
          }});
    }
    return RunJobs(jobs, m_texts);
  }

 private:
  ProcessingTexts m_texts;
  std::string m_format;
  std::string m_type;
  std::string m_margin = "10dB";
  std::string m_floor = "off";
  std::string m_stats;
};

// Like denoise, but with --mode, without preset defaults, and with an optional second output file
// for the delayed input.
class EnvelopeLine : public CommandLine {
 public:
  explicit EnvelopeLine(CLI::App* app) {
    m_app = app->add_subcommand(
        "envelope", "OUT = Output for the chosen --mode: the envelope, a 0/1 gate or a trapezoid");
    AddProcessingOptions(m_app, &m_texts, true, true, "OUT");
    AddTypeOption(m_app, &m_type);
    m_app
        ->add_option("--preroll", m_preroll,
                     "also write Preroll, the input as delayed with the envelope, to FILE")
        ->type_name("FILE");
    m_app->add_option("--format", m_format,
                      "the outputs' sample format: float|pcm16|pcm24 (default: IN's)");
    m_app->add_flag("--stats{text}", m_stats,
                    "print the gate's open share and openings on stderr even when it is no "
                    "terminal; --stats=json prints them as JSON on stdout");
  }

  int Run() override {
    const FilePlan plan = PlanFiles(m_texts, "");
    // There is a single preroll path, which the jobs of a batch would all write to.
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
      if (!m_stats.empty()) command.stats = ParseStatsChoice("--stats", m_stats);
      // The preroll file is listed as an output of the job too, so the batch knows about both
      // files.
      std::vector<std::string> outputs{command.output_path};
      if (!m_preroll.empty()) outputs.push_back(m_preroll);
      jobs.push_back(BatchJob{
          plan.inputs[i], command.processing.InputPaths(), outputs,
          [command](const RunContext& context, int part) { RunEnvelope(command, context, part); },
          [command, outputs] {
            // One --type covers both files, so each name is tested against it.
            for (const std::string& output : outputs) {
              ChooseContainer(output, command.output.type, IsStreamOutput(output));
            }
          }});
    }
    return RunJobs(jobs, m_texts);
  }

 private:
  ProcessingTexts m_texts;
  std::string m_preroll;
  std::string m_format;
  std::string m_type;
  std::string m_stats;
};

// Draws one picture per input. The processing options are those of envelope, and the output name's
// extension selects the picture type.
class PlotLine : public CommandLine {
 public:
  explicit PlotLine(CLI::App* app) {
    m_app = app->add_subcommand(
        "plot",
        "picture of the input, the level, the Output, the threshold and the gate over time, in "
        "dBFS or linear: per pixel column the band from minimum to maximum of each curve, and "
        "the gate shaded by the share of the column's samples with it open. PICTURE's extension "
        "names its type: .png, .svg or .pdf");
    AddProcessingOptions(m_app, &m_texts, true, true, "PICTURE");
    m_app
        ->add_option("--size", m_size,
                     "the picture's size in pixels, from 320x200 up (default 1600x900)")
        ->type_name("WxH");
    m_app->add_flag("--linear", m_linear, "a linear value axis instead of dBFS");
    m_app->add_flag("--denoised", m_denoised,
                    "also draw the de-noised signal, Preroll x Output with Mode trapezoid");
  }

  int Run() override {
    // In a batch "in/a.wav" gives "in/a.png"; for a plain IN PICTURE the given name decides.
    const FilePlan plan = PlanFiles(m_texts, ".png");
    // Parsed once ahead of the loop, as it is the same for all the pictures.
    const PlotSize size = ParsePlotSize("--size", m_size);
    std::vector<BatchJob> jobs;
    for (size_t i = 0; i < plan.inputs.size(); ++i) {
      PlotCommand command;
      command.processing = ToProcessingOptions(m_texts, plan.inputs[i]);
      // Holds the picture's path whatever its type, so it may end in .svg or .pdf as well.
      command.png_path = plan.outputs[i];
      command.size = size;
      command.linear = m_linear;
      command.denoised = m_denoised;
      jobs.push_back(BatchJob{
          plan.inputs[i],
          command.processing.InputPaths(),
          {plan.outputs[i]},
          [command](const RunContext& context, int part) { RunPlot(command, context, part); },
          [command] { PictureTypeOf("PICTURE", command.png_path); }});
    }
    return RunJobs(jobs, m_texts);
  }

 private:
  ProcessingTexts m_texts;
  std::string m_size = "1600x900";
  bool m_linear = false;
  bool m_denoised = false;
};

// Takes inputs only and runs them through RunAnalyze without the batch runner. Some options are
// bound straight to the command, while those that need parsing are kept as text until Run.
class AnalyzeLine : public CommandLine {
 public:
  explicit AnalyzeLine(CLI::App* app) {
    m_app = app->add_subcommand(
        "analyze",
        "print the noise floor of each IN and the threshold that denoise --threshold auto "
        "would choose, in dBFS");
    m_app->add_option("IN", m_command.inputs, "input audio files; '-' is standard input")
        ->required();
    // Here -j is short for --json; in the processing commands it stands for --jobs.
    m_app->add_flag("-j,--json", m_command.json,
                    "one JSON object per input and line: floor_dbfs, median_dbfs, "
                    "threshold_dbfs (null for -inf), found, and why_not when there is no floor");
    m_app
        ->add_option("--math", m_math,
                     std::string("level measure: peak|avgabs|rms (default ") + kDenoiseMath + ")")
        ->type_name("NAME");
    m_app
        ->add_option("--margin", m_margin,
                     "how far above the noise floor the threshold lies, in dB (default 10dB)")
        ->type_name("DB");
    m_app->add_option("--rate", m_rate, "raw input: its rate in Hz")
        ->type_name("HZ")
        ->check(CLI::Range(1, 1 << 30));
    m_app->add_option("--channels", m_channels, "raw input: its channel count")
        ->type_name("N")
        ->check(CLI::Range(1, 1024));
    m_app->add_option("--encoding", m_encoding, "raw input: its encoding, as for denoise")
        ->type_name("NAME");
    m_app->footer(kAutomaticNote);
  }

  int Run() override {
    m_command.math = ParseMeasureName("--math", m_math);
    m_command.margin_db = ParseMarginDecibels("--margin", m_margin);
    // The same all-or-nothing rule as in ToProcessingOptions: one of the three options requires
    // the other two.
    if (m_rate != 0 || m_channels != 0 || !m_encoding.empty()) {
      if (m_rate == 0 || m_channels == 0 || m_encoding.empty()) {
        throw ToolError(ExitStatus::kUsage,
                        "raw input needs all of --rate, --channels and --encoding");
      }
      m_command.raw_input.rate = m_rate;
      m_command.raw_input.channels = m_channels;
      m_command.raw_input.subtype = ParseRawEncoding("--encoding", m_encoding);
    }
    // Files that fail with a ToolError are reported inside RunAnalyze, so the status may be
    // non-zero without an exception arriving here.
    return RunAnalyze(m_command);
  }

 private:
  AnalyzeCommand m_command;
  std::string m_math = kDenoiseMath;
  std::string m_margin = "10dB";
  int m_rate = 0;
  int m_channels = 0;
  std::string m_encoding;
};

// Binds its options directly to the command, as there is no text to convert; a failure in RunDemo
// has to arrive as an exception, since Run itself returns success.
class DemoLine : public CommandLine {
 public:
  explicit DemoLine(CLI::App* app) {
    m_app = app->add_subcommand(
        "demo",
        "make a built-in test signal, run denoise, envelope and plot on it, write "
        "input.wav, denoised.wav, envelope.wav and plot.png into DIR and print a summary");
    m_app->add_option("DIR", m_command.directory, "where to write (default ./levelhawk-demo)");
    AddModuleOption(m_app, &m_command.module_path);
    m_app->add_flag("-q,--quiet", m_command.quiet, "print nothing");
  }

  int Run() override {
    RunDemo(m_command);
    return static_cast<int>(ExitStatus::kSuccess);
  }

 private:
  DemoCommand m_command;
};

// Needs nothing but the module's path, and reports success whenever RunInfo returns without
// throwing.
class InfoLine : public CommandLine {
 public:
  explicit InfoLine(CLI::App* app) {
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

// Builds the parser, parses the arguments and runs the one chosen command. Only CLI11's parse
// errors are caught here; a ToolError from Run goes on to the caller, which has to turn it into an
// exit status.
int RunCommandLine(int argc, char** argv) {
  CLI::App app{
      "levelhawk: the Levelhawk2 envelope follower and noise gate on audio files, through the "
      "module's own binary interface.",
      "levelhawk"};
  app.set_version_flag("-V,--version", std::string("levelhawk ") + LEVELHAWK_VERSION);
  // Exactly one command is required, so a call with none or with two ends in a ParseError.
  app.require_subcommand(1);
  app.footer(
      "Exit status: 0 done, 2 usage or bad option value, 3 input missing or unreadable, "
      "4 unsupported input, 5 output cannot be written, 6 module library cannot be loaded "
      "or misbehaves, 7 out of memory or an internal fault. Outputs are written whole or not at "
      "all, and never over an input. "
      "Run 'levelhawk COMMAND --help' for a command's options.");

  // Declared after `app`, so they are destroyed before it, and as named locals they keep the
  // addresses that CLI11 writes to. The order of construction is the order of the commands in the
  // help.
  DenoiseLine denoise(&app);
  EnvelopeLine envelope(&app);
  PlotLine plot(&app);
  AnalyzeLine analyze(&app);
  DemoLine demo(&app);
  InfoLine info(&app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 reports --help and --version by throwing as well, with exit code 0; app.exit() prints
    // their text and returns the status.
    if (error.get_exit_code() == 0) return app.exit(error);  // --help, --version
    std::fprintf(stderr, "error: %s\n", MisuseMessage(app, error).c_str());
    return static_cast<int>(ExitStatus::kUsage);
  }
  for (CommandLine* command :
       std::initializer_list<CommandLine*>{&denoise, &envelope, &plot, &analyze, &demo, &info}) {
    // At most one command can be parsed, so the order of this list does not matter.
    if (command->Parsed()) return command->Run();
  }
  return static_cast<int>(ExitStatus::kSuccess);
}

}  // namespace levelhawk_tool
