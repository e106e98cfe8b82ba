// Expected values computed by numpy: a python3 script run on blocks of float32 samples written to a
// temporary folder. Tests skip where no python3 is installed and fail where numpy is missing.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace pxtest {

// Debian's python3-numpy is installed for Debian's own interpreter, which a python3 earlier on the
// PATH (a version manager's) may not see: that one is the second choice. Empty when there is none.
inline std::string FindPython() {
  if (access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
  if (const char* path = std::getenv("PATH")) {
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':'))
      if (!dir.empty() && access((dir + "/python3").c_str(), X_OK) == 0) return dir + "/python3";
  }
  return "";
}

// One block for the script: written to NAME.in, named on the command line by `argument`; the script
// writes `results` float64 values to NAME.out.
struct NumpyBlock {
  std::string name;
  std::vector<float> samples;
  std::string argument;
  std::size_t results = 0;
};

// Runs `script` as: python3 SCRIPT FOLDER ARGS... BLOCK-ARGUMENTS...; fills `out` with each block's
// results in order. Returns "" or what went wrong.
inline std::string RunNumpyScript(const std::string& python, const char* script, const std::vector<std::string>& args,
                                  const std::vector<NumpyBlock>& blocks, std::vector<std::vector<double>>& out) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/px-numpy-XXXXXX";
  if (!mkdtemp(pattern)) return "cannot make a temporary folder";
  const fs::path dir(pattern);
  std::ofstream(dir / "script.py") << script;
  std::string command = "'" + python + "' '" + (dir / "script.py").string() + "' '" + dir.string() + "'";
  for (const std::string& a : args) command += " " + a;
  for (const NumpyBlock& b : blocks) {
    std::ofstream(dir / (b.name + ".in"), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.samples.data()), static_cast<std::streamsize>(b.samples.size() * 4));
    command += " " + b.argument;
  }
  command += " 2>'" + (dir / "errors").string() + "'";
  std::string error;
  if (std::system(command.c_str()) != 0) {
    std::ifstream in(dir / "errors");
    error = std::string(std::istreambuf_iterator<char>(in), {}) +
            "\n(numpy is needed: scripts/setup.sh installs Debian's python3-numpy)";
  }
  for (const NumpyBlock& b : blocks) {
    if (!error.empty()) break;
    std::vector<double> r(b.results);
    std::ifstream in(dir / (b.name + ".out"), std::ios::binary);
    in.read(reinterpret_cast<char*>(r.data()), static_cast<std::streamsize>(r.size() * 8));
    if (!in) error = "numpy wrote no result for " + b.name;
    out.push_back(std::move(r));
  }
  fs::remove_all(dir);
  return error;
}

}  // namespace pxtest
