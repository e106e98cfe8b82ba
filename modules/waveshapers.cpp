/*
 * Keeps, per curve editor, one transfer table per distinct curve text, plus one slot per patch
 * memory and one for the current curve, and runs the waveshaper module that reads those tables.
 * The user-interface side builds tables in SetText and frees retired ones in Collect; the audio
 * thread only calls Acquire and Release. SharedCurveSet gives every module bound to the same
 * editor identity the same set. Open and LoadValue swap the table a module holds, then
 * ChooseProcess picks a per-sample or a settled process function.
 */
#include "modules/waveshapers.h"

#include <cinttypes>
#include <cstdio>
#include <mutex>

#include "engine/runtime_catalog.h"
#include "modules/signal_helpers.h"

namespace px {

PX_REGISTER_RUNTIME(ug_wave_shaper)

// ---------------------------------------------------------------------------------------------
// The tables of one curve editor

TransferCurveSet::TransferCurveSet(CurveControl::Kind kind) : kind_(kind) {
  for (auto& s : slots_) s.store(nullptr, std::memory_order_relaxed);
  // Fills every slot, including the current curve at -1, so Acquire never loads null; all slots
  // share the default text's single entry, whose uses ends at kPatches + 1.
  for (int p = -1; p < kPatches; ++p) SetText(p, {});
}

TransferCurveSet::~TransferCurveSet() = default;

Evaluator::Result TransferCurveSet::SetText(int patch, std::string_view text) {
  if (patch < -1 || patch >= kPatches) return {};
  // Frees tables that earlier calls retired, before this call can retire another.
  Collect();
  if (text.empty()) text = kind_ == CurveControl::kFormula ? kDefaultFormulaText : kDefaultPolylineText;
  // Formulas are read up to their first 200 characters: texts that agree that far share a table.
  if (kind_ == CurveControl::kFormula) text = text.substr(0, kFormulaMaxLength);

  // A new text is evaluated once; a text already present reuses its table and its stored result,
  // so the same error is returned again.
  auto it = byText_.find(text);
  if (it == byText_.end()) {
    Entry e;
    e.table = std::make_unique<Table>();
    const TransferTable points(e.table->points);
    if (kind_ == CurveControl::kFormula)
      e.result = FillFromFormula(text, points);
    else
      FillFromPolylineText(text, points);
    it = byText_.emplace(std::string(text), std::move(e)).first;
  }
  // The count rises before the old slot's count falls, so setting a slot to the text it already
  // has leaves uses unchanged and keeps the table.
  ++it->second.uses;
  const Evaluator::Result result = it->second.result;

  // The exchange publishes the new table to Acquire. A reader that loaded the old pointer just
  // before may still be taking it, so a dropped table is retired rather than destroyed.
  Table* old = slots_[static_cast<std::size_t>(Slot(patch))].exchange(it->second.table.get(), std::memory_order_seq_cst);
  if (old) {
    for (auto o = byText_.begin(); o != byText_.end(); ++o) {
      if (o->second.table.get() != old) continue;
      if (--o->second.uses == 0) {
        // Moved, not destroyed: modules may still hold it until Release, and Collect frees it
        // later.
        retired_.push_back(std::move(o->second.table));
        byText_.erase(o);
      }
      break;
    }
  }
  return result;
}

void TransferCurveSet::Collect() {
  // A reader that loaded a retired table's pointer is still counted in readers_ until it holds it;
  // once none is counted, holders tell who still reads each table.
  if (retired_.empty() || readers_.load(std::memory_order_seq_cst) != 0) return;
  std::erase_if(retired_, [](const std::unique_ptr<Table>& t) {
    return t->holders.load(std::memory_order_seq_cst) == 0;
  });
}

TransferCurveSet::Table* TransferCurveSet::Acquire(int patch) {
  // Raising readers_ before loading the slot makes Collect wait for this call. Because holders
  // rises before readers_ falls, no table is ever counted in neither.
  readers_.fetch_add(1, std::memory_order_seq_cst);
  // Patch -1 and any out-of-range patch read slot 0, the current curve.
  Table* t = slots_[static_cast<std::size_t>(Slot(patch))].load(std::memory_order_seq_cst);
  t->holders.fetch_add(1, std::memory_order_seq_cst);
  readers_.fetch_sub(1, std::memory_order_seq_cst);
  return t;
}

std::string CurveTableName(std::uint64_t identity) {
  char buf[64];
  // Zero-padded to 16 hex digits, so each identity gives one name of fixed length.
  std::snprintf(buf, sizeof buf, "ug_wave_shaper Curve %016" PRIx64, identity);
  return buf;
}

std::shared_ptr<TransferCurveSet> SharedCurveSet(std::uint64_t identity, CurveControl::Kind kind) {
  static std::mutex lock;
  static std::map<std::string, std::weak_ptr<TransferCurveSet>> sets;
  std::lock_guard<std::mutex> g(lock);
  // Pruned on every call, so the map keeps only sets that some module still owns.
  std::erase_if(sets, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<TransferCurveSet>& slot = sets[CurveTableName(identity)];
  std::shared_ptr<TransferCurveSet> s = slot.lock();
  // A live set of another kind is replaced for later callers; modules already bound keep the old
  // one.
  if (!s || s->kind() != kind) {
    s = std::make_shared<TransferCurveSet>(kind);
    slot = s;
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
// ug_wave_shaper

void ug_wave_shaper::ListInterface(InterfaceList& l) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal In", "0", "", IO_AUTO_SET, "");
  l.add(&out, DR_OUT, DT_AUDIO, "Signal Out", "", "", 0, "");
  l.add(&ignoreProgramChange, DR_PARAMETER, DT_BOOL, "Ignore Program Change", "0", "", 0,
        "Prevents this control responding to patch changes from 'Patch Select' module");
}

ug_wave_shaper::~ug_wave_shaper() { TransferCurveSet::Release(table_); }

ug_base* ug_wave_shaper::Clone() {
  auto* c = static_cast<ug_wave_shaper*>(ug_control::Clone());
  // The clone shares the prototype's set, and it acquires its own table in its own Open.
  c->curves_ = curves_;
  return c;
}

void ug_wave_shaper::BindCurve(std::uint64_t identity, Kind kind) { curves_ = SharedCurveSet(identity, kind); }

std::string ug_wave_shaper::SetCurveText(int patch, const std::string& text) {
  if (!curves_) return {};
  const Evaluator::Result r = curves_->SetText(patch, text);
  return r.error == Evaluator::Error::None ? std::string() : Evaluator::errorText(r.error);
}

void ug_wave_shaper::Open() {
  ug_control::Open();
  // A module no editor bound (a graph built in code) shapes with the default curve.
  if (!curves_) curves_ = std::make_shared<TransferCurveSet>(kPolyline);
  // Acquired before the old table is released. ChooseProcess reads table_, so it cannot run before
  // this.
  TransferCurveSet::Table* t = curves_->Acquire(-1);
  TransferCurveSet::Release(table_);
  table_ = t;
  ChooseProcess();
}

void ug_wave_shaper::Close() {
  TransferCurveSet::Release(table_);
  table_ = nullptr;
  ug_control::Close();
}

void ug_wave_shaper::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  ug_control::OnPlugStateChange(time, c, state);
  // Only the signal input changes the process choice, and its state is passed on to the output
  // unchanged.
  if (c->destination != GetPlug(kSignalIn)) return;
  inState_ = state;
  ChooseProcess();
  GetPlug(kSignalOut)->TransmitState(time, state);
}

void ug_wave_shaper::LoadValue(int patch, bool) {
  // Before Open nothing is held, and Open itself takes the current curve.
  if (!curves_ || !(flags & UGF_OPEN)) return;
  TransferCurveSet::Table* t = curves_->Acquire(patch);
  TransferCurveSet::Release(table_);
  table_ = t;
  ChooseProcess();
  // A constant input gives a new constant output: consumers take it once.
  if (inState_ != ST_RUN) GetPlug(kSignalOut)->TransmitState(clock, ST_ONE_OFF);
}

void ug_wave_shaper::ChooseProcess() {
  if (inState_ == ST_RUN) {
    SetProcessFunction(&ug_wave_shaper::ProcessRun);
    return;
  }
  // For a constant input, the curve is read once at the current block position and kept as
  // settled_, which ProcessSettled hands to WriteSettled.
  settled_ = ReadTransfer(table_->points.data(), in[BlockPos()]);
  ResetStaticCount();
  SetProcessFunction(&ug_wave_shaper::ProcessSettled);
}

void ug_wave_shaper::ProcessRun(int offset, int n) {
  const float* t = table_->points.data();
  const float* x = in + offset;
  float* y = out + offset;
  // Each sample goes through ReadTransfer on the held table, which Collect leaves in place while
  // holders counts this module.
  for (int i = 0; i < n; ++i) y[i] = ReadTransfer(t, x[i]);
}

void ug_wave_shaper::ProcessSettled(int offset, int n) { WriteSettled(this, out, offset, n, settled_); }

}  // namespace px
