// Panel objects of a container: CControl (a panel control module with one value per patch memory)
// and its plain kinds, and the layout objects CPanelBox2 (group box), CTabBox and CPortal (sub-panel).
// Records, values per patch memory and the parameter face; the panel's faces build on these classes.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "document/doc_objects.h"
#include "parameters/features.h"

namespace px {

// Value types of a panel control.
enum : int { CVT_INT = 0, CVT_TEXT = 1, CVT_DOUBLE = 3 };

class ControlValueStore;

// A panel control module: one value per patch memory (its slots), shown and changed as a parameter.
// The document is the owner of the values: the panel, the host and the chunk write the slots here;
// the runtime control module reads them through a ControlValueStore that mirrors every slot and is
// bound to it when the engine is built, and values the engine sets itself (host automation, MIDI
// controllers) come back through the store and refresh().
class CControl : public CUG, public generic_parameter {
  PX_DECLARE_SERIAL(CControl)
 public:
  CControl();
  ~CControl() override;
  void serialize(PatchArchive& ar) override;
  DocRect getRect(int viewKind) const override;
  void setRect(int viewKind, const DocRect& r) override;

  // One observer list for both faces: document notifications go out as the module, value
  // notifications as the parameter.
  NotifiableList& getNotifiables() override;
  void attach(Notifiable* observer) { static_cast<CUG*>(this)->attach(observer); }
  void detach(Notifiable* observer) { static_cast<CUG*>(this)->detach(observer); }
  bool notify(int code, std::intptr_t arg = 0) { return static_cast<CUG*>(this)->notify(code, arg); }

  // Where a value change came from: the user (the panel; reported to the host as automation and sent
  // to the engine), the host (a chunk or a patch change; not reported back, sent to the engine) or the
  // engine itself (not reported, not sent back).
  enum class Origin { User, Host, Engine };

  // Fresh zeroed storage of programCount slots for a value type (texts empty).
  void setValueType(int type);
  int slotCount() const;
  // programCount, or 1 when the plug "Ignore Program Change" holds "1".
  int effectiveProgramCount() const;
  // The slot of the current value: the container's current memory when the control stores per
  // memory and has a container, else 0.
  int currentSlot() const;
  // Raw slot access (no notification, no store); out-of-range slots read as zero/empty and are not
  // written. Numbers are stored texts that read back exactly.
  std::string slotText(int slot) const;
  void setSlotFromText(int slot, const std::string& text);
  double slotDouble(int slot) const;

  // ---- values (slot -1: the current slot) ----
  // A write to the current slot notifies the observers (argument 0 from the user, else 1) and marks the
  // document modified; a write to another slot only marks it. Slots beyond the last are ignored.
  void setIntValue(int slot, int value, Origin origin = Origin::User);
  void setDoubleValue(int slot, double value, Origin origin = Origin::User);
  // Parsed by the value type: integer, text as it is, decimal number.
  void setValueFromText(int slot, const std::string& text, Origin origin = Origin::User);
  virtual double getDoubleValue(int slot) const;
  // The readout of a slot (a slot past the end falls back to slot 0).
  virtual std::string getValueText(int slot) const;
  // Observers get NT_VALUE_CHANGED (0 by the user, 1 otherwise); a user change goes to the engine.
  virtual void notifyValue(bool byUser);
  // Sends the current value to the runtime control module and its voice clones (with a glide).
  virtual void pushToRuntime();
  // Copies slot `from` into first..last (clamped); notifies when the current slot is among them.
  void copyValue(int from, int first, int last);

  // ---- features (the binding of connection-style panel controls) ----
  // A feature by index (and its name); none by default.
  virtual generic_feature* getFeature(int index, std::string* name) { return nullptr; }

  // ---- engine link ----
  ug_base* createRuntime(PxAudioMaster* master) override;
  // Takes a value the engine set (host automation, MIDI controllers) into the current slot.
  void refresh() override;
  void OnPatchChange(int p) override;
  void onPlugValueChanged(CPlug2* plug) override;
  // The mirror the runtime module reads; made when the engine is first built (kinds that have one).
  ControlValueStore* valueStore() const { return store_.get(); }
  // Asks the engine to load patch p's value into the control module (as a patch change does).
  void requestPatchLoad(int p);

  // ---- parameter face ----
  bool isAutomatable() const override { return false; }
  int getMidiController() const override;
  int getMidiNrpn() const override;
  void setMidiController(int controller) override;
  void setMidiNrpn(int nrpn) override;
  std::string getUnits() const override;
  bool isPerProgram() const override { return effectiveProgramCount() > 1; }
  bool isNameEditable() const override { return true; }
  bool isEditable() const override { return true; }
  std::string getValueText() const override { return getValueText(-1); }
  void setValueText(const std::string& text) override { setValueFromText(-1, text); }
  std::string getName() const override { return title; }
  void setName(const std::string& name) override { setTitle(name); }
  int getDatatype() const override { return valueType; }
  std::string getEnumList() const override { return {}; }
  std::string getHint() const override { return hint; }
  std::string getFileExtension() const override { return {}; }
  bool isFilename() const override { return false; }
  int getId() const override { return id; }

