// Panel objects of a container: CControl (a panel control module with one value per patch memory)
// and its plain kinds, and the layout objects CPanelBox2 (group box), CTabBox and CPortal (sub-panel).
// Records and stored fields only; the panel behaviour builds on these classes.
#pragma once
#include <string>
#include <vector>

#include "document/doc_objects.h"

namespace px {

// Value types of a panel control.
enum : int { CVT_INT = 0, CVT_TEXT = 1, CVT_DOUBLE = 3 };

class CControl : public CUG {
  PX_DECLARE_SERIAL(CControl)
 public:
  CControl() { setValueType(CVT_DOUBLE); }
  void serialize(PatchArchive& ar) override;
  DocRect getRect(int viewKind) const override;
  void setRect(int viewKind, const DocRect& r) override;

  // Fresh zeroed storage of programCount slots for a value type (texts empty).
  void setValueType(int type);
  int slotCount() const;
  // programCount, or 1 when the plug "Ignore Program Change" holds "1".
  int effectiveProgramCount() const;
  bool isPerProgram() const { return effectiveProgramCount() > 1; }
  // Raw slot access (no notification); out-of-range slots read as zero/empty and are not written.
  std::string slotText(int slot) const;
  void setSlotFromText(int slot, const std::string& text);
  double slotDouble(int slot) const;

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
  std::int32_t countOnFile_ = 0;  // the value count a stream stored (1: one value for every slot)
};

#define PX_CONTROL_KIND(Class, Type)      \
  class Class : public CControl {         \
    PX_DECLARE_SERIAL(Class)              \
   public:                                \
    Class() { setValueType(Type); }       \
  };
PX_CONTROL_KIND(Ctl_Combo, CVT_INT)
PX_CONTROL_KIND(Ctl_LED, CVT_DOUBLE)
PX_CONTROL_KIND(Ctl_PeakMeter, CVT_DOUBLE)
PX_CONTROL_KIND(Ctl_PushButton, CVT_DOUBLE)
PX_CONTROL_KIND(Ctl_Slider, CVT_DOUBLE)
PX_CONTROL_KIND(Ctl_Text, CVT_TEXT)
PX_CONTROL_KIND(Ctl_VoltMeter, CVT_DOUBLE)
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

// A tab box: tabs from an enumeration list; members shown on one tab each (not owned).
class CTabBox : public CDocOb {
  PX_DECLARE_SERIAL(CTabBox)
 public:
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
