/*
 * Implements the control-source modules and the per-container controller lists that carry MIDI
 * automation to them. A control files itself in the list for its controller number when it opens.
 * It refiles itself when its "MIDI Controller ID" plug changes, and leaves the list when it
 * closes. DispatchController queues automation events to a list's controls, and their HandleEvent
 * turns each event into SetNormalised. Panel loads, host values and patch changes set or load a
 * value and push it out: a ramp for Slider, a one-off state for List Entry and Text Entry. Host
 * values, patch changes and glide loads are reported through ReportControlChange. The switches and
 * Voltage To List react to plug state changes, pick a process function for each stream state, and
 * sleep when nothing runs.
 */
#include "modules/control_sources.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/audio_master.h"
#include "engine/runtime_catalog.h"
#include "engine/ug_container.h"
#include "modules/midi_automation.h"
#include "parameters/enum_list.h"

namespace px {

PX_REGISTER_RUNTIME(ug_slider)
PX_REGISTER_RUNTIME(ug_combobox)
PX_REGISTER_RUNTIME(ug_text_entry)
PX_REGISTER_RUNTIME(ug_fixed_values)
PX_REGISTER_RUNTIME(ug_switch2)
PX_REGISTER_RUNTIME(ug_switch)
PX_REGISTER_RUNTIME(ug_voltage_to_enum)

namespace {

// NaN is the only value unequal to itself, so it maps to 0. Other values are clamped to the 16-bit
// range and truncated toward zero, so 40000.0 gives 32767, -1e9 gives -32768 and 2.7 gives 2.
short ToShort(double v) {
  if (!(v == v)) return 0;
  return static_cast<short>(std::clamp(v, -32768.0, 32767.0));
}

constexpr const char* kChoiceHelp =
    "Chooses which output to route the input signal to.  Connect to a 'List Entry' module.";
constexpr const char* kShowTitleHelp = "Leaves control's title blank on Control Panel";

}  // namespace

// ---------------------------------------------------------------------------------------------
// Controller lists

namespace {
// Controllers 99 and 101 share list 9, where DispatchController tells them apart by NRPN or RPN
// number. Every other controller uses the list of its own number.
int ListNumberFor(int controller) { return controller == 99 || controller == 101 ? 9 : controller; }
}  // namespace

// Counts the container's control modules and grows every list to that capacity, so later
// push_backs in RegisterControl fit without allocating. List 0 stands for all lists because this
// function reserves them together, so a second opening control skips the work.
void ReserveControllerLists(ug_container* box) {
  if (!box) return;
  std::size_t controls = 0;
  box->ForEachModule([&](ug_base* m) {
    if (dynamic_cast<ug_control*>(m)) ++controls;
  });
  if (box->controllerLists[0].capacity() >= controls) return;
  for (auto& list : box->controllerLists) list.reserve(controls);
}

// Removes the control from the first list that holds it and stops. RegisterControl unregisters
// before each push, so through it a control sits in at most one list.
void UnregisterControl(ug_container* box, ug_control* control) {
  if (!box) return;
  for (auto& list : box->controllerLists) {
    auto it = std::find(list.begin(), list.end(), static_cast<ug_base*>(control));
    if (it != list.end()) {
      list.erase(it);
      return;
    }
  }
}

// Unregistering first means a controller change moves the control instead of duplicating it. The
// default controller of -1 leaves the control in no list.
void RegisterControl(ug_container* box, ug_control* control) {
  if (!box) return;
  UnregisterControl(box, control);
  const int c = control->GetController();
  if (c < 0 || c > 127) return;
  box->controllerLists[ListNumberFor(c)].push_back(control);
}

// A container with an automation switch follows that switch's flag; otherwise its own flag
// decides. A null container counts as off.
bool AutomationOn(const ug_container* box) {
  if (!box) return false;
  return box->automationSwitch ? box->automationSwitch->midiAutomation : box->midiAutomation;
}

void DispatchController(ug_container* box, std::uint32_t time, int listNumber, int rpn, int nrpn, float value) {
  if (!AutomationOn(box) || listNumber < 0 || listNumber > 127) return;
  std::int32_t bits;
  // The float travels as its raw 32 bits in the event's second value; HandleEvent copies them back
  // into a float.
  std::memcpy(&bits, &value, 4);
  for (ug_base* m : box->controllerLists[listNumber]) {
    auto* control = dynamic_cast<ug_control*>(m);
    // Entries are checked with dynamic_cast, so a non-control module in the list is skipped.
    if (!control) continue;
    const int c = control->GetController();
    const int own = control->GetNrpn() & 0x3FFF;
    // On the shared list 9, only the low 14 bits are compared. For example, own NRPN 300 matches
    // an incoming nrpn of 16684, because 16684 & 0x3FFF is 300.
    if (c == 99 && own != (nrpn & 0x3FFF)) continue;
    if (c == 101 && own != (rpn & 0x3FFF)) continue;
    // The event is queued rather than applied here, so the value changes at the event's time.
    control->Post(control->NewEvent(time, UET_MIDI_AUTOMATION, listNumber, bits));
  }
}

void ReportControlChange(ug_container* box, std::uint32_t time, ug_control* control) {
  if (!AutomationOn(box) || !box->automatorOut) return;
  // The companion is found by dynamic_cast on automatorOut; a module there that does not implement
  // ControlChangeSink drops the report.
  auto* sink = dynamic_cast<ControlChangeSink*>(box->automatorOut);
  if (!sink) return;
  sink->SendController(time, control->GetController(), control->GetNrpn(), control->GetNormalised());
}

// ---------------------------------------------------------------------------------------------
// Requests from the document, delivered at block starts

void ug_control::ApplyHostValue(float x) {
  bool changed = false;
  for (ug_base* m = this; m; m = m->NextClone())
    if (auto* c = dynamic_cast<ug_control*>(m); c && c->SetNormalised(x) && c == this) changed = true;
  if (changed) ReportControlChange(parentContainer, clock, this);
}

// ---------------------------------------------------------------------------------------------
// ug_control

void ug_control::ListControlPlugs(InterfaceList& l) {
  ListCommonControlPlugs(l, &controller, &ignoreProgramChange, &nrpn);
}

// The order here fixes plug indices 0..5, which is why the subclasses' own plug enums start at 6.
void ListCommonControlPlugs(InterfaceList& l, short* controller, bool* ignoreProgramChange, short* nrpn) {
  l.add(nullptr, DR_IN, DT_ENUM, "Channel", "0", "All=-1,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16",
        IO_AUTO_SET | IO_UNREAD | IO_HIDE_UNWIRED, "MIDI Channel");
  l.add(nullptr, DR_IN, DT_MIDI, "MIDI In", "0", "", IO_HIDE_UNWIRED,
        "Use this to automate the control from a MIDI sequence");
  l.add(nullptr, DR_OUT, DT_MIDI, "MIDI Out", "", "", IO_HIDE_UNWIRED,
        "Sends MIDI controller messages when control is changed");
  l.add(controller, DR_PARAMETER, DT_ENUM, "MIDI Controller ID", "-1", kControllerNameList, IO_AUTO_SET,
        "Sets which MIDI controller this sends/responds to");
  l.add(ignoreProgramChange, DR_PARAMETER, DT_BOOL, "Ignore Program Change", "0", "", 0,
        "Prevents this control responding to patch changes from 'Patch Select' module");
  l.add(nrpn, DR_PARAMETER, DT_ENUM, "MIDI NRPN", "0", "range 0,16255", 0,
        "Used with Controller 99 and 101 to provide user definable controllers");
}

ug_base* ug_control::Clone() {
  auto* c = static_cast<ug_control*>(ug_base::Clone());
  // Clones share the original's ControlValueStore, so they publish through the same binding.
  c->store = store;
  return c;
}

void ug_control::Open() {
  ug_base::Open();
  // Reserving before registering lets RegisterControl's push_back use capacity already sized for
  // every control in the container.
  ReserveControllerLists(parentContainer);
  RegisterControl(parentContainer, this);
}

void ug_control::Close() {
  // Unregistering before the base Close means DispatchController no longer finds this control once
  // it is closed.
  UnregisterControl(parentContainer, this);
  ug_base::Close();
}

void ug_control::HandleEvent(ug_event* e) {
  switch (e->type) {
    // A program change carries the patch number in value1; OnPatchChange ignores its first
    // argument.
    case UET_PROG_CHANGE: OnPatchChange(-1, e->value1); break;
    case UET_MIDI_AUTOMATION: {
      float x;
      // Rebuilds the float from the raw bits DispatchController stored in value2.
      std::memcpy(&x, &e->value2, 4);
      SetNormalised(x);
      break;
    }
    default: ug_base::HandleEvent(e); break;
  }
}

void ug_control::OnPatchChange(int, int patch) {
  // With "Ignore Program Change" set, the control keeps its value and reports nothing. Otherwise
  // it jumps to the patch's value and reports it.
  if (ignoreProgramChange) return;
  LoadValue(patch, false);
  ReportChange();
}

void ug_control::OnUiNotify(int code, int value) {
  // The module is woken before the load so the load can restart processing. A glide load is
  // reported to the automation companion; a jump load is not.
  Wake();
  switch (code) {
    case UIN_CONTROL_LOAD_GLIDE:
      LoadValue(-1, true);
      ReportChange();
      break;
    case UIN_CONTROL_LOAD_JUMP: LoadValue(-1, false); break;
    default: ug_base::OnUiNotify(code, value); break;
  }
}

void ug_control::OnPlugStateChange(std::uint32_t, UConnection* c, int) {
  // Only a connection into the "MIDI Controller ID" plug refiles the control, moving it to the
  // list of its new controller.
  if (c->destination->value == &controller) RegisterControl(parentContainer, this);
}

void ug_control::NotifyDocument(float documentValue, float normalised) {
  // Without a bound store nothing is published. The host refresh needs a listener, a master and a
  // host all present.
  if (!store) return;
  store->PublishEngineChange(documentValue, normalised);
  if (store->listener && master && master->host) master->host->RequestRefresh(store->listener);
}

// ---------------------------------------------------------------------------------------------
// Slider

void ug_slider::ListInterface(InterfaceList& l) {
  ListControlPlugs(l);
  l.add(&out, DR_OUT, DT_AUDIO, "Signal Out", "", "", 0, "");
  l.add(&lo, DR_PARAMETER, DT_FLOAT, "Lo Value", "0", "", 0, "Minimum output value");
  l.add(&hi, DR_PARAMETER, DT_FLOAT, "Hi Value", "10", "", 0, "Maximum output value");
  l.add(&appearance, DR_PARAMETER, DT_ENUM, "Appearance", "1",
        "None=-1,Plain Slider, Vert Slider, Horiz Slider, Knob, Button, Button (toggle),Plain Button, Small Knob, "
        "Small Button, Small Button (Toggle)",
        0, "Sets the appearance of the control");
  l.add(&showReadout, DR_PARAMETER, DT_BOOL, "Show Readout", "1", "", 0, "Adds text readout of value");
  l.add(&showTitle, DR_PARAMETER, DT_BOOL, "Show Title On Panel", "1", "", 0, kShowTitleHelp);
}

// The clone starts at the same engine value as the original.
ug_base* ug_slider::Clone() {
  auto* c = static_cast<ug_slider*>(ug_control::Clone());
  c->value = value;
  return c;
}

void ug_slider::Open() {
  ug_control::Open();
  ramp.Bind(this, GetPlug(kSignalOut), RampedOutput::kLinear, 4);
  // Store values are in volts and engine units are tenths of them, so a stored 5.0 gives a value
  // of 0.5.
  if (store) value = static_cast<float>(store->Value(-1) * 0.1);
  // A length of 0 jumps straight to the starting value instead of gliding from zero.
  ramp.SetLevel(clock, value, 0);
  SetProcessFunction(&ug_slider::Process);
}

void ug_slider::Resume() {
  // The ramp's writing state is read before the base Resume runs. Its count is restarted
  // afterwards, but only if it was writing.
  const bool writing = ramp.Writing();
  ug_control::Resume();
  if (writing) ramp.RestartCount();
}

int ug_slider::GlideLength() const {
  if (appearance >= 4 && appearance <= 6) return 4;  // "Button", "Button (toggle)", "Plain Button"
  // Other appearances glide over a 32nd of the sample rate, e.g. 44100 / 32 = 1378 samples.
  return static_cast<int>(SampleRate()) / 32;
}

void ug_slider::MoveTo(float v, int length) {
  // The ramp is bound only in Open, so moves before that are ignored. After a move, Process runs
  // until the ramp finishes, then the module sleeps again.
  if (!(flags & UGF_OPEN)) return;
  ramp.SetLevel(clock, v, length);
  SetProcessFunction(&ug_slider::Process);
}

void ug_slider::LoadValue(int patch, bool glide) {
  // Without a store the value stays as it is and the output just moves to it.
  if (store) value = static_cast<float>(store->Value(patch) * 0.1);
  MoveTo(value, glide ? GlideLength() : 0);
}

bool ug_slider::SetNormalised(float x) {
  if (!std::isfinite(x)) return false;
  // Maps 0..1 onto lo..hi volts, then to engine units: with lo 0, hi 10 and x 0.25, this gives 2.5
  // V and a value of 0.25. A non-finite x, or a result equal to the current value, returns false
  // without gliding or notifying.
  const double volts = lo + (static_cast<double>(hi) - lo) * x;
  const float v = static_cast<float>(volts * 0.1);
  if (v == value) return false;
  value = v;
  Wake();
  MoveTo(v, GlideLength());
  // The document receives volts, not engine units.
  NotifyDocument(static_cast<float>(volts), x);
  return true;
}

float ug_slider::GetNormalised() {
  // Equal bounds have no range to normalise over.
  if (hi == lo) return 0.f;
  // Inverts SetNormalised: a value of 0.25 with lo 0 and hi 10 gives (2.5 - 0) / 10 = 0.25.
  return static_cast<float>((static_cast<double>(value) * 10.0 - lo) / (static_cast<double>(hi) - lo));
}

std::string ug_slider::GetValueText() {
  char buf[48];
  // The readout is in volts with three decimals, so a value of 0.25 prints 2.500.
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(value) * 10.0);
  return buf;
}

