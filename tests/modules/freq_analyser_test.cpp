// "Freq Analyser": its display columns and its smoothed list against numpy's real FFT of the same
// windowed block (a python3 subprocess), columns beyond half the sample rate, waiting for the
// display, and settling on a constant input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "display_rig.h"
#include "modules/analysis.h"

using namespace px;
using namespace pxtest;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kN = kAnalyserFftSize;

// NAME.in (float32, 1024 samples) and the sample rate give NAME.out (float64): the 528 column
// integrals and the 513 magnitudes of the windowed block (DC halved), before any decibels.
const char* kNumpyScript = R"(
import sys
import numpy as np
folder, rate = sys.argv[1], float(sys.argv[2])
for name in sys.argv[3:]:
    x = np.fromfile(f'{folder}/{name}.in', dtype='<f4').astype(np.float64)
    n = x.size
    m = np.abs(np.fft.rfft(x * np.sin(np.pi * np.arange(n) / n) ** 2))
    m[0] *= 0.5
    def at(p):
        k = int(p)
        return m[512] if k >= 512 else m[k] + (p - k) * (m[k + 1] - m[k])
    def integral(a, b):
        ka, kb = int(a), int(b)
        if ka == kb or ka >= 512:
            return (b - a) * at((a + b) / 2)
        s = (ka + 1 - a) * (at(a) + m[ka + 1]) / 2
        s += sum((m[k] + m[k + 1]) / 2 for k in range(ka + 1, kb))
        if kb < 512:
            s += (b - kb) * (m[kb] + at(b)) / 2
        return s
    step = 11.0 / 528
    cols = []
    for j in range(528):
        lo = 10.0 * 2 ** (j * step - step / 2) / rate * n + 0.5
        hi = min(10.0 * 2 ** (j * step + step / 2) / rate * n + 0.5, 512.0)
        cols.append(0.0 if lo > 512 else integral(lo, max(lo, hi)))
    np.concatenate([np.array(cols), m]).astype('<f8').tofile(f'{folder}/{name}.out')
)";

std::string FindPython() {
  if (access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
  if (const char* path = std::getenv("PATH")) {
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':'))
      if (!dir.empty() && access((dir + "/python3").c_str(), X_OK) == 0) return dir + "/python3";
  }
  return "";
}

struct Case {
  std::string name;
  double rate;
  SampleFn fn;
};

// What the analyser published after its first block of each case.
struct Published {
  std::vector<float> columns, linear;
};

Published AnalyseFirstBlock(const Case& c) {
  DisplayRig<ug_freq_anal> r(c.rate);
  r.stream("Signal in", c.fn);
  r.e.start();
  r.e.run(static_cast<int>(kN) + 96);
  Published p;
  if (!r.spectrum->Take()) return p;
  const SpectrumFrame& f = r.spectrum->Front();
  p.columns.assign(f.columns.begin(), f.columns.end());
  p.linear.assign(f.linear.begin(), f.linear.end());
  return p;
}

std::string RunNumpy(const std::string& python, double rate, const std::vector<Case>& cases,
                     std::vector<std::vector<double>>& out) {
  char pattern[] = "/tmp/px-analyser-XXXXXX";
  if (!mkdtemp(pattern)) return "cannot make a temporary folder";
  const fs::path dir(pattern);
  std::ofstream(dir / "columns.py") << kNumpyScript;
  std::ostringstream command;
  command << "'" << python << "' '" << (dir / "columns.py").string() << "' '" << dir.string() << "' " << rate;
  for (const Case& c : cases) {
    std::vector<float> x(kN);
    for (std::size_t i = 0; i < kN; ++i) x[i] = c.fn(static_cast<std::uint32_t>(i));
    std::ofstream(dir / (c.name + ".in"), std::ios::binary)
        .write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(kN * 4));
    command << " " << c.name;
  }
  command << " 2>'" << (dir / "errors").string() << "'";
  std::string error;
  if (std::system(command.str().c_str()) != 0) {
    std::ifstream in(dir / "errors");
    error = std::string(std::istreambuf_iterator<char>(in), {}) +
            "\n(numpy is needed: scripts/setup.sh installs Debian's python3-numpy)";
  }
  for (const Case& c : cases) {
    if (!error.empty()) break;
    std::vector<double> v(kSpectrumColumns + kN / 2 + 1);
    std::ifstream in(dir / (c.name + ".out"), std::ios::binary);
    in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * 8));
    if (!in) error = "numpy wrote no result for " + c.name;
    out.push_back(std::move(v));
  }
  fs::remove_all(dir);
  return error;
}

// What float arithmetic may be off by in one bin, as the FFT's own test allows.
double BinTolerance(const SampleFn& fn) {
  double energy = 0;
  for (std::size_t i = 0; i < kN; ++i) energy += std::pow(fn(static_cast<std::uint32_t>(i)), 2);
  return 4.0 * FLT_EPSILON * std::log2(static_cast<double>(kN)) * std::sqrt(energy) + 1e-6;
}

double FromDb(float db, double scale) { return std::pow(10.0, db / 10.0) / scale; }

SampleFn Noise(unsigned seed) {
  auto values = std::make_shared<std::vector<float>>(kN);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  for (float& v : *values) v = d(rng);
  return [values](std::uint32_t t) { return (*values)[t % kN]; };
}

}  // namespace

