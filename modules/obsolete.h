// Runtime classes of obsolete module types ("Switch", "Switch2", "Button"): old patches still load
// and build, but these modules are disabled and say so when they open.
#pragma once
#include "engine/ug_base.h"
#include "modules/silent_module.h"

namespace px {

// Opens, reports the obsolete module once and stays silent.
template <class Base = ug_base>
class ObsoleteModule : public SilentModule<Base> {
 public:
  const char* SilentReason() const override { return kObsoleteModule; }
  bool Obsolete() const override { return true; }
  void Open() override { this->OpenSilent(SilentReason()); }
};

// "Switch": the first one-to-many switch; plugs as its successor's.
class ug_obs_USwitch_v1 : public ObsoleteModule<> {
 public:
  PX_UG_CREATE(ug_obs_USwitch_v1)
  void ListInterface(InterfaceList& l) override;

  short choice = 0;
  float* input = nullptr;
};

// "Switch2": the first many-to-one switch; plugs as its successor's.
class ug_obs_USwitch2_v1 : public ObsoleteModule<> {
 public:
  PX_UG_CREATE(ug_obs_USwitch2_v1)
  void ListInterface(InterfaceList& l) override;

  short choice = 0;
  float* output = nullptr;
};

// "Button": the old panel push button; the common control plugs and a voltage output.
class ug_obs_UPushButton : public ObsoleteModule<> {
 public:
  PX_UG_CREATE(ug_obs_UPushButton)
  void ListInterface(InterfaceList& l) override;

  short controller = -1;
  bool ignoreProgramChange = false;
  short nrpn = 0;
  float* output = nullptr;
};

}  // namespace px
