/*
 * Gives the curve editors, the scope, the spectrum display and the patch search their runtime
 * behaviour. Each createRuntime lets Ctl_SelfDrawing build the engine module first, then binds
 * this control's hand-over object to it. Each refresh takes what the engine published and sends
 * NT_DISPLAY_DATA. The patch search runs entirely from refresh: it scores each finished recording,
 * then chooseNext, applyMember and requestRecording set up the next test.
 */
#include "document/display_controls.h"

#include <algorithm>
#include <cmath>

#include "document/plugs.h"
#include "engine/audio_master.h"
#include "parameters/gp_array.h"

namespace px {

PX_IMPLEMENT_SERIAL(Ctl_WaveShape, Ctl_SelfDrawing, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_WaveShape2, Ctl_WaveShape, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_Scope, Ctl_SelfDrawing, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_FreqAn, Ctl_SelfDrawing, 1, false)
PX_IMPLEMENT_SERIAL(Ctl_GenProg, Ctl_SelfDrawing, 1, false)

namespace {

// Binds only when the runtime module implements DisplaySource; a null module or any other kind is
// left unbound.
void bind(ug_base* rt, const DisplayLink& link) {
  if (auto* source = dynamic_cast<DisplaySource*>(rt)) source->BindDisplay(link);
}

// An absent plug counts as unwired, as does one whose wires come only from muted modules.
bool wired(const CUG& m, const char* plug) {
  const CPlug2* p = m.findPlug(plug);
  return p && p->hasWireFromUnmutedModule();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Curve editors

CurveControl* Ctl_WaveShape::curve() const { return dynamic_cast<CurveControl*>(runtime); }

ug_base* Ctl_WaveShape::createRuntime(PxAudioMaster* master) {
  ug_base* rt = Ctl_SelfDrawing::createRuntime(master);
  CurveControl* c = curve();
  if (!c) return rt;
  c->BindCurve(curveIdentity(), curveKind());
  // Only slots below both slotCount and kPatches get their own table; slot -1 then selects the
  // current slot's text, and its result becomes curveError_.
  const int slots = std::min(slotCount(), ControlValueStore::kPatches);
  for (int s = 0; s < slots; ++s) c->SetCurveText(s, textValues[static_cast<std::size_t>(s)]);
  curveError_ = c->SetCurveText(-1, slotText(currentSlot()));
  return rt;
}

void Ctl_WaveShape::mirrorSlot(int slot) {
  Ctl_SelfDrawing::mirrorSlot(slot);
  CurveControl* c = curve();
  // With no curve control or an out-of-range slot, nothing more happens; otherwise the slot's
  // table is replaced and, for the current slot, the live curve and curveError_ as well.
  if (!c || slot < 0 || slot >= slotCount()) return;
  const std::string& text = textValues[static_cast<std::size_t>(slot)];
  if (slot < ControlValueStore::kPatches) c->SetCurveText(slot, text);
  if (slot == currentSlot()) curveError_ = c->SetCurveText(-1, text);
}

// ---------------------------------------------------------------------------------------------
// Scope and spectrum

ug_base* Ctl_Scope::createRuntime(PxAudioMaster* master) {
  ug_base* rt = Ctl_SelfDrawing::createRuntime(master);
  traceAWired_ = wired(*this, "Signal A");
  traceBWired_ = wired(*this, "Signal B");
  bind(rt, DisplayLink{.listener = this, .scope = mailbox_.get()});
  return rt;
}

void Ctl_Scope::refresh() {
  // Take reports whether a new frame arrived; without one, faces are not told and keep reading the
  // previous Front.
  if (mailbox_->Take()) notify(NT_DISPLAY_DATA, 0);
}

ug_base* Ctl_FreqAn::createRuntime(PxAudioMaster* master) {
  ug_base* rt = Ctl_SelfDrawing::createRuntime(master);
  bind(rt, DisplayLink{.listener = this, .spectrum = mailbox_.get()});
  return rt;
}

void Ctl_FreqAn::refresh() {
  if (mailbox_->Take()) notify(NT_DISPLAY_DATA, 0);
}

int Ctl_FreqAn::frequencyScale() const {
  const CPlug2* p = findPlug("Frequency Scale");
  // Only the exact text "0" selects linear; a missing plug or any other text gives logarithmic.
  return p && p->valueText == "0" ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// Patch search

Ctl_GenProg::Ctl_GenProg()
    : currentTest_(SampleCapture::kSamples, 0.f),
      original_(SampleCapture::kSamples, 0.f),
      fitness_(kPopulation, kUntested) {
  setValueType(CVT_INT);
}

Ctl_GenProg::~Ctl_GenProg() = default;

ug_base* Ctl_GenProg::createRuntime(PxAudioMaster* master) {
  CUG* synth = nullptr;
  if (CPlug2* clone = findPlug("Clone"); clone && !clone->wires.empty()) {
    // The module at the wire's far end: for a synth in a container, the container with its panel.
    if (CPlug2* far = clone->wires.front()->farEnd(clone)) synth = far->owner;
  }
  if (!synth) {
    // Without a synth no runtime module is made at all; the reason is queued only when there is a
    // master.
    if (master) master->QueueMessage(kNoCloneMessage);
    return nullptr;
  }
  ug_base* rt = Ctl_SelfDrawing::createRuntime(master);
  if (!dynamic_cast<DisplaySource*>(rt)) return rt;
  bind(rt, DisplayLink{.listener = this, .capture = &capture_});
  const CPlug2* mode = findPlug("Mode");
  // Mode "1" records a new reference; any other text, or a missing plug, starts a search against
  // whatever original_ holds.
  if (mode && mode->valueText == "1")
    requestRecording(SampleCapture::kReference);
  else
    startSearch(synth);
  return rt;
}

void Ctl_GenProg::clearRuntime() {
  Ctl_SelfDrawing::clearRuntime();
  searching_ = false;
}

void Ctl_GenProg::startSearch(CUG* synth) {
  arrays_.clear();
  std::unique_ptr<GenericIterator<generic_parameter>> it = synth->createParameterIterator();
  for (it->first(); !it->isDone(); it->next()) {
    generic_parameter* p = it->currentItem();
    if (!p || !p->isPerProgram()) continue;
    std::unique_ptr<gp_array> values = p->createArray(kPopulation);
    if (!values) continue;
    p->randomise(*values);
    arrays_.push_back(std::move(values));
  }
  fitness_.assign(kPopulation, kUntested);
  tests_ = 0;
  window_ = 0;
  tested_ = 0;
  searching_ = true;
  applyMember(0);
  requestRecording(SampleCapture::kTest);
}

void Ctl_GenProg::applyMember(int i) {
  for (const std::unique_ptr<gp_array>& a : arrays_) a->apply(i);
}

void Ctl_GenProg::requestRecording(SampleCapture::Purpose p) {
  if (capture_.Request(p) && runtime) runtime->SendUiMessage(UIN_GENPROG_RECORD, 0);
}

void Ctl_GenProg::setRandomSource(int (*source)()) { random_ = source; }

// Whatever the source returns is clamped to 0 ... 32767, so the % 32 and % 5 choices below never
// see a negative value.
int Ctl_GenProg::random() const { return std::clamp(random_ ? random_() : gpRandom(), 0, 32767); }

double Ctl_GenProg::fitness(int member) const {
  return member >= 0 && member < kPopulation ? fitness_[static_cast<std::size_t>(member)] : kUntested;
}

int Ctl_GenProg::bestMember() const {
  // max_element keeps the first of equal maxima, so ties go to the lowest index; with every member
  // untested that is member 0.
  return static_cast<int>(std::max_element(fitness_.begin(), fitness_.end()) - fitness_.begin());
}

void Ctl_GenProg::chooseNext() {
  window_ = (window_ + 1) % kPopulation;
  const int cx = window_ % kWidth, cy = window_ / kWidth;
  const int rows = kPopulation / kWidth;
  auto member = [&](int dx, int dy) {
    // Neighbours wrap around both edges: with 10 rows, window 0 (cx 0, cy 0) and dx = dy = -1 give
    // row 9, column 9, so member 99.
    return (cy + dy + rows) % rows * kWidth + (cx + dx + kWidth) % kWidth;
  };
  int best = member(-1, -1), worst = best;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const int m = member(dx, dy);
      if (fitness_[static_cast<std::size_t>(m)] > fitness_[static_cast<std::size_t>(best)]) best = m;
      if (fitness_[static_cast<std::size_t>(m)] < fitness_[static_cast<std::size_t>(worst)]) worst = m;
    }
  }
  // For random values 0, 32, 64 and so on, the best member is tested again with no crossover, and
  // its fitness stays as it is.
  if (random() % 32 == 0) {
    tested_ = best;
    return;
  }
  // The partner comes from the 5 x 5 neighbourhood of the window's centre.
  const int partner = member(random() % 5 - 2, random() % 5 - 2);
  // Every parameter array overwrites the same worst member, so all arrays keep one member layout;
  // that member is marked untested and becomes the next test.
  for (const std::unique_ptr<gp_array>& a : arrays_) a->crossover(worst, best, partner);
  fitness_[static_cast<std::size_t>(worst)] = kUntested;
  tested_ = worst;
}

void Ctl_GenProg::refresh() {
  SampleCapture::Purpose purpose;
  if (!capture_.TakeFinished(purpose)) return;
  const float* recorded = capture_.Samples();
  if (purpose == SampleCapture::kReference) {
    std::copy(recorded, recorded + SampleCapture::kSamples, original_.begin());
    hasOriginal_ = true;
  } else {
    std::copy(recorded, recorded + SampleCapture::kSamples, currentTest_.begin());
    double distance = 0;
    for (std::size_t i = 0; i < SampleCapture::kSamples; ++i)
      distance += std::fabs(static_cast<double>(original_[i]) - currentTest_[i]);
    // Identical sound scores 0; a constant difference of 0.5 on every sample scores -0.5.
    fitness_[static_cast<std::size_t>(tested_)] = -distance / static_cast<double>(SampleCapture::kSamples);
    ++tests_;
    // The next test is scheduled only while searching with a runtime, so stopSearch or
    // clearRuntime make the test just scored the last.
    if (searching_ && runtime) {
      chooseNext();
      applyMember(tested_);
      requestRecording(SampleCapture::kTest);
    }
  }
  notify(NT_DISPLAY_DATA, 0);
}

}  // namespace px
