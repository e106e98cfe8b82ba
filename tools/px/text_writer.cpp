// Document -> text. Children are written in stream order (the order the writer stores them), plug lists in
// the usual shape when they have it and listed plug by plug when they do not, so that the text rebuilds the
// same stream byte for byte.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "app/message_sink.h"
#include "document/control_binding_records.h"
#include "document/doc_objects.h"
#include "document/document.h"
#include "document/embedded_files.h"
#include "document/panel_objects.h"
#include "document/patch_memory_records.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "document/self_drawing.h"
#include "document/sequencer_records.h"
#include "document/skin_records.h"
#include "document/vst_plugin_record.h"
#include "tools/px/patch_text.h"
#include "tools/px/text_common.h"
#include "tools/px/text_keywords.h"
#include "tools/px/text_syntax.h"

namespace px::tool {

namespace {

std::string u8(const std::string& cp1252) { return Utf8FromCp1252(cp1252); }
std::string qa(const std::string& cp1252) { return QuoteAlways(u8(cp1252)); }

std::string rectText(const DocRect& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
         std::to_string(r.bottom);
}

// A safe file or folder name made from a patch text.
std::string safeName(const std::string& cp1252, const std::string& fallback) {
  std::string out;
  for (char c : u8(cp1252)) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(std::isalnum(u) || c == '.' || c == '-' || c == '_' || u >= 0x80 ? c : '_');
  }
  while (!out.empty() && out.front() == '.') out.erase(0, 1);
  return out.empty() ? fallback : out;
}

std::string idFrom(const std::string& title) {
  std::string out;
  for (char c : title) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u))
      out.push_back(static_cast<char>(std::tolower(u)));
    else if (!out.empty() && out.back() != '_')
      out.push_back('_');
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  if (out.size() > 24) out.resize(24);
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out.empty() ? "m" : out;
}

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

bool isBoundaryGroup(const CUG* m, int index) {
  const InterfaceObject* d = m->descriptor(index);
  return d && d->direction == DR_CONTAINER_IO && (d->flags & IO_AUTODUPLICATE) && (m->getTypeFlags() & MTF_BOUNDARY);
}

const SerialClass* expectedPlugClass(const CUG* m, int index) {
  const InterfaceObject* d = m->descriptor(index);
  if (d && d->direction == DR_CONTAINER_IO) return &CPlugIO2::classInfo;
  if (d && (d->flags & IO_RENAME)) return &CPlugNameable::classInfo;
  return &CPlug2::classInfo;
}

std::string defaultName(const CUG* m, const CPlug2* p) {
  const InterfaceObject* d = m->descriptor(p->descriptorIndex);
  return d ? d->name : std::string();
}
std::string defaultValue(const CUG* m, const CPlug2* p) {
  const InterfaceObject* d = m->descriptor(p->descriptorIndex);
  return d ? d->defaultText : std::string();
}

// How a module's plug list is written.
struct PlugPlan {
  bool canonical = false;
  std::vector<CPlug2*> extras;         // declared with "plug"
  std::vector<CPlugIO2*> pairs;        // boundary pairs (container or its IO module side)
  std::vector<CPlugControled*> users;  // "user-plug"
};

class Writer {
 public:
  Writer(CPatchoriaDocBase& doc, const std::vector<imbedded_file*>& files, const std::string& stem)
      : doc_(doc), files_(files), stem_(stem) {}

  DumpedPatch run() {
    assignIds(doc_.root, nullptr, "/");
    out_ << "# Patchoria patch, readable form (px build turns it back into a patch)\n";
    settings();
    embedded();
    skins();
    containerBody(doc_.root, 0, true);
    DumpedPatch d;
    d.text = out_.str();
    d.files = std::move(sideFiles_);
    return d;
  }

 private:
  // ---------------------------------------------------------------- ids and paths

  static std::vector<CDocOb*> streamOrder(const CContainer* c) {
    std::vector<CDocOb*> nonWires;
    for (CDocOb* o : c->children)
      if (!DocCast<CLine2>(o)) nonWires.push_back(o);
    std::reverse(nonWires.begin(), nonWires.end());
    return nonWires;
  }

  void assignIds(CContainer* c, CContainer* parent, const std::string& path) {
    path_[c] = path;
    std::set<std::string> used;
    CUG* io = ioModuleOf(c);
    io_[c] = io;
    for (CDocOb* o : streamOrder(c)) {
      if (o == io) {
        path_[o] = path + (path == "/" ? "" : "/") + "io";
        continue;
      }
      std::string base;
      if (auto* m = DocCast<CUG>(o))
        base = idFrom(u8(m->title));
      else if (auto* b = DocCast<CPanelBox2>(o))
        base = idFrom(u8(b->title));
      else
        base = idFrom(o->moduleType ? u8(o->moduleType->name) : std::string("panel"));
      if (ReservedId(base)) base += "_1";
      std::string id = base;
      for (int k = 2; used.count(id); ++k) id = base + "_" + std::to_string(k);
      used.insert(id);
      id_[o] = id;
      const std::string p = path + (path == "/" ? "" : "/") + id;
      path_[o] = p;
      owner_[o] = c;
      if (auto* cc = DocCast<CContainer>(o)) assignIds(cc, c, p);
      if (auto* g = DocCast<control_group_ob>(o)) memberIds(g, p);
    }
    owner_[c] = parent;
    // Wires get ids only when something names them.
    int n = 0;
    for (CDocOb* o : c->children)
      if (DocCast<CLine2>(o)) {
        std::string id;
        do id = "w" + std::to_string(++n);
        while (used.count(id));
        wireId_[o] = id;
        path_[o] = path + (path == "/" ? "" : "/") + id;
        owner_[o] = c;
      }
  }

