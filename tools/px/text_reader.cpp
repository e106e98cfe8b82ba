// Text -> document. Statements are given meaning container by container; wires and references between
// objects are resolved once everything exists, and wires are attached in the order the text lists them.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>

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

// Reads the arguments of one statement.
class Args {
 public:
  Args(const Statement& s, const std::string& file, std::size_t start = 1) : s_(s), file_(file), i_(start) {}

  bool done() const { return i_ >= s_.tokens.size(); }
  const Token* peek() const { return done() ? nullptr : &s_.tokens[i_]; }
  SourceLoc at() const { return done() ? endLoc() : s_.tokens[i_].at; }
  [[noreturn]] void fail(const std::string& msg) const { throw TextError(file_, at(), msg); }
  [[noreturn]] void failAt(SourceLoc a, const std::string& msg) const { throw TextError(file_, a, msg); }

  // A word or a quoted text.
  std::string text(const char* what) {
    if (done() || (s_.tokens[i_].kind != TokKind::Word && s_.tokens[i_].kind != TokKind::String))
      fail(std::string("expected ") + what);
    return s_.tokens[i_++].text;
  }
  std::string word(const char* what) {
    if (done() || s_.tokens[i_].kind != TokKind::Word) fail(std::string("expected ") + what);
    return s_.tokens[i_++].text;
  }
  bool nextIs(const char* w) const { return !done() && s_.tokens[i_].kind == TokKind::Word && s_.tokens[i_].text == w; }
  bool take(const char* w) {
    if (!nextIs(w)) return false;
    ++i_;
    return true;
  }
  bool takeKind(TokKind k) {
    if (done() || s_.tokens[i_].kind != k) return false;
    ++i_;
    return true;
  }
  std::int64_t integer(std::int64_t lo, std::int64_t hi, const char* what) {
    const SourceLoc a = at();
    const std::string t = text(what);
    auto v = ParseInteger(t, lo, hi);
    if (!v)
      failAt(a, std::string("bad number \"") + t + "\": expected " + what + " (a whole number from " +
                    std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return *v;
  }
  std::int32_t int32(const char* what) { return static_cast<std::int32_t>(integer(INT32_MIN, INT32_MAX, what)); }
  double dbl(const char* what) {
    const SourceLoc a = at();
    const std::string t = text(what);
    auto v = ParseDouble(t);
    if (!v) failAt(a, "bad number \"" + t + "\": expected " + what);
    return *v;
  }
  float flt(const char* what) {
    const SourceLoc a = at();
    const std::string t = text(what);
    auto v = ParseFloat(t);
    if (!v) failAt(a, "bad number \"" + t + "\": expected " + what);
    return *v;
  }
  bool yesNo() {
    if (done()) return true;  // a flag alone means yes
    const SourceLoc a = at();
    const std::string t = word("yes or no");
    if (t == "yes" || t == "true" || t == "on") return true;
    if (t == "no" || t == "false" || t == "off") return false;
    failAt(a, "expected yes or no, found \"" + t + "\"");
  }
  void end() const {
    if (!done()) fail("unexpected \"" + s_.tokens[i_].text + "\" at the end of the statement");
  }
  // Items of a "[ ... ]" list (commas optional), as tokens.
  std::vector<Token> list(const char* what) {
    if (!takeKind(TokKind::LBracket)) fail(std::string("expected '[' starting ") + what);
    std::vector<Token> items;
    int depth = 0;
    while (true) {
      if (done()) fail("this list has no closing ']'");
      const Token& t = s_.tokens[i_];
      if (t.kind == TokKind::RBracket) {
        ++i_;
        if (depth-- == 0) return items;
        continue;
      }
      if (t.kind == TokKind::Comma) {
        ++i_;
        continue;
      }
      if (t.kind == TokKind::LBracket) {
        // A nested list becomes one token per item with a "[" marker; only step patterns use it.
        ++i_;
        ++depth;
        items.push_back({TokKind::LBracket, "[", t.at, true});
        continue;
      }
      items.push_back(t);
      ++i_;
    }
  }
  const Statement& statement() const { return s_; }
  std::size_t index() const { return i_; }

 private:
  SourceLoc endLoc() const {
    if (s_.tokens.empty()) return s_.at;
    const Token& t = s_.tokens.back();
    return {t.at.line, t.at.column + static_cast<int>(t.text.size()) + (t.kind == TokKind::String ? 2 : 0)};
  }
  const Statement& s_;
  const std::string& file_;
  std::size_t i_;
};

// The text of tokens [b, e): one quoted text alone, else the tokens as written with single blanks.
std::string joinTokens(const std::vector<Token>& t, std::size_t b, std::size_t e) {
  if (e == b + 1 && t[b].kind == TokKind::String) return t[b].text;
  std::string out;
  for (std::size_t i = b; i < e; ++i) {
    if (i > b && t[i].spaceBefore) out.push_back(' ');
    out += t[i].text;
  }
  return out;
}

// A plug named in the text: a name and which of the plugs of that name (1 = the first).
struct PlugName {
  std::string name;
  int occurrence = 0;  // 0: not given
  SourceLoc at;
};

// Splits "Name#3" (bare) or a quoted name followed by "#3".
PlugName plugNameOf(const std::vector<Token>& t, std::size_t b, std::size_t e, const std::string& file) {
  PlugName p;
  p.at = t[b].at;
  if (e > b + 1 && t[e - 1].kind == TokKind::Word && !t[e - 1].spaceBefore && t[e - 1].text.size() > 1 &&
      t[e - 1].text[0] == '#' && t[e - 2].kind == TokKind::String) {
    auto k = ParseInteger(t[e - 1].text.substr(1), 1, 100000);
    if (!k) throw TextError(file, t[e - 1].at, "expected a plug number after '#'");
    p.occurrence = static_cast<int>(*k);
    p.name = t[b].text;
    return p;
  }
  p.name = joinTokens(t, b, e);
  if (!(e == b + 1 && t[b].kind == TokKind::String)) {
    const auto hash = p.name.find_last_of('#');
    if (hash != std::string::npos && hash > 0 && hash + 1 < p.name.size()) {
      if (auto k = ParseInteger(p.name.substr(hash + 1), 1, 100000)) {
        p.occurrence = static_cast<int>(*k);
        p.name.resize(hash);
      }
    }
  }
  return p;
}

std::string toPatchText(const std::string& utf8, const std::string& file, SourceLoc at) {
  const std::string cp = Cp1252FromUtf8(utf8);
  if (Utf8FromCp1252(cp) != utf8) {
    // Find the first character Windows-1252 cannot hold, for the message.
    for (std::size_t i = 0; i < utf8.size();) {
      std::size_t len = 1;
      const auto b = static_cast<unsigned char>(utf8[i]);
      if (b >= 0xF0)
        len = 4;
      else if (b >= 0xE0)
        len = 3;
      else if (b >= 0xC0)
        len = 2;
      const std::string ch = utf8.substr(i, len);
      if (Utf8FromCp1252(Cp1252FromUtf8(ch)) != ch)
        throw TextError(file, at,
                        "the character \"" + ch + "\" cannot be stored in a patch (patch texts are Windows-1252)");
      i += len;
    }
    throw TextError(file, at, "this text is not valid UTF-8");
  }
  return cp;
}

struct Namespace {
  std::map<std::string, CDocOb*> ids;
  std::vector<std::string> order;
  CDocOb* owner = nullptr;
  CContainer* parentContainer = nullptr;
  CUG* io = nullptr;
};

struct PairDecl {
  bool output = false;
  std::string name, innerName, value, otherValue;
  bool hasInnerName = false, hasValue = false, hasOtherValue = false;
  SourceLoc at;
};

struct ExtraPlug {
  int descriptor;
  std::string name;
  bool renamed = false;
  std::string value;
  bool hasValue = false;
};

struct UserPlug {
  int direction, dataType;
  std::string name, value, text;
};

struct PendingWire {
  int seq;
  CContainer* scope;
  const Statement* stmt;
};

struct PendingRef {
  CContainer* scope;
  const Statement* stmt;
  std::function<void(CContainer*, const Statement&)> apply;
};

class Reader {
 public:
  Reader(const std::string& file, const std::string& folder, CPatchoriaDocBase& doc)
      : file_(file), folder_(folder), doc_(doc), reg_(*ModuleRegistry::instance()) {}

