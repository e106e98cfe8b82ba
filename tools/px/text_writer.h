// The text writer's parts, shared by its files: text_writer.cpp (the frame: ids and paths, types and classes,
// and each child's statement), text_write_settings.cpp, text_write_containers.cpp, text_write_plugs.cpp,
// text_write_modules.cpp, text_write_panel.cpp and text_write_wires.cpp, one per statement family. Other code
// writes text through WritePatchText (patch_text.h).
#pragma once
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "document/doc_objects.h"
#include "document/document.h"
#include "tools/px/patch_text.h"

namespace px {
class CControl;
class CPlugControled;
class Ctl_VST_Plugin;
class control_group_ob;
struct SeqStep;
}  // namespace px

namespace px::tool {

// Document -> text. Children are written in stream order (the order the writer stores them), plug lists in
// the usual shape when they have it and listed plug by plug when they do not, so that the text rebuilds the
// same stream byte for byte.
class TextWriter {
 public:
  TextWriter(CPatchoriaDocBase& doc, const std::vector<imbedded_file*>& files, const std::string& stem)
      : doc_(doc), files_(files), stem_(stem) {}
  DumpedPatch run();
  // Fills in the options of the wires in `text` (known once every statement is written).
  std::string finish(const std::string& text);

 private:
  // The object a reader makes for the same class and type, to tell which fields differ from new.
  struct Fresh {
    explicit Fresh(const CDocOb* o) {
      PersistentObject* p = o->runtimeClass()->factory();
      obj.reset(DocCast<CDocOb>(p));
      obj->moduleType = o->moduleType;
      obj->initNew();
    }
    std::unique_ptr<CDocOb> obj;
  };
  // How a module's plug list is written.
  struct PlugPlan {
    bool canonical = false;
    std::vector<CPlug2*> extras;         // declared with "plug"
    std::vector<CPlugIO2*> pairs;        // boundary pairs (container or its IO module side)
    std::vector<CPlugControled*> users;  // "user-plug"
  };

  // The frame: text_writer.cpp.

  static std::string u8(const std::string& cp1252);
  static std::string qa(const std::string& cp1252);
  static std::string rectText(const DocRect& r);
  static std::string idFrom(const std::string& title);
  static std::vector<CDocOb*> streamOrder(const CContainer* c);
  void assignIds(CContainer* c, CContainer* parent, const std::string& path);
  void memberIds(control_group_ob* g, const std::string& path);
  // How `target` is named from inside container `scope`.
  std::string pathFrom(const CContainer* scope, const CDocOb* target);
  void line(int indent, const std::string& s);
  void typeAndClass(int indent, const CDocOb* o, const Module_Info* impliedType, const SerialClass* impliedClass);
  // The header's type: a name that finds this entry, or one that the body's "type id" corrects.
  static std::string typeHeader(const CDocOb* o);
  static const Module_Info* headerType(const CDocOb* o);
  void moduleCommon(int indent, const CUG* m, const CUG* fresh, bool titleInHeader);
  void child(int indent, CContainer* scope, CDocOb* o);

  // Settings, embedded files and skins: text_write_settings.cpp.

  // A safe file or folder name made from a patch text.
  static std::string safeName(const std::string& cp1252, const std::string& fallback);
  void settings();
  std::string sidePath(const std::string& wanted);
  void embedded();
  void skins();

  // Containers and their inputs and outputs: text_write_containers.cpp.

  void containerBody(CContainer* c, int indent, bool isRoot);
  static std::string pairName(const std::string& cp1252);
  void ioBody(int indent, const CContainer* c, CUG* io, const PlugPlan& pl, const std::set<const CPlug2*>& covered);

  // Plug lists and plug values: text_write_plugs.cpp.

  static const SerialClass* expectedPlugClass(const CUG* m, int index);
  static std::string defaultName(const CUG* m, const CPlug2* p);
  static std::string defaultValue(const CUG* m, const CPlug2* p);
  // "Name" or "Name#k" for a plug of m, written so that the reader finds it; `forValue`: it starts a value
  // statement.
  static std::string plugRef(const CUG* m, const CPlug2* p, bool forValue);
  // A value written bare when it reads back as itself (and as a number on numeric plugs).
  static std::string valueText(const std::string& cp1252, int dataType, bool check);
  // The IO module whose plugs pair with the container's (or, with no pairs, its first IO-module child).
  static CUG* ioModuleOf(const CContainer* c);
  // The usual plug shape of a module; with pairCount not negative, its boundary pairs must number pairCount.
  static PlugPlan plan(const CUG* m, int pairCount);
  // Renames and values that make a plug list of the usual shape match the module's.
  void plugStatements(int indent, const CUG* m, const PlugPlan& pl, const std::set<const CPlug2*>& covered);
  void rawPlugs(int indent, const CContainer* scope, const CUG* m);

  // What each kind of module keeps: text_write_modules.cpp.

  static bool isBoundaryType(const CUG* m);
  void moduleFields(int indent, const CUG* m, const CUG* freshModule);
  void controlValues(int indent, const CControl* c);
  static std::string intList(const std::vector<std::int32_t>& v);
  static std::string stepList(const std::vector<SeqStep>& v);
  void vstFields(int indent, const Ctl_VST_Plugin& v);

  // Panel objects: text_write_panel.cpp.

  void panelFields(int indent, CContainer* scope, CDocOb* o);

  // Wires and their order: text_write_wires.cpp.

  // Plugs whose wires are not in the order the text lists them get an explicit order.
  void wireOrders(int indent, const CUG* m, const CContainer* scope);
  // The order in which the reader attaches a plug's wires: wire statements in text order.
  std::vector<CLine2*> textOrder(const CPlug2* p);
  void collectWires(const CContainer* c, std::vector<CLine2*>& out);
  std::string endText(const CContainer* c, const CPlug2* p, bool& self);
  void wire(int indent, const CContainer* c, CLine2* w);

  CPatchoriaDocBase& doc_;
  const std::vector<imbedded_file*>& files_;
  std::string stem_;
  std::ostringstream out_;
  std::vector<SideFile> sideFiles_;
  std::set<std::string> takenPaths_;
  std::map<const CDocOb*, std::string> id_, path_, wireId_;
  std::map<const CDocOb*, const CContainer*> owner_;
  std::map<const CContainer*, CUG*> io_;
  std::set<const CDocOb*> usedWireIds_;
  std::vector<std::pair<const CLine2*, std::vector<std::string>>> wireLines_;
};

}  // namespace px::tool