  void memberIds(control_group_ob* g, const std::string& path) {
    std::set<std::string> used;
    for (control_ob* m : g->members) {
      std::string base = idFrom(m->moduleType ? u8(m->moduleType->name) : std::string("member"));
      std::string id = base;
      for (int k = 2; used.count(id); ++k) id = base + "_" + std::to_string(k);
      used.insert(id);
      id_[m] = id;
      path_[m] = path + "/" + id;
      if (auto* gg = DocCast<control_group_ob>(m)) memberIds(gg, path_[m]);
    }
  }

  // How `target` is named from inside container `scope`.
  std::string pathFrom(const CContainer* scope, const CDocOb* target) {
    if (target == scope) return "self";
    if (io_.count(scope) && io_[scope] == target) return "io";
    auto o = owner_.find(target);
    if (o != owner_.end() && o->second == scope && id_.count(target)) return id_[target];
    if (o != owner_.end() && o->second == scope && wireId_.count(target)) {
      usedWireIds_.insert(target);
      return wireId_[target];
    }
    auto p = path_.find(target);
    if (p == path_.end()) throw std::runtime_error("the patch refers to an object outside it");
    if (wireId_.count(target)) usedWireIds_.insert(target);
    return p->second;
  }

  // ---------------------------------------------------------------- plug names

  // "Name" or "Name#k" for a plug of m, written so that the reader finds it; `bare` allows unquoted words.
  static std::string plugRef(const CUG* m, const CPlug2* p, bool forValue) {
    const std::string name = p->getName();
    int k = 0, count = 0;
    for (const CPlug2* x : m->plugs)
      if (x->getName() == name) {
        ++count;
        if (x == p) k = count;
      }
    std::string text;
    const std::string n8 = u8(name);
    const auto firstWord = n8.substr(0, n8.find(' '));
    // A value statement's name must not read as a statement keyword (wherever it stands: the quotes are harmless).
    bool bare = NameReadsBare(n8) && n8.find('.') == std::string::npos &&
                !(forValue && IsKeyword(firstWord, kPlugValuePlaces));
    // A bare name ending in "#digits" would read as a plug number.
    if (bare) {
      const auto h = n8.find_last_of('#');
      if (h != std::string::npos && h + 1 < n8.size() && ParseInteger(n8.substr(h + 1), 0, INT64_MAX / 2)) bare = false;
    }
    text = bare ? n8 : QuoteAlways(n8);
    if (count > 1) text += "#" + std::to_string(k);
    return text;
  }

  // A value written bare when it reads back as itself (and as a number on numeric plugs).
  static std::string valueText(const std::string& cp1252, int dataType, bool check) {
    const std::string v = u8(cp1252);
    if (!v.empty() && (!check || ValueFitsType(v, dataType))) {
      try {
        const auto st = ParseText("x = " + v, "");
        if (st.size() == 1 && !st[0].hasBody && st[0].tokens.size() >= 3) {
          std::string back;
          for (std::size_t i = 2; i < st[0].tokens.size(); ++i) {
            const Token& t = st[0].tokens[i];
            if (t.kind == TokKind::String || t.kind == TokKind::Arrow || t.kind == TokKind::Equals) {
              back.clear();
              break;
            }
            if (i > 2 && t.spaceBefore) back.push_back(' ');
            back += t.text;
          }
          if (back == v) return v;
        }
      } catch (const TextError&) {
      }
    }
    return QuoteAlways(v);
  }

  // ---------------------------------------------------------------- settings, files, skins

  void line(int indent, const std::string& s) {
    out_ << std::string(static_cast<std::size_t>(indent) * 2, ' ') << s << "\n";
  }

  void settings() {
    const PatchSettings& s = doc_.settings;
    const PatchSettings d;
    auto text = [&](const char* k, const std::string& v, const std::string& dv) {
      if (v != dv) line(0, std::string(k) + " " + qa(v));
    };
    auto flag = [&](const char* k, bool v, bool dv) {
      if (v != dv) line(0, std::string(k) + (v ? " yes" : " no"));
    };
    text("id", s.uniqueIdText, d.uniqueIdText);
    text("product", s.productText, d.productText);
    text("vendor", s.vendorText, d.vendorText);
    text("about", s.aboutText, d.aboutText);
    if (s.pluginFlags != d.pluginFlags) {
      std::string f = "plugin-flags";
      if (s.pluginFlags & 1) f += " instrument";
      if (s.pluginFlags & 2) f += " stereo";
      if (s.pluginFlags & ~3) f += " " + std::to_string(s.pluginFlags & ~3);
      line(0, f);
    }
    if (s.programCount != d.programCount) line(0, "programs " + std::to_string(s.programCount));
    flag("can-mono", s.canMonoSetting, d.canMonoSetting);
    if (s.editorWidth != d.editorWidth || s.editorHeight != d.editorHeight)
      line(0, "editor-size " + std::to_string(s.editorWidth) + " " + std::to_string(s.editorHeight));
    text("editor-text", s.editorText, d.editorText);
    text("editor-text-2", s.editorText2, d.editorText2);
    text("kept-text", s.keptText, d.keptText);
    flag("editor-flag", s.editorFlag1, d.editorFlag1);
    flag("editing-allowed", s.editorEditingAllowed, d.editorEditingAllowed);
    flag("hosted-editor-flag", s.editorPluginFlag, d.editorPluginFlag);
    flag("kept-flag", s.keptFlag, d.keptFlag);
  }

  std::string sidePath(const std::string& wanted) {
    std::string p = wanted;
    for (int k = 2; takenPaths_.count(p); ++k) {
      const auto dot = wanted.find_last_of('.');
      const auto slash = wanted.find_last_of('/');
      if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        p = wanted.substr(0, dot) + "-" + std::to_string(k) + wanted.substr(dot);
      else
        p = wanted + "-" + std::to_string(k);
    }
    takenPaths_.insert(p);
    return p;
  }

