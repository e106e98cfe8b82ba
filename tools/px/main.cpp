// px: the command-line tool. Dispatches to one command per file (cmd_*.cpp); see cli.h for the table.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "document/archive.h"
#include "tools/px/cli.h"
#include "tools/px/text_common.h"
#include "tools/px/text_syntax.h"

namespace {

// Prints the summary table first and then each command's usage line, both in the order Commands()
// returns them.
void usage(std::FILE* to) {
  std::fprintf(to, "usage: px <command> [arguments]     (px <command> --help for its options)\n\ncommands:\n");
  for (const auto& c : px::tool::Commands()) std::fprintf(to, "  %-8s %s\n", c.name, c.summary);
  std::fprintf(to, "\n");
  for (const auto& c : px::tool::Commands()) std::fprintf(to, "  %s\n", c.usage);
}

// The names feed SuggestText, which adds a hint after an unknown command name.
std::vector<std::string> commandNames() {
  std::vector<std::string> names;
  for (const auto& c : px::tool::Commands()) names.push_back(c.name);
  return names;
}

}  // namespace

// The exit code is 0 for version and help, 2 for a missing or unknown command or a usage error,
// and 1 for any other error a command throws as a std::exception; otherwise it is whatever the
// command returns.
int main(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "--version" || name == "version") {
    std::printf("px %s (Patchoria runtime; patch format %d, VST 2.4 plug-ins)\n", px::tool::kPxVersion,
                px::CURRENT_FILE_VERSION);
    return 0;
  }
  if (name == "help" || name == "--help" || name == "-h") {
    if (argc > 2) {
      if (const auto* c = px::tool::FindCommand(argv[2])) {
        std::fputs(px::tool::CommandHelp(*c).c_str(), stdout);
        return 0;
      }
      std::fprintf(stderr, "px help: unknown command \"%s\"%s\n", argv[2],
                   px::tool::SuggestText(argv[2], commandNames()).c_str());
      return 2;
    }
    usage(stdout);
    return 0;
  }
  if (const auto* c = px::tool::FindCommand(name)) {
    const std::vector<std::string> args(argv + 2, argv + argc);
    // The handlers run from the most specific down: a help request prints the command's help and
    // exits 0, a usage error adds the command's usage line and exits 2, and a TextError's message
    // is printed alone, without the "px name:" prefix the general handler adds.
    try {
      return c->run(args);
    } catch (const px::tool::HelpRequested&) {
      std::fputs(px::tool::CommandHelp(*c).c_str(), stdout);
      return 0;
    } catch (const px::tool::UsageError& e) {
      std::fprintf(stderr, "px %s: %s\nusage: %s\n", c->name, e.what(), c->usage);
      return 2;
    } catch (const px::tool::TextError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "px %s: %s\n", c->name, e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "px: unknown command \"%s\"%s\n", name.c_str(), px::tool::SuggestText(name, commandNames()).c_str());
  usage(stderr);
  return 2;
}
