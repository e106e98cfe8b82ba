// The text reader's parts, shared by its files: text_reader.cpp (the frame: the top level, objects and their
// ids), text_read_settings.cpp, text_read_containers.cpp, text_read_plugs.cpp, text_read_modules.cpp,
// text_read_panel.cpp and text_read_wires.cpp, one per statement family. Other code reads text through
// ReadPatchText (patch_text.h).
#pragma once
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "document/document.h"
#include "document/registry.h"
#include "document/sequencer_records.h"
#include "tools/px/text_args.h"
#include "tools/px/source_map.h"
#include "tools/px/text_keywords.h"
#include "tools/px/text_syntax.h"

namespace px {
class CAnimBitmap;
class CControl;
class Ctl_VST_Plugin;
}  // namespace px

namespace px::tool {

// Text -> document: statements are given meaning container by container; wires and references between
// objects are resolved once everything exists, and wires are attached in the order the text lists them.
class TextReader {
 public:
  TextReader(const std::string& file, const std::string& folder, CPatchoriaDocBase& doc, SourceMap* map)
      : file_(file), folder_(folder), doc_(doc), reg_(*ModuleRegistry::instance()), map_(map ? *map : ownMap_) {
    map_.file = file;
  }
  void run(const std::vector<Statement>& top);

 private:
  enum class Kind { Module, Container, Panel, Io, Member };

  // The ids given in one container (or control group), and where its paths lead.
  struct Namespace {
    std::map<std::string, CDocOb*> ids;
    std::vector<std::string> order;
    CDocOb* owner = nullptr;
    CContainer* parentContainer = nullptr;
    CUG* io = nullptr;
  };
  // An input or output statement: one pair of container plug and IO-module plug.
  struct PairDecl {
    bool output = false;
    std::string name, innerName, value, otherValue;
    bool hasInnerName = false, hasValue = false, hasOtherValue = false;
    SourceLoc at;
  };
  // A "plug" statement: one more plug of an auto-duplicating descriptor.
  struct ExtraPlug {
    int descriptor;
    std::string name;
    bool renamed = false;
    std::string value;
    bool hasValue = false;
  };
  // A "user-plug" statement.
  struct UserPlug {
    int direction, dataType;
    std::string name, value, text;
  };
  // A wire statement, attached once every object exists.
  struct PendingWire {
    int seq;
    CContainer* scope;
    const Statement* stmt;
  };
  // A statement that names other objects, applied once every object exists.
  struct PendingRef {
    CContainer* scope;
    const Statement* stmt;
    std::function<void(CContainer*, const Statement&)> apply;
  };

  // The frame: text_reader.cpp.

  [[noreturn]] void fail(SourceLoc at, const std::string& m) const;
  static std::string keyword(const Statement& s);
  std::string cp(const std::string& utf8, SourceLoc at) const;
  static bool isValueStatement(const Statement& s);
  static bool isWireStatement(const Statement& s);
  // The statement form "NAME = VALUE" (the name is not a keyword of the place, or is quoted).
  static bool startsValue(const Statement& s, KeywordPlace place);
  [[noreturn]] void unknown(const Statement& s, KeywordPlace place);
  Module_Info* typeByName(const std::string& name, SourceLoc at);
  // Makes the object of a child statement: type from the header (or "type" in the body), class from the type
  // (or "class" in the body).
  CDocOb* createObject(Kind kind, Module_Info* headerType, const Token* typeToken,
                       const std::vector<const Statement*>& body, SourceLoc at);
  void registerId(Namespace& ns, const std::string& id, CDocOb* obj, SourceLoc at);
  std::string describe(CDocOb* o) const;
  DocRect rect(Args& a);

  // Settings, embedded files and skins: text_read_settings.cpp.

  bool setting(const Statement& s);
  std::vector<std::uint8_t> readSide(const std::string& rel, SourceLoc at, const char* what);
  void embeddedFile(const Statement& s);
  void skin(const Statement& s);
  void bitmapField(CAnimBitmap& b, const Statement& s);

  // Containers and their inputs and outputs: text_read_containers.cpp.

  void buildContainer(CContainer* c, const std::vector<const Statement*>& body, CContainer* parent);
  PairDecl pairDecl(const Statement& s, bool output);
  void pairUp(CContainer* c, CUG* io, const std::vector<PairDecl>& pairs);
  CDocOb* child(CContainer* c, Namespace& ns, const Statement& s, Kind kind);
  bool containerAttribute(CContainer* c, const Statement& s);

  // Plug lists and plug values: text_read_plugs.cpp.

  static void clearPlugs(CUG* m);
  static CPlug2* defaultPlug(CUG* m, int index);
  // The plug list of the usual shape: one plug per descriptor; an auto-duplicating descriptor gets its declared
  // plugs (or the boundary pairs) and then its spare; user plugs last.
  void canonicalPlugs(CUG* m, const std::vector<ExtraPlug>& extras, int pairCount, const std::vector<UserPlug>& users);
  ExtraPlug extraPlug(CUG* m, const Statement& s);
  UserPlug userPlug(const Statement& s);
  void rawPlugs(CUG* m, const Statement& s, CContainer* scope);
  CPlug2* findPlug(CUG* m, const PlugName& n, const std::string& who);
  void plugValue(CUG* m, const Statement& s);

  // Modules and what each kind keeps: text_read_modules.cpp.

  void moduleBody(CUG* m, const std::vector<const Statement*>& body, CContainer* scope, std::size_t pairCount,
                  bool isIo);
  bool moduleAttribute(CUG* m, const Statement& s, CContainer* scope);
  bool controlAttribute(CUG* m, const Statement& s);
  void setSlot(CControl& c, int slot, Args& a);
  std::vector<std::int32_t> intList(Args& a, const char* what);
  // [[note velocity a b] [note velocity a b slide] ...]
  std::vector<SeqStep> stepList(Args& a);
  bool vstAttribute(Ctl_VST_Plugin& v, const Statement& s, Args& a);

  // Panel objects: text_read_panel.cpp.

  void panelBody(CDocOb* obj, const std::vector<const Statement*>& body, CContainer* scope);

  // References between objects and wires: text_read_wires.cpp.

  struct End {
    CPlug2* plug;
    bool self;
    std::string text;
  };
  // A path of ids: "osc", "voice/osc", "../m2cv", "/synth", "self", "io"; control-group members by "group/member".
  CDocOb* objectPath(CContainer* scope, const std::string& path, SourceLoc at);
  CDocOb* objectRef(CContainer* scope, Args& a);
  // "path.Plug name" over tokens [b, e).
  CPlug2* plugByPath(CContainer* scope, const std::vector<Token>& t, std::size_t b, std::size_t e);
  // One end of a wire in container c: "id.Plug", "self.Plug", or a bare name for the IO module's plug.
  End wireEnd(CContainer* c, const std::vector<Token>& t, std::size_t b, std::size_t e);
  void wire(CContainer* c, const Statement& s);
  void wireOrder(CUG* m, CContainer* scope, const Statement& s);

  const std::string& file_;
  const std::string& folder_;
  CPatchoriaDocBase& doc_;
  ModuleRegistry& reg_;
  SourceMap ownMap_;
  SourceMap& map_;
  std::map<const CDocOb*, Namespace> spaces_;
  std::vector<PendingWire> wires_;
  std::vector<PendingRef> refs_;
  int seq_ = 0;
  std::set<const Ctl_VST_Plugin*> presetsStarted_;
};

}  // namespace px::tool