void ug_slider::Process(int offset, int n) {
  // Runs the ramp over this span and sleeps once the ramp's Process returns false.
  if (!ramp.Process(offset, n, clock)) SetProcessFunction(&ug_base::SleepIfIdle);
}

// ---------------------------------------------------------------------------------------------
// List Entry

void ug_combobox::ListInterface(InterfaceList& l) {
  ListControlPlugs(l);
  l.add(&choice, DR_OUT, DT_ENUM, "Choice", "", "", 0, "Connect this to any input needing a list of values");
  l.add(&appearance, DR_PARAMETER, DT_ENUM, "Appearance", "0",
        "Combo Box=0, LED Stack, Labeled LED Stack, Selector, Button Stack, Rotary Switch, Rotary (No Text), Up/Down "
        "Select",
        0, "Sets the appearance of the control");
  l.add(&showTitle, DR_PARAMETER, DT_BOOL, "Show Title On Panel", "1", "", 0, kShowTitleHelp);
}

ug_base* ug_combobox::Clone() {
  auto* c = static_cast<ug_combobox*>(ug_control::Clone());
  // The clone copies the range and choice as well as the store, so it maps normalised values the
  // same way.
  c->listMin = listMin;
  c->listMax = listMax;
  c->choice = choice;
  return c;
}