  void run(const std::vector<Statement>& top) {
    // Settings, files and skins first: they are not children of the root.
    std::vector<const Statement*> rootBody;
    for (const Statement& s : top) {
      const std::string k = keyword(s);
      if (k == "file")
        embeddedFile(s);
      else if (k == "skin" && s.hasBody)
        skin(s);
      else if ((s.tokens.size() > 1 && s.tokens[1].kind == TokKind::Equals) || !setting(s))
        rootBody.push_back(&s);
    }
    CContainer* root = static_cast<CContainer*>(
        createObject(Kind::Container, nullptr, nullptr, rootBody, top.empty() ? SourceLoc{1, 1} : top.front().at));
    root->title = "Main";
    doc_.root = root;
    root->document = &doc_;
    buildContainer(root, rootBody, nullptr);
    std::stable_sort(wires_.begin(), wires_.end(), [](const auto& a, const auto& b) { return a.seq < b.seq; });
    for (PendingWire& w : wires_) wire(w.scope, *w.stmt);
    for (PendingRef& r : refs_) r.apply(r.scope, *r.stmt);
  }

 private:
  enum class Kind { Module, Container, Panel, Io, Member };

  [[noreturn]] void fail(SourceLoc at, const std::string& m) const { throw TextError(file_, at, m); }
  static std::string keyword(const Statement& s) {
    return !s.tokens.empty() && s.tokens[0].kind == TokKind::Word ? s.tokens[0].text : std::string();
  }
  std::string cp(const std::string& utf8, SourceLoc at) const { return toPatchText(utf8, file_, at); }
  static bool isValueStatement(const Statement& s) {
    for (std::size_t i = 1; i < s.tokens.size(); ++i)
      if (s.tokens[i].kind == TokKind::Equals) return true;
    return false;
  }
  static bool isWireStatement(const Statement& s) {
    for (const Token& t : s.tokens)
      if (t.kind == TokKind::Arrow) return true;
    return false;
  }
  // The statement form "NAME = VALUE" (the name is not a keyword of the place, or is quoted).
  static bool startsValue(const Statement& s, KeywordPlace place) {
    if (!isValueStatement(s) || isWireStatement(s)) return false;
    if (s.tokens[0].kind == TokKind::Word && IsKeyword(s.tokens[0].text, place) && s.tokens.size() > 1 &&
        s.tokens[1].kind != TokKind::Equals)
      return false;
    return true;
  }

  // ---------------------------------------------------------------- settings, files, skins

  bool setting(const Statement& s) {
    const std::string k = keyword(s);
    PatchSettings& st = doc_.settings;
    Args a(s, file_);
    auto str = [&](std::string& field) {
      const SourceLoc at = a.at();
      field = cp(a.text("a text"), at);
      a.end();
    };
    auto flag = [&](bool& field) {
      field = a.yesNo();
      a.end();
    };
    if (k == "id")
      str(st.uniqueIdText);
    else if (k == "product")
      str(st.productText);
    else if (k == "vendor")
      str(st.vendorText);
    else if (k == "about")
      str(st.aboutText);
    else if (k == "editor-text")
      str(st.editorText);
    else if (k == "editor-text-2")
      str(st.editorText2);
    else if (k == "kept-text")
      str(st.keptText);
    else if (k == "can-mono")
      flag(st.canMonoSetting);
    else if (k == "editor-flag")
      flag(st.editorFlag1);
    else if (k == "editing-allowed")
      flag(st.editorEditingAllowed);
    else if (k == "hosted-editor-flag")
      flag(st.editorPluginFlag);
    else if (k == "kept-flag")
      flag(st.keptFlag);
    else if (k == "programs") {
      st.programCount = a.int32("a program count");
      a.end();
    } else if (k == "editor-size") {
      st.editorWidth = a.int32("the editor width");
      st.editorHeight = a.int32("the editor height");
      a.end();
    } else if (k == "plugin-flags") {
      std::int32_t f = 0;
      while (!a.done()) {
        if (a.take("instrument"))
          f |= 1;
        else if (a.take("stereo"))
          f |= 2;
        else
          f |= a.int32("instrument, stereo or a number");
      }
      st.pluginFlags = f;
    } else {
      return false;
    }
    return true;
  }

