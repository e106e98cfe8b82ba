// The control mappers: the value source of a skinned bitmap control. A mapper ties the control to a
// parameter (control_mapper_bmc_param), to one aspect of an enumeration (control_mapper_bmc_enum: the
// continuous position, one member, or stepping through the members) or to a menu action
// (control_mapper_bmc_menu). The control owns its mapper.
#pragma once
#include <string>

#include "ui/binding/param_watcher.h"

namespace px {

class CDocOb;
class CVisualOb;

// What a mapper drives: the control that shows the mapped value.
class MappedControl {
 public:
  virtual ~MappedControl() = default;
  // The bound value changed (normalised 0..1).
  virtual void onValueChanged(float normalised) = 0;
  // The control on the panel (menus open at its place).
  virtual CVisualOb* mappedVisual() = 0;
};

// The base mapper: maps nothing. Operations in slot order.
class control_mapper_bmc {
 public:
  control_mapper_bmc() = default;
  control_mapper_bmc(const control_mapper_bmc&) = delete;
  control_mapper_bmc& operator=(const control_mapper_bmc&) = delete;
  virtual ~control_mapper_bmc() = default;
  // From the control (0..1).
  virtual void setNormalised(float x) {}
  virtual double getNormalised() { return 0; }
  // A context-menu command for the control, with the control's view kind.
  virtual void onCommand(int id, int viewKind) {}
  virtual std::string getToolTipText() { return {}; }

  // Set by the control that owns the mapper.
  MappedControl* owner = nullptr;
};

// A parameter in its normalised form.
class control_mapper_bmc_param : public control_mapper_bmc, public ParamWatcher {
 public:
  explicit control_mapper_bmc_param(generic_parameter* parameter) { setParameter(parameter); }
  void setNormalised(float x) override;
  double getNormalised() override;
  std::string getToolTipText() override;
  void onParamValueChanged() override;
};

// One aspect of a list parameter.
class control_mapper_bmc_enum : public control_mapper_bmc, public ParamWatcher {
 public:
  enum : int {
    kNext = 1,        // with an empty item: a press steps to the next member (wrapping to the first)
    kPrevious = 2,    // with an empty item: a press steps to the previous member (staying at the first)
    kContinuous = 3,  // the value's place between the list's smallest and largest value
  };
  // itemText: the member's value text this control stands for (empty: a stepping or continuous control).
  control_mapper_bmc_enum(generic_parameter* parameter, int mode, std::string itemText = {});
  void setNormalised(float x) override;
  double getNormalised() override;
  std::string getToolTipText() override;
  void onParamValueChanged() override;

  int mode;
  std::string itemText;
};

// The actions of the program selector's bar beside the menus below (the selector implements them).
class ProgramSelectorActions {
 public:
  virtual ~ProgramSelectorActions() = default;
  virtual void firstAction() = 0;
  virtual void secondAction() = 0;
};

// A menu action, done when the control is released after a press.
class control_mapper_bmc_menu : public control_mapper_bmc {
 public:
  enum : int {
    kHelpCommand = 0,      // the document object's command 34921 for the properties view
    kProgramList = 1,      // a menu of the program names; a choice selects that program
    kFileMenu = 2,         // "Load Bank", "Save Bank", "Load Inst", "Save Inst"
    kPreviousProgram = 3,  // "Program" - 1, not below 0
    kNextProgram = 4,      // "Program" + 1, not above the last
    kSelectorFirst = 5,
    kSelectorSecond = 6,
    kCopyCommand = 7,      // the document object's command 32788 for the panel view
  };
  control_mapper_bmc_menu(int kind, CDocOb* docOb, ProgramSelectorActions* selector = nullptr)
      : kind(kind), docOb(docOb), selector(selector) {}
  void setNormalised(float x) override;
  void onCommand(int id, int viewKind) override;

  int kind;
  CDocOb* docOb;  // not owned
  ProgramSelectorActions* selector;  // not owned; none outside a program selector

 private:
  void act();
  generic_parameter* parameterNamed(const char* name);
  bool pressed_ = false;
};

// Menu command numbers of the panel.
enum : int {
  ID_LOAD_BANK = 34909,
  ID_SAVE_BANK = 34910,
  ID_LOAD_INST = 34911,
  ID_SAVE_INST = 34912,
  ID_HELP = 34921,
  ID_CONNECTED_TO = 34922,
  ID_FIRST_LIST_ITEM = 34927,  // items of program and channel lists: 34927 + index
  ID_LAST_LIST_ITEM = 35127,
  ID_COPY_PATCHES = 32788,
};

}  // namespace px
