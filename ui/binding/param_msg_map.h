// ParamMsgMap: one aspect of a parameter (its name, its value's display text, its MIDI controller or its
// NRPN) presented as a parameter of its own, so that a default control can edit or show that aspect. It
// lives in the panel as an invisible visual object (owned by the group it sits in).
#pragma once
#include "parameters/generic_parameter.h"
#include "ui/visual_ob.h"

namespace px {

class ParamMsgMap : public CVisualOb, public generic_parameter {
 public:
  enum : int { kName = 30, kValue = 31, kController = 32, kNrpn = 33 };
  ParamMsgMap(generic_parameter* target, int aspect);
  ~ParamMsgMap() override;

  generic_parameter* target() const { return target_; }
  int aspect() const { return aspect_; }

  // ---- the target's changes become this parameter's ----
  void onNotify(Notifier* sender, int code, std::intptr_t arg) override;

  // ---- visual object: nothing to draw ----
  void draw(platform::Canvas&) override {}
  platform::Rect getClientRect() override { return {}; }

  // ---- parameter ----
  std::string getValueText() const override;
  void setValueText(const std::string& text) override;
  int getDatatype() const override;
  std::string getEnumList() const override;
  bool isEditable() const override;
  std::string getHint() const override;
  std::string getName() const override { return "err"; }
  std::string getFileExtension() const override { return "err"; }
  std::string getUnits() const override { return {}; }
  bool isPerProgram() const override { return false; }
  bool isNameEditable() const override { return false; }
  void setName(const std::string&) override {}
  bool isFilename() const override { return false; }

 private:
  generic_parameter* target_;
  int aspect_;
};

// The controller list of the MIDI controller aspect: "<None>=-1," and the controllers 0 to 127.
std::string controllerAspectList();

}  // namespace px