  std::vector<std::uint8_t> readSide(const std::string& rel, SourceLoc at, const char* what) {
    if (rel.empty() || rel[0] == '/' || rel.find("..") != std::string::npos)
      fail(at, std::string("the ") + what + " path \"" + rel + "\" must be relative to the text's folder (no \"..\")");
    const std::string path = folder_.empty() ? rel : folder_ + "/" + rel;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(at, std::string("cannot read the ") + what + " \"" + path + "\"");
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  void embeddedFile(const Statement& s) {
    Args a(s, file_);
    const SourceLoc at = a.at();
    const std::string name = a.text("the file's name");
    std::string from = name;
    if (a.take("from")) from = a.text("the path of the file beside the text");
    a.end();
    for (imbedded_file* f : doc_.filesToEmbed)
      if (f->name == cp(name, at)) fail(at, "duplicate embedded file \"" + name + "\"");
    auto* f = new imbedded_file();
    doc_.filesToEmbed.push_back(f);
    f->name = cp(name, at);
    f->data = readSide(from, at, "embedded file");
  }

  void skin(const Statement& s) {
    Args a(s, file_);
    const SourceLoc at = a.at();
    auto* info = new SkinInfo();
    doc_.skins.push_back(info);
    info->name = cp(a.text("the skin's name"), at);
    a.end();
    for (const Statement& b : s.body) {
      Args x(b, file_);
      const std::string k = keyword(b);
      if (k == "font") {
        auto* f = new SkinFontInfo();
        info->fonts.push_back(f);
        SourceLoc p = x.at();
        f->category = cp(x.text("the font category"), p);
        p = x.at();
        f->face = cp(x.text("the font face"), p);
        f->size = x.int32("the font size");
        f->colour = x.int32("the font colour");
        x.end();
      } else if (k == "bitmap") {
        auto* bm = new CAnimBitmap();
        info->bitmaps.push_back(bm);
        SourceLoc p = x.at();
        bm->name = cp(x.text("the bitmap's name"), p);
        if (!x.done()) {
          p = x.at();
          const std::string rel = x.text("the bitmap file beside the text");
          std::string err;
          if (!DecodeSkinBitmap(readSide(rel, p, "skin bitmap"), bm->width, bm->height, bm->pixels, err))
            fail(p, "the skin bitmap \"" + rel + "\" cannot be read: " + err);
        }
        x.end();
        for (const Statement& f : b.body) bitmapField(*bm, f);
      } else {
        fail(b.at, "expected font or bitmap in a skin, found \"" + k + "\"");
      }
    }
  }

  void bitmapField(CAnimBitmap& b, const Statement& s) {
    Args a(s, file_);
    const std::string k = keyword(s);
    if (k == "size") {
      b.width = a.int32("the width");
      b.height = a.int32("the height");
      b.pixels.assign(static_cast<std::size_t>(std::max(0, b.width)) * static_cast<std::size_t>(std::max(0, b.height)),
                      0);
    } else if (k == "transparency")
      b.hasTransparency = a.yesNo();
    else if (k == "segments")
      b.segmentCount = a.int32("a number");
    else if (k == "response")
      b.response = a.int32("a number");
    else if (k == "handle-range")
      b.handleRange = a.int32("a number");
    else if (k == "handle-start")
      b.handleStart = a.int32("a number");
    else if (k == "handle-rect")
      for (auto& v : b.handleRect) v = a.int32("a coordinate");
    else if (k == "frame-size") {
      b.frameWidth = a.int32("the frame width");
      b.frameHeight = a.int32("the frame height");
    } else if (k == "last-frame")
      b.lastFrame = a.int32("a number");
    else if (k == "kind")
      b.kind = a.int32("a number");
    else
      fail(s.at, "unknown bitmap setting \"" + k + "\"" + SuggestText(k, KeywordsOf(kSkinBitmapBody)));
    a.end();
  }

  // ---------------------------------------------------------------- objects

  Module_Info* typeByName(const std::string& name, SourceLoc at) {
    Module_Info* e = reg_.findByName(name);
    if (!e) {
      std::vector<std::string> names;
      for (int i = 0; i < reg_.count(); ++i) names.push_back(reg_.entry(i)->name);
      fail(at, "unknown module type \"" + name + "\"" + SuggestText(name, names));
    }
    return e;
  }

  // Makes the object of a child statement: type from the header (or "type" in the body), class from the type
  // (or "class" in the body).
  CDocOb* createObject(Kind kind, Module_Info* headerType, const Token* typeToken,
                       const std::vector<const Statement*>& body, SourceLoc at) {
    Module_Info* type = headerType;
    const SerialClass* cls = nullptr;
    bool typeGiven = headerType || (typeToken && typeToken->text == "none");
    for (const Statement* s : body) {
      const std::string k = keyword(*s);
      if (isValueStatement(*s) || isWireStatement(*s)) continue;
      Args a(*s, file_);
      if (k == "class") {
        const SourceLoc p = a.at();
        const std::string n = a.word("a class name");
        a.end();
        cls = FindSerialClass(n);
        if (!cls) {
          std::vector<std::string> names;
          for (const SerialClass* c : SerialClassTable()) names.push_back(c->name);
          fail(p, "unknown class \"" + n + "\"" + SuggestText(n, names));
        }
      } else if (k == "type") {
        typeGiven = true;
        if (a.take("none")) {
          type = nullptr;
        } else if (a.take("id")) {
          const SourceLoc p = a.at();
          const std::string id = a.text("a type identifier");
          type = reg_.findByUniqueId(id);
          if (!type) fail(p, "no module type has the identifier \"" + id + "\"");
        } else {
          const SourceLoc p = a.at();
          type = typeByName(a.text("a type name"), p);
        }
        a.end();
      }
    }
    if (!typeGiven) {
      if (kind == Kind::Container) type = reg_.findByName("Container");
      if (kind == Kind::Io) type = reg_.findByName("IO Mod");
    }
    if (!cls) {
      if (!type || !type->documentClass) fail(at, "a typeless object needs its class (class NAME)");
      cls = type->documentClass;
    }
    PersistentObject* raw = cls->factory ? cls->factory() : nullptr;
    CDocOb* obj = DocCast<CDocOb>(raw);
    if (!obj || DocCast<CLine2>(obj)) {
      delete raw;
      fail(at, std::string("class ") + cls->name + " cannot be a child of a container");
    }
    obj->moduleType = type;
    obj->initNew();
    const bool isModule = DocCast<CUG>(obj) != nullptr;
    const bool isContainer = DocCast<CContainer>(obj) != nullptr;
    auto bad = [&](const char* use) {
      const std::string cn = cls->name;
      delete obj;
      fail(at, "class " + cn + " is " + use);
    };
    if (kind == Kind::Container && !isContainer) bad("not a container: use \"module\"");
    if ((kind == Kind::Module || kind == Kind::Io) && isContainer) bad("a container: use \"container\"");
    if ((kind == Kind::Module || kind == Kind::Io) && !isModule) bad("not a module: use \"panel\"");
    if (kind == Kind::Panel && isModule) bad("a module: use \"module\"");
    if (kind == Kind::Member && !DocCast<control_ob>(obj)) bad("not a panel control (Free Control)");
    if (auto* m = DocCast<CUG>(obj)) clearPlugs(m);
    if (kind == Kind::Io) static_cast<CUG*>(obj)->rect = {kIoRect[0], kIoRect[1], kIoRect[2], kIoRect[3]};
    return obj;
  }

  static void clearPlugs(CUG* m) {
    while (!m->plugs.empty()) {
      CPlug2* p = m->plugs.back();
      delete p;  // takes itself out of the list
    }
  }

  static CPlug2* defaultPlug(CUG* m, int index) {
    CPlug2* p = m->createPlug(index);
    m->plugs.push_back(p);
    return p;
  }

  static bool boundaryGroup(const CUG* m, int index) {
    const InterfaceObject* d = m->descriptor(index);
    return d && d->direction == DR_CONTAINER_IO && (d->flags & IO_AUTODUPLICATE) && (m->getTypeFlags() & MTF_BOUNDARY);
  }

  // The plug list of the usual shape: one plug per descriptor; an auto-duplicating descriptor gets its declared
  // plugs (or the boundary pairs) and then its spare; user plugs last.
  void canonicalPlugs(CUG* m, const std::vector<ExtraPlug>& extras, int pairCount, const std::vector<UserPlug>& users) {
    const int n = m->moduleType ? static_cast<int>(m->moduleType->descriptors.size()) : 0;
    for (int i = 0; i < n; ++i) {
      const InterfaceObject* d = m->descriptor(i);
      if (d->flags & IO_AUTODUPLICATE) {
        if (boundaryGroup(m, i)) {
          for (int k = 0; k < pairCount; ++k) defaultPlug(m, i);
        } else {
          for (const ExtraPlug& e : extras) {
            if (e.descriptor != i) continue;
            CPlug2* p = defaultPlug(m, i);
            if (e.renamed) {
              if (auto* nm = dynamic_cast<CPlugNameable*>(p)) nm->name = e.name;
            }
            if (e.hasValue) p->valueText = e.value;
          }
        }
      }
      defaultPlug(m, i);
    }
    for (const UserPlug& u : users) {
      auto* p = new CPlugControled();
      p->owner = m;
      p->direction = u.direction;
      p->datatype = u.dataType;
      p->name = u.name;
      p->valueText = u.value;
      p->text = u.text;
      m->plugs.push_back(p);
    }
  }

  // ---------------------------------------------------------------- containers

  void registerId(Namespace& ns, const std::string& id, CDocOb* obj, SourceLoc at) {
    if (!ValidId(id)) fail(at, "\"" + id + "\" is not a valid id (letters, digits, '_' and '-')");
    if (ReservedId(id)) fail(at, "\"" + id + "\" is reserved (io: the container's IO module, self: the container)");
    if (ns.ids.count(id)) fail(at, "duplicate name \"" + id + "\" in this container");
    ns.ids[id] = obj;
    ns.order.push_back(id);
  }

  void buildContainer(CContainer* c, const std::vector<const Statement*>& body, CContainer* parent) {
    Namespace& ns = spaces_[c];
    ns.owner = c;
    ns.parentContainer = parent;
    // First what shapes the container's own plugs.
    std::vector<PairDecl> pairs;
    const Statement* rawPlugs = nullptr;
    std::vector<ExtraPlug> extras;
    std::vector<UserPlug> users;
    const Statement* ioStmt = nullptr;
    for (const Statement* s : body) {
      if (startsValue(*s, kContainerBody) || isWireStatement(*s)) continue;
      const std::string k = keyword(*s);
      if (k == "input" || k == "output")
        pairs.push_back(pairDecl(*s, k == "output"));
      else if (k == "plugs")
        rawPlugs = s;
      else if (k == "plug")
        extras.push_back(extraPlug(c, *s));
      else if (k == "user-plug")
        users.push_back(userPlug(*s));
      else if (k == "io") {
        if (ioStmt) fail(s->at, "a second io statement: a container has one IO module (add others as modules)");
        ioStmt = s;
      }
    }
    if (rawPlugs && (!pairs.empty() || !extras.empty() || !users.empty()))
      fail(rawPlugs->at, "a plugs list gives every plug: it cannot be mixed with input, output, plug or user-plug");
    int groups = 0;
    for (int i = 0; c->moduleType && i < static_cast<int>(c->moduleType->descriptors.size()); ++i)
      if (boundaryGroup(c, i)) ++groups;
    if (!pairs.empty() && groups == 0) fail(pairs.front().at, "this container's type has no inputs and outputs");

    // Children in text order.
    std::vector<CDocOb*> nonWires;
    CUG* io = nullptr;
    for (const Statement* s : body) {
      if (isWireStatement(*s)) {
        wires_.push_back({seq_++, c, s});
        continue;
      }
      if (startsValue(*s, kContainerBody)) continue;
      const std::string k = keyword(*s);
      if (k == "module" || k == "container" || k == "panel") {
        nonWires.push_back(child(c, ns, *s,
                                 k == "module"      ? Kind::Module
                                 : k == "container" ? Kind::Container
                                                    : Kind::Panel));
      } else if (k == "io") {
        std::vector<const Statement*> ib;
        for (const Statement& b : s->body) ib.push_back(&b);
        Args a(*s, file_);
        std::string title;
        bool hasTitle = false;
        if (!a.done()) {
          const SourceLoc p = a.at();
          title = cp(a.text("the IO module's title"), p);
          hasTitle = true;
        }
        a.end();
        io = static_cast<CUG*>(createObject(Kind::Io, nullptr, nullptr, ib, s->at));
        if (hasTitle) io->title = title;
        nonWires.push_back(io);
        ns.io = io;
        moduleBody(io, ib, c, pairs.size(), true);
      }
    }
    if (!pairs.empty() && !io) {
      // The IO module the pairs need, first in the list as the editor leaves it.
      io = static_cast<CUG*>(createObject(Kind::Io, nullptr, nullptr, {}, pairs.front().at));
      nonWires.insert(nonWires.begin(), io);
      ns.io = io;
      moduleBody(io, {}, c, pairs.size(), true);
    }
    for (CDocOb* o : nonWires) o->setOwner(c);
    c->children = nonWires;

    // The container's own plugs and settings.
    if (rawPlugs)
      this->rawPlugs(c, *rawPlugs, c);
    else
      canonicalPlugs(c, extras, static_cast<int>(pairs.size()), users);
    if (!pairs.empty()) pairUp(c, io, pairs);
    for (const Statement* s : body) {
      if (isWireStatement(*s)) continue;
      if (startsValue(*s, kContainerBody)) {
        plugValue(c, *s);
        continue;
      }
      const std::string k = keyword(*s);
      if (k == "module" || k == "container" || k == "panel" || k == "io" || k == "input" || k == "output" ||
          k == "plugs" || k == "plug" || k == "user-plug" || k == "class" || k == "type")
        continue;
      if (!moduleAttribute(c, *s, parent ? parent : c) && !containerAttribute(c, *s)) unknown(*s, kContainerBody);
    }
  }

  [[noreturn]] void unknown(const Statement& s, KeywordPlace place) {
    const std::string k = keyword(s);
    if (k.empty()) fail(s.at, "expected a statement");
    // Alphabetical, so that equally near suggestions come in a fixed order.
    std::vector<std::string> keys = KeywordsOf(place);
    std::sort(keys.begin(), keys.end());
    fail(s.at, "unknown statement \"" + k + "\"" + SuggestText(k, keys) + " (a plug value is written NAME = VALUE)");
  }

  PairDecl pairDecl(const Statement& s, bool output) {
    PairDecl p;
    p.output = output;
    p.at = s.at;
    std::size_t eq = s.tokens.size();
    for (std::size_t i = 1; i < s.tokens.size(); ++i)
      if (s.tokens[i].kind == TokKind::Equals) {
        eq = i;
        break;
      }
    if (eq <= 1) fail(s.at, std::string("expected the name of the ") + (output ? "output" : "input"));
    p.name = cp(joinTokens(s.tokens, 1, eq), s.tokens[1].at);
    if (eq < s.tokens.size()) {
      if (eq + 1 >= s.tokens.size()) fail(s.tokens[eq].at, "expected a value after '='");
      p.value = cp(joinTokens(s.tokens, eq + 1, s.tokens.size()), s.tokens[eq + 1].at);
      p.hasValue = true;
    }
    for (const Statement& b : s.body) {
      Args a(b, file_);
      const std::string k = keyword(b);
      const SourceLoc at = b.tokens.size() > 1 ? b.tokens[1].at : b.at;
      if (k == "inner-name") {
        p.innerName = cp(a.text("a name"), at);
        p.hasInnerName = true;
      } else if (k == "other-value") {
        p.otherValue = cp(a.text("a value"), at);
        p.hasOtherValue = true;
      } else {
        fail(b.at, "expected inner-name or other-value, found \"" + k + "\"");
      }
      a.end();
    }
    return p;
  }

  ExtraPlug extraPlug(CUG* m, const Statement& s) {
    Args a(s, file_);
    const SourceLoc at = a.at();
    const std::string dn = a.text("the name of an auto-duplicating plug");
    ExtraPlug e{-1, {}, false, {}, false};
    std::vector<std::string> names;
    for (int i = 0; m->moduleType && i < static_cast<int>(m->moduleType->descriptors.size()); ++i) {
      const InterfaceObject* d = m->descriptor(i);
      if ((d->flags & IO_AUTODUPLICATE) && !boundaryGroup(m, i)) {
        names.push_back(d->name);
        if (d->name == cp(dn, at)) e.descriptor = i;
      }
    }
    if (e.descriptor < 0)
      fail(at, "\"" + dn + "\" is not an auto-duplicating plug of this module" +
                   (names.empty() ? std::string(" (it has none)") : SuggestText(dn, names)));
    if (a.take("as")) {
      const SourceLoc p = a.at();
      e.name = cp(a.text("the plug's name"), p);
      e.renamed = true;
    }
    if (a.takeKind(TokKind::Equals)) {
      const SourceLoc p = a.at();
      e.value = cp(a.text("a value"), p);
      e.hasValue = true;
    }
    a.end();
    return e;
  }

  UserPlug userPlug(const Statement& s) {
    Args a(s, file_);
    UserPlug u;
    SourceLoc p = a.at();
    auto dir = DirectionFromWord(a.word("a direction (in, out, parameter)"));
    if (!dir) fail(p, "expected a direction: in, out, io or parameter");
    p = a.at();
    auto dt = DataTypeFromWord(a.word("a data type"));
    if (!dt) fail(p, "expected a data type: enum, text, midi, double, bool, audio or float");
    u.direction = *dir;
    u.dataType = *dt;
    p = a.at();
    u.name = cp(a.text("the plug's name"), p);
    if (a.takeKind(TokKind::Equals)) {
      p = a.at();
      u.value = cp(a.text("a value"), p);
    }
    a.end();
    for (const Statement& b : s.body) {
      Args x(b, file_);
      if (keyword(b) != "text") fail(b.at, "expected text \"...\"");
      p = x.at();
      u.text = cp(x.text("a text"), p);
      x.end();
    }
    return u;
  }

  void pairUp(CContainer* c, CUG* io, const std::vector<PairDecl>& pairs) {
    if (!io) fail(pairs.front().at, "the container has no IO module for its inputs and outputs");
    std::vector<CPlugIO2*> outer, inner;
    for (CPlug2* p : c->plugs)
      if (boundaryGroup(c, p->descriptorIndex)) outer.push_back(static_cast<CPlugIO2*>(p));
    for (CPlug2* p : io->plugs)
      if (boundaryGroup(io, p->descriptorIndex)) inner.push_back(static_cast<CPlugIO2*>(p));
    if (outer.size() < pairs.size() + 1 || inner.size() < pairs.size() + 1)
      fail(pairs.front().at, "the IO module's plugs do not match the container's inputs and outputs");
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      const PairDecl& d = pairs[i];
      CPlugIO2* o = outer[i];
      CPlugIO2* n = inner[i];
      CPlugIO2::pair(o, n);
      o->effectiveDirection = d.output ? 1 : 0;
      n->effectiveDirection = d.output ? 0 : 1;
      o->name = d.name;
      n->name = d.hasInnerName ? d.innerName : d.name;
      CPlugIO2* inSide = d.output ? n : o;
      CPlugIO2* outSide = d.output ? o : n;
      if (d.hasValue) inSide->valueText = d.value;
      if (d.hasOtherValue) outSide->valueText = d.otherValue;
    }
  }