TEST(FreqAnalyser, ColumnsAndListMatchNumpysRealFft) {
  const std::string python = FindPython();
  if (python.empty()) GTEST_SKIP() << "python3 is not installed: the analyser cannot be compared with numpy";
  for (double rate : {44100.0, 22050.0}) {
    SCOPED_TRACE(rate);
    const std::vector<Case> cases = {
        {"sine_1k", rate, Sine(1000.0, rate, 0.5)},
        {"sine_low", rate, Sine(37.0, rate, 0.8)},
        {"sine_high", rate, Sine(rate * 0.45, rate, 0.3)},
        {"noise", rate, Noise(7)},
    };
    std::vector<std::vector<double>> want;
    ASSERT_EQ(RunNumpy(python, rate, cases, want), "");
    for (std::size_t c = 0; c < cases.size(); ++c) {
      SCOPED_TRACE(cases[c].name);
      const Published got = AnalyseFirstBlock(cases[c]);
      ASSERT_EQ(got.columns.size(), kSpectrumColumns) << "no analysis after the first block";
      const double tol = BinTolerance(cases[c].fn);
      for (std::size_t j = 0; j < kSpectrumColumns; ++j) {
        // An integral over a width w adds up to w times one bin's error; both sides floor at 1e-11.
        const double expected = std::max(want[c][j], 1e-11);
        const double value = FromDb(got.columns[j], 0.1025390625);
        ASSERT_NEAR(value, expected, tol * 4 + expected * 1e-5) << "column " << j;
      }
      for (std::size_t k = 0; k < kSpectrumLinearUsed; ++k) {
        // The first analysis moves the list a quarter of the way from -100 dB.
        const float db = 4.f * got.linear[k] + 300.f;
        const double expected = std::max(want[c][kSpectrumColumns + k], 1e-11);
        ASSERT_NEAR(FromDb(db, 0.008398438), expected, tol + expected * 1e-4) << "bin " << k;
      }
      for (std::size_t k = kSpectrumLinearUsed; k < kSpectrumLinearPoints; ++k)
        ASSERT_EQ(got.linear[k], kSpectrumFloorDb);
    }
  }
}

// Above half the sample rate there is nothing to integrate: such a column reads the floor.
TEST(FreqAnalyser, ColumnsBeyondNyquistReadTheFloor) {
  const Published p = AnalyseFirstBlock({"sine", 22050.0, Sine(1000.0, 22050.0, 0.5)});
  ASSERT_EQ(p.columns.size(), kSpectrumColumns);
  const float floor = static_cast<float>(10.0 * std::log10(1e-11 * 0.1025390625));
  int beyond = 0;
  for (std::size_t j = 0; j < kSpectrumColumns; ++j) {
    const double lowEdge = 10.0 * std::exp2(j * 11.0 / 528 - 11.0 / 1056) / 22050.0 * 1024 + 0.5;
    if (lowEdge <= 512) continue;
    EXPECT_EQ(p.columns[j], floor) << "column " << j;
    ++beyond;
  }
  EXPECT_GT(beyond, 40);
}

// One analysis per result the display takes; the list keeps smoothing towards the spectrum.
TEST(FreqAnalyser, AnalysesAgainOnlyAfterTheDisplayTookTheLastResult) {
  DisplayRig<ug_freq_anal> r;
  r.stream("Signal in", Sine(1000.0, 44100.0, 0.5));
  r.e.start();
  r.e.run(20000);
  EXPECT_EQ(r.host.refreshes, 1);
  ASSERT_TRUE(r.spectrum->Take());
  const float first = r.spectrum->Front().linear[23];  // near 1 kHz
  r.e.run(static_cast<int>(kN) + 192);
  EXPECT_EQ(r.host.refreshes, 2);
  ASSERT_TRUE(r.spectrum->Take());
  EXPECT_GT(r.spectrum->Front().linear[23], first);
}

// A constant input: the list converges on its spectrum, then the analyser sleeps.
TEST(FreqAnalyser, SettlesAndSleepsOnAConstantInput) {
  DisplayRig<ug_freq_anal> r;
  r.e.set(r.m, "Signal in", "2");
  r.e.start();
  int results = 0;
  for (int i = 0; i < 200 && !r.m->IsSleeping(); ++i) {
    r.e.run(static_cast<int>(kN));
    if (r.spectrum->Take()) ++results;
  }
  EXPECT_TRUE(r.m->IsSleeping());
  EXPECT_GT(results, 10);
  r.spectrum->Take();
  // DC alone: the list's bin 0 is the halved DC term of the windowed block (sum of w is 512).
  const float dc = static_cast<float>(10.0 * std::log10(0.2 * 512 * 0.5 * 0.008398438));
  EXPECT_NEAR(r.spectrum->Front().linear[0], dc, 1e-4f);
}

TEST(SpectrumIntegral, TrapezoidsBetweenBinsAndPiecesAtTheEnds) {
  std::vector<float> m(513);
  for (std::size_t k = 0; k < m.size(); ++k) m[k] = static_cast<float>(k);  // M(p) = p
  struct Row {
    double a, b;
  };
  for (const Row& row : {Row{2.0, 5.0}, Row{2.25, 2.75}, Row{3.5, 10.25}, Row{500.5, 512.0}, Row{0.0, 512.0}}) {
    // The integral of p from a to b.
    EXPECT_NEAR(SpectrumIntegral(m.data(), row.a, row.b), (row.b * row.b - row.a * row.a) / 2, 1e-9)
        << row.a << " .. " << row.b;
  }
}
