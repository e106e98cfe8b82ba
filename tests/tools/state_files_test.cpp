// px render with state files and host automation: banks saved by px load back (also into another copy
// of the plug-in), program files land in the current program, automation takes effect at its exact
// sample, and files or specs that do not fit are refused before anything is written; px info marks the
// parameters a host may automate.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "formats/vst_preset.h"
#include "support/host_patch.h"
#include "support/plugin_files.h"
#include "tools/px_run.h"

using namespace pxtest;

namespace {

// "Cutoff" (0..10 V, 0.5 V per memory) on output 1 and "Drive" (-5..5 V) on output 2.
ControlsPatchSpec twoSliders() {
  ControlsPatchSpec layout;
  layout.sliders = {{"Cutoff", 0, 10, 7}, {"Drive", -5, 5, 1, 0, 0, 0.25}};
  return layout;
}

struct Files {
  Files() { WriteBytes(dir.file("p.dat"), ControlsPatch(twoSliders())); }
  std::vector<std::vector<float>> render(std::vector<std::string> extra, const std::string& out = "out.wav",
                                         const std::string& source = "p.dat") {
    std::vector<std::string> args = {"render", dir.file(source), "-o", dir.file(out), "--seconds", "0.05"};
    args.insert(args.end(), extra.begin(), extra.end());
    last = RunPx(args);
    EXPECT_EQ(last.exitCode, 0) << last.err;
    auto channels = ReadWavSamples(dir.file(out));
    // A render of another shape fails here and comes back as two channels of NaN, so that the checks that
    // follow fail too without reading past what is there.
    const bool shaped = channels.size() == 2 && channels[0].size() == kFrames && channels[1].size() == kFrames;
    EXPECT_TRUE(shaped) << "the render has " << channels.size() << " channels";
    if (!shaped) channels.assign(2, std::vector<float>(kFrames, std::nanf("")));
    return channels;
  }
  static constexpr std::size_t kFrames = 2205;  // 0.05 s at 44.1 kHz
  TempFolder dir;
  PxResult last;
};

}  // namespace

TEST(PxStateFiles, SavedBankLoadsBack) {
  Files f;
  const auto first = f.render({"--set", "Cutoff=3", "--automate", "Drive=0.01:4", "--save-bank", f.dir.file("a.fxb")});
  EXPECT_FLOAT_EQ(first[0].back(), 0.3f);
  EXPECT_FLOAT_EQ(first[1].back(), 0.4f);
  const auto bank = px::formats::readVstBankFile(f.dir.file("a.fxb"));
  ASSERT_TRUE(bank.ok()) << bank.error();
  EXPECT_TRUE(bank->opaque);
  EXPECT_EQ(bank->pluginId, ('P' << 24) | ('x' << 16) | ('H' << 8) | 't');
  // Loaded before the first block: the values hold from the first sample on.
  const auto again = f.render({"--bank", f.dir.file("a.fxb")}, "again.wav");
  EXPECT_FLOAT_EQ(again[0].front(), 0.3f);
  EXPECT_FLOAT_EQ(again[1].front(), 0.4f);
  EXPECT_EQ(again[0], std::vector<float>(again[0].size(), 0.3f));
  // The bank holds every program: another program of it is there too.
  const auto third = f.render({"--bank", f.dir.file("a.fxb"), "--program", "4"}, "p4.wav");
  EXPECT_FLOAT_EQ(third[0].back(), 0.15f);
}

TEST(PxStateFiles, BankMovesBetweenTwoExportedCopies) {
  Files f;
  for (const char* name : {"CopyA", "CopyB"})
    ASSERT_EQ(RunPx({"export", f.dir.file("p.dat"), "-o", f.dir.file("plugins"), "--name", name}).exitCode, 0);
  const auto a = f.render({"--set", "Drive=norm:0.75", "--program", "2", "--save-bank", f.dir.file("a.fxb")}, "a.wav",
                          "plugins/CopyA.so");
  const auto b = f.render({"--bank", f.dir.file("a.fxb")}, "b.wav", "plugins/CopyB.so");
  EXPECT_FLOAT_EQ(a[1].back(), 0.25f);
  EXPECT_FLOAT_EQ(b[0].back(), a[0].back());  // program 2's cutoff: the bank's current program
  EXPECT_FLOAT_EQ(b[1].back(), a[1].back());
  EXPECT_FLOAT_EQ(b[0].back(), 0.05f);
}

