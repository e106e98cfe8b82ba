// px plot SOUND.wav -o PICTURE.png: the waveform, a spectrogram and the level over time of a WAV file.
#include "tools/px/cli.h"
#include "tools/px/output_files.h"
#include "tools/px/sound_plot.h"

namespace px::tool {

int RunPlot(const std::vector<std::string>& args) {
  const ParsedArgs a =
      ParseArgs("plot", args, {{"-o", "PICTURE.png", false, "--output"}, {"--width", "W"}, {"--height", "H"}});
  if (a.positional.size() != 1) throw UsageError("expected one WAV file");
  if (!a.has("-o")) throw UsageError("-o PICTURE.png is missing");
  const int width = static_cast<int>(a.integer("--width", kPlotMinWidth, 16384).value_or(kPlotWidth));
  const int height = static_cast<int>(a.integer("--height", kPlotMinHeight, 16384).value_or(kPlotHeight));
  const std::string out = *a.value("-o");
  CheckOutputFile("-o", out, ".png", {a.positional[0]});
  PlotWavFile(a.positional[0], out, width, height);
  return 0;
}

}  // namespace px::tool