void ug_combobox::ReadRange() {
  // The bounds are re-read before each use so a changed list range is honoured; without a store
  // the previous bounds remain.
  if (!store) return;
  listMin = ToShort(store->ListMin());
  listMax = ToShort(store->ListMax());
}

void ug_combobox::Open() {
  ug_control::Open();
  ReadRange();
  // Store values are rounded to the nearest integer, so 2.6 gives choice 3.
  if (store) choice = ToShort(std::lround(store->Value(-1)));
  // Inputs that opened before this module learn the loaded choice.
  GetPlug(kChoice)->TransmitState(clock, ST_ONE_OFF);
  SetProcessFunction(&ug_base::SleepIfIdle);
}

// Glide is ignored: the choice jumps, and it is sent as a one-off even when unchanged.
void ug_combobox::LoadValue(int patch, bool) {
  ReadRange();
  if (store) choice = ToShort(std::lround(store->Value(patch)));
  GetPlug(kChoice)->TransmitState(clock, ST_ONE_OFF);
}

bool ug_combobox::SetNormalised(float x) {
  if (!std::isfinite(x)) return false;
  ReadRange();
  // Rounds half up onto listMin..listMax. With min 0 and max 4, x 0.6 gives floor(2.4 + 0.5) = 2,
  // and x 0.625 gives floor(2.5 + 0.5) = 3.
  const short c = ToShort(std::floor((static_cast<double>(listMax) - listMin) * x + listMin + 0.5));
  if (c == choice) return false;
  choice = c;
  Wake();
  GetPlug(kChoice)->TransmitState(clock, ST_ONE_OFF);
  NotifyDocument(static_cast<float>(c), x);
  return true;
}

