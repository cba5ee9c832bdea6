// levelhawk run: any module's pins, bound by name from its own table, over an
// audio file. One instance per channel of IN, each through the instance
// driver; the stream goes as the module writes it, without alignment.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/audio_reader.h"
#include "audio/audio_writer.h"
#include "audio/output_files.h"
#include "base/tool_error.h"
#include "commands/commands.h"
#include "engine/control_signal.h"
#include "engine/module_loading.h"
#include "instance_driver.h"

namespace levelhawk_tool {
namespace {

using levelhawk_host::InstanceDriver;
using levelhawk_host::PinDescriptionCopy;
using levelhawk_host::PinTable;

// Being noreturn lets FindPin and ValueOf end on a call to it without a return value. Its exit
// status tells a wrong command line apart from the module failures that Misbehaved reports.
[[noreturn]] void Usage(const std::string& message) {
  throw ToolError(ExitStatus::kUsage, message);
}

// For failures found while the module is created, run or destroyed. Thrown before CommitTogether,
// it leaves RunModule without any output taking its final name.
[[noreturn]] void Misbehaved(const std::string& what) {
  throw ToolError(ExitStatus::kModuleFailed, "the module misbehaved: " + what);
}

// The table keeps a pin's type as a plain code, so the enum goes through ToCode before the
// comparison.
bool Is(const PinDescriptionCopy& pin, PinDataType type) {
  return pin.datatype == ToCode(type);
}
// A direction other than Out counts as input, so a pin with an unexpected direction code is still
// fed a buffer.
bool IsAudioInput(const PinDescriptionCopy& pin) {
  return Is(pin, PinDataType::Audio) && pin.direction != ToCode(PinDirection::Out);
}

// Returns the pin's index in the table, the number that the driver calls and the maps in RunModule
// use. Names must match exactly, and the first of two equal names wins. `option` only words the
// error.
int32_t FindPin(const PinTable& table, const std::string& name, const std::string& option) {
  for (int32_t pin = 0; pin < table.Count(); ++pin) {
    if (table.At(pin).name == name) return pin;
  }
  // Reached only when no name matched: the message lists every pin, so the user can correct the
  // name without a second command.
  std::string names;
  for (const PinDescriptionCopy& pin : table.Pins())
    names += (names.empty() ? "" : ", ") + pin.name;
  Usage(option + ": the module has no pin '" + name + "' (its pins: " + names + ")");
}

// A value pin's text as its value: a list's item by name or number, a
// bool's 0, 1, false or true, an int32's integer.
int32_t ValueOf(const PinTable& table, int32_t pin, const std::string& text,
                const std::string& option) {
  // Both the option texts and the table's own default texts come through here, so a default has to
  // follow the same spelling rules as a --pin value.
  const PinDescriptionCopy& description = table.At(pin);
  if (Is(description, PinDataType::List)) {
    const levelhawk_host::ListPin list = table.List(description.name);
    // The text is tried as given before it is read as a number, so an item whose name looks like a
    // number is found by that name first.
    if (const levelhawk_host::ListItem* item = list.Find(text)) return item->value;
    double number = 0.0;
    if (levelhawk_host::ReadDecimal(text, &number)) {
      for (const levelhawk_host::ListItem& item : list.items) {
        // Compared as doubles, without rounding: 2 picks the item of value 2, while 2.5 picks none
        // instead of being cut to 2.
        if (item.value == number) return item.value;
      }
    }
    std::string names;
    for (const levelhawk_host::ListItem& item : list.items) {
      names += (names.empty() ? "" : ", ") + item.name + "=" + std::to_string(item.value);
    }
    Usage(option + ": '" + text + "' is no item of " + description.name + " (" + names + ")");
  }
  if (Is(description, PinDataType::Bool)) {
    if (text == "1" || text == "true") return 1;
    if (text == "0" || text == "false") return 0;
    Usage(option + ": " + description.name + " is a bool: 0, 1, false or true");
  }
  double number = 0.0;
  // The range is tested before the cast because converting a double outside int32 is undefined.
  // 2147483647 passes and 2147483648 is refused; NaN fails the floor comparison and an infinity
  // fails the range.
  if (!levelhawk_host::ReadDecimal(text, &number) || number != std::floor(number) ||
      number < -2147483648.0 || number > 2147483647.0) {
    Usage(option + ": " + description.name + " is an int32: a whole number");
  }
  return static_cast<int32_t>(number);
}

// How one pin is fed or where it goes.
struct AudioInput {
  int32_t pin = 0;
  // When true, the pin reads the channel's row of IN and `signal` is left as constructed, so it
  // must not be asked for values.
  bool from_in = false;
  ControlSignal signal;  // a constant, or a file's values
};
// An entry's position in RunModule's list is also the slot of its buffer in out_rows, so the list
// must not be reordered once output_slot is built.
struct AudioOutput {
  int32_t pin = 0;
  size_t file = 0;  // into outputs[file]
};
// A file is as wide as its pins times the channels of IN: two pins over a stereo input make four
// channels.
struct OutputFile {
  std::string path;
  std::vector<int32_t> pins;  // in the order of their channels
};

}  // namespace

// Settles pins and values first, then opens the outputs, streams block by block, destroys the
// instances and commits last. Pin names and values are checked before the first PendingOutput
// exists, so a mistake there costs no file. The block length must be positive, since it sizes the
// buffers and the reads.
void RunModule(const RunModuleCommand& command) {
  const auto library = LoadModuleLibrary(command.module_path);
  AudioReader input(command.input_path, "input", command.raw_input);
  const int rate = input.SampleRate();
  const int channels = input.Channels();
  const int32_t block = command.block;

  levelhawk_host::DriverSettings settings;
  settings.sample_rate = static_cast<float>(rate);
  settings.block_size = block;
  // The read loop asks for at most `block` frames, so no Process call is longer than this.
  settings.longest_call = block;
  std::vector<std::unique_ptr<InstanceDriver>> drivers;
  for (int c = 0; c < channels; ++c) {
    drivers.push_back(std::make_unique<InstanceDriver>());
    if (!drivers.back()->Create(library->Main(), settings)) Misbehaved(drivers.back()->Error());
    // The pin count is known only once a driver exists, so the capacity grows here, after the
    // first Create has already used the smaller one.
    settings.event_capacity = std::max(settings.event_capacity, drivers.back()->Pins().Count());
  }
  // One table serves all channels, because every driver is created from the same library->Main().
  const PinTable table = drivers.front()->Pins();
  // Brings all drivers to the final capacity. With 20 pins and two channels, the first driver was
  // made before the count was known, so both are created again with room for at least 20 events.
  if (settings.event_capacity > 16) {
    for (auto& driver : drivers) {
      if (!driver->Create(library->Main(), settings)) Misbehaved(driver->Error());
    }
  }

  // Which pin takes IN.
  int32_t in_pin = -1;
  if (!command.in_pin.empty()) {
    in_pin = FindPin(table, command.in_pin, "--in");
    if (!IsAudioInput(table.At(in_pin))) Usage("--in: " + command.in_pin + " is no Audio input");
  } else {
    // The loop condition stops at the first Audio input in table order; -1 means none found yet.
    for (int32_t pin = 0; pin < table.Count() && in_pin < 0; ++pin) {
      if (IsAudioInput(table.At(pin))) in_pin = pin;
    }
    if (in_pin < 0) Usage("the module has no Audio input for IN");
  }

  // Every --pin, by name, once each.
  std::map<int32_t, std::string> given;
  for (const auto& [name, text] : command.pins) {
    const int32_t pin = FindPin(table, name, "--pin");
    if (pin == in_pin) Usage("--pin: " + name + " takes IN");
    // Keyed by pin index, emplace refuses a second entry, so a repeated name is an error and does
    // not silently replace the first value.
    if (!given.emplace(pin, text).second) Usage("--pin: " + name + " is given twice");
    const PinDescriptionCopy& description = table.At(pin);
    if (description.direction == ToCode(PinDirection::Out) ||
        Is(description, PinDataType::Forwarded)) {
      Usage("--pin: " + name + " is no input the tool can set");
    }
  }

  std::vector<AudioInput> audio_inputs;
  std::vector<std::pair<int32_t, int32_t>> values;  // pin, value at sample 0
  // Walks the whole table and not just the pins given, since Audio inputs nobody mentioned still
  // need a signal for Process to run.
  for (int32_t pin = 0; pin < table.Count(); ++pin) {
    const PinDescriptionCopy& description = table.At(pin);
    const auto found = given.find(pin);
    const std::string option = "--pin " + description.name;
    if (IsAudioInput(description)) {
      AudioInput audio;
      audio.pin = pin;
      audio.from_in = pin == in_pin;
      if (!audio.from_in) {
        SettingSource source;
        // An Audio input without --pin is held at its default, or at 0 when the table gives none.
        if (found == given.end()) {
          source.number =
              description.default_value.empty() ? 0.0 : table.DefaultNumber(description.name);
        } else if (!found->second.empty() && found->second[0] == '@') {
          // The rest of the text after the @ is the path: @gain.wav reads gain.wav.
          source.from_file = true;
          source.path = found->second.substr(1);
        } else if (!levelhawk_host::ReadDecimal(found->second, &source.number)) {
          Usage(option + ": '" + found->second + "' is no number (or @FILE)");
        }
        audio.signal =
            ControlSignal::FromSource(option, source, ControlSignal::Unit::kLinear, rate, channels);
      }
      audio_inputs.push_back(std::move(audio));
    } else if (Is(description, PinDataType::List) || Is(description, PinDataType::Bool) ||
               Is(description, PinDataType::Int32)) {
      // Value pins that are outputs get no start value; --pin has already refused them.
      if (description.direction == ToCode(PinDirection::Out)) continue;
      if (found != given.end()) {
        values.emplace_back(pin, ValueOf(table, pin, found->second, option));
      } else if (Is(description, PinDataType::List)) {
        // A List pin gets a start value even when not given. A Bool or Int32 pin with neither
        // --pin nor a default gets none queued.
        values.emplace_back(pin, table.List(description.name).default_value);
      } else if (!description.default_value.empty()) {
        values.emplace_back(pin, ValueOf(table, pin, description.default_value,
                                         "the default of " + description.name));
      }
    }
  }

  // Every --set, in time order; equal samples in the order given.
  struct ScheduledValue {
    // An absolute sample of the stream, resolved from the time given with the rate of IN.
    uint64_t sample;
    int32_t pin;
    int32_t value;
  };
  std::vector<ScheduledValue> scheduled;
  for (const RunModuleCommand::PinChange& change : command.changes) {
    const int32_t pin = FindPin(table, change.pin, "--set");
    const PinDescriptionCopy& description = table.At(pin);
    const bool value_pin = Is(description, PinDataType::List) ||
                           Is(description, PinDataType::Bool) ||
                           Is(description, PinDataType::Int32);
    // Audio pins are refused because changes travel as queued integer values, which ValueOf can
    // only make for these three types.
    if (!value_pin || description.direction == ToCode(PinDirection::Out)) {
      Usage("--set: " + change.pin + " is no List, Bool or Int32 input");
    }
    scheduled.push_back(ScheduledValue{ResolveSample(change.at, rate), pin,
                                       ValueOf(table, pin, change.value, "--set " + change.pin)});
  }
  // Stable, so two changes of one pin at the same sample reach the queue in command line order; a
  // plain sort could swap them.
  std::stable_sort(
      scheduled.begin(), scheduled.end(),
      [](const ScheduledValue& a, const ScheduledValue& b) { return a.sample < b.sample; });
  if (!scheduled.empty()) {
    // The drivers' queues hold the start values and every change at once.
    settings.event_capacity =
        std::max(settings.event_capacity, static_cast<int32_t>(values.size() + scheduled.size()));
    // Five start values and thirty changes need room for 35 events. The drivers take their
    // capacity at Create, so they are created once more here, before anything is queued.
    for (auto& driver : drivers) {
      if (!driver->Create(library->Main(), settings)) Misbehaved(driver->Error());
    }
  }

  // Where each Audio output goes: its --out file, or OUT.
  std::vector<OutputFile> files;
  std::map<int32_t, std::string> named;
  for (const auto& [name, path] : command.outs) {
    const int32_t pin = FindPin(table, name, "--out");
    const PinDescriptionCopy& description = table.At(pin);
    if (!Is(description, PinDataType::Audio) ||
        description.direction != ToCode(PinDirection::Out)) {
      Usage("--out: " + name + " is no Audio output");
    }
    if (!named.emplace(pin, path).second) Usage("--out: " + name + " is given twice");
  }
  std::vector<AudioOutput> audio_outputs;
  // Collects the outputs without --out and joins `files` last. With outputs 3, 4 and 5 and only 4
  // named, files[0] holds pin 4 and files[1] holds pins 3 and 5.
  OutputFile main_file{command.output_path, {}};
  for (int32_t pin = 0; pin < table.Count(); ++pin) {
    const PinDescriptionCopy& description = table.At(pin);
    if (!Is(description, PinDataType::Audio) ||
        description.direction != ToCode(PinDirection::Out)) {
      continue;
    }
    const auto found = named.find(pin);
    if (found != named.end()) {
      files.push_back(OutputFile{found->second, {pin}});
      audio_outputs.push_back(AudioOutput{pin, files.size() - 1});
    } else {
      main_file.pins.push_back(pin);
    }
  }
  if (!main_file.pins.empty()) {
    if (main_file.path.empty()) {
      Usage("OUT is missing: the outputs without --out go there");
    }
    files.push_back(main_file);
    for (int32_t pin : main_file.pins) audio_outputs.push_back(AudioOutput{pin, files.size() - 1});
  } else if (!main_file.path.empty()) {
    Usage("every Audio output has its --out file: OUT would stay empty");
  }
  if (files.empty()) Usage("the module has no Audio output");

  // Files read through @ count as inputs beside IN, so the check of paths covers them too. It must
  // run before any PendingOutput is made.
  std::vector<std::string> inputs{command.input_path};
  for (const auto& [pin, text] : given) {
    if (!text.empty() && text[0] == '@') inputs.push_back(text.substr(1));
  }
  std::vector<std::string> output_paths;
  for (const OutputFile& file : files) output_paths.push_back(file.path);
  CheckOutputPaths(inputs, output_paths);

  // The files, each with the input's channels per pin, pin-major.
  std::vector<std::unique_ptr<PendingOutput>> pending;
  // Declared after `pending` so that it is destroyed first: each writer works on the descriptor of
  // its PendingOutput.
  std::vector<std::unique_ptr<AudioWriter>> writers;
  for (const OutputFile& file : files) {
    const int file_channels = channels * static_cast<int>(file.pins.size());
    const bool stream = IsStreamOutput(file.path);
    const int container = ChooseContainer(file.path, command.output.type, stream);
    const int format = ChooseOutputFormat(file.path, container, input.Format(),
                                          command.output.format, rate, file_channels);
    pending.push_back(std::make_unique<PendingOutput>(file.path));
    writers.push_back(std::make_unique<AudioWriter>(pending.back()->Descriptor(),
                                                    pending.back()->IsStream(), file.path, format,
                                                    rate, file_channels, input.Frames()));
  }

  for (auto& driver : drivers) {
    // Start values go in ahead of the scheduled ones, so a --set at sample 0 follows the start
    // value of its pin. Each channel's driver gets the same events.
    for (const auto& [pin, value] : values) {
      if (!driver->QueueListValue(0, pin, value)) Misbehaved("a value went to no value pin");
    }
    for (const ScheduledValue& change : scheduled) {
      if (!driver->QueueListValue(change.sample, change.pin, change.value)) {
        Misbehaved("a value went to no value pin");
      }
    }
  }

  const size_t frames_per_block = static_cast<size_t>(block);
  const size_t file_count = files.size();
  std::vector<float> interleaved(frames_per_block * static_cast<size_t>(channels));
  std::vector<std::vector<float>> in_rows(static_cast<size_t>(channels),
                                          std::vector<float>(frames_per_block));
  // [channel][output pin's position in table order][sample]
  std::map<int32_t, size_t> output_slot;
  // Maps a pin to its row in out_rows. The order is that of audio_outputs, with --out pins first,
  // so it can differ from table order.
  for (size_t i = 0; i < audio_outputs.size(); ++i) output_slot[audio_outputs[i].pin] = i;
  std::vector<std::vector<std::vector<float>>> out_rows(
      static_cast<size_t>(channels),
      std::vector<std::vector<float>>(audio_outputs.size(), std::vector<float>(frames_per_block)));
  std::vector<std::vector<float>> file_frames(file_count);

  for (;;) {
    // The last block may be shorter than the buffers, hence `frames` and not the block length in
    // the rest of the loop. An empty input leaves at once, and its files are still finished and
    // committed.
    const size_t frames = input.Read(interleaved.data(), frames_per_block);
    if (frames == 0) break;
    for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
      // Splits the frames into one row per channel: in stereo, sample 3 of channel 1 comes from
      // interleaved[7].
      for (size_t i = 0; i < frames; ++i) in_rows[c][i] = interleaved[i * channels + c];
    }
    // Advanced once per block, ahead of the channel loop, because all channels read their rows
    // from the same signal. Inside that loop it would move on once per channel.
    for (AudioInput& audio : audio_inputs) {
      if (!audio.from_in && !audio.signal.IsConstant()) audio.signal.Advance(frames);
    }
    for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
      InstanceDriver& driver = *drivers[c];
      for (AudioInput& audio : audio_inputs) {
        if (audio.from_in) {
          driver.Connect(audio.pin, in_rows[c].data());
        } else if (audio.signal.IsConstant()) {
          driver.SetConstant(audio.pin, audio.signal.ConstantValue());
        } else {
          // The module only reads its input pins.
          driver.Connect(audio.pin, const_cast<float*>(audio.signal.Row(static_cast<int>(c))));
        }
      }
      for (size_t o = 0; o < audio_outputs.size(); ++o) {
        driver.Connect(audio_outputs[o].pin, out_rows[c][o].data());
      }
      if (!driver.Process(frames)) Misbehaved("a pin of its table was left without a buffer");
      // Checked before the block is written, so output from a faulting call never reaches a
      // writer.
      if (driver.Fault() != nullptr) Misbehaved(driver.Fault());
    }
    for (size_t f = 0; f < file_count; ++f) {
      const size_t pins = files[f].pins.size();
      const size_t width = pins * static_cast<size_t>(channels);
      // Sized to this block's frames, so a short last block leaves no samples of the one before.
      file_frames[f].resize(frames * width);
      for (size_t p = 0; p < pins; ++p) {
        const size_t slot = output_slot[files[f].pins[p]];
        for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
          const float* row = out_rows[c][slot].data();
          // Channels of one pin lie side by side, then those of the next. With two pins in stereo
          // the width is 4, so frame 5 of pin 1, channel 1 lands at 20 + 2 + 1 = 23.
          for (size_t i = 0; i < frames; ++i) file_frames[f][i * width + p * channels + c] = row[i];
        }
      }
      writers[f]->Write(file_frames[f].data(), frames);
    }
  }
  // Destroying comes before finishing the files, so a fault that shows up only at teardown still
  // keeps every output from being committed.
  for (auto& driver : drivers) {
    driver->Destroy();
    if (driver->Fault() != nullptr) Misbehaved(driver->Fault());
  }
  // Every file is complete before any takes its final name, and they take
  // them together or not at all.
  for (auto& writer : writers) writer->Finish();
  // Borrowed pointers; `pending` keeps ownership and must stay unchanged until the commit returns.
  std::vector<PendingOutput*> outputs;
  for (auto& output : pending) outputs.push_back(output.get());
  CommitTogether(outputs);
}

}  // namespace levelhawk_tool