  std::int32_t programCount = 128;
  std::string hint;
  int valueType = CVT_DOUBLE;
  std::vector<std::int32_t> intValues;
  std::vector<std::string> textValues;
  std::vector<double> doubleValues;
  DocRect panelRect{0, 0, 10, 10};
  std::int32_t id = 0;
  // The value count the stream stored; tools that rebuild a control from text restore it (the writer
  // keeps one shared value only while it is 1).
  std::int32_t storedValueCount() const { return countOnFile_; }
  void setStoredValueCount(std::int32_t n) { countOnFile_ = n; }

 protected:
  // Whether this kind's runtime module reads its values through a store (sliders, lists, texts).
  virtual bool usesValueStore() const { return false; }
  // The value a slot holds in the store's units (volts for sliders, the list value for lists).
  float storeValue(int slot) const;
  // Copies a slot into the store (and the current value when it is the current slot); every slot
  // write ends here, so kinds that keep more per slot than the store follow it.
  virtual void mirrorSlot(int slot);
  // Asks the engine to load the current value (ControlValueStore::kLoadGlide with a glide and a report,
  // kLoadJump a jump).
  void requestLoad(int code);

  std::int32_t countOnFile_ = 0;  // the value count a stream stored (1: one value for every slot)

 private:
  // The end of every slot write: mirror, mark modified, and notify and send when current.
  void afterWrite(int slot, Origin origin);
  int resolveSlot(int slot) const { return slot < 0 ? currentSlot() : slot; }

  std::unique_ptr<ControlValueStore> store_;
};

// A feature that reads and writes through its owner and tells its controls when the owner's value changed.
class owner_float_feature : public variable_float_normalised_addin {
 public:
  using variable_float_normalised_addin::variable_float_normalised_addin;
  void changed() { updateControls(); }
};

// "Slider": a value between its "Lo Value" and "Hi Value" plugs; automatable. Its feature 0, "Value", is
// the normalised value.
class Ctl_Slider : public CControl {
  PX_DECLARE_SERIAL(Ctl_Slider)
 public:
  Ctl_Slider() { setValueType(CVT_DOUBLE); }
  bool isAutomatable() const override { return true; }
  generic_feature* getFeature(int index, std::string* name) override;
  // Also tells the controls of the feature "Value".
  void notifyValue(bool byUser) override;
  // (v - lo) / (hi - lo) clamped to 0..1; with hi = lo, 0 below lo and 1 otherwise.
  double getValueNormalised() const override;
  void setValueNormalised(float x) override;
  // The button appearances snap to hi or lo, whichever is nearer (hi on a tie).
  double getDoubleValue(int slot) const override;
  void onPlugValueChanged(CPlug2* plug) override;
  double lo() const;
  double hi() const;

 protected:
  bool usesValueStore() const override { return true; }

 private:
  owner_float_feature valueFeature_{[this](float x) { setValueNormalised(x); },
                                    [this] { return static_cast<float>(getValueNormalised()); }};
};

// "List Entry": a member of the list of the input its "Choice" feeds; automatable.
class Ctl_Combo : public CControl {
  PX_DECLARE_SERIAL(Ctl_Combo)
 public:
  Ctl_Combo() { setValueType(CVT_INT); }
  bool isAutomatable() const override { return true; }
  // The list of the plug at the far end of the first wire of "Choice"; "<none>" without one.
  std::string getEnumList() const override;
  ug_base* createRuntime(PxAudioMaster* master) override;
  // A wired list changed: a list box reloads, other faces are built again; a wired plug's value changed
  // (the argument is the plug): the list follows it.
  void onPlugQuery(CPlug2* plug, int code, std::intptr_t arg) override;

 protected:
  bool usesValueStore() const override { return true; }
};

// "Text Entry": a text; a file name when the input it feeds takes one.
class Ctl_Text : public CControl {
  PX_DECLARE_SERIAL(Ctl_Text)
 public:
  Ctl_Text() { setValueType(CVT_TEXT); }
  bool isFilename() const override { return !getFileExtension().empty(); }
  std::string getFileExtension() const override;