  void embedded() {
    takenPaths_.insert(stem_ + ".pxt");
    for (const imbedded_file* f : files_) {
      const std::string n8 = u8(f->name);
      bool plain = !n8.empty() && n8.find('\\') == std::string::npos && n8[0] != '/' &&
                   n8.find("..") == std::string::npos && n8.find(':') == std::string::npos &&
                   n8.find("//") == std::string::npos && n8.back() != '/' && n8.find('\n') == std::string::npos &&
                   !takenPaths_.count(n8);
      std::string path;
      if (plain) {
        path = n8;
        takenPaths_.insert(path);
        line(0, "file " + QuoteText(n8));
      } else {
        path = sidePath(stem_ + ".files/" + safeName(f->fileName(), "file"));
        line(0, "file " + QuoteText(n8) + " from " + QuoteText(path));
      }
      sideFiles_.push_back({path, f->data});
    }
  }

  void skins() {
    for (const SkinInfo* s : doc_.skins) {
      line(0, "skin " + qa(s->name) + " {");
      const std::string folder = stem_ + ".skins/" + safeName(s->name, "skin");
      for (const CAnimBitmap* b : s->bitmaps) {
        const CAnimBitmap d;
        std::string head = "bitmap " + qa(b->name);
        const bool hasFile =
            b->width > 0 && b->height > 0 &&
            static_cast<std::int64_t>(b->width) * b->height == static_cast<std::int64_t>(b->pixels.size());
        if (hasFile) {
          const std::string path = sidePath(folder + "/" + safeName(b->name, "bitmap") + ".bmp");
          sideFiles_.push_back({path, EncodeSkinBitmap(b->width, b->height, b->pixels)});
          head += " " + QuoteText(path);
        }
        std::vector<std::string> f;
        if (!hasFile) {
          if (std::any_of(b->pixels.begin(), b->pixels.end(), [](std::uint32_t v) { return v != 0; }))
            throw std::runtime_error("a skin bitmap's pixels do not match its size");
          f.push_back("size " + std::to_string(b->width) + " " + std::to_string(b->height));
        }
        if (b->hasTransparency) f.push_back("transparency yes");
        if (b->segmentCount != d.segmentCount) f.push_back("segments " + std::to_string(b->segmentCount));
        if (b->response != d.response) f.push_back("response " + std::to_string(b->response));
        if (b->handleRange != d.handleRange) f.push_back("handle-range " + std::to_string(b->handleRange));
        if (b->handleStart != d.handleStart) f.push_back("handle-start " + std::to_string(b->handleStart));
        if (!std::equal(b->handleRect, b->handleRect + 4, d.handleRect))
          f.push_back("handle-rect " + std::to_string(b->handleRect[0]) + " " + std::to_string(b->handleRect[1]) + " " +
                      std::to_string(b->handleRect[2]) + " " + std::to_string(b->handleRect[3]));
        if (b->frameWidth != d.frameWidth || b->frameHeight != d.frameHeight)
          f.push_back("frame-size " + std::to_string(b->frameWidth) + " " + std::to_string(b->frameHeight));
        if (b->lastFrame != d.lastFrame) f.push_back("last-frame " + std::to_string(b->lastFrame));
        if (b->kind != d.kind) f.push_back("kind " + std::to_string(b->kind));
        if (b->runtimeClass() != &CAnimBitmap::classInfo) throw std::runtime_error("a skin bitmap of another class");
        if (f.empty()) {
          line(1, head);
        } else {
          line(1, head + " {");
          for (const std::string& x : f) line(2, x);
          line(1, "}");
        }
      }
      for (const SkinFontInfo* f : s->fonts)
        line(1, "font " + qa(f->category) + " " + qa(f->face) + " " + std::to_string(f->size) + " " +
                    std::to_string(f->colour));
      line(0, "}");
    }
  }

  // ---------------------------------------------------------------- plugs

  // The IO module whose plugs pair with the container's (or, with no pairs, its first IO-module child).
  static CUG* ioModuleOf(const CContainer* c) {
    for (CPlug2* p : c->plugs)
      if (isBoundaryGroup(c, p->descriptorIndex))
        if (CPlugIO2* partner = p->getPartner(); partner && partner->owner && partner->owner->getOwner() == c &&
                                                 (partner->owner->getTypeFlags() & MTF_IO_MODULE))
          return partner->owner;
    for (CDocOb* o : streamOrder(c))
      if (auto* m = DocCast<CUG>(o); m && (m->getTypeFlags() & MTF_IO_MODULE) && !DocCast<CContainer>(m)) return m;
    return nullptr;
  }

  // The usual plug shape of a module; pairs (when `pairsWith` is given) must line up with that module's.
  static PlugPlan plan(const CUG* m, int pairCount) {
    PlugPlan pl;
    std::size_t i = 0;
    const auto& ps = m->plugs;
    const int n = m->moduleType ? static_cast<int>(m->moduleType->descriptors.size()) : 0;
    for (int d = 0; d < n; ++d) {
      const InterfaceObject* desc = m->descriptor(d);
      std::size_t run = 0;
      while (i + run < ps.size() && ps[i + run]->descriptorIndex == d) ++run;
      const bool dup = desc->flags & IO_AUTODUPLICATE;
      if (!dup) run = std::min<std::size_t>(run, 1);  // user plugs (descriptor 0) may follow
      if (run == 0) return {};
      for (std::size_t k = 0; k < run; ++k)
        if (ps[i + k]->runtimeClass() != expectedPlugClass(m, d)) return {};
      if (dup && isBoundaryGroup(m, d) && pairCount >= 0) {
        if (run != static_cast<std::size_t>(pairCount) + 1) return {};
        for (std::size_t k = 0; k + 1 < run; ++k) {
          auto* io = static_cast<CPlugIO2*>(ps[i + k]);
          if (!io->partner || io->effectiveDirection > 1) return {};
          pl.pairs.push_back(io);
        }
      } else if (dup) {
        for (std::size_t k = 0; k + 1 < run; ++k) pl.extras.push_back(ps[i + k]);
      }
      // Every other container plug is unpaired and an input, as a new one is.
      for (std::size_t k = 0; k < run; ++k) {
        auto* io = dynamic_cast<CPlugIO2*>(ps[i + k]);
        const bool isPair = std::find(pl.pairs.begin(), pl.pairs.end(), io) != pl.pairs.end();
        if (io && !isPair && (io->partner || io->effectiveDirection != 0)) return {};
      }
      i += run;
    }
    for (; i < ps.size(); ++i) {
      if (ps[i]->runtimeClass() != &CPlugControled::classInfo || ps[i]->descriptorIndex != 0) return {};
      pl.users.push_back(static_cast<CPlugControled*>(ps[i]));
    }
    pl.canonical = true;
    return pl;
  }