TEST(PxStateFiles, ProgramFileLandsInTheCurrentProgram) {
  Files f;
  std::vector<std::uint8_t> chunk;
  std::int32_t id = 0;
  {
    auto h = HostFor(ControlsPatch(twoSliders()));
    id = h->effect()->uniqueID;
    h->effect()->setParameter(h->effect(), ParamIndex(*h, "Cutoff"), 0.8f);
    void* data = nullptr;
    const auto n = h->dispatch(vst2::effGetChunk, 1, 0, &data);
    chunk.assign(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + n);
  }
  px::formats::VstProgram program;
  program.opaque = true;
  program.pluginId = id;
  program.name = "Bright";
  program.chunk = chunk;
  ASSERT_TRUE(px::formats::writeVstProgramFile(f.dir.file("bright.fxp"), program).ok());
  const auto out = f.render({"--program", "6", "--preset", f.dir.file("bright.fxp")});
  EXPECT_FLOAT_EQ(out[0].back(), 0.8f);
  EXPECT_FLOAT_EQ(out[1].back(), 0.f);
}

TEST(PxRender, AutomationTakesEffectAtItsSample) {
  Files f;
  const auto out = f.render({"--block", "512", "--automate", "Cutoff=0:0,0.01:norm:1,0.03:5", "--automate",
                             "Drive=0.02:-5"});
  const std::size_t at10ms = 441, at30ms = 1323, at20ms = 882;
  EXPECT_FLOAT_EQ(out[0][at10ms - 1], 0.f);
  EXPECT_GT(out[0][at10ms], 0.f);
  EXPECT_FLOAT_EQ(out[0][at10ms + 3], 1.f);  // the button face glides over four samples
  EXPECT_FLOAT_EQ(out[0][at30ms - 1], 1.f);
  EXPECT_FLOAT_EQ(out[0][at30ms + 3], 0.5f);
  EXPECT_FLOAT_EQ(out[1][at20ms - 1], 0.f);
  EXPECT_FLOAT_EQ(out[1][at20ms + 3], -0.5f);
}

TEST(PxStateFiles, RefusedFilesAndSpecs) {
  Files f;
  px::formats::VstBank foreign;
  foreign.opaque = true;
  foreign.pluginId = 0x41424344;
  foreign.chunk = {1, 2, 3};
  ASSERT_TRUE(px::formats::writeVstBankFile(f.dir.file("foreign.fxb"), foreign).ok());
  WriteBytes(f.dir.file("cut.fxb"), {'C', 'c', 'n', 'K', 0, 0, 0, 40, 'F', 'B', 'C', 'h'});
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {{"--bank", f.dir.file("foreign.fxb")}, 1, "was saved by the plug-in 'ABCD', not by this one ('PxHt')"},
      {{"--bank", f.dir.file("cut.fxb")}, 1, "--bank: "},
      {{"--preset", f.dir.file("absent.fxp")}, 1, "--preset: "},
      {{"--automate", "Cutoff"}, 2, "--automate takes NAME=TIME:VALUE"},
      {{"--automate", "Cutoff=0.5"}, 2, "is not TIME:VALUE"},
      {{"--automate", "Cutoff=-1:0.5"}, 2, "is not TIME:VALUE"},
      {{"--automate", "Cutoff=0:norm:1.5"}, 2, "a normalised value is a number from 0 to 1"},
      {{"--automate", "Cutoff=0:12"}, 1, "--automate Cutoff: \"12\" is outside the parameter's range"},
      {{"--automate", "Label=0:x"}, 1, "--automate Label: the effect does not let hosts automate this parameter"},
      {{"--set", "Mode=Loud"}, 1, "--set Mode: \"Loud\" is not a value of this parameter"},
      {{"--automate", "Cutof=0:1"}, 1, "--automate: the effect has no parameter \"Cutof\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args = {"render", f.dir.file("p.dat"), "-o", f.dir.file("x.wav"), "--seconds", "0.01"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const PxResult r = RunPx(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(f.dir.file("x.wav")));
}

TEST(PxInfo, MarksTheParametersAHostMayAutomate) {
  Files f;
  const PxResult r = RunPx({"info", f.dir.file("p.dat")});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto lineOf = [&](const std::string& name) {
    const auto at = r.out.find("  " + name + " ");
    if (at == std::string::npos) return std::string();
    return r.out.substr(at, r.out.find('\n', at) - at);
  };
  EXPECT_NE(lineOf("Cutoff").find("0.000"), std::string::npos) << r.out;
  EXPECT_NE(lineOf("Cutoff").find("automatable"), std::string::npos) << r.out;
  EXPECT_NE(lineOf("Program Name").find("Sound 0"), std::string::npos) << r.out;
  EXPECT_EQ(lineOf("Program Name").find("automatable"), std::string::npos) << r.out;
}
