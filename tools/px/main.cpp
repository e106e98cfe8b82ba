// px: the command-line tool. Dispatches to one command per file (cmd_*.cpp); see cli.h for the table.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tools/px/cli.h"
#include "tools/px/text_syntax.h"

namespace {

void usage(std::FILE* to) {
  std::fprintf(to, "usage: px <command> [arguments]\n\ncommands:\n");
  for (const auto& c : px::tool::Commands()) std::fprintf(to, "  %-8s %s\n", c.name, c.summary);
  std::fprintf(to, "\n");
  for (const auto& c : px::tool::Commands()) std::fprintf(to, "  %s\n", c.usage);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  const std::string name = argv[1];
  if (name == "help" || name == "--help" || name == "-h") {
    usage(stdout);
    return 0;
  }
  for (const auto& c : px::tool::Commands()) {
    if (name != c.name) continue;
    const std::vector<std::string> args(argv + 2, argv + argc);
    try {
      return c.run(args);
    } catch (const px::tool::UsageError& e) {
      std::fprintf(stderr, "px %s: %s\nusage: %s\n", c.name, e.what(), c.usage);
      return 2;
    } catch (const px::tool::TextError& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "px %s: %s\n", c.name, e.what());
      return 1;
    }
  }
  std::fprintf(stderr, "px: unknown command \"%s\"\n", name.c_str());
  usage(stderr);
  return 2;
}
