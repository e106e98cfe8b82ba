// px plot and px render --plot: a picture of the size asked for, the same whichever way it is made, with
// the samples beyond full scale drawn in red (and none red when nothing goes beyond).
#include <gtest/gtest.h>

#include "support/plugin_files.h"
#include "tools/px_run.h"
#include "ui/platform/image.h"

using namespace pxtest;

namespace {

std::string tone(const std::string& gain) {
  return "id \"Tone\"\ncontainer t \"Tone\" {\n  output Out\n  module tone \"1 KHz Tone\"\n  module level \"Level Adj\" {\n"
         "    Input 2 = " + gain + "\n  }\n  tone.Signal Out -> level.Input 1\n  level.Output -> Out\n}\n";
}

// The colour the waveform is drawn in where it goes beyond full scale.
constexpr px::platform::Colour kClipped = px::platform::Colour::rgb(210, 30, 30);

int countColour(const px::platform::Image& image, px::platform::Colour c) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += image.colourAt(x, y) == c;
  return n;
}

}  // namespace

TEST(PxPlot, DrawsTheSoundAndMarksWhatGoesBeyondFullScale) {
  TempFolder dir;
  WriteText(dir.file("soft.pxt"), tone("10"));
  WriteText(dir.file("loud.pxt"), tone("30"));
  for (const char* name : {"soft", "loud"}) {
    SCOPED_TRACE(name);
    const std::string wav = std::string(name) + ".wav", png = std::string(name) + ".png";
    const PxResult r = RunPx({"render", std::string(name) + ".pxt", "-o", wav, "--seconds", "0.3", "--plot", png},
                             dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string why;
    const px::platform::Image rendered = px::platform::Image::readPng(dir.file(png), &why);
    ASSERT_FALSE(rendered.isEmpty()) << why;
    EXPECT_EQ(rendered.width(), 1200);
    EXPECT_EQ(rendered.height(), 720);
    EXPECT_EQ(countColour(rendered, kClipped) > 0, std::string(name) == "loud");
    // px plot of the written file draws the same picture, at any size asked for.
    ASSERT_EQ(RunPx({"plot", wav, "-o", "again.png"}, dir.path()).exitCode, 0);
    EXPECT_EQ(ReadBytes(dir.file("again.png")), ReadBytes(dir.file(png)));
    ASSERT_EQ(RunPx({"plot", wav, "-o", "small.png", "--width", "400", "--height", "300"}, dir.path()).exitCode, 0);
    const px::platform::Image small = px::platform::Image::readPng(dir.file("small.png"), &why);
    EXPECT_EQ(small.width(), 400);
    EXPECT_EQ(small.height(), 300);
  }
  WriteText(dir.file("junk.wav"), "not a wave file");
  const PxResult bad = RunPx({"plot", "junk.wav", "-o", "j.png"}, dir.path());
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("cannot read junk.wav"), std::string::npos) << bad.err;
}