  CDocOb* child(CContainer* c, Namespace& ns, const Statement& s, Kind kind) {
    Args a(s, file_);
    const SourceLoc idAt = a.at();
    const std::string id = a.word("an id for the object");
    Module_Info* type = nullptr;
    const Token* typeTok = nullptr;
    if (kind != Kind::Container) {
      if (a.done()) fail(a.at(), "expected the type after the id");
      typeTok = a.peek();
      const SourceLoc tAt = a.at();
      const std::string tn = a.text("a type name");
      if (!(typeTok->kind == TokKind::Word && tn == "none")) type = typeByName(cp(tn, tAt), tAt);
    }
    std::string title;
    bool hasTitle = false;
    if (!a.done()) {
      const SourceLoc p = a.at();
      title = cp(a.text("a title"), p);
      hasTitle = true;
    }
    a.end();
    std::vector<const Statement*> body;
    for (const Statement& b : s.body) body.push_back(&b);
    CDocOb* obj = createObject(kind, type, typeTok, body, s.at);
    // Owned by the container from here on, so that an error later frees it.
    c->children.push_back(obj);
    obj->setOwner(c);
    registerId(ns, id, obj, idAt);
    if (hasTitle) {
      if (auto* m = DocCast<CUG>(obj))
        m->title = title;
      else if (auto* b = DocCast<CPanelBox2>(obj))
        b->title = title;
      else
        fail(s.at, "this kind of panel object has no title");
    }
    if (auto* cc = DocCast<CContainer>(obj)) {
      buildContainer(cc, body, c);
    } else if (auto* m = DocCast<CUG>(obj)) {
      moduleBody(m, body, c, 0, false);
    } else {
      panelBody(obj, body, c);
    }
    c->children.pop_back();
    return obj;
  }