 protected:
  bool usesValueStore() const override { return true; }
};

// The display controls: they show a level their runtime module measures. The module publishes its reading
// into an atomic the control owns (a DisplayLink's meter, engine/display_link.h) and asks for a refresh; the
// refresh takes it on the user-interface side and tells the panel. Nothing goes back to the engine.
class Ctl_Meter : public CControl {
 public:
  Ctl_Meter() { setValueType(CVT_DOUBLE); }
  ug_base* createRuntime(PxAudioMaster* master) override;
  // Takes a value the runtime module published (also called directly by tests and tools).
  virtual void takeLevel(float runtimeValue);
  void refresh() override;
  void pushToRuntime() override {}
  double getValueNormalised() const override { return level; }
  // The runtime module's last reading, in its own units.
  float reading() const { return reading_.load(std::memory_order_acquire); }
  // The last value taken from the runtime module.
  float level = 0;

 private:
  std::atomic<float> reading_{0.f};
};

// "LED Indicator" and "Peak Meter": the module's level is 0..100; level = that x 0.01.
class Ctl_LED : public Ctl_Meter {
  PX_DECLARE_SERIAL(Ctl_LED)
};
class Ctl_PeakMeter : public Ctl_Meter {
  PX_DECLARE_SERIAL(Ctl_PeakMeter)
};
// The level of an "LED Indicator" or a "Peak Meter" from its module's value (0..100).
inline float meterLevelOf(float runtimeValue) { return runtimeValue * 0.01f; }

// "Volt Meter": the module's value in signal units (the square root of it in "AC RMS" mode); level = volts.
class Ctl_VoltMeter : public Ctl_Meter {
  PX_DECLARE_SERIAL(Ctl_VoltMeter)
 public:
  void takeLevel(float runtimeValue) override;
  // The volts with three decimals below 10 V (negative values too), two below 1000 V, else one: a
  // constant 5 V reads "5.000" (VoltMeterText).
  std::string getValueText(int slot) const override;
  using CControl::getValueText;
};

#define PX_CONTROL_KIND(Class, Type)      \
  class Class : public CControl {         \
    PX_DECLARE_SERIAL(Class)              \
   public:                                \
    Class() { setValueType(Type); }       \
  };
PX_CONTROL_KIND(Ctl_PushButton, CVT_DOUBLE)
PX_CONTROL_KIND(Ctl_Keyboard, CVT_INT)
#undef PX_CONTROL_KIND

// A panel group box ("Panel Group").
class CPanelBox2 : public CDocOb {
  PX_DECLARE_SERIAL(CPanelBox2)
 public:
  void serialize(PatchArchive& ar) override;
  std::string getTitle() const override { return title; }
  void setTitle(const std::string& t) override { title = t; }
  DocRect getRect(int viewKind) const override { return viewKind == VIEW_PANEL ? rect : DocRect{}; }
  void setRect(int viewKind, const DocRect& r) override {
    if (viewKind == VIEW_PANEL) rect = r;
  }
  std::string title = "Group";
  DocRect rect{0, 0, 200, 150};
};

// Plug queries that travel upstream from a plug to the modules feeding it.
enum : int {
  PQ_LIST_CHANGED = 27,   // the list of a plug changed (a new wire brought another one)
  PQ_VALUE_CHANGED = 47,  // a plug's value changed; the argument is the plug
};

// A tab box: tabs from an enumeration list; members shown on one tab each (not owned).
class CTabBox : public CDocOb {
  PX_DECLARE_SERIAL(CTabBox)
 public:
  // Tells its view to hand the members back to the panel (NT_TAB_BOX_DELETED).
  ~CTabBox() override;
  void serialize(PatchArchive& ar) override;
  void abandonLinks() override;
  void listLinks(std::vector<const PersistentObject*>& owned,
                 std::vector<const PersistentObject*>& referenced) const override;
  DocRect getRect(int viewKind) const override { return viewKind == VIEW_PANEL ? rect : DocRect{}; }
  void setRect(int viewKind, const DocRect& r) override {
    if (viewKind == VIEW_PANEL) rect = r;
  }
  struct Member {
    CDocOb* object;
    std::int32_t tab;
  };
  std::string tabList = "TAB1,TAB2";
  DocRect rect{0, 0, 200, 150};
  std::vector<Member> members;
};

// A sub-panel showing the panel of a sibling module named by target.
class CPortal : public CDocOb {
  PX_DECLARE_SERIAL(CPortal)
 public:
  void serialize(PatchArchive& ar) override;
  DocRect getRect(int viewKind) const override { return viewKind == VIEW_PANEL ? rect : DocRect{}; }
  void setRect(int viewKind, const DocRect& r) override {
    if (viewKind == VIEW_PANEL) rect = r;
  }
  std::string target;
  DocRect rect{0, 0, 200, 150};
  std::int32_t scrollBars = 0;
};

}  // namespace px
