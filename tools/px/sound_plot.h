// A picture of a rendered sound: its waveform per channel, a spectrogram and its level over time, drawn
// with the panel's Cairo canvas (px plot, px render --plot).
#pragma once
#include <string>
#include <vector>

#include "ui/platform/image.h"

namespace px::tool {

struct PlotInput {
  std::vector<std::vector<float>> channels;  // planar samples, 1.0 = full scale
  double sampleRate = 44100;
  std::string title;  // shown in the top row (the file name)
};

inline constexpr int kPlotWidth = 1200;
inline constexpr int kPlotHeight = 720;
inline constexpr int kPlotMinWidth = 320;
inline constexpr int kPlotMinHeight = 240;

// Draws the picture; width and height at least kPlotMinWidth x kPlotMinHeight.
platform::Image DrawSoundPlot(const PlotInput& in, int width = kPlotWidth, int height = kPlotHeight);

// Reads a WAV file and writes its picture as PNG; throws ToolError on a file that cannot be read or written.
void PlotWavFile(const std::string& wavPath, const std::string& pngPath, int width = kPlotWidth,
                 int height = kPlotHeight);

}  // namespace px::tool
