// Modules that produce nothing: those whose processing is not in this build yet, obsolete types and
// the types that have no function inside a plug-in. They open, say why once, write one sub-block of
// silence on their audio outputs and sleep.
#pragma once
#include "engine/ug_base.h"

namespace px {

inline constexpr const char* kProcessingNotAvailable = "processing not available in this build";
inline constexpr const char* kObsoleteModule = " This patch contains an obsolete module, it will be disabled";

// Writes zeros into every audio output block of the module over one stretch.
void ZeroAudioOutputs(ug_base& m, int offset, int n);

// What a silent module says about itself without running: px lists modules by it.
class SilentProcessing {
 public:
  virtual ~SilentProcessing() = default;
  // The message the module reports when it opens; null when it is silent by design and says nothing.
  virtual const char* SilentReason() const { return nullptr; }
  // An old type kept only so that old patches load.
  virtual bool Obsolete() const { return false; }
};

// Base layer of a silent module; `Base` is the module's real base class.
template <class Base>
class SilentModule : public Base, public SilentProcessing {
 protected:
  // Opens the base, reports `reason` (none: nothing) from the prototype only, so that a polyphonic
  // patch shows the message once, then settles on silence.
  void OpenSilent(const char* reason) {
    Base::Open();
    if (reason && this->IsPrimaryInstance()) this->ReportError(reason);
    this->ResetStaticCount();
    this->SetProcessFunction(&SilentModule::SettleSilence);
  }

  // Consumers read blocks by index: a whole sub-block of zeros goes out before the module sleeps.
  void SettleSilence(int offset, int n) {
    ZeroAudioOutputs(*this, offset, n);
    this->CountSettled(n);
  }
};

// A module whose plugs are declared but whose processing is built later: it loads and runs, and
// tells the user that it is silent instead of passing silence off as its sound.
template <class Base>
class ProcessingPending : public SilentModule<Base> {
 public:
  const char* SilentReason() const override { return kProcessingNotAvailable; }
  void Open() override { this->OpenSilent(SilentReason()); }
};

}  // namespace px
