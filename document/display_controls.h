// The self-drawing controls that the engine feeds or that feed the engine: the curve editors of the
// waveshapers, the scope, the spectrum display and the patch search (the monitors' console is Ctl_tty
// in self_drawing.h). Each owns the hand-over objects of engine/display_link.h (or the curve texts) and binds
// them to its runtime module when that is made; its refresh (user-interface thread) takes what the
// engine published and sends NT_DISPLAY_DATA. Faces read the accessors below, on the
// user-interface thread, after that notification.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/self_drawing.h"
#include "engine/control_link.h"
#include "engine/display_link.h"

namespace px {

class gp_array;

// "WaveShaper": a transfer curve per patch memory, as an 11-point polyline text. Every text written
// to a slot is handed to the runtime module, which keeps a table per text, so that a patch change
// only picks a table. The curve tables of one editor are shared by all its voice clones.
class Ctl_WaveShape : public Ctl_SelfDrawing {
  PX_DECLARE_SERIAL(Ctl_WaveShape)
 public:
  Ctl_WaveShape() { setValueType(CVT_TEXT); }
  ug_base* createRuntime(PxAudioMaster* master) override;
  // The identity under which the runtime modules share this editor's tables.
  std::uint64_t curveIdentity() const { return reinterpret_cast<std::uintptr_t>(this); }
  // Why the current formula does not evaluate everywhere ("" when it does, and for polylines).
  const std::string& curveError() const { return curveError_; }

 protected:
  virtual CurveControl::Kind curveKind() const { return CurveControl::kPolyline; }
  bool usesValueStore() const override { return true; }
  void mirrorSlot(int slot) override;

 private:
  CurveControl* curve() const;
  std::string curveError_;
};

// "WaveShaper2": the curve is a formula in x (volts in, volts out).
class Ctl_WaveShape2 : public Ctl_WaveShape {
  PX_DECLARE_SERIAL(Ctl_WaveShape2)

 protected:
  CurveControl::Kind curveKind() const override { return CurveControl::kFormula; }
};

// "Scope": the newest capture of both traces.
class Ctl_Scope : public Ctl_SelfDrawing {
  PX_DECLARE_SERIAL(Ctl_Scope)
 public:
  Ctl_Scope() { setValueType(CVT_INT); }
  ug_base* createRuntime(PxAudioMaster* master) override;
  void refresh() override;

  // Trace A and trace B of the last capture taken (zeros before the first).
  const ScopeFrame& capture() const { return mailbox_->Front(); }
  // Whether "Signal B" had a wire when the engine started (else the face shows trace A only).
  bool showsTraceB() const { return traceBWired_; }
  bool showsTraceA() const { return traceAWired_; }

 private:
  std::unique_ptr<FrameMailbox<ScopeFrame>> mailbox_ = std::make_unique<FrameMailbox<ScopeFrame>>();
  bool traceAWired_ = false;
  bool traceBWired_ = false;
};

// "Freq Analyser": the newest spectrum.
class Ctl_FreqAn : public Ctl_SelfDrawing {
  PX_DECLARE_SERIAL(Ctl_FreqAn)
 public:
  Ctl_FreqAn() { setValueType(CVT_INT); }
  ug_base* createRuntime(PxAudioMaster* master) override;
  void refresh() override;

  // dB per bin 0 ... 511 (1024 entries; the rest stay at kSpectrumFloorDb) and per logarithmic
  // column (528 entries); kSpectrumFloorDb before the first analysis.
  const SpectrumFrame& spectrum() const { return mailbox_->Front(); }
  // The plug "Frequency Scale": 0 linear, 1 logarithmic.
  int frequencyScale() const;

 private:
  std::unique_ptr<FrameMailbox<SpectrumFrame>> mailbox_ = std::make_unique<FrameMailbox<SpectrumFrame>>();
};

// "GenProg": the patch search. With a synth wired to "Clone" and "Mode" 1, the engine records the
// synth's sound as the reference ("Original"). Otherwise a search runs: 100 random settings of every
// per-program parameter of that synth, laid out 10 wide; each test applies one setting, the engine
// records 25 600 samples of it ("Current test"), and its fitness is minus the mean distance to the
// reference. The next setting comes from a 3 x 3 window that moves over the population: its worst
// member becomes a crossover of its best and a random member near the window (one time in 32 the
// best is tested again).
class Ctl_GenProg : public Ctl_SelfDrawing {
  PX_DECLARE_SERIAL(Ctl_GenProg)
 public:
  static constexpr int kPopulation = 100;
  static constexpr int kWidth = 10;
  static constexpr double kUntested = -10000.0;
  static constexpr const char* kNoCloneMessage = "GenProg needs a synth connected to 'Clone' input";

  Ctl_GenProg();
  ~Ctl_GenProg() override;
  ug_base* createRuntime(PxAudioMaster* master) override;
  void clearRuntime() override;
  void refresh() override;
  void pushToRuntime() override {}

  // ---- the search ----
  bool searching() const { return searching_; }
  void stopSearch() { searching_ = false; }
  int tests() const { return tests_; }
  int testedMember() const { return tested_; }
  double fitness(int member) const;
  int bestMember() const;
  // The per-program parameters of the synth being searched, one value array each.
  const std::vector<std::unique_ptr<gp_array>>& population() const { return arrays_; }
  // Applies member i's setting to the synth's parameters (as the search does before each test).
  void applyMember(int i);

  // ---- the sample images (SampleCapture::kRows rows of kRowLength) ----
  const std::vector<float>& currentTest() const { return currentTest_; }
  const std::vector<float>& original() const { return original_; }
  bool hasOriginal() const { return hasOriginal_; }

  // The random source of the search's own choices (window partners, re-tests): 0 ... 32767.
  void setRandomSource(int (*source)());

 private:
  void startSearch(CUG* synth);
  void requestRecording(SampleCapture::Purpose p);
  void chooseNext();
  int random() const;

  SampleCapture capture_;
  std::vector<float> currentTest_;
  std::vector<float> original_;
  bool hasOriginal_ = false;
  std::vector<std::unique_ptr<gp_array>> arrays_;
  std::vector<double> fitness_;
  bool searching_ = false;
  int tested_ = 0;
  int tests_ = 0;
  int window_ = 0;  // the window's centre, stepping through the population
  int (*random_)() = nullptr;
};

}  // namespace px
