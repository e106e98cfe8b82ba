// The patch search ("GenProg") and its trigger. The search itself runs in the document module on the
// user-interface side; the engine only records the output of the module wired to "Clone" when asked.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/display_link.h"
#include "engine/ug_base.h"

namespace px {

class VoiceList;

// "GenProg": records SampleCapture::kSamples samples of "Clone" whenever its document module asks
// (UIN_GENPROG_RECORD), then reports the finished block. When the patch holds a "GenProg Trigger",
// a recording starts with the first note that starts in the trigger's container after the request,
// so that every test hears its note from the start; otherwise it starts at once.
class ug_genprog : public ug_base, public DisplaySource {
 public:
  enum { kClone, kMode };

  ug_genprog() { flags |= UGF_MONOPHONIC_ONLY; }
  PX_UG_CREATE(ug_genprog)
  void ListInterface(InterfaceList& l) override;
  void BindDisplay(const DisplayLink& l) override { link_ = l; }
  void Open() override;
  void OnUiNotify(int code, int value) override;

  void Watch(int offset, int n);
  void Record(int offset, int n);

  bool Recording() const { return recording_ != nullptr; }
  // Containers whose notes start recordings (those holding a trigger).
  std::size_t TriggerContainers() const { return watched_.size(); }

  float* clone = nullptr;
  short mode = 0;  // 1: no search (the document records the reference)

 private:
  void Begin(int offset, int n);
  // The first note started in a watched container at or after `since`, before `end`; -1 when none.
  std::int64_t FirstNoteStart(std::uint32_t since, std::uint32_t end) const;

  DisplayLink link_;
  std::vector<VoiceList*> watched_;
  float* recording_ = nullptr;
  std::size_t recorded_ = 0;
  bool armed_ = false;
  std::uint32_t armedAt_ = 0;
};

// "GenProg Trigger": no plugs and no processing. Its presence in a container makes the patch search
// start each recording with a note of that container.
class ug_genprog_trigger : public ug_base {
 public:
  PX_UG_CREATE(ug_genprog_trigger)
  void Open() override;
};

}  // namespace px
