// Waveshapers ("WaveShaper", "WaveShaper2"): every input sample is mapped through a 513-point
// transfer curve that the panel control fills from a polyline or a formula, one curve per patch
// memory.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/control_link.h"
#include "modules/control_sources.h"
#include "modules/transfer_curve.h"

namespace px {

// The transfer tables of one curve editor: one per distinct curve text, and which one each patch
// memory (and the current curve) uses. Texts are turned into tables on the user-interface side; the
// audio thread only takes a table and gives it back, and a table no patch uses any more is freed once
// no module holds it.
class TransferCurveSet {
 public:
  struct Table {
    std::array<float, kTransferTableSize> points{};
    std::atomic<int> holders{0};  // modules reading it (audio thread)
  };
  static constexpr int kPatches = ControlValueStore::kPatches;

  explicit TransferCurveSet(CurveControl::Kind kind);
  ~TransferCurveSet();
  TransferCurveSet(const TransferCurveSet&) = delete;
  TransferCurveSet& operator=(const TransferCurveSet&) = delete;

  CurveControl::Kind kind() const { return kind_; }

  // ---- user-interface side ----
  // Patch -1 is the current curve, 0 ... 127 the patch memories (others are ignored). A text already
  // in use shares its table; an empty text reads as the kind's default. Returns the formula's first
  // failing evaluation (error None for a polyline or a formula that evaluated everywhere).
  Evaluator::Result SetText(int patch, std::string_view text);
  // Frees the tables that no patch uses and no module holds.
  void Collect();
  std::size_t TableCount() const { return byText_.size() + retired_.size(); }

  // ---- audio thread ----
  // The table of a patch (-1: the current curve), held until Release.
  Table* Acquire(int patch);
  static void Release(Table* t) {
    if (t) t->holders.fetch_sub(1, std::memory_order_acq_rel);
  }

 private:
  struct Entry {
    std::unique_ptr<Table> table;
    int uses = 0;  // slots pointing at it
    Evaluator::Result result;  // how the formula evaluated
  };
  static int Slot(int patch) { return patch >= 0 && patch < kPatches ? patch + 1 : 0; }

  CurveControl::Kind kind_;
  std::array<std::atomic<Table*>, kPatches + 1> slots_;
  std::atomic<int> readers_{0};
  // User-interface side only.
  std::map<std::string, Entry, std::less<>> byText_;
  std::vector<std::unique_ptr<Table>> retired_;
};

// The shared-table name of a curve editor's tables: the editor's full 64-bit identity in hex.
std::string CurveTableName(std::uint64_t identity);
// The tables of an editor, shared by every module bound with the same identity while any holds them.
std::shared_ptr<TransferCurveSet> SharedCurveSet(std::uint64_t identity, CurveControl::Kind kind);

// A control module that lists none of the common control plugs, only "Ignore Program Change". A
// streaming input is mapped sample by sample; a constant one gives one settled value, then the
// module sleeps.
class ug_wave_shaper : public ug_control, public CurveControl {
 public:
  enum { kSignalIn, kSignalOut, kIgnoreProgramChange };

  PX_UG_CREATE(ug_wave_shaper)
  ~ug_wave_shaper() override;
  ug_base* Clone() override;
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void Close() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void LoadValue(int patch, bool glide) override;

  // ---- CurveControl ----
  void BindCurve(std::uint64_t identity, Kind kind) override;
  std::string SetCurveText(int patch, const std::string& text) override;

  void ProcessRun(int offset, int n);
  void ProcessSettled(int offset, int n);

  const TransferCurveSet* Curves() const { return curves_.get(); }
  const float* Table() const { return table_ ? table_->points.data() : nullptr; }

  float* in = nullptr;
  float* out = nullptr;

 private:
  void ChooseProcess();

  std::shared_ptr<TransferCurveSet> curves_;
  TransferCurveSet::Table* table_ = nullptr;
  int inState_ = ST_STOP;
  float settled_ = 0.f;
};

}  // namespace px
