// Host parameters: one param_info per entry of the container's host parameter list, in host index
// order. Each watches its parameter: panel changes are reported to the host as automation (never the
// ones the host made), and host values wait in the entry until the engine takes them at a block start.
#pragma once
#include <atomic>
#include <cstdint>

#include "parameters/notifier.h"

namespace px {

class CControl;
class PxVst;
class generic_parameter;

class param_info : public Notifiable {
 public:
  param_info(PxVst* effect, int index, generic_parameter* parameter);
  ~param_info() override;

  void onNotify(Notifier* sender, int code, std::intptr_t arg) override;

  int index;
  // None once the parameter is destroyed (getters then read the cache, setters change only it).
  generic_parameter* parameter;
  // The parameter as a panel control (its runtime module takes host values), or none.
  CControl* control;
  PxVst* effect;
  // Last normalised value seen by either side. Written by any host thread and the document side.
  std::atomic<float> value{0.f};
  // Set by the host, taken at the next block start (audio thread).
  std::atomic<bool> changed{false};
  // Set at a block start for a value the engine cannot take (a setting, not a control module): the
  // document takes it at the next idle turn.
  std::atomic<bool> documentPending{false};
  // True while the host's value is written into the parameter (document lock held).
  bool inHostSet = false;
};

}  // namespace px
