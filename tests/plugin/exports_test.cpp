// The plug-in exports its two entry points and nothing else of ours.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "test_paths.h"

TEST(Exports, OnlyTheTwoEntryPoints) {
  // Lists only the symbols the shared object defines in its dynamic table; stderr is merged so
  // that an nm failure still ends in pclose.
  const std::string cmd = std::string("nm -D --defined-only '") + PX_PLUGIN_PATH + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::set<std::string> names;
  char line[1024];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    // The name is the last space-separated field; with no space, npos + 1 wraps to 0 and the whole
    // line is kept.
    const auto sp = s.find_last_of(' ');
    std::string name = s.substr(sp + 1);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    names.insert(name);
  }
  // A nonzero status means nm failed, so an empty set cannot pass.
  ASSERT_EQ(pclose(p), 0);
  EXPECT_EQ(names, (std::set<std::string>{"VSTPluginMain", "main"}));
}
