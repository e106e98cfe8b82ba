/*
 * Holds the px command table with each command's help text, finds a command by name, builds the
 * text "px COMMAND --help" prints, and parses one command's arguments against a small option
 * table. ParseArgs walks the arguments once and stores every option value under the option's table
 * name, so an alias and its name share one slot. ParsedArgs then answers from that map: has() for
 * presence, value() for the last value, values() for all of them, and number()/integer() for
 * range-checked numbers. Every mistake on the command line is thrown as UsageError, and --help or
 * -h is thrown as HelpRequested.
 */
#include "tools/px/cli.h"

#include "tools/px/text_common.h"

namespace px::tool {

const std::vector<Command>& Commands() {
  // A function-local static is built once, on the first call, and lives until the program ends.
  // The Command pointers FindCommand returns point into this vector, so they stay valid for the
  // whole run. The order of the entries is the order px lists the commands in.
  static const std::vector<Command> table = {
      {"build", "px build PATCH.pxt -o PATCH.dat [--allow-errors]",
       "checks a readable patch and turns it into a patch file",
       "  -o, --output PATCH.dat  the patch file to write\n"
       "  --allow-errors          write it even when the checks find errors (a patch kept for its contents,\n"
       "                          not to be played: a plug-in refuses or misplays it)\n"
       "\n"
       "Mistakes are reported as FILE:LINE:COLUMN: message; any error stops the build and nothing is written.\n"
       "Warnings (a value outside a plug's range, a module that is not built yet...) are printed and the\n"
       "patch is written. The checks are listed in docs/patch-format.md.",
       RunBuild},
      {"dump", "px dump PATCH.dat|PLUGIN.so [-o PATCH.pxt] [--files DIR] [--force]",
       "writes a patch as readable text (standard output unless -o)",
       "  -o, --output PATCH.pxt  the text file to write (else standard output)\n"
       "  --files DIR             where embedded files and skin bitmaps go (else beside the text)\n"
       "  --force                 replace an existing text or side file that differs\n"
       "\n"
       "px build turns the text back into the same bytes.",
       RunDump},
      {"info", "px info PLUGIN.so|PATCH", "identity, inputs and outputs, programs, parameters, size of a plug-in",
       "Shows what a host sees, through the plug-in's VST 2 interface. Parameter values are shown as the\n"
       "host shows them; --set and --automate take them in that form.",
       RunInfo},
      {"export", "px export PATCH -o DIR --name NAME [--embed]", "makes a plug-in (NAME.so with NAME.dat, or inside)",
       "  -o, --output DIR  the folder to write into (made when missing)\n"
       "  --name NAME       the plug-in's file name without .so\n"
       "  --embed           put the patch inside NAME.so instead of NAME.dat beside it\n"
       "\n"
       "A .pxt is checked and built first. NAME.so and NAME.dat are replaced when they exist.",
       RunExport},
      {"render",
       "px render PLUGIN.so|PATCH [--midi FILE.mid] [--in FILE.wav] -o OUT.wav [--rate HZ] [--block N]\n"
       "          [--seconds S] [--tail S|auto] [--program P] [--set NAME=VALUE]... [--format f32|s16|s24]\n"
       "          [--bank FILE.fxb] [--preset FILE.fxp] [--save-bank FILE.fxb] [--automate NAME=TIME:VALUE,...]...\n"
       "          [--plot FILE.png]",
       "plays a plug-in offline through its VST 2 interface into a WAV file",
       "  --midi FILE.mid          notes and controllers at their exact samples (tempo map included)\n"
       "  --in FILE.wav            audio into the plug-in's inputs (rendered at the file's rate)\n"
       "  -o, --output OUT.wav     the WAV file to write\n"
       "  --rate HZ                sample rate (default: the input's, else 44100)\n"
       "  --block N                host block size (default 512)\n"
       "  --seconds S              length; without it: the end of the MIDI file or of the input, plus the tail\n"
       "  --tail S|auto            what follows that end: S seconds (default 1), or auto: until the output\n"
       "                           stays below -90 dBFS for half a second (at most 60 s)\n"
       "  --program P              host program, from 1\n"
       "  --set NAME=VALUE         a host parameter before the first block. VALUE as px info shows it\n"
       "                           (-5.000, a list item, a text), or norm:X for a normalised value 0..1\n"
       "  --automate NAME=T:V,...  host parameter values at times in seconds; V as for --set\n"
       "  --format f32|s16|s24     sample format (default f32)\n"
       "  --bank FILE.fxb          load a bank first; --preset FILE.fxp a program into the current one\n"
       "  --save-bank FILE.fxb     save every program after the last block\n"
       "  --plot FILE.png          also draw the result: waveform, spectrogram and level over time\n"
       "\n"
       "The summary gives the peak level, samples clipped by an integer format and samples that are not\n"
       "finite. A plug-in that refuses to run makes px exit with status 1.",
       RunRender},
      {"plot", "px plot SOUND.wav -o PICTURE.png [--width W] [--height H]",
       "draws a WAV file: waveform, spectrogram and level over time, into a PNG file",
       "  -o, --output PICTURE.png  the picture to write\n"
       "  --width W, --height H     its size in pixels (default 1200 x 720)",
       RunPlot},
      {"panel", "px panel PATCH|PLUGIN.so -o PANEL.png [--program N] [--set NAME=VALUE]...",
       "draws the panel as the plug-in's editor shows it, into a PNG file",
       "  -o, --output PANEL.png  the picture to write\n"
       "  --program N             host program, from 1\n"
       "  --set NAME=VALUE        a host parameter first, as for px render",
       RunPanel},
      {"modules", "px modules [TYPE] [--all] [--markdown]",
       "lists the module types by group, or shows one type's plugs",
       "  TYPE        a module type (\"SV Filter\"): its plugs with direction, type, default, range or list\n"
       "              items, whether polyphony passes, and help text\n"
       "  --all       also the hidden and obsolete types\n"
       "  --markdown  the reference of every type as docs/modules.md holds it",
       RunModules},
  };
  // The reference stays valid for the program's life because it refers to the static table, not to
  // a copy.
  return table;
}

// This is a linear search with an exact, case-sensitive match on the name, so "Build" finds
// nothing.
const Command* FindCommand(const std::string& name) {
  for (const Command& c : Commands())
    if (name == c.name) return &c;
  // An unknown name gives nullptr, and the caller must check for it before using the result.
  return nullptr;
}

std::string CommandHelp(const Command& c) {
  // The summaries in the table carry no final period; it is added here. For plot the text begins
  // "usage: px plot SOUND.wav ..." and then, after a blank line, "draws a WAV file: ... into a PNG
  // file.".
  std::string h = std::string("usage: ") + c.usage + "\n\n" + c.summary + ".\n";
  // A null or empty details string adds nothing, so the help then ends right after the summary
  // line.
  if (c.details && *c.details) h += std::string("\n") + c.details + "\n";
  return h;
}

std::optional<std::string> ParsedArgs::value(const std::string& name) const {
  auto it = values_.find(name);
  // Absence gives none. A flag is stored as one empty string, so value() on a flag yields "" and
  // not none; use has() to test a flag.
  if (it == values_.end() || it->second.empty()) return std::nullopt;
  // When a repeatable option is given several times, the last one given is the one returned.
  return it->second.back();
}

const std::vector<std::string>& ParsedArgs::values(const std::string& name) const {
  // The static empty vector lets an absent option still return a reference. A present option's
  // reference points into values_ and lives only as long as this ParsedArgs.
  static const std::vector<std::string> none;
  auto it = values_.find(name);
  return it == values_.end() ? none : it->second;
}

std::optional<double> ParsedArgs::number(const std::string& name, double lo, double hi) const {
  auto v = value(name);
  if (!v) return std::nullopt;
  auto d = ParseDouble(*v);
  // Both bounds are inclusive. The negated test also rejects a NaN, should ParseDouble yield one,
  // because every comparison with NaN is false. For example, with lo 8000 and hi 192000, "96000"
  // passes and "200000" throws.
  if (!d || !(*d >= lo && *d <= hi))
    throw UsageError("bad number for " + name + ": \"" + *v + "\" (expected " + NumberText(lo) + " to " +
                     NumberText(hi) + ")");
  return d;
}

std::optional<long long> ParsedArgs::integer(const std::string& name, long long lo, long long hi) const {
  auto v = value(name);
  if (!v) return std::nullopt;
  // ParseInteger applies the range itself, so text that is not a whole number and a number out of
  // range both end in the same message.
  auto i = ParseInteger(*v, lo, hi);
  if (!i)
    throw UsageError("bad number for " + name + ": \"" + *v + "\" (expected a whole number from " + std::to_string(lo) +
                     " to " + std::to_string(hi) + ")");
  // An absent option returns none before any parsing, so a caller can supply its own default.
  return *i;
}

// Arguments are handled strictly left to right, and an error thrown for an earlier argument comes
// before any later --help.
ParsedArgs ParseArgs(const std::string& command, const std::vector<std::string>& args,
                     const std::vector<OptionSpec>& table) {
  ParsedArgs out;
  bool optionsDone = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Empty strings, words without a leading dash and a lone "-" are positional. After "--" every
    // argument is positional, even "--help". A standalone "-5" is taken as an option and rejected
    // as unknown.
    if (optionsDone || a.empty() || a[0] != '-' || a == "-") {
      out.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsDone = true;
      continue;
    }
    // Help is checked before the table lookup, so it works for commands whose table is empty. "px
    // info --bogus --help" still fails on --bogus, because --bogus is seen first.
    if (a == "--help" || a == "-h") throw HelpRequested{};
    std::string name = a, inlineValue;
    bool hasInline = false;
    // Only long options are split at '=', so "--rate=48000" gives "--rate" and "48000". "-o=x" is
    // looked up whole and rejected as unknown. "--rate=" stores an empty value.
    if (const auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) == 0) {
      name = a.substr(0, eq);
      inlineValue = a.substr(eq + 1);
      hasInline = true;
    }
    const OptionSpec* found = nullptr;
    for (const OptionSpec& s : table)
      if (s.name == name || (!s.alias.empty() && s.alias == name)) found = &s;
    if (!found) {
      std::vector<std::string> names;
      // Only the table names go into the error's list and the suggestion; aliases such as --output
      // are left out.
      for (const OptionSpec& s : table) names.push_back(s.name);
      std::string known;
      for (const auto& n : names) known += (known.empty() ? "" : ", ") + n;
      throw UsageError("unknown option " + name + " for px " + command + SuggestText(name, names) +
                       (known.empty() ? " (it takes no options)" : " (options: " + known + ")"));
    }
    // Values are keyed by the table name, so "--output x" lands under "-o". That is also why "-o a
    // --output b" counts as the same option given twice.
    auto& slot = out.values_[found->name];
    // A non-repeatable option is rejected as soon as it appears a second time, before its value is
    // read.
    if (!found->repeatable && !slot.empty()) throw UsageError(found->name + " is given twice");
    if (found->valueName.empty()) {
      if (hasInline) throw UsageError(found->name + " takes no value");
      // The empty string marks the flag as present, so has() and values() both see it.
      slot.push_back("");
    } else if (hasInline) {
      slot.push_back(inlineValue);
    } else {
      // The value is the next argument taken as it stands, even if it starts with a dash. "--set
      // -x=1" therefore stores "-x=1", and a trailing "--rate" throws "--rate needs a value (HZ)".
      if (i + 1 >= args.size()) throw UsageError(found->name + " needs a value (" + found->valueName + ")");
      slot.push_back(args[++i]);
    }
  }
  return out;
}

}  // namespace px::tool
