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

// The mark of every silent module, so that a walk over the registry can name the silent types.
class SilentRuntime {
 public:
  virtual ~SilentRuntime() = default;
};

// Base layer of a silent module; `Base` is the module's real base class.
template <class Base>
class SilentModule : public Base, public SilentRuntime {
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
  void Open() override { this->OpenSilent(kProcessingNotAvailable); }
};

}  // namespace px
