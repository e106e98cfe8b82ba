// Records of the step and drum sequencer modules (CPattSeq, CDrumSeq, CStepSeq2) and of the older
// CStepSeq (read from old files). The sequencer behaviour builds on these classes.
#pragma once
#include <array>
#include <vector>

#include "document/panel_objects.h"

namespace px {

class CPattSeq : public CControl {
  PX_DECLARE_SERIAL(CPattSeq)
 public:
  static constexpr int kPatterns = 32;
  CPattSeq();
  void serialize(PatchArchive& ar) override;
  float tempo = 120.0f;
  bool songMode = false;
  std::vector<std::int32_t> songList;  // pattern numbers, -1 for an empty position
  std::int32_t currentPattern = 0;
};

class CDrumSeq : public CPattSeq {
  PX_DECLARE_SERIAL(CDrumSeq)
 public:
  void serialize(PatchArchive& ar) override;
  std::array<std::vector<std::int32_t>, kPatterns> patterns;
};

struct SeqStep {
  std::int32_t values[4] = {};  // note (negative: rest), velocity, and two more
  bool slide = false;
  bool operator==(const SeqStep& o) const {
    return std::equal(values, values + 4, o.values) && slide == o.slide;
  }
};

class CStepSeq2 : public CPattSeq {
  PX_DECLARE_SERIAL(CStepSeq2)
 public:
  void serialize(PatchArchive& ar) override;
  std::array<std::vector<SeqStep>, kPatterns> patterns;
};

// The older step sequencer.
class CStepSeq : public CUG {
  PX_DECLARE_SERIAL(CStepSeq)
 public:
  void serialize(PatchArchive& ar) override;
  DocRect panelRect;
  std::int32_t setting = 0;
  std::vector<std::vector<SeqStep>> patterns;
  bool songMode = false;
  std::vector<std::int32_t> songList;
};

}  // namespace px