  // Renames and values that make a plug list of the usual shape match the module's.
  void plugStatements(int indent, const CUG* m, const PlugPlan& pl, const std::set<const CPlug2*>& covered) {
    for (const CPlug2* p : pl.extras) {
      std::string s = "plug " + qa(defaultName(m, p));
      if (auto* n = dynamic_cast<const CPlugNameable*>(p); n && n->name != defaultName(m, p)) s += " as " + qa(n->name);
      if (p->valueText != defaultValue(m, p)) s += " = " + qa(p->valueText);
      line(indent, s);
    }
    for (const CPlugControled* u : pl.users) {
      std::string s = "user-plug " + DirectionWord(u->direction) + " " + DataTypeWord(u->datatype) + " " + qa(u->name);
      if (!u->valueText.empty()) s += " = " + qa(u->valueText);
      if (!u->text.empty()) s += " { text " + qa(u->text) + " }";
      line(indent, s);
    }
    // Renames in plug order; each names the plug as the list stands at that point.
    std::vector<std::string> names;
    for (const CPlug2* p : m->plugs) {
      auto* n = dynamic_cast<const CPlugNameable*>(p);
      const bool declared = std::find(pl.extras.begin(), pl.extras.end(), p) != pl.extras.end() ||
                            std::find(pl.users.begin(), pl.users.end(), p) != pl.users.end() || covered.count(p);
      names.push_back(n && declared ? n->name : defaultName(m, p));
    }
    for (std::size_t i = 0; i < m->plugs.size(); ++i) {
      auto* n = dynamic_cast<const CPlugNameable*>(m->plugs[i]);
      if (!n || names[i] == n->name) continue;
      int k = 0, count = 0;
      for (std::size_t j = 0; j < names.size(); ++j)
        if (names[j] == names[i]) {
          ++count;
          if (j == i) k = count;
        }
      const std::string n8 = u8(names[i]);
      std::string ref = QuoteAlways(n8) + (count > 1 ? "#" + std::to_string(k) : "");
      line(indent, "rename " + ref + " to " + qa(n->name));
      names[i] = n->name;
    }
    for (const CPlug2* p : m->plugs) {
      if (covered.count(p) || std::find(pl.extras.begin(), pl.extras.end(), p) != pl.extras.end() ||
          std::find(pl.users.begin(), pl.users.end(), p) != pl.users.end())
        continue;
      if (p->valueText == defaultValue(m, p)) continue;
      const bool check = !dynamic_cast<const CPlugIO2*>(p);
      line(indent, plugRef(m, p, true) + " = " + valueText(p->valueText, p->getDatatype(), check));
    }
  }

  void rawPlugs(int indent, const CContainer* scope, const CUG* m) {
    line(indent, "plugs {");
    for (const CPlug2* p : m->plugs) {
      std::string s = std::string(PlugClassWord(p->runtimeClass())) + " " + std::to_string(p->descriptorIndex);
      if (auto* n = dynamic_cast<const CPlugNameable*>(p)) s += " name " + qa(n->name);
      s += " value " + qa(p->valueText);
      if (auto* io = dynamic_cast<const CPlugIO2*>(p)) {
        if (io->effectiveDirection) s += " dir " + std::to_string(io->effectiveDirection);
        if (io->partner) {
          if (!io->partner->owner) throw std::runtime_error("a container plug is paired with a plug of no module");
          s +=
              " partner " + pathFrom(scope, io->partner->owner) + "." + plugRef(io->partner->owner, io->partner, false);
        }
      }
      if (auto* u = dynamic_cast<const CPlugControled*>(p))
        s += " direction " + std::to_string(u->direction) + " datatype " + std::to_string(u->datatype) + " text " +
             qa(u->text);
      if (p->runtimeClass() != &CPlug2::classInfo && p->runtimeClass() != &CPlugNameable::classInfo &&
          p->runtimeClass() != &CPlugIO2::classInfo && p->runtimeClass() != &CPlugControled::classInfo)
        throw std::runtime_error("a plug of an unknown class");
      line(indent + 1, s);
    }
    line(indent, "}");
  }

  // ---------------------------------------------------------------- objects

  void typeAndClass(int indent, const CDocOb* o, const Module_Info* impliedType, const SerialClass* impliedClass) {
    if (o->moduleType != impliedType) {
      ModuleRegistry* reg = ModuleRegistry::instance();
      if (!o->moduleType)
        line(indent, "type none");
      else if (reg->findByName(o->moduleType->name) == o->moduleType)
        line(indent, "type " + qa(o->moduleType->name));
      else
        line(indent, "type id " + qa(o->moduleType->uniqueId()));
    }
    const SerialClass* cls = impliedClass ? impliedClass : (o->moduleType ? o->moduleType->documentClass : nullptr);
    if (o->runtimeClass() != cls) line(indent, std::string("class ") + o->runtimeClass()->name);
  }

