// generic_parameter: the one interface through which plugs, panel controls, container settings, hosted plug-in
// parameters and sequencer settings are read, written, shown and automated; HasParameters: lookup by name.
// Texts are 8-bit (Windows-1252) throughout.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "parameters/enum_list.h"
#include "parameters/iterator.h"
#include "parameters/notifier.h"

namespace px {

class CVisualOb;  // the panel's visual object; defined by the user interface
class gp_array;

// Value type codes answered by getDatatype.
enum ParamType : int {
  PT_ENUM = 0,    // enumerated list; stored text is the integer value
  PT_TEXT = 1,    // text
  PT_MIDI = 2,    // MIDI; no text form
  PT_DOUBLE = 3,  // decimal number in volts (10 V = 1 normalised)
  PT_BOOL = 4,    // "1" or "0"
  PT_AUDIO = 5,   // audio level in volts
  PT_VST = 7,     // hosted plug-in parameter; stored text is its normalised value in "%f" form
};

// A named, typed, observable value. Operations are declared in slot order (Notifier's two come first); those
// without a default are provided by every implementer. Setters that change something send the matching
// notification (setValueText: NT_VALUE_CHANGED, setMidiController: NT_CONTROLLER_CHANGED, setMidiNrpn:
// NT_NRPN_CHANGED).
class generic_parameter : public Notifier {
 public:
  // Sends NT_DESTROYING (argument 0) before anything else; the observers must forget this parameter and must not
  // call back into it (the derived parts are already gone). A derived class whose observers need to read it while
  // it dies calls notifyDestroying() first thing in its own destructor; the notification then goes out only once.
  ~generic_parameter() override;

  virtual bool isAutomatable() const { return false; }
  virtual int getMidiController() const { return -1; }
  virtual int getMidiNrpn() const { return -1; }
  virtual void setMidiController(int) {}
  virtual void setMidiNrpn(int) {}
  // The default editor for this parameter (see defaultControlFor), made by the builder the user interface
  // installed; none without a builder. The caller takes the object over (normally by giving it to a parent).
  virtual CVisualOb* createControl();
  // Defaults: list (value - min) / (max - min), 0 when max = min; double value * 0.1; bool 1 for "1"; else 0.
  virtual double getValueNormalised() const;
  // Defaults: bool "1" above 0.5, else "0"; list floor((max - min) * x + min + 0.5) in "%d" form; else nothing.
  virtual void setValueNormalised(float x);
  virtual std::string getUnits() const = 0;
  // Default: list values uniformly in min..max, doubles in 0..10; other types untouched.
  virtual void randomise(gp_array& values);
  // Default: an array of this parameter's type bound to this parameter.
  virtual std::unique_ptr<gp_array> createArray(int count);
  virtual bool isPerProgram() const = 0;
  virtual bool isNameEditable() const = 0;
  virtual bool isEditable() const = 0;
  virtual std::string getValueText() const = 0;
  // Default: list -> the member text of the value; bool -> "true" / "false"; else the value text.
  virtual std::string getDisplayText() const;
  virtual void setValueText(const std::string& text) = 0;
  virtual std::string getName() const = 0;
  virtual void setName(const std::string& name) = 0;
  virtual int getDatatype() const = 0;
  // Enumeration list text (see enum_list.h); empty when none.
  virtual std::string getEnumList() const = 0;
  virtual int getEnumMin() const;  // default: enumRange(getEnumList()).min
  virtual int getEnumMax() const;  // default: enumRange(getEnumList()).max
  virtual std::string getHint() const = 0;
  virtual std::string getFileExtension() const = 0;
  virtual bool isFilename() const = 0;
  virtual int getId() const { return 0; }

  void notifyValueChanged() { notify(NT_VALUE_CHANGED, 0); }
  // A change that came from the host: observers must not report it back to the host.
  void notifyValueChangedByHost() { notify(NT_VALUE_CHANGED, 1); }
  void notifyEnumChanged() { notify(NT_ENUM_CHANGED, 0); }
  void notifyEditableChanged() { notify(NT_EDITABLE_CHANGED, 0); }

 protected:
  void notifyDestroying();

 private:
  bool destroyingSent_ = false;
};

// An object exposing named parameters (every document object).
class HasParameters {
 public:
  virtual ~HasParameters() = default;
  virtual std::unique_ptr<GenericIterator<generic_parameter>> createParameterIterator() = 0;

  // The first parameter whose name equals `name` byte for byte and whose isPerProgram equals `perProgram`;
  // none when no parameter matches.
  generic_parameter* findParameter(std::string_view name, bool perProgram);
};

// The default editor of a parameter, decided here and built by the user interface:
//   ListBox        drop-down list (CMyCombobox) watching the parameter, `listWidth` characters wide, flag 0x10
//   EditWithSpin   edit box and spin button side by side in a CGroup (list parameters with a range list)
//   Toggle         small toggle button ("button_sm") driven by a control_mapper_bmc_param
//   KnobWithValue  CGroup: small knob ("knob_sm") and the default control of a ParamMsgMap of aspect 31
//   Edit           edit box watching the parameter
//   EditWithBrowse edit box and browse button (CMyBrowseButton), edit box first
//   Label          text label (CMyTextLabel) watching the parameter
// Every control built gets flag 0x100 (owned by its parent); the groups get 0x10 and 0x100.
enum class ControlKind { None, ListBox, EditWithSpin, Toggle, KnobWithValue, Edit, EditWithBrowse, Label };
struct ControlPlan {
  ControlKind kind = ControlKind::None;
  int listWidth = 0;  // ListBox only
};
ControlPlan defaultControlFor(const generic_parameter& param);
// Width in characters of a list box for a list text: the longest item name among the items followed by a ","
// (the last item does not count), at least 2, at most 12.
int listBoxWidth(std::string_view list);

using ControlBuilder = CVisualOb* (*)(generic_parameter& param, const ControlPlan& plan);
// Installed once by the user interface; createControl makes nothing until then.
void setDefaultControlBuilder(ControlBuilder builder);
ControlBuilder defaultControlBuilder();

}  // namespace px