float ug_combobox::GetNormalised() {
  // Equal bounds return 0 instead of dividing by zero.
  if (listMax == listMin) return 0.f;
  return static_cast<float>((static_cast<double>(choice) - listMin) / (static_cast<double>(listMax) - listMin));
}

std::string ug_combobox::GetValueText() { return std::to_string(choice); }

// ---------------------------------------------------------------------------------------------
// Text Entry

void ug_text_entry::ListInterface(InterfaceList& l) {
  ListControlPlugs(l);
  l.add(&text, DR_OUT, DT_TEXT, "Text Out", "0", "", 0, "");
  l.add(&showTitle, DR_PARAMETER, DT_BOOL, "Show Title On Panel", "1", "", 0, kShowTitleHelp);
}

void ug_text_entry::Open() {
  ug_control::Open();
  // Typical texts are then loaded without allocating on the audio thread.
  text.reserve(256);
  // Without a store the text keeps its previous contents, but it is still sent.
  if (store) store->ReadText(-1, text);
  GetPlug(kTextOut)->TransmitState(clock, ST_ONE_OFF);
  SetProcessFunction(&ug_base::SleepIfIdle);
}

// Glide does not apply to text; each load resends the text as a one-off whether or not it changed.
void ug_text_entry::LoadValue(int patch, bool) {
  if (store) store->ReadText(patch, text);
  GetPlug(kTextOut)->TransmitState(clock, ST_ONE_OFF);
}

