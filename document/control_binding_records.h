// Records of the connection-style panel controls: control_ob (a widget bound to module features)
// and control_group_ob (a group of them, owned). The widgets and bindings build on these classes.
#pragma once
#include <vector>

#include "document/doc_objects.h"

namespace px {

class control_ob : public CDocOb {
  PX_DECLARE_SERIAL(control_ob)
 public:
  struct Connection {
    CDocOb* module;  // not owned
    std::int32_t feature;
    std::int32_t property;
    std::int32_t mapping;
  };
  void serialize(PatchArchive& ar) override;
  void abandonLinks() override;
  void listLinks(std::vector<const PersistentObject*>& owned,
                 std::vector<const PersistentObject*>& referenced) const override;
  DocRect getRect(int viewKind) const override { return viewKind == VIEW_PANEL ? rect : DocRect{}; }
  void setRect(int viewKind, const DocRect& r) override {
    if (viewKind == VIEW_PANEL) rect = r;
  }
  // Connects a widget property to a module's feature (earlier connections of the property go) and tells
  // the owner, whose panel builds the control again.
  void addConnection(int property, CDocOb* module, int feature, int mapping);

  DocRect rect;
  std::int32_t objectType = 0;  // 0 "Bitmap", 1 "Button", 2 "Bitmap (Tinted)"
  std::vector<Connection> connections;
};

class control_group_ob : public control_ob {
  PX_DECLARE_SERIAL(control_group_ob)
 public:
  ~control_group_ob() override;
  void serialize(PatchArchive& ar) override;
  void abandonLinks() override;
  void listLinks(std::vector<const PersistentObject*>& owned,
                 std::vector<const PersistentObject*>& referenced) const override;
  void setOwner(CContainer* c) override;
  std::vector<control_ob*> members;  // owned
};

}  // namespace px
