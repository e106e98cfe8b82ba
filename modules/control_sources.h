// Control-source modules: the control-module base through which panel controls, host parameters,
// patch memory and MIDI automation reach the engine; the panel-driven modules ("Slider", "List
// Entry", "Text Entry"); and the modules that route or convert control values ("Fixed Values",
// "Switch (Many->1)", "Switch (1->Many)", "Voltage To List").
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/control_link.h"
#include "engine/engine_host.h"
#include "engine/ug_base.h"
#include "modules/ramped_output.h"

namespace px {

class ug_container;
class ug_control;

// Receives the changes that control modules report after a panel, host or patch change. The MIDI
// automation companion implements it; a container reports to it when it is the container's
// `automatorOut` and "MIDI Automation" is on.
class ControlChangeSink {
 public:
  virtual ~ControlChangeSink() = default;
  virtual void SendController(std::uint32_t time, int controller, int parameterNumber, float normalised) = 0;
};

// ---- a container's controller lists (audio thread once the engine runs) ----

// Makes room in every controller list of `box` for all of its control modules, so that moving a
// control between lists while running never allocates. Control modules call it when they open.
void ReserveControllerLists(ug_container* box);
// Takes `control` out of any list of `box`, then files it in the list of its controller number
// (list 9 for controllers 99 and 101); a controller outside 0..127 files it nowhere.
void RegisterControl(ug_container* box, ug_control* control);
void UnregisterControl(ug_container* box, ug_control* control);
// Queues the automation event {time, UET_MIDI_AUTOMATION, listNumber, value as float bits} to every
// control of list `listNumber`, in list order. Controls on 99 (101) take it only when their NRPN
// number equals `nrpn` (`rpn`) as 14-bit numbers. Nothing while the container's automation is off.
void DispatchController(ug_container* box, std::uint32_t time, int listNumber, int rpn, int nrpn, float value);
// Hands the control's controller, NRPN and normalised value to the container's automation companion;
// nothing without one or while automation is off.
void ReportControlChange(ug_container* box, std::uint32_t time, ug_control* control);
// Whether the container's MIDI automation is on (the "MIDI Automation" setting of the container that
// holds its automator).
bool AutomationOn(const ug_container* box);

// Base of the panel-driven modules: a value set from outside the signal flow.
//  - Panel: the document control writes its ControlValueStore (bound with BindStore before the engine
//    opens) and posts PostValueChanged: UIN_CONTROL_LOAD_GLIDE glides to the current value,
//    UIN_CONTROL_LOAD_JUMP jumps to it.
//  - Host parameters: SetNormalised, called on the audio thread at the block start.
//  - MIDI automation: UET_MIDI_AUTOMATION events (DispatchController) call SetNormalised.
//  - Patch memory: UET_PROG_CHANGE (QueueProgramChange) loads the patch's value unless "Ignore
//    Program Change" is set.
// Changes from the panel, the host and patch changes are reported to the container's automation
// companion; automation values are not, so received controllers are not echoed. Subclasses that
// override Open, Close, HandleEvent, OnUiNotify or OnPlugStateChange call this class's version.
class ug_control : public ug_base, public ValueControl {
 public:
  ug_base* Clone() override;
  void Open() override;
  void Close() override;
  void HandleEvent(ug_event* e) override;
  void OnUiNotify(int code, int value) override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void OnPatchChange(int code, int patch) override;

  // ---- operations after those of ug_base ----
  virtual short GetController() { return controller; }
  virtual short GetNrpn() { return nrpn; }
  // Loads the value of a patch (-1: the current value) from the store; glides when asked.
  virtual void LoadValue(int patch, bool glide) {}
  // Sets the value from 0..1; true when it changed.
  virtual bool SetNormalised(float x) { return false; }
  virtual std::string GetValueText() { return {}; }
  virtual float GetNormalised() { return 0.f; }

  // ---- ValueControl ----
  void BindStore(ControlValueStore* s) override { store = s; }
  ControlValueStore* BoundStore() const override { return store; }
  void ApplyHostValue(float x) override;
  // User-interface side: the store's current value changed.
  void PostValueChanged(bool glide) { SendUiMessage(glide ? UIN_CONTROL_LOAD_GLIDE : UIN_CONTROL_LOAD_JUMP, 0); }

  short controller = -1;  // "MIDI Controller ID"
  short nrpn = 0;         // "MIDI NRPN"
  bool ignoreProgramChange = false;
  ControlValueStore* store = nullptr;

