// px: the command-line tool (build, dump, info, export, render, panel).
#include <cstdio>
#include <cstring>
#include <string>

namespace {
int usage() {
  std::fprintf(stderr,
               "usage: px <command> [options]\n"
               "commands: build, dump, info, export, render, panel\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::fprintf(stderr, "px: unknown command '%s'\n", argv[1]);
  return usage();
}
