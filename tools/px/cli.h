// Command-line plumbing shared by the px commands: the command table, option parsing from a small table,
// and the two kinds of failure (a wrong command line exits 2, a failed job exits 1).
#pragma once
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace px::tool {

// A wrong command line (unknown option, missing argument, bad number): exit code 2 with the usage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The job could not be done (missing file, a patch that does not load...): exit code 1.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// --help or -h among a command's arguments: its help goes to standard output, exit code 0.
struct HelpRequested {};

// The version px reports (px --version).
inline constexpr const char* kPxVersion = "1.1";

// One option a command takes.
struct OptionSpec {
  OptionSpec(std::string n, std::string v = {}, bool r = false, std::string al = {})
      : name(std::move(n)), valueName(std::move(v)), repeatable(r), alias(std::move(al)) {}
  std::string name;       // "--rate" or "-o"
  std::string valueName;  // "HZ"; empty for a flag
  bool repeatable = false;
  std::string alias;  // e.g. "--output" for "-o"
};

// The parsed command line of one command.
class ParsedArgs {
 public:
  std::vector<std::string> positional;
  bool has(const std::string& name) const { return values_.count(name) > 0; }
  // The value of an option given once (the last one when given more often), or none.
  std::optional<std::string> value(const std::string& name) const;
  const std::vector<std::string>& values(const std::string& name) const;
  // Numbers with range checks; errors name the option.
  std::optional<double> number(const std::string& name, double lo, double hi) const;
  std::optional<long long> integer(const std::string& name, long long lo, long long hi) const;

 private:
  friend ParsedArgs ParseArgs(const std::string&, const std::vector<std::string>&, const std::vector<OptionSpec>&);
  std::map<std::string, std::vector<std::string>> values_;
};

// Parses args against the table ("--opt VALUE" and "--opt=VALUE"; "--" ends the options). --help and -h,
// which every command takes, throw HelpRequested.
ParsedArgs ParseArgs(const std::string& command, const std::vector<std::string>& args,
                     const std::vector<OptionSpec>& table);

// A command: its name, usage lines, one-line summary, what --help adds (options and rules), and the
// function that runs it (returns the exit code).
struct Command {
  const char* name;
  const char* usage;
  const char* summary;
  const char* details;
  int (*run)(const std::vector<std::string>& args);
};

// Every command, in the order "px help" lists them. Add a command: one file with its run function, one entry here.
const std::vector<Command>& Commands();
const Command* FindCommand(const std::string& name);
// What "px COMMAND --help" prints.
std::string CommandHelp(const Command& c);

int RunBuild(const std::vector<std::string>& args);
int RunDump(const std::vector<std::string>& args);
int RunInfo(const std::vector<std::string>& args);
int RunExport(const std::vector<std::string>& args);
int RunRender(const std::vector<std::string>& args);
int RunPanel(const std::vector<std::string>& args);
int RunPlot(const std::vector<std::string>& args);
int RunModules(const std::vector<std::string>& args);

}  // namespace px::tool