  // The header's type: a name that finds this entry, or one that the body's "type id" corrects.
  static std::string typeHeader(const CDocOb* o) {
    if (!o->moduleType) return "none";
    return qa(o->moduleType->name);
  }
  static const Module_Info* headerType(const CDocOb* o) {
    if (!o->moduleType) return nullptr;
    return ModuleRegistry::instance()->findByName(o->moduleType->name);
  }

  void moduleCommon(int indent, const CUG* m, const CUG* fresh, bool titleInHeader) {
    if (!titleInHeader && m->title != fresh->title) line(indent, "title " + qa(m->title));
    if (m->muted) line(indent, "muted");
    if (!(m->rect == fresh->rect)) line(indent, "rect " + rectText(m->rect));
  }

  void containerBody(CContainer* c, int indent, bool isRoot) {
    Fresh fr(c);
    auto* fresh = static_cast<CContainer*>(fr.obj.get());
    if (isRoot) fresh->title = "Main";
    typeAndClass(indent, c, isRoot ? ModuleRegistry::instance()->findByName("Container") : headerType(c), nullptr);
    moduleCommon(indent, c, fresh, !isRoot);
    if (!(c->panelWindowRect == fresh->panelWindowRect)) line(indent, "panel-window " + rectText(c->panelWindowRect));
    if (!(c->structureWindowRect == fresh->structureWindowRect))
      line(indent, "structure-window " + rectText(c->structureWindowRect));
    if (!(c->panelScroll == fresh->panelScroll))
      line(indent, "panel-scroll " + std::to_string(c->panelScroll.x) + " " + std::to_string(c->panelScroll.y));
    if (!(c->structureScroll == fresh->structureScroll))
      line(indent,
           "structure-scroll " + std::to_string(c->structureScroll.x) + " " + std::to_string(c->structureScroll.y));
    if (c->openViews != fresh->openViews) {
      std::string s = "open-views";
      if (c->openViews & VIEW_PANEL) s += " panel";
      if (c->openViews & VIEW_STRUCTURE) s += " structure";
      if (c->openViews & ~(VIEW_PANEL | VIEW_STRUCTURE))
        s += " " + std::to_string(c->openViews & ~(VIEW_PANEL | VIEW_STRUCTURE));
      if (!c->openViews) s += " 0";
      line(indent, s);
    }
    if (c->skinName != fresh->skinName) line(indent, "panel-skin " + qa(c->skinName));
    if (c->programNames.size() != 128) line(indent, "program-count " + std::to_string(c->programNames.size()));
    for (std::size_t i = 0; i < c->programNames.size(); ++i)
      if (c->programNames[i] != "Patch " + std::to_string(i + 1))
        line(indent, "program " + std::to_string(i + 1) + " " + qa(c->programNames[i]));
    if (c->currentProgram != 0)
      line(indent, "current-program " + std::to_string(static_cast<std::int64_t>(c->currentProgram) + 1));

    // Own plugs: inputs and outputs paired with the IO module inside, or the whole list.
    CUG* io = io_[c];
    PlugPlan pl = plan(c, 0);
    PlugPlan ioPlan;
    {
      PlugPlan withPairs;
      int pairs = 0;
      for (CPlug2* p : c->plugs)
        if (isBoundaryGroup(c, p->descriptorIndex) && p->getPartner()) ++pairs;
      withPairs = plan(c, pairs);
      if (withPairs.canonical && pairs > 0) {
        ioPlan = io ? plan(io, pairs) : PlugPlan{};
        bool ok = ioPlan.canonical && ioPlan.pairs.size() == withPairs.pairs.size();
        for (std::size_t i = 0; ok && i < withPairs.pairs.size(); ++i)
          ok = withPairs.pairs[i]->partner == ioPlan.pairs[i] &&
               ioPlan.pairs[i]->effectiveDirection == 1 - withPairs.pairs[i]->effectiveDirection;
        pl = ok ? withPairs : PlugPlan{};
      } else if (pairs == 0) {
        ioPlan = io ? plan(io, 0) : PlugPlan{};
      }
    }
    std::set<const CPlug2*> covered;
    if (pl.canonical) {
      for (CPlugIO2* o : pl.pairs) {
        CPlugIO2* n = o->partner;
        const bool output = o->effectiveDirection == 1;
        CPlugIO2* inSide = output ? n : o;
        CPlugIO2* outSide = output ? o : n;
        std::string s = std::string(output ? "output " : "input ") + pairName(o->name);
        if (inSide->valueText != defaultValue(inSide->owner, inSide))
          s += " = " + valueText(inSide->valueText, DT_TEXT, false);
        std::vector<std::string> extra;
        if (n->name != o->name) extra.push_back("inner-name " + qa(n->name));
        if (outSide->valueText != defaultValue(outSide->owner, outSide))
          extra.push_back("other-value " + qa(outSide->valueText));
        if (!extra.empty()) {
          s += " {";
          for (std::size_t i = 0; i < extra.size(); ++i) s += (i ? "; " : " ") + extra[i];
          s += " }";
        }
        line(indent, s);
        covered.insert(o);
        covered.insert(n);
      }
      plugStatements(indent, c, pl, covered);
    } else {
      rawPlugs(indent, c, c);
      ioPlan = PlugPlan{};
    }
    wireOrders(indent, c, c->getOwner() ? c->getOwner() : c);

    // Children in stream order; the IO module needs no line when it stands first with nothing to say.
    const auto kids = streamOrder(c);
    for (CDocOb* o : kids) {
      if (o == io) {
        std::ostringstream body;
        std::swap(body, out_);
        ioBody(indent + 1, c, io, ioPlan, covered);
        std::swap(body, out_);
        const std::string b = body.str();
        const bool implied = !pl.pairs.empty() && o == kids.front() && b.empty() && io->title == "IO Mod";
        if (implied) continue;
        std::string head = "io";
        if (io->title != "IO Mod") head += " " + qa(io->title);
        if (b.empty())
          line(indent, head);
        else {
          line(indent, head + " {");
          out_ << b;
          line(indent, "}");
        }
        continue;
      }
      child(indent, c, o);
    }
    for (CDocOb* o : c->children)
      if (auto* w = DocCast<CLine2>(o)) wire(indent, c, w);
  }