  void moduleBody(CUG* m, const std::vector<const Statement*>& body, CContainer* scope, std::size_t pairCount,
                  bool isIo) {
    const Statement* raw = nullptr;
    std::vector<ExtraPlug> extras;
    std::vector<UserPlug> users;
    for (const Statement* s : body) {
      if (startsValue(*s, kModuleBody)) continue;
      const std::string k = keyword(*s);
      if (k == "plugs")
        raw = s;
      else if (k == "plug")
        extras.push_back(extraPlug(m, *s));
      else if (k == "user-plug")
        users.push_back(userPlug(*s));
    }
    if (raw && (!extras.empty() || !users.empty()))
      fail(raw->at, "a plugs list gives every plug: it cannot be mixed with plug or user-plug");
    if (raw)
      rawPlugs(m, *raw, scope);
    else
      canonicalPlugs(m, extras, isIo ? static_cast<int>(pairCount) : 0, users);
    for (const Statement* s : body) {
      if (startsValue(*s, kModuleBody)) {
        plugValue(m, *s);
        continue;
      }
      const std::string k = keyword(*s);
      if (k == "plugs" || k == "plug" || k == "user-plug" || k == "class" || k == "type") continue;
      if (isWireStatement(*s)) fail(s->at, "wires belong to the container, not inside a module's braces");
      if (!moduleAttribute(m, *s, scope)) unknown(*s, kModuleBody);
    }
  }

  void rawPlugs(CUG* m, const Statement& s, CContainer* scope) {
    for (const Statement& b : s.body) {
      Args a(b, file_);
      const std::string cw = keyword(b);
      const SerialClass* cls = PlugClassFromWord(cw);
      if (!cls) fail(b.at, "expected a plug class (plain, named, io, user), found \"" + cw + "\"");
      CPlug2* p = static_cast<CPlug2*>(cls->factory());
      p->owner = m;
      m->plugs.push_back(p);
      p->descriptorIndex = static_cast<std::uint16_t>(a.integer(0, 65535, "the descriptor index"));
      auto* named = dynamic_cast<CPlugNameable*>(p);
      while (!a.done()) {
        const SourceLoc at = a.at();
        const std::string key = a.word("a plug field");
        if (key == "value")
          p->valueText = cp(a.text("a value"), a.at());
        else if (key == "name" && named)
          named->name = cp(a.text("a name"), a.at());
        else if (key == "dir" && dynamic_cast<CPlugIO2*>(p))
          static_cast<CPlugIO2*>(p)->effectiveDirection =
              static_cast<std::uint16_t>(a.integer(0, 65535, "a direction"));
        else if (key == "partner" && dynamic_cast<CPlugIO2*>(p)) {
          const std::size_t from = a.index();
          a.text("the partner plug");
          if (!a.done() && a.peek()->kind == TokKind::String && !a.peek()->spaceBefore) a.text("");
          if (!a.done() && a.peek()->kind == TokKind::Word && !a.peek()->spaceBefore) a.text("");
          const std::size_t to = a.index();
          auto* io = static_cast<CPlugIO2*>(p);
          refs_.push_back({scope, &b, [this, io, from, to](CContainer* sc, const Statement& st) {
                             CPlug2* other = plugByPath(sc, st.tokens, from, to);
                             auto* o = dynamic_cast<CPlugIO2*>(other);
                             if (!o) fail(st.tokens[from].at, "a partner must be a container plug (class io)");
                             io->partner = o;
                           }});
        } else if (key == "direction" && dynamic_cast<CPlugControled*>(p)) {
          static_cast<CPlugControled*>(p)->direction = a.int32("a direction");
        } else if (key == "datatype" && dynamic_cast<CPlugControled*>(p)) {
          static_cast<CPlugControled*>(p)->datatype = a.int32("a data type");
        } else if (key == "text" && dynamic_cast<CPlugControled*>(p)) {
          static_cast<CPlugControled*>(p)->text = cp(a.text("a text"), a.at());
        } else {
          fail(at, "\"" + key + "\" is not a field of a " + cw + " plug");
        }
      }
    }
  }

  // ---------------------------------------------------------------- plugs by name

  CPlug2* findPlug(CUG* m, const PlugName& n, const std::string& who) {
    std::vector<CPlug2*> same;
    for (CPlug2* p : m->plugs)
      if (p->getName() == n.name) same.push_back(p);
    if (same.empty()) {
      std::vector<std::string> names;
      for (CPlug2* p : m->plugs) names.push_back(Utf8FromCp1252(p->getName()));
      const std::string u = Utf8FromCp1252(n.name);
      fail(n.at, "unknown plug \"" + u + "\" on " + who + SuggestText(u, names));
    }
    if (n.occurrence == 0) {
      if (same.size() > 1)
        fail(n.at, who + " has " + std::to_string(same.size()) + " plugs named \"" + Utf8FromCp1252(n.name) +
                       "\": write \"" + Utf8FromCp1252(n.name) + "#1\" to \"#" + std::to_string(same.size()) + "\"");
      return same.front();
    }
    if (n.occurrence > static_cast<int>(same.size()))
      fail(n.at,
           who + " has only " + std::to_string(same.size()) + " plug(s) named \"" + Utf8FromCp1252(n.name) + "\"");
    return same[static_cast<std::size_t>(n.occurrence - 1)];
  }

  std::string describe(CDocOb* o) const {
    for (auto& [owner, ns] : spaces_)
      for (auto& [id, obj] : ns.ids)
        if (obj == o) return "\"" + id + "\"";
    if (auto* m = DocCast<CUG>(o)) return "\"" + Utf8FromCp1252(m->title) + "\"";
    return "this object";
  }

  void plugValue(CUG* m, const Statement& s) {
    std::size_t eq = 0;
    while (s.tokens[eq].kind != TokKind::Equals) ++eq;
    if (eq == 0) fail(s.at, "expected a plug name before '='");
    PlugName n = plugNameOf(s.tokens, 0, eq, file_);
    n.name = cp(n.name, n.at);
    CPlug2* p = findPlug(m, n, describe(m));
    if (eq + 1 >= s.tokens.size()) fail(s.tokens[eq].at, "expected a value after '=' (write \"\" for an empty text)");
    const bool quoted = eq + 2 == s.tokens.size() && s.tokens[eq + 1].kind == TokKind::String;
    const std::string v = cp(joinTokens(s.tokens, eq + 1, s.tokens.size()), s.tokens[eq + 1].at);
    if (!quoted && !dynamic_cast<CPlugIO2*>(p) && !ValueFitsType(v, p->getDatatype()))
      fail(s.tokens[eq + 1].at, "bad number \"" + Utf8FromCp1252(v) + "\" for the " + DataTypeWord(p->getDatatype()) +
                                    " plug \"" + Utf8FromCp1252(p->getName()) +
                                    "\" (quote it to store the text as it is)");
    p->valueText = v;
  }

  // ---------------------------------------------------------------- attributes

  DocRect rect(Args& a) {
    DocRect r;
    r.left = a.int32("the left edge");
    r.top = a.int32("the top edge");
    r.right = a.int32("the right edge");
    r.bottom = a.int32("the bottom edge");
    a.end();
    return r;
  }

