// ParamWatcher: a widget that follows one parameter. The watcher re-reads the value on every change
// notification; notifications may arrive on any thread that changed the parameter, so a watcher only
// records the new state and invalidates (it never draws at once from there).
#pragma once
#include "parameters/generic_parameter.h"

namespace px {

class ParamWatcher;

// The observer a watcher attaches to its parameter.
class ParamWatcherHelper : public Notifiable {
 public:
  explicit ParamWatcherHelper(ParamWatcher* owner) : owner_(owner) {}
  void onNotify(Notifier* sender, int code, std::intptr_t arg) override;

 private:
  ParamWatcher* owner_;
};

class ParamWatcher {
 public:
  ParamWatcher() = default;
  ParamWatcher(const ParamWatcher&) = delete;
  ParamWatcher& operator=(const ParamWatcher&) = delete;

  // ---- virtual operations, in slot order ----
  // The value changed: re-read it.
  virtual void onParamValueChanged() = 0;
  virtual void onParamEnumChanged() {}
  virtual void onParamEditableChanged() {}
  // Detaches from the parameter.
  virtual ~ParamWatcher();
  // Watches the parameter (none: nothing) and reads its value at once.
  virtual void setParameter(generic_parameter* parameter);

  generic_parameter* parameter() const { return param_; }
  // Whether the change being reported came from the host or the engine (argument 1 of NT_VALUE_CHANGED).
  bool changeFromOutside() const { return fromOutside_; }

 protected:
  generic_parameter* param_ = nullptr;

 private:
  friend class ParamWatcherHelper;
  ParamWatcherHelper helper_{this};
  bool fromOutside_ = false;
};

}  // namespace px
