// libFuzzer target: any byte string read as a WAV file must end as audio whose sizes agree with the file and
// whose loop lies inside the data, or as a refusal with a message; the memory and header-only readers and
// the frame decoder must agree.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/wav.h"

namespace {
void require(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace px::formats;
  const std::span<const uint8_t> file(data, size);
  auto info = readWavInfo(file);
  auto audio = readWav(file);
  require(info.ok() == audio.ok());
  if (!audio) {
    require(audio.error().rfind("WAV file: ", 0) == 0);
    return 0;
  }
  const WavInfo& i = audio->info;
  require(i.channels > 0 && i.bitsPerSample > 0 && i.sampleRate > 0);
  require(i.frameCount * i.blockAlign == i.dataBytes && i.dataOffset + i.dataBytes <= size);
  require(audio->channels.size() == i.channels);
  for (const auto& c : audio->channels) require(c.size() == i.frameCount);
  require(!i.loop || (i.loop->startFrame < i.loop->endFrame && i.loop->endFrame <= i.frameCount));
  require(info->frameCount == i.frameCount && info->dataOffset == i.dataOffset);
  // The streaming decoder gives the same samples from the raw bytes (a few frames are enough).
  const size_t frames = static_cast<size_t>(std::min<uint64_t>(i.frameCount, 64));
  std::vector<float> out(frames * i.channels);
  require(decodeWavFrames(i, file.subspan(i.dataOffset, frames * i.blockAlign), out.data()) == frames);
  for (size_t f = 0; f < frames; ++f) {
    for (size_t c = 0; c < i.channels; ++c) require(out[f * i.channels + c] == audio->channels[c][f]);
  }
  return 0;
}