  bool moduleAttribute(CUG* m, const Statement& s, CContainer* scope) {
    const std::string k = keyword(s);
    Args a(s, file_);
    if (k == "title") {
      const SourceLoc p = a.at();
      m->title = cp(a.text("a title"), p);
      a.end();
    } else if (k == "muted") {
      m->muted = a.yesNo();
      a.end();
    } else if (k == "rect") {
      m->rect = rect(a);
    } else if (k == "rename") {
      std::size_t i = 1;
      while (i < s.tokens.size() && !(s.tokens[i].kind == TokKind::Word && s.tokens[i].text == "to")) ++i;
      if (i <= 1 || i + 2 != s.tokens.size()) fail(s.at, "expected: rename PLUG to \"New name\"");
      PlugName n = plugNameOf(s.tokens, 1, i, file_);
      n.name = cp(n.name, n.at);
      auto* p = dynamic_cast<CPlugNameable*>(findPlug(m, n, describe(m)));
      if (!p) fail(n.at, "this plug's name cannot change");
      p->name = cp(s.tokens[i + 1].text, s.tokens[i + 1].at);
    } else if (k == "wire-order") {
      // Handled after the wires exist.
      refs_.push_back({scope, &s, [this, m](CContainer* sc, const Statement& st) { wireOrder(m, sc, st); }});
    } else {
      return controlAttribute(m, s);
    }
    return true;
  }

  bool containerAttribute(CContainer* c, const Statement& s) {
    const std::string k = keyword(s);
    Args a(s, file_);
    auto point = [&](DocPoint& p) {
      p.x = a.int32("x");
      p.y = a.int32("y");
      a.end();
    };
    if (k == "panel-window")
      c->panelWindowRect = rect(a);
    else if (k == "structure-window")
      c->structureWindowRect = rect(a);
    else if (k == "panel-scroll")
      point(c->panelScroll);
    else if (k == "structure-scroll")
      point(c->structureScroll);
    else if (k == "open-views") {
      std::int32_t v = 0;
      while (!a.done()) {
        if (a.take("panel"))
          v |= VIEW_PANEL;
        else if (a.take("structure"))
          v |= VIEW_STRUCTURE;
        else
          v |= a.int32("panel, structure or a number");
      }
      c->openViews = v;
    } else if (k == "panel-skin") {
      const SourceLoc p = a.at();
      c->skinName = cp(a.text("a skin name"), p);
      a.end();
    } else if (k == "program-count") {
      const auto n = static_cast<std::size_t>(a.integer(0, 1 << 20, "a program count"));
      a.end();
      const std::size_t old = c->programNames.size();
      c->programNames.resize(n);
      for (std::size_t i = old; i < n; ++i) c->programNames[i] = "Patch " + std::to_string(i + 1);
    } else if (k == "program") {
      const auto n = a.integer(1, static_cast<std::int64_t>(c->programNames.size()), "a program number (from 1)");
      const SourceLoc p = a.at();
      c->programNames[static_cast<std::size_t>(n - 1)] = cp(a.text("the program's name"), p);
      a.end();
    } else if (k == "current-program") {
      c->currentProgram =
          static_cast<std::int32_t>(a.integer(INT32_MIN + 1LL, INT32_MAX, "a program number (from 1)") - 1);
      a.end();
    } else {
      return false;
    }
    return true;
  }

  bool controlAttribute(CUG* m, const Statement& s) {
    const std::string k = keyword(s);
    Args a(s, file_);
    if (auto* c = DocCast<CControl>(m)) {
      if (k == "control-id") {
        c->id = a.int32("a control id");
        a.end();
        return true;
      }
      if (k == "panel-rect") {
        c->panelRect = rect(a);
        return true;
      }
      if (k == "hint") {
        const SourceLoc p = a.at();
        c->hint = cp(a.text("a hint text"), p);
        a.end();
        return true;
      }
      if (k == "value") {
        const Token* t = a.peek();
        if (!t) a.fail("expected a value");
        for (int i = 0; i < c->slotCount(); ++i) {
          Args x(s, file_);
          setSlot(*c, i, x);
        }
        setSlot(*c, 0, a);
        a.end();
        c->setStoredValueCount(1);
        return true;
      }
      if (k == "values") {
        const auto items = a.list("the values");
        a.end();
        if (items.size() > static_cast<std::size_t>(c->slotCount())) {
          if (c->valueType == CVT_INT) c->intValues.resize(items.size());
          if (c->valueType == CVT_TEXT) c->textValues.resize(items.size());
          if (c->valueType == CVT_DOUBLE) c->doubleValues.resize(items.size());
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
          Statement one;
          one.tokens = {items[i]};
          Args x(one, file_, 0);
          setSlot(*c, static_cast<int>(i), x);
        }
        // Any count but one means "one value per program" to the writer.
        c->setStoredValueCount(std::max(2, c->slotCount()));
        return true;
      }
    }
    if (auto* q = DocCast<CPattSeq>(m)) {
      if (k == "tempo") {
        q->tempo = a.flt("a tempo");
        a.end();
        return true;
      }
      if (k == "song-mode") {
        q->songMode = a.yesNo();
        a.end();
        return true;
      }
      if (k == "song") {
        q->songList = intList(a, "pattern numbers");
        return true;
      }
      if (k == "current-pattern") {
        q->currentPattern = a.int32("a pattern number");
        a.end();
        return true;
      }
      if (k == "pattern") {
        const auto n = static_cast<std::size_t>(a.integer(1, CPattSeq::kPatterns, "a pattern number (1 to 32)") - 1);
        if (auto* d = DocCast<CDrumSeq>(m)) {
          d->patterns[n] = intList(a, "step values");
          return true;
        }
        if (auto* st = DocCast<CStepSeq2>(m)) {
          st->patterns[n] = stepList(a);
          return true;
        }
      }
    }
    if (auto* o = DocCast<CStepSeq>(m)) {
      if (k == "panel-rect")
        o->panelRect = rect(a);
      else if (k == "setting") {
        o->setting = a.int32("a number");
        a.end();
      } else if (k == "pattern-count") {
        o->patterns.resize(static_cast<std::size_t>(a.integer(0, 1 << 16, "a pattern count")));
        a.end();
      } else if (k == "pattern") {
        const auto n =
            a.integer(1, static_cast<std::int64_t>(o->patterns.size()), "a pattern number (see pattern-count)");
        o->patterns[static_cast<std::size_t>(n - 1)] = stepList(a);
      } else if (k == "song-mode") {
        o->songMode = a.yesNo();
        a.end();
      } else if (k == "song") {
        o->songList = intList(a, "pattern numbers");
      } else {
        return false;
      }
      return true;
    }
    if (auto* kb = DocCast<Ctl_Keyboard2>(m); kb && k == "panel-rect") {
      kb->panelRect = rect(a);
      return true;
    }
    if (auto* pl = DocCast<CPlugin>(m); pl && k == "library") {
      const SourceLoc p = a.at();
      pl->libraryName = cp(a.text("the library's file name"), p);
      a.end();
      return true;
    }
    if (auto* v = DocCast<Ctl_VST_Plugin>(m)) return vstAttribute(*v, s, a);
    return false;
  }

  void setSlot(CControl& c, int slot, Args& a) {
    const auto i = static_cast<std::size_t>(slot);
    const SourceLoc at = a.at();
    if (c.valueType == CVT_TEXT)
      c.textValues[i] = cp(a.text("a text"), at);
    else if (c.valueType == CVT_INT)
      c.intValues[i] = a.int32("a whole number");
    else if (c.valueType == CVT_DOUBLE)
      c.doubleValues[i] = a.dbl("a number");
  }

  std::vector<std::int32_t> intList(Args& a, const char* what) {
    const auto items = a.list(what);
    a.end();
    std::vector<std::int32_t> out;
    for (const Token& t : items) {
      auto v = ParseInteger(t.text, INT32_MIN, INT32_MAX);
      if (!v || t.kind == TokKind::LBracket) fail(t.at, "bad number \"" + t.text + "\" in a list of " + what);
      out.push_back(static_cast<std::int32_t>(*v));
    }
    return out;
  }

  // [[note velocity a b] [note velocity a b slide] ...]
  std::vector<SeqStep> stepList(Args& a) {
    const auto items = a.list("the steps");
    a.end();
    std::vector<SeqStep> out;
    std::size_t i = 0;
    while (i < items.size()) {
      if (items[i].kind != TokKind::LBracket) fail(items[i].at, "expected '[' starting a step: [note velocity a b]");
      ++i;
      SeqStep st;
      for (int k = 0; k < 4; ++k) {
        if (i >= items.size() || items[i].kind == TokKind::LBracket)
          fail(items[std::min(i, items.size() - 1)].at, "a step has four numbers");
        auto v = ParseInteger(items[i].text, INT32_MIN, INT32_MAX);
        if (!v) fail(items[i].at, "bad number \"" + items[i].text + "\" in a step");
        st.values[k] = static_cast<std::int32_t>(*v);
        ++i;
      }
      if (i < items.size() && items[i].kind == TokKind::Word && items[i].text == "slide") {
        st.slide = true;
        ++i;
      }
      out.push_back(st);
    }
    return out;
  }