  static std::string pairName(const std::string& cp1252) {
    const std::string n8 = u8(cp1252);
    return NameReadsBare(n8) && n8.find('=') == std::string::npos ? n8 : QuoteAlways(n8);
  }

  void ioBody(int indent, const CContainer* c, CUG* io, const PlugPlan& pl, const std::set<const CPlug2*>& covered) {
    Fresh fr(io);
    auto* fresh = static_cast<CUG*>(fr.obj.get());
    fresh->rect = {kIoRect[0], kIoRect[1], kIoRect[2], kIoRect[3]};
    typeAndClass(indent, io, ModuleRegistry::instance()->findByName("IO Mod"), nullptr);
    moduleCommon(indent, io, fresh, true);
    if (pl.canonical)
      plugStatements(indent, io, pl, covered);
    else
      rawPlugs(indent, c, io);
    wireOrders(indent, io, c);
  }

  // Plugs whose wires are not in the order the text lists them get an explicit order.
  void wireOrders(int indent, const CUG* m, const CContainer* scope) {
    for (const CPlug2* p : m->plugs) {
      if (p->wires.size() < 2) continue;
      std::vector<CLine2*> expected = textOrder(p);
      if (expected == p->wires) continue;
      std::string s = "wire-order " + plugRef(m, p, false) + " [";
      for (std::size_t k = 0; k < p->wires.size(); ++k) {
        CLine2* w = p->wires[k];
        if (!wireId_.count(w)) throw std::runtime_error("a plug lists a wire that no container holds");
        usedWireIds_.insert(w);
        s += (k ? " " : "") + pathFrom(scope, w);
      }
      s += "]";
      line(indent, s);
    }
  }

  // The order in which the reader attaches a plug's wires: wire statements in text order.
  std::vector<CLine2*> textOrder(const CPlug2* p) {
    std::vector<CLine2*> all;
    collectWires(doc_.root, all);
    std::vector<CLine2*> out;
    for (CLine2* w : all) {
      if (w->source == p) out.push_back(w);
      if (w->destination == p) out.push_back(w);
    }
    return out;
  }
  void collectWires(const CContainer* c, std::vector<CLine2*>& out) {
    // Text order: children first only where their block comes before this container's wires, which is always.
    for (CDocOb* o : streamOrder(c))
      if (auto* cc = DocCast<CContainer>(o)) collectWires(cc, out);
    for (CDocOb* o : c->children)
      if (auto* w = DocCast<CLine2>(o)) out.push_back(w);
  }

  void child(int indent, CContainer* scope, CDocOb* o) {
    const std::string id = id_[o];
    std::ostringstream body;
    std::swap(body, out_);
    std::string head;
    if (auto* cc = DocCast<CContainer>(o)) {
      head = "container " + id;
      Fresh fr(cc);
      if (cc->title != static_cast<CUG*>(fr.obj.get())->title) head += " " + qa(cc->title);
      containerBody(cc, indent + 1, false);
    } else if (auto* m = DocCast<CUG>(o)) {
      Fresh fr(m);
      auto* fresh = static_cast<CUG*>(fr.obj.get());
      head = "module " + id + " " + typeHeader(m);
      if (m->title != fresh->title) head += " " + qa(m->title);
      typeAndClass(indent + 1, m, headerType(m), nullptr);
      moduleCommon(indent + 1, m, fresh, true);
      PlugPlan pl = plan(m, isBoundaryType(m) ? 0 : -1);
      if (pl.canonical)
        plugStatements(indent + 1, m, pl, {});
      else
        rawPlugs(indent + 1, scope, m);
      wireOrders(indent + 1, m, scope);
      moduleFields(indent + 1, m, fresh);
    } else {
      head = "panel " + id + " " + typeHeader(o);
      if (auto* b = DocCast<CPanelBox2>(o)) {
        Fresh fr(o);
        if (b->title != static_cast<CPanelBox2*>(fr.obj.get())->title) head += " " + qa(b->title);
      }
      typeAndClass(indent + 1, o, headerType(o), nullptr);
      panelFields(indent + 1, scope, o);
    }
    std::swap(body, out_);
    const std::string b = body.str();
    if (b.empty())
      line(indent, head);
    else {
      line(indent, head + " {");
      out_ << b;
      line(indent, "}");
    }
  }

  static bool isBoundaryType(const CUG* m) { return m->getTypeFlags() & MTF_BOUNDARY; }