// ---------------------------------------------------------------------------------------------
// Fixed Values

void ug_fixed_values::ListInterface(InterfaceList& l) {
  // A single template that the document duplicates into one renamable output per fixed value.
  l.add(nullptr, DR_OUT, DT_AUDIO, "Spare Value", "0", "",
        IO_RENAME | IO_AUTODUPLICATE | IO_TAKES_FAR_VALUE | IO_NO_PLUG, "Pre-Set Voltage");
}

void ug_fixed_values::Open() {
  ug_base::Open();
  // There is nothing to compute per sample, so the module sleeps from the start.
  SetProcessFunction(&ug_base::SleepIfIdle);
}

// ---------------------------------------------------------------------------------------------
// Switch (Many->1)

void ug_switch2::ListInterface(InterfaceList& l) {
  l.add(&choice, DR_IN, DT_ENUM, "Choice", "0", "1,2,3", 0, kChoiceHelp);
  l.add(&out, DR_OUT, DT_AUDIO, "Output", "", "", 0, "");
  l.add(nullptr, DR_IN, DT_AUDIO, "Spare Input", "", "",
        IO_NO_POLYPHONY | IO_RENAME | IO_AUTODUPLICATE | IO_NO_PLUG, "");
}

void ug_switch2::Open() {
  ug_base::Open();
  inputs_.clear();
  // Collects the audio inputs from plug 2 on, in plug order; an input's position in inputs_ is
  // what "Choice" selects.
  for (int i = kFirstInput; i < PlugCount(); ++i) {
    UPlug* p = GetPlug(i);
    if (p->direction == DR_IN && p->dataType == DT_AUDIO) inputs_.push_back(p);
  }
  // Every input counts as stopped until its first state change arrives.
  inputStates_.assign(inputs_.size(), ST_STOP);
  Select(clock);
}