 protected:
  // The common control plugs 0..5 ("Channel" to "MIDI NRPN").
  void ListControlPlugs(InterfaceList& l);
  void ReportChange() { ReportControlChange(parentContainer, clock, this); }
  // Tells the document that the engine set the value (in document units).
  void NotifyDocument(float documentValue, float normalised);
};

// The common control plugs 0..5 ("Channel" to "MIDI NRPN") bound to the given members; shared with
// the obsolete "Button", whose document side reads the same plugs.
void ListCommonControlPlugs(InterfaceList& l, short* controller, bool* ignoreProgramChange, short* nrpn);

// "Slider": a voltage between "Lo Value" and "Hi Value" that glides to each new value and sleeps.
class ug_slider : public ug_control {
 public:
  enum { kSignalOut = 6, kLoValue, kHiValue, kAppearance, kShowReadout, kShowTitle };

  ug_slider() { flags |= UGF_NEVER_SUSPEND; }
  PX_UG_CREATE(ug_slider)
  ug_base* Clone() override;
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void Resume() override;
  void LoadValue(int patch, bool glide) override;
  bool SetNormalised(float x) override;
  std::string GetValueText() override;
  float GetNormalised() override;

  // Samples of a glide: 4 for the button appearances, else about 31 ms.
  int GlideLength() const;
  void Process(int offset, int n);

  float value = 0.f;  // engine units
  float* out = nullptr;
  float lo = 0.f;   // volts
  float hi = 10.f;  // volts
  short appearance = 1;
  bool showReadout = true;
  bool showTitle = true;
  RampedOutput ramp;  // linear, default length 4

 private:
  void MoveTo(float v, int length);
};

// "List Entry": a list choice sent as a one-off whenever it changes; sleeps otherwise.
class ug_combobox : public ug_control {
 public:
  enum { kChoice = 6, kAppearance, kShowTitle };

  ug_combobox() { flags |= UGF_NEVER_SUSPEND; }
  PX_UG_CREATE(ug_combobox)
  ug_base* Clone() override;
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void LoadValue(int patch, bool glide) override;
  bool SetNormalised(float x) override;
  std::string GetValueText() override;
  float GetNormalised() override;

  short listMin = 0;  // the store's list range replaces these when a store is bound
  short listMax = 0;
  short choice = 0;
  short appearance = 0;
  bool showTitle = true;

 private:
  void ReadRange();
};

// "Text Entry": a text sent as a one-off whenever it is loaded.
class ug_text_entry : public ug_control {
 public:
  enum { kTextOut = 6, kShowTitle };

  PX_UG_CREATE(ug_text_entry)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void LoadValue(int patch, bool glide) override;

  std::string text;
  bool showTitle = true;
};

// "Fixed Values": constant voltages, one per output the document supplies, each set from the
// output's value text (UPlug::SetValueFromText fills the block and sends a one-off). No processing.
class ug_fixed_values : public ug_base {
 public:
  PX_UG_CREATE(ug_fixed_values)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
};

// "Switch (Many->1)": copies the input chosen by "Choice" (clamped to the inputs there are) to
// "Output", which takes that input's stream state.
class ug_switch2 : public ug_base {
 public:
  enum { kChoice, kOutput, kFirstInput };

  PX_UG_CREATE(ug_switch2)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void Copy(int offset, int n);
  void CopySettle(int offset, int n);

  int Selected() const { return selected_; }

  short choice = 0;
  float* out = nullptr;

 private:
  void Select(std::uint32_t time);
  void ChooseProcess();

  std::vector<UPlug*> inputs_;
  std::vector<int> inputStates_;
  int selected_ = -1;
  const float* source_ = nullptr;
};

// "Switch (1->Many)": copies "Input" to the output chosen by "Choice"; the output left behind sends a
// one-off and writes zeros for one sub-block.
class ug_switch : public ug_base {
 public:
  enum { kChoice, kInput, kFirstOutput };

  PX_UG_CREATE(ug_switch)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void Process(int offset, int n);

  int Selected() const { return selected_; }

  short choice = 0;
  float* in = nullptr;

 private:
  void Select(std::uint32_t time);
  void ChooseProcess();

  std::vector<UPlug*> outputs_;
  std::vector<int> zeroLeft_;  // per output: samples of zeros still to write
  bool zeroing_ = false;
  int inputState_ = ST_STOP;
  int selected_ = -1;
  float* target_ = nullptr;
};

// "Voltage To List": picks a member of the list of the input that "List Out" feeds by the voltage
// on "Signal in" (0 V the first member, 10 V the last) and sends it as a one-off when it changes.
class ug_voltage_to_enum : public ug_base {
 public:
  PX_UG_CREATE(ug_voltage_to_enum)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void Process(int offset, int n);

  const std::vector<short>& Values() const { return values_; }

  float* in = nullptr;
  short current = 0;
  // The list text; when empty at Open, the list of the plug "List Out" is wired to.
  std::string listText;

 private:
  void Evaluate(std::uint32_t time, float x);
  void SetBounds(int index);

  std::vector<short> values_;
  float steps_ = 0.f;  // N: the number of members - 1
  double lower_ = -1e8;
  double upper_ = 1e8;
};

}  // namespace px