  bool vstAttribute(Ctl_VST_Plugin& v, const Statement& s, Args& a) {
    const std::string k = keyword(s);
    const SourceLoc at = a.at();
    if (k == "plugin-file")
      v.fileName = cp(a.text("the plug-in's file name"), at);
    else if (k == "plugin-id")
      v.pluginId = a.int32("the plug-in's id");
    else if (k == "chunks")
      v.usesChunks = a.yesNo();
    else if (k == "parameter-count") {
      v.parameterCount = static_cast<std::int32_t>(a.integer(0, 1 << 20, "a parameter count"));
      for (auto& p : v.programs) p.values.resize(static_cast<std::size_t>(v.parameterCount));
    } else if (k == "plugin-program")
      v.storedCurrentProgram = a.int32("a program number");
    else if (k == "bank-chunk") {
      auto bytes = Base64Decode(a.text("base64 bytes"));
      if (!bytes) fail(at, "bad base64 text");
      v.bankChunk = *bytes;
    } else if (k == "preset-count") {
      v.programs.resize(static_cast<std::size_t>(a.integer(0, 1 << 16, "a preset count")));
      for (auto& p : v.programs) p.values.resize(static_cast<std::size_t>(v.parameterCount));
      presetsStarted_.insert(&v);
    } else if (k == "preset") {
      // The presets listed replace the one empty preset a new module has.
      if (presetsStarted_.insert(&v).second) v.programs.clear();
      Ctl_VST_Plugin::StoredProgram prog;
      prog.name = cp(a.text("the preset's name"), at);
      if (!a.done()) {
        const auto items = a.list("the parameter values");
        if (static_cast<std::int32_t>(items.size()) > v.parameterCount)
          fail(at, "more values than parameter-count (" + std::to_string(v.parameterCount) + ")");
        for (const Token& t : items) {
          auto f = ParseFloat(t.text);
          if (!f) fail(t.at, "bad number \"" + t.text + "\"");
          prog.values.push_back(*f);
        }
      }
      prog.values.resize(static_cast<std::size_t>(v.parameterCount));
      v.programs.push_back(prog);
    } else if (k == "controllers") {
      v.controllerWords = intList(a, "controller words");
      return true;
    } else {
      return false;
    }
    a.end();
    return true;
  }

  // ---------------------------------------------------------------- panel objects

  void panelBody(CDocOb* obj, const std::vector<const Statement*>& body, CContainer* scope) {
    for (const Statement* s : body) {
      const std::string k = keyword(*s);
      Args a(*s, file_);
      if (k == "class" || k == "type") continue;
      if (k == "panel-rect") {
        const DocRect r = rect(a);
        if (auto* b = DocCast<CPanelBox2>(obj))
          b->rect = r;
        else if (auto* t = DocCast<CTabBox>(obj))
          t->rect = r;
        else if (auto* p = DocCast<CPortal>(obj))
          p->rect = r;
        else if (auto* c = DocCast<control_ob>(obj))
          c->rect = r;
        else
          fail(s->at, "this object has no panel rectangle");
        continue;
      }
      if (auto* b = DocCast<CPanelBox2>(obj); b && k == "title") {
        b->title = cp(a.text("a title"), a.at());
        a.end();
        continue;
      }
      if (auto* t = DocCast<CTabBox>(obj)) {
        if (k == "tabs") {
          t->tabList = cp(a.text("the tab list"), a.at());
          a.end();
          continue;
        }
        if (k == "tab-member") {
          const std::size_t index = t->members.size();
          t->members.push_back({nullptr, 0});
          refs_.push_back({scope, s, [this, t, index](CContainer* sc, const Statement& st) {
                             Args x(st, file_);
                             t->members[index].object = objectRef(sc, x);
                             t->members[index].tab = x.int32("the tab number");
                             x.end();
                           }});
          continue;
        }
      }
      if (auto* p = DocCast<CPortal>(obj)) {
        if (k == "target") {
          p->target = cp(a.text("the target's name"), a.at());
          a.end();
          continue;
        }
        if (k == "scroll-bars") {
          p->scrollBars = a.int32("a number");
          a.end();
          continue;
        }
      }
      if (auto* c = DocCast<control_ob>(obj)) {
        if (k == "object-type") {
          c->objectType = a.int32("a number");
          a.end();
          continue;
        }
        if (k == "connect") {
          const std::size_t index = c->connections.size();
          c->connections.push_back({nullptr, 0, 0, 0});
          refs_.push_back({scope, s, [this, c, index](CContainer* sc, const Statement& st) {
                             Args x(st, file_);
                             auto& cn = c->connections[index];
                             cn.module = objectRef(sc, x);
                             cn.feature = x.int32("the feature");
                             cn.property = x.int32("the property");
                             cn.mapping = x.int32("the mapping");
                             x.end();
                           }});
          continue;
        }
        if (auto* g = DocCast<control_group_ob>(obj); g && k == "member") {
          Namespace& ns = spaces_[g];
          ns.owner = g;
          ns.parentContainer = scope;
          const SourceLoc idAt = a.at();
          const std::string id = a.word("an id for the member");
          const SourceLoc tAt = a.at();
          const Token* typeTok = a.peek();
          const std::string tn = a.text("a type name");
          Module_Info* type = tn == "none" && typeTok->kind == TokKind::Word ? nullptr : typeByName(cp(tn, tAt), tAt);
          a.end();
          std::vector<const Statement*> mb;
          for (const Statement& b : s->body) mb.push_back(&b);
          auto* m = static_cast<control_ob*>(createObject(Kind::Member, type, typeTok, mb, s->at));
          g->members.push_back(m);
          m->setOwner(scope);
          registerId(ns, id, m, idAt);
          panelBody(m, mb, scope);
          continue;
        }
      }
      unknown(*s, kPanelObjectBody);
    }
  }

  // ---------------------------------------------------------------- references

  // A path of ids: "osc", "voice/osc", "../m2cv", "/synth", "self", "io"; control-group members by "group/member".
  CDocOb* objectPath(CContainer* scope, const std::string& path, SourceLoc at) {
    CDocOb* cur = scope;
    std::string rest = path;
    if (!rest.empty() && rest[0] == '/') {
      cur = doc_.root;
      rest.erase(0, 1);
    }
    while (!rest.empty()) {
      const auto slash = rest.find('/');
      const std::string part = rest.substr(0, slash);
      rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
      auto it = spaces_.find(cur);
      if (part == "self") continue;
      if (part == "..") {
        if (it == spaces_.end() || !it->second.parentContainer) fail(at, "\"..\" goes above the top of the patch");
        cur = it->second.parentContainer;
        continue;
      }
      if (it == spaces_.end()) fail(at, "\"" + part + "\": the object before it holds nothing");
      if (part == "io") {
        if (!it->second.io) fail(at, "this container has no IO module");
        cur = it->second.io;
        continue;
      }
      auto f = it->second.ids.find(part);
      if (f == it->second.ids.end()) fail(at, "no object named \"" + part + "\"" + SuggestText(part, it->second.order));
      cur = f->second;
    }
    return cur;
  }

  CDocOb* objectRef(CContainer* scope, Args& a) {
    const SourceLoc at = a.at();
    return objectPath(scope, a.text("an object path"), at);
  }

  // "path.Plug name" over tokens [b, e).
  CPlug2* plugByPath(CContainer* scope, const std::vector<Token>& t, std::size_t b, std::size_t e) {
    if (t[b].kind == TokKind::Word) {
      const std::string& w = t[b].text;
      const auto slash = w.find_last_of('/');
      const auto dot = w.find('.', slash == std::string::npos ? 0 : slash);
      if (dot != std::string::npos) {
        auto* m = DocCast<CUG>(objectPath(scope, w.substr(0, dot), t[b].at));
        if (!m) fail(t[b].at, "\"" + w.substr(0, dot) + "\" is not a module");
        std::vector<Token> rest(t.begin() + static_cast<std::ptrdiff_t>(b), t.begin() + static_cast<std::ptrdiff_t>(e));
        rest[0].text = w.substr(dot + 1);
        if (rest[0].text.empty()) rest.erase(rest.begin());
        if (rest.empty()) fail(t[b].at, "expected a plug name after '.'");
        PlugName n = plugNameOf(rest, 0, rest.size(), file_);
        n.name = cp(n.name, n.at);
        return findPlug(m, n, describe(m));
      }
    }
    fail(t[b].at, "expected MODULE.PLUG");
  }