void ug_switch2::Select(std::uint32_t time) {
  // With no inputs the output has no source, so the module only sleeps.
  if (inputs_.empty()) {
    selected_ = -1;
    source_ = nullptr;
    SetProcessFunction(&ug_base::SleepIfIdle);
    return;
  }
  // The choice is clamped, so with 3 inputs a choice of 7 selects the last input and -1 selects
  // the first.
  selected_ = std::clamp(static_cast<int>(choice), 0, static_cast<int>(inputs_.size()) - 1);
  source_ = inputs_[static_cast<std::size_t>(selected_)]->GetSamples();
  // The output takes the selected input's state, raised to at least a one-off, so downstream hears
  // of every selection even from a stopped input.
  GetPlug(kOutput)->TransmitState(time, std::max(inputStates_[static_cast<std::size_t>(selected_)],
                                                 static_cast<int>(ST_ONE_OFF)));
  ChooseProcess();
}

void ug_switch2::ChooseProcess() {
  if (selected_ < 0) {
    SetProcessFunction(&ug_base::SleepIfIdle);
  } else if (inputStates_[static_cast<std::size_t>(selected_)] == ST_RUN) {
    SetProcessFunction(&ug_switch2::Copy);
  } else {
    ResetStaticCount();
    SetProcessFunction(&ug_switch2::CopySettle);
  }
}

void ug_switch2::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  UPlug* d = c->destination;
  // A change on "Choice" reselects. A change on an input is recorded, and only for the selected
  // input is it forwarded to the output with the process function re-chosen. Other plugs are
  // ignored.
  if (d == GetPlug(kChoice)) {
    Select(time);
    return;
  }
  for (std::size_t k = 0; k < inputs_.size(); ++k) {
    if (inputs_[k] != d) continue;
    inputStates_[k] = state;
    if (static_cast<int>(k) == selected_) {
      GetPlug(kOutput)->TransmitState(time, state);
      ChooseProcess();
    }
    return;
  }
}

void ug_switch2::Copy(int offset, int n) {
  // Copies n samples at the same offset from the selected input's buffer to the output.
  std::memcpy(out + offset, source_ + offset, sizeof(float) * static_cast<std::size_t>(n));
}

void ug_switch2::CopySettle(int offset, int n) {
  Copy(offset, n);
  CountSettled(n);
}

// ---------------------------------------------------------------------------------------------
// Switch (1->Many)

void ug_switch::ListInterface(InterfaceList& l) {
  l.add(&choice, DR_IN, DT_ENUM, "Choice", "0", "1,2,3", 0, kChoiceHelp);
  l.add(&in, DR_IN, DT_AUDIO, "Input", "0", "", IO_NO_POLYPHONY, "");
  l.add(nullptr, DR_OUT, DT_AUDIO, "Spare Output", "", "", IO_RENAME | IO_AUTODUPLICATE | IO_NO_PLUG, "");
}

void ug_switch::Open() {
  ug_base::Open();
  outputs_.clear();
  for (int i = kFirstOutput; i < PlugCount(); ++i) {
    UPlug* p = GetPlug(i);
    if (p->direction == DR_OUT && p->dataType == DT_AUDIO) outputs_.push_back(p);
  }
  // Clearing the zero counts and forgetting the selection makes Select treat the first choice as
  // new, so no stale output is blanked or sent a one-off.
  zeroLeft_.assign(outputs_.size(), 0);
  zeroing_ = false;
  selected_ = -1;
  target_ = nullptr;
  Select(clock);
}