  void moduleFields(int indent, const CUG* m, const CUG* freshModule) {
    if (auto* c = DocCast<CControl>(m)) {
      auto* f = static_cast<const CControl*>(freshModule);
      if (c->id != f->id) line(indent, "control-id " + std::to_string(c->id));
      if (!(c->panelRect == f->panelRect)) line(indent, "panel-rect " + rectText(c->panelRect));
      if (c->hint != f->hint) line(indent, "hint " + qa(c->hint));
      controlValues(indent, c);
    }
    if (auto* s = DocCast<CPattSeq>(m)) {
      const CPattSeq d;
      if (s->tempo != d.tempo) line(indent, "tempo " + NumberText(s->tempo));
      if (s->songMode) line(indent, "song-mode yes");
      if (s->songList != d.songList) line(indent, "song " + intList(s->songList));
      if (s->currentPattern != d.currentPattern) line(indent, "current-pattern " + std::to_string(s->currentPattern));
      if (auto* ds = DocCast<CDrumSeq>(m))
        for (std::size_t i = 0; i < ds->patterns.size(); ++i)
          if (!ds->patterns[i].empty())
            line(indent, "pattern " + std::to_string(i + 1) + " " + intList(ds->patterns[i]));
      if (auto* ss = DocCast<CStepSeq2>(m))
        for (std::size_t i = 0; i < ss->patterns.size(); ++i)
          if (!ss->patterns[i].empty())
            line(indent, "pattern " + std::to_string(i + 1) + " " + stepList(ss->patterns[i]));
    }
    if (auto* o = DocCast<CStepSeq>(m)) {
      const CStepSeq d;
      if (!(o->panelRect == d.panelRect)) line(indent, "panel-rect " + rectText(o->panelRect));
      if (o->setting) line(indent, "setting " + std::to_string(o->setting));
      if (!o->patterns.empty()) line(indent, "pattern-count " + std::to_string(o->patterns.size()));
      for (std::size_t i = 0; i < o->patterns.size(); ++i)
        if (!o->patterns[i].empty()) line(indent, "pattern " + std::to_string(i + 1) + " " + stepList(o->patterns[i]));
      if (o->songMode) line(indent, "song-mode yes");
      if (!o->songList.empty()) line(indent, "song " + intList(o->songList));
    }
    if (auto* k = DocCast<Ctl_Keyboard2>(m)) {
      const Ctl_Keyboard2 d;
      if (!(k->panelRect == d.panelRect)) line(indent, "panel-rect " + rectText(k->panelRect));
    }
    if (auto* p = DocCast<CPlugin>(m); p && !p->libraryName.empty()) line(indent, "library " + qa(p->libraryName));
    if (auto* v = DocCast<Ctl_VST_Plugin>(m)) vstFields(indent, *v);
  }

  void controlValues(int indent, const CControl* c) {
    const int n = c->slotCount();
    auto item = [&](int i) -> std::string {
      const auto k = static_cast<std::size_t>(i);
      if (c->valueType == CVT_INT) return std::to_string(c->intValues[k]);
      if (c->valueType == CVT_TEXT) return qa(c->textValues[k]);
      return NumberText(c->doubleValues[k]);
    };
    auto isDefault = [&](int i) {
      const auto k = static_cast<std::size_t>(i);
      if (c->valueType == CVT_INT) return c->intValues[k] == 0;
      if (c->valueType == CVT_TEXT) return c->textValues[k].empty();
      return c->doubleValues[k] == 0.0 && !std::signbit(c->doubleValues[k]);
    };
    if (c->storedValueCount() == 1 && n > 0) {
      line(indent, "value " + item(0));
      return;
    }
    int last = n;
    while (last > 0 && isDefault(last - 1)) --last;
    const int freshSlots = 128;
    if (last == 0 && n <= freshSlots) return;
    if (n > freshSlots) last = n;
    std::string s = "values [";
    for (int i = 0; i < last; ++i) s += (i ? " " : "") + item(i);
    line(indent, s + "]");
  }

