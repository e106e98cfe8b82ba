// libFuzzer target: the texts the curve editors take and the monitor's lines. The input's lines become
// curve texts of patch memories (the first byte picks polylines or formulas): every table a patch
// then reads is finite, a polyline's stays within +-5 V, and no more tables are kept than there are
// texts. The same bytes, three at a time, are MIDI messages for the monitor's lines, which always fit
// their buffer.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/console_feed.h"
#include "modules/analysis.h"
#include "modules/waveshapers.h"

namespace {

constexpr std::size_t kMaxFormulas = 4;  // 513 evaluations each: a few per input keep the run fast

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool formula = data[0] & 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::vector<std::string_view> lines = Lines(text);

  px::TransferCurveSet set(formula ? px::CurveControl::kFormula : px::CurveControl::kPolyline);
  std::set<std::string_view> distinct;
  for (std::size_t i = 0; i < lines.size() && (!formula || i < kMaxFormulas); ++i) {
    // Patches -1 ... 128: the current curve, the memories and one beyond them (ignored).
    const int patch = static_cast<int>(i % 130) - 1;
    set.SetText(patch, lines[i]);
    distinct.insert(lines[i]);
  }
  for (int patch = -1; patch < px::TransferCurveSet::kPatches; ++patch) {
    px::TransferCurveSet::Table* t = set.Acquire(patch);
    for (float v : t->points) {
      Check(std::isfinite(v));
      if (!formula) Check(v >= -0.5f && v <= 0.5f);
    }
    px::TransferCurveSet::Release(t);
  }
  set.Collect();
  Check(set.TableCount() <= distinct.size() + 1);

  char buf[px::ConsoleFeed::kLineBytes];
  for (std::size_t i = 0; i + 2 < size; i += 3) {
    const std::size_t room = 1 + data[i] % sizeof buf;
    const std::int32_t word = data[i] | data[i + 1] << 8 | data[i + 2] << 16;
    std::memset(buf, 'Z', sizeof buf);
    const std::size_t n = px::FormatMidiLine(word, buf, room);
    Check(n < room && buf[n] == '\0' && std::strlen(buf) == n);
  }
  return 0;
}
