#include "document/sequencer_records.h"

namespace px {

PX_IMPLEMENT_SERIAL(CPattSeq, CControl, 1, false)
PX_IMPLEMENT_SERIAL(CDrumSeq, CPattSeq, 1, false)
PX_IMPLEMENT_SERIAL(CStepSeq2, CPattSeq, 1, false)
PX_IMPLEMENT_SERIAL(CStepSeq, CUG, 1, false)

namespace {

int version(PatchArchive& ar) { return ar.isLoading() ? LoadVersion() : CURRENT_FILE_VERSION; }

void ioIntList(PatchArchive& ar, std::vector<std::int32_t>& list) {
  if (ar.isStoring()) {
    ar.writeInt(static_cast<std::int32_t>(list.size()));
    for (std::int32_t x : list) ar.writeInt(x);
    return;
  }
  const std::uint32_t n = ar.checkedCount(ar.readInt(), 4, "list");
  list.resize(n);
  for (auto& x : list) x = ar.readInt();
}

void ioSteps(PatchArchive& ar, std::vector<SeqStep>& steps, bool withSlide) {
  const int v = version(ar);
  const std::size_t each = 16 + (v >= 23 && withSlide ? 4 : 0) + (v == 14 ? 4 : 0);
  std::uint32_t n = static_cast<std::uint32_t>(steps.size());
  if (ar.isStoring())
    ar.writeInt(static_cast<std::int32_t>(n));
  else
    n = ar.checkedCount(ar.readInt(), each, "step");
  steps.resize(n);
  for (SeqStep& s : steps) {
    for (std::int32_t& x : s.values) ar.io(x);
    if (withSlide && v >= 23) ar.ioBool32(s.slide);
    if (ar.isLoading() && v == 14) ar.readInt();
  }
}

}  // namespace

CPattSeq::CPattSeq() : songList(100, -1) { songList[0] = 1; }

void CPattSeq::serialize(PatchArchive& ar) {
  CControl::serialize(ar);
  const int v = version(ar);
  if (ar.isLoading() && v < 18) ar.skip(16);
  std::int32_t patternCount = kPatterns;
  ar.io(patternCount);
  ar.io(tempo);
  ar.ioBool32(songMode);
  ioIntList(ar, songList);
  if (v >= 25) ar.io(currentPattern);
}

void CDrumSeq::serialize(PatchArchive& ar) {
  CPattSeq::serialize(ar);
  for (auto& p : patterns) ioIntList(ar, p);
}

void CStepSeq2::serialize(PatchArchive& ar) {
  CPattSeq::serialize(ar);
  for (auto& p : patterns) ioSteps(ar, p, true);
}

void CStepSeq::serialize(PatchArchive& ar) {
  CUG::serialize(ar);
  ioRect(ar, panelRect);
  std::uint32_t count = static_cast<std::uint32_t>(patterns.size());
  if (ar.isStoring())
    ar.writeInt(static_cast<std::int32_t>(count));
  else
    count = ar.checkedCount(ar.readInt(), 4, "pattern");
  ar.io(setting);
  patterns.resize(count);
  for (auto& p : patterns) ioSteps(ar, p, false);
  ar.ioBool32(songMode);
  ioIntList(ar, songList);
}

}  // namespace px