void ug_switch::Select(std::uint32_t time) {
  // With no outputs there is nothing to route to (and no plug of ours to write).
  if (outputs_.empty()) {
    SetProcessFunction(&ug_base::SleepIfIdle);
    return;
  }
  const int s = std::clamp(static_cast<int>(choice), 0, static_cast<int>(outputs_.size()) - 1);
  // Only a real change of selection touches the old output: it gets a one-off, and Process zeros
  // it for one sub-block.
  if (s != selected_) {
    if (selected_ >= 0) {
      outputs_[static_cast<std::size_t>(selected_)]->TransmitState(time, ST_ONE_OFF);
      zeroLeft_[static_cast<std::size_t>(selected_)] = SubBlockSize();
      zeroing_ = true;
    }
    selected_ = s;
    zeroLeft_[static_cast<std::size_t>(s)] = 0;  // a quick switch back must not blank the new choice
    target_ = outputs_[static_cast<std::size_t>(s)]->GetSamples();
  }
  // Whenever Select runs, the chosen output is sent the input's state, raised to at least a
  // one-off.
  outputs_[static_cast<std::size_t>(s)]->TransmitState(time, std::max(inputState_, static_cast<int>(ST_ONE_OFF)));
  ChooseProcess();
}

void ug_switch::ChooseProcess() {
  if (selected_ < 0) {
    SetProcessFunction(&ug_base::SleepIfIdle);
    return;
  }
  // Process runs while an output is selected; a static input resets the static count so Process
  // can count it down to sleep.
  if (inputState_ != ST_RUN) ResetStaticCount();
  SetProcessFunction(&ug_switch::Process);
}

void ug_switch::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  UPlug* d = c->destination;
  if (d == GetPlug(kChoice)) {
    Select(time);
  } else if (d == GetPlug(kInput)) {
    // Input state changes go only to the selected output; other outputs keep the state they were
    // last sent.
    inputState_ = state;
    if (selected_ >= 0) {
      outputs_[static_cast<std::size_t>(selected_)]->TransmitState(time, state);
      ChooseProcess();
    }
  }
}

void ug_switch::Process(int offset, int n) {
  std::memcpy(target_ + offset, in + offset, sizeof(float) * static_cast<std::size_t>(n));
  // Zeros each deselected output that is still owed samples. With a sub-block of 32 and spans of
  // 16, an output is zeroed over two calls; the flag stays set while any count remains.
  if (zeroing_) {
    zeroing_ = false;
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
      if (zeroLeft_[k] <= 0) continue;
      std::memset(outputs_[k]->GetSamples() + offset, 0, sizeof(float) * static_cast<std::size_t>(n));
      zeroLeft_[k] -= n;
      if (zeroLeft_[k] > 0) zeroing_ = true;
    }
  }
  if (inputState_ != ST_RUN) {
    staticSamplesLeft -= n;
    // With a static input the module sleeps once its static count runs out, but not while zeros
    // are still owed.
    if (staticSamplesLeft <= 0 && !zeroing_) SetProcessFunction(&ug_base::SleepIfIdle);
  }
}

// ---------------------------------------------------------------------------------------------
// Voltage To List

namespace {
// The member values of a list text, in order; list values are 16-bit here.
std::vector<short> ListValues(const std::string& list) {
  std::vector<short> values;
  // A range list yields every integer within its bounds, so bounds 0 and 3 give 0, 1, 2, 3. Other
  // lists yield their entries' values in list order.
  if (isEnumRange(list)) {
    const EnumBounds b = enumRange(list);
    // Clipping the bounds to 16 bits keeps every pushed value representable as a short.
    const std::int32_t lo = std::max<std::int32_t>(b.min, -32768);
    const std::int32_t hi = std::min<std::int32_t>(b.max, 32767);
    for (std::int32_t v = lo; v <= hi; ++v) values.push_back(static_cast<short>(v));
  } else {
    for (const enum_entry& e : enumEntries(list, static_cast<std::size_t>(-1))) values.push_back(ToShort(e.value));
  }
  return values;
}
}  // namespace