  static std::string intList(const std::vector<std::int32_t>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + std::to_string(v[i]);
    return s + "]";
  }
  static std::string stepList(const std::vector<SeqStep>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
      s += i ? " [" : "[";
      for (int k = 0; k < 4; ++k) s += (k ? " " : "") + std::to_string(v[i].values[k]);
      if (v[i].slide) s += " slide";
      s += "]";
    }
    return s + "]";
  }

  void vstFields(int indent, const Ctl_VST_Plugin& v) {
    const Ctl_VST_Plugin d;
    if (!v.fileName.empty()) line(indent, "plugin-file " + qa(v.fileName));
    if (v.pluginId) line(indent, "plugin-id " + std::to_string(v.pluginId));
    if (v.usesChunks) line(indent, "chunks yes");
    if (v.parameterCount) line(indent, "parameter-count " + std::to_string(v.parameterCount));
    if (v.storedCurrentProgram) line(indent, "plugin-program " + std::to_string(v.storedCurrentProgram));
    if (v.usesChunks && !v.bankChunk.empty()) line(indent, "bank-chunk " + QuoteAlways(Base64Encode(v.bankChunk)));
    bool defaultPresets = v.programs.size() == 1 && v.programs[0].name.empty() &&
                          std::all_of(v.programs[0].values.begin(), v.programs[0].values.end(),
                                      [](float f) { return f == 0 && !std::signbit(f); });
    if (v.usesChunks) defaultPresets = v.programs.size() == 1 && v.programs[0].name.empty();
    if (v.programs.empty()) line(indent, "preset-count 0");
    if (!defaultPresets)
      for (const auto& p : v.programs) {
        std::string s = "preset " + qa(p.name);
        if (!v.usesChunks && v.parameterCount > 0) {
          s += " [";
          for (std::size_t i = 0; i < static_cast<std::size_t>(v.parameterCount); ++i)
            s += (i ? " " : "") + NumberText(i < p.values.size() ? p.values[i] : 0.0f);
          s += "]";
        }
        line(indent, s);
      }
    if (v.controllerWords != d.controllerWords) line(indent, "controllers " + intList(v.controllerWords));
  }

  void panelFields(int indent, CContainer* scope, CDocOb* o) {
    Fresh fr(o);
    if (auto* b = DocCast<CPanelBox2>(o)) {
      if (!(b->rect == static_cast<CPanelBox2*>(fr.obj.get())->rect)) line(indent, "panel-rect " + rectText(b->rect));
    } else if (auto* t = DocCast<CTabBox>(o)) {
      auto* f = static_cast<CTabBox*>(fr.obj.get());
      if (t->tabList != f->tabList) line(indent, "tabs " + qa(t->tabList));
      if (!(t->rect == f->rect)) line(indent, "panel-rect " + rectText(t->rect));
      for (const auto& m : t->members)
        line(indent, "tab-member " + pathFrom(scope, m.object) + " " + std::to_string(m.tab));
    } else if (auto* p = DocCast<CPortal>(o)) {
      auto* f = static_cast<CPortal*>(fr.obj.get());
      if (!p->target.empty()) line(indent, "target " + qa(p->target));
      if (!(p->rect == f->rect)) line(indent, "panel-rect " + rectText(p->rect));
      if (p->scrollBars != f->scrollBars) line(indent, "scroll-bars " + std::to_string(p->scrollBars));
    } else if (auto* c = DocCast<control_ob>(o)) {
      auto* f = static_cast<control_ob*>(fr.obj.get());
      if (!(c->rect == f->rect)) line(indent, "panel-rect " + rectText(c->rect));
      if (c->objectType != f->objectType) line(indent, "object-type " + std::to_string(c->objectType));
      for (const auto& cn : c->connections)
        line(indent, "connect " + pathFrom(scope, cn.module) + " " + std::to_string(cn.feature) + " " +
                         std::to_string(cn.property) + " " + std::to_string(cn.mapping));
      if (auto* g = DocCast<control_group_ob>(o))
        for (control_ob* m : g->members) {
          std::ostringstream body;
          std::swap(body, out_);
          typeAndClass(indent + 1, m, headerType(m), nullptr);
          panelFields(indent + 1, scope, m);
          std::swap(body, out_);
          const std::string head = "member " + id_[m] + " " + typeHeader(m);
          if (body.str().empty())
            line(indent, head);
          else {
            line(indent, head + " {");
            out_ << body.str();
            line(indent, "}");
          }
        }
    } else if (o->runtimeClass() != &CDocOb::classInfo) {
      throw std::runtime_error(std::string("objects of class ") + o->runtimeClass()->name +
                               " cannot be written as text");
    }
  }

  // ---------------------------------------------------------------- wires

  std::string endText(const CContainer* c, const CPlug2* p, bool& self) {
    self = false;
    const CUG* m = p->owner;
    if (m == c) {
      self = true;
      return "self." + plugRef(m, p, false);
    }
    if (m == io_[c]) {
      // A bare name is the container's own input or output seen from inside.
      const std::string n8 = u8(p->getName());
      std::string r = plugRef(m, p, false);
      if (r.find('.') == std::string::npos && !r.empty() && r[0] != '"') return r;
      return "io." + r;
    }
    if (m->getOwner() != c || !id_.count(m))
      throw std::runtime_error("a wire in \"" + u8(c->title) +
                               "\" joins a plug of a module in another container; "
                               "the text form keeps wires inside one container");
    return id_[m] + "." + plugRef(m, p, false);
  }

  void wire(int indent, const CContainer* c, CLine2* w) {
    bool s1, s2;
    const std::string a = endText(c, w->source, s1);
    const std::string b = endText(c, w->destination, s2);
    std::vector<std::string> opts;
    ModuleRegistry* reg = ModuleRegistry::instance();
    if (w->moduleType != reg->findByName("Line")) {
      if (!w->moduleType)
        opts.push_back("type none");
      else
        opts.push_back("type id " + qa(w->moduleType->uniqueId()));
    }
    if (!s1 && !s2 && !CheckWireDirection(w->source, w->destination, a, b).empty()) opts.push_back("force");
    // Options are filled in at the end, when it is known whether something names this wire.
    const int key = static_cast<int>(wireLines_.size());
    wireLines_.push_back({w, opts});
    line(indent, a + " -> " + b + "\x01" + std::to_string(key) + "\x01");
  }

 public:
  std::string finish(const std::string& text) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
      const auto m = text.find('\x01', pos);
      if (m == std::string::npos) break;
      const auto e = text.find('\x01', m + 1);
      out += text.substr(pos, m - pos);
      const auto& [w, opts0] = wireLines_[static_cast<std::size_t>(std::stoi(text.substr(m + 1, e - m - 1)))];
      std::vector<std::string> opts;
      if (usedWireIds_.count(w)) opts.push_back("id " + wireId_[w]);
      opts.insert(opts.end(), opts0.begin(), opts0.end());
      if (!opts.empty()) {
        out += " {";
        for (std::size_t i = 0; i < opts.size(); ++i) out += (i ? "; " : " ") + opts[i];
        out += " }";
      }
      pos = e + 1;
    }
    return out + text.substr(pos);
  }

 private:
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

}  // namespace

DumpedPatch WritePatchText(const std::vector<std::uint8_t>& stream, const std::string& stem) {
  // The embedded files straight from the stream: loading hands them to the registry, which keeps only some.
  std::vector<imbedded_file*> files;
  struct FilesOwner {
    std::vector<imbedded_file*>& f;
    ~FilesOwner() {
      for (auto* x : f) delete x;
    }
  } owner{files};
  {
    PatchArchive ar(stream.data(), stream.size());
    try {
      const std::int32_t v = ar.readInt();
      if (v > 82 && v <= CURRENT_FILE_VERSION) {
        LoadVersionScope scope(v);
        ar.ioObjectList(files);
        ar.releaseCreatedObjects();
      }
    } catch (const PatchFormatError&) {
      ar.deleteCreatedObjects();
      files.clear();
    }
    std::erase(files, nullptr);
  }
  std::string message;
  MessageSink old = SetMessageSink([&](const std::string& text, MessageKind) {
    if (!message.empty()) message += "\n";
    message += text;
  });
  CPatchoriaDocBase doc;
  const bool ok = doc.loadPatchBytes(stream, true);
  SetMessageSink(old);
  if (!ok) throw std::runtime_error(message.empty() ? "the patch does not load" : message);
  Writer w(doc, files, stem);
  DumpedPatch d = w.run();
  d.text = w.finish(d.text);
  return d;
}

}  // namespace px::tool