  struct End {
    CPlug2* plug;
    bool self;
    std::string text;
  };

  // One end of a wire in container c: "id.Plug", "self.Plug", or a bare name for the IO module's plug.
  End wireEnd(CContainer* c, const std::vector<Token>& t, std::size_t b, std::size_t e) {
    if (b >= e) fail(t[std::min(b, t.size() - 1)].at, "expected a plug (MODULE.PLUG) at this end of the wire");
    const std::string text = joinTokens(t, b, e);
    Namespace& ns = spaces_[c];
    if (t[b].kind == TokKind::Word) {
      const std::string& w = t[b].text;
      const auto dot = w.find('.');
      if (w.find('/') != std::string::npos)
        fail(t[b].at, "a wire joins plugs inside one container; \"" + w +
                          "\" reaches into another (wire to that container's inputs and outputs instead)");
      if (dot != std::string::npos) {
        const std::string id = w.substr(0, dot);
        CUG* m = nullptr;
        bool self = false;
        if (id == "self") {
          m = c;
          self = true;
        } else if (id == "io") {
          m = ns.io;
          if (!m) fail(t[b].at, "this container has no inputs or outputs (declare them with input or output)");
        } else {
          auto f = ns.ids.find(id);
          if (f == ns.ids.end()) {
            // Name the container that does hold it, if any.
            for (auto& [owner, other] : spaces_)
              if (other.ids.count(id) && owner != c)
                fail(t[b].at, "a wire joins plugs inside one container: \"" + id + "\" is in " +
                                  (DocCast<CUG>(owner) ? "\"" + Utf8FromCp1252(DocCast<CUG>(owner)->title) + "\""
                                                       : std::string("another container")) +
                                  ", not here (wire to its container's inputs and outputs)");
            fail(t[b].at, "no module named \"" + id + "\" in this container" + SuggestText(id, ns.order));
          }
          m = DocCast<CUG>(f->second);
          if (!m) fail(t[b].at, "\"" + id + "\" is not a module and has no plugs");
        }
        std::vector<Token> rest(t.begin() + static_cast<std::ptrdiff_t>(b), t.begin() + static_cast<std::ptrdiff_t>(e));
        rest[0].text = w.substr(dot + 1);
        if (rest[0].text.empty()) rest.erase(rest.begin());
        if (rest.empty()) fail(t[b].at, "expected a plug name after '.'");
        PlugName n = plugNameOf(rest, 0, rest.size(), file_);
        n.name = cp(n.name, n.at);
        return {findPlug(m, n,
                         self         ? "the container itself"
                         : id == "io" ? "the container's IO module"
                                      : "\"" + id + "\""),
                self, text};
      }
    }
    // A bare name: the container's own input or output, as seen from inside.
    if (!ns.io)
      fail(t[b].at, "\"" + text + "\" names no module (write MODULE.PLUG); this container has no inputs or outputs");
    PlugName n = plugNameOf(t, b, e, file_);
    n.name = cp(n.name, n.at);
    return {findPlug(ns.io, n, "this container's inputs and outputs"), false, text};
  }

  void wire(CContainer* c, const Statement& s) {
    std::size_t arrow = 0;
    while (s.tokens[arrow].kind != TokKind::Arrow) ++arrow;
    if (s.tokens.size() > arrow + 1 && s.tokens.back().kind == TokKind::Arrow)
      fail(s.tokens.back().at, "a wire has one '->'");
    End from = wireEnd(c, s.tokens, 0, arrow);
    End to = wireEnd(c, s.tokens, arrow + 1, s.tokens.size());
    for (std::size_t i = arrow + 1; i < s.tokens.size(); ++i)
      if (s.tokens[i].kind == TokKind::Arrow) fail(s.tokens[i].at, "a wire has one '->'");
    bool force = false;
    auto* w = new CLine2();
    w->moduleType = reg_.findByName("Line");
    w->source = from.plug;
    w->destination = to.plug;
    w->setOwner(c);
    c->children.push_back(w);
    for (const Statement& b : s.body) {
      Args a(b, file_);
      const std::string k = keyword(b);
      if (k == "force")
        force = true;
      else if (k == "type") {
        if (a.take("none"))
          w->moduleType = nullptr;
        else if (a.take("id")) {
          const SourceLoc p = a.at();
          const std::string id = a.text("a type identifier");
          w->moduleType = reg_.findByUniqueId(id);
          if (!w->moduleType) fail(p, "no module type has the identifier \"" + id + "\"");
        } else {
          const SourceLoc p = a.at();
          w->moduleType = typeByName(a.text("a type name"), p);
        }
      } else if (k == "id") {
        const SourceLoc p = a.at();
        registerId(spaces_[c], a.word("an id"), w, p);
      } else {
        fail(b.at, "expected force, type or id in a wire's braces");
      }
      a.end();
    }
    if (!force && !from.self && !to.self) {
      const std::string problem = CheckWireDirection(from.plug, to.plug, from.text, to.text);
      if (!problem.empty()) fail(s.tokens[0].at, problem);
    }
    from.plug->wires.push_back(w);
    to.plug->wires.push_back(w);
  }

  void wireOrder(CUG* m, CContainer* scope, const Statement& s) {
    // wire-order PLUG [WIRE ...]: the plug's wires by their paths (the text's order otherwise).
    std::size_t open = 1;
    while (open < s.tokens.size() && s.tokens[open].kind != TokKind::LBracket) ++open;
    if (open <= 1 || open >= s.tokens.size()) fail(s.at, "expected: wire-order PLUG [WIRE ...]");
    PlugName n = plugNameOf(s.tokens, 1, open, file_);
    n.name = cp(n.name, n.at);
    CPlug2* p = findPlug(m, n, describe(m));
    Args a(s, file_, open);
    std::vector<CLine2*> order;
    for (const Token& t : a.list("the plug's wires")) {
      auto* w = DocCast<CLine2>(objectPath(scope, t.text, t.at));
      if (!w) fail(t.at, "\"" + t.text + "\" is not a wire");
      order.push_back(w);
    }
    a.end();
    std::vector<CLine2*> x = p->wires, y = order;
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    if (x != y) fail(s.at, "wire-order must list exactly the wires of the plug");
    p->wires = order;
  }

  const std::string& file_;
  const std::string& folder_;
  CPatchoriaDocBase& doc_;
  ModuleRegistry& reg_;
  std::map<const CDocOb*, Namespace> spaces_;
  std::vector<PendingWire> wires_;
  std::vector<PendingRef> refs_;
  int seq_ = 0;
  std::set<const Ctl_VST_Plugin*> presetsStarted_;
};

}  // namespace

std::string CheckWireDirection(const CPlug2* source, const CPlug2* destination, const std::string& sourceText,
                               const std::string& destinationText) {
  const int s = source->getDirection();
  const int d = destination->getDirection();
  if (s == DR_IN || s == DR_PARAMETER) {
    if (d == DR_IN || d == DR_PARAMETER)
      return "an input wired to an input: \"" + sourceText + "\" and \"" + destinationText + "\" both take signals";
    return "this wire runs backwards: \"" + sourceText + "\" is an input (write the output first: A.out -> B.in)";
  }
  if (d == DR_OUT) return "an output wired to an output: \"" + destinationText + "\" is an output";
  return {};
}

void ReadPatchText(const std::string& text, const std::string& fileName, const std::string& folder,
                   CPatchoriaDocBase& doc) {
  const std::vector<Statement> top = ParseText(text, fileName);
  Reader r(fileName, folder, doc);
  try {
    r.run(top);
  } catch (...) {
    // The document must not keep a half-built patch.
    doc.close();
    for (SkinInfo* s : doc.skins) delete s;
    doc.skins.clear();
    for (imbedded_file* f : doc.filesToEmbed) delete f;
    doc.filesToEmbed.clear();
    throw;
  }
}

}  // namespace px::tool