void ug_voltage_to_enum::ListInterface(InterfaceList& l) {
  l.add(&in, DR_IN, DT_AUDIO, "Signal in", "0", "", IO_NO_POLYPHONY, "Input signal");
  l.add(&current, DR_OUT, DT_ENUM, "List Out", "0", "", 0, "");
}

void ug_voltage_to_enum::Open() {
  ug_base::Open();
  std::string list = listText;
  UPlug* outPlug = GetPlug(1);
  // The list is borrowed only when listText is empty and the output has a connection. If the
  // destination's descriptor index falls outside its module's descriptors, the list stays empty.
  if (list.empty() && !outPlug->connections.empty()) {
    // The list of the input this output feeds, as that module declares it.
    UPlug* d = outPlug->connections.front()->destination;
    InterfaceList descriptors;
    d->owner->ListInterface(descriptors);
    if (d->descriptorIndex >= 0 && static_cast<std::size_t>(d->descriptorIndex) < descriptors.items.size())
      list = descriptors.items[static_cast<std::size_t>(d->descriptorIndex)].range;
  }
  values_ = ListValues(list);
  // steps_ is the number of members minus one: five members give 4, and an empty list gives -1,
  // which SetBounds treats like a single member.
  steps_ = static_cast<float>(values_.size()) - 1.f;
  SetBounds(0);
  // The bounds stand for the first member, so that is the starting value.
  if (!values_.empty()) current = values_.front();
  // The starting member goes out as a one-off so wired inputs receive it when the module opens.
  outPlug->TransmitState(clock, ST_ONE_OFF);
  SetProcessFunction(&ug_base::SleepIfIdle);
}

void ug_voltage_to_enum::SetBounds(int index) {
  // With at most one member the bounds are so wide that no input triggers re-evaluation.
  if (steps_ <= 0.f) {
    lower_ = -1e8;
    upper_ = 1e8;
    return;
  }
  // Re-evaluation bounds lie a third of a step inside the member's rounding interval on either side,
  // so a steady input is looked at once and an input crossing a midpoint is caught there.
  const double n = steps_;
  // Member i of N steps sits at i/N. With N = 4 and index 2 the bounds are 5/12 and 7/12 (about
  // 0.417 and 0.583), and the end members have open outer bounds.
  lower_ = index == 0 ? -1e8 : (index - 1.0 / 3.0) / n;
  upper_ = index >= static_cast<int>(steps_) ? 1e8 : (index + 1.0 / 3.0) / n;
}

void ug_voltage_to_enum::Evaluate(std::uint32_t time, float x) {
  // Inputs inside the current bounds cost nothing, and an empty list never selects.
  if (!(x < lower_ || x > upper_) || values_.empty()) return;
  const double n = steps_;
  // An infinite input times a single member's zero steps is not a number: it takes the first member.
  const double t = std::floor(x * n + 0.5);
  // Rounds to the nearest index and clamps. With N = 4, x 0.6 gives floor(2.9) = 2, x 1.3 gives
  // index 4, and a negative or NaN product gives index 0.
  const int index = !(t > 0.0) ? 0 : t >= n ? static_cast<int>(n) : static_cast<int>(t);
  SetBounds(index);
  const short v = values_[static_cast<std::size_t>(index)];
  // The bounds move to the new index before the value check, so duplicate members still narrow the
  // window; only a different member is sent.
  if (v == current) return;
  current = v;
  GetPlug(1)->TransmitState(time, ST_ONE_OFF);
}

void ug_voltage_to_enum::OnPlugStateChange(std::uint32_t time, UConnection* c, int state) {
  // A running input switches to per-sample checking; any other state checks the input's current
  // sample once and then sleeps.
  if (state == ST_RUN) {
    SetProcessFunction(&ug_voltage_to_enum::Process);
    return;
  }
  Evaluate(time, c->destination->GetSample());
  SetProcessFunction(&ug_base::SleepIfIdle);
}

void ug_voltage_to_enum::Process(int offset, int n) {
  const float* x = in + offset;
  for (int i = 0; i < n; ++i)
    if (x[i] < lower_ || x[i] > upper_) Evaluate(clock + static_cast<std::uint32_t>(i), x[i]);
}

}  // namespace px
