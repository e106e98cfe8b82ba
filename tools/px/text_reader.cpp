// The text reader's frame: the top level, the objects statements make and the ids they get, and
// ReadPatchText.
#include <algorithm>

#include "document/archive.h"
#include "document/control_binding_records.h"
#include "document/doc_objects.h"
#include "document/embedded_files.h"
#include "document/skin_records.h"
#include "tools/px/patch_text.h"
#include "tools/px/text_reader.h"

namespace px::tool {

// Splits the top-level statements into files, skins, settings and everything else, then builds the
// root from the rest. Wires come next, sorted by their sequence numbers, and deferred references
// come last, so every object and every wire id exists by the time a path is resolved.
void TextReader::run(const std::vector<Statement>& top) {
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
  // stable_sort keeps wires with equal seq in the order they were collected.
  std::stable_sort(wires_.begin(), wires_.end(), [](const auto& a, const auto& b) { return a.seq < b.seq; });
  for (PendingWire& w : wires_) wire(w.scope, *w.stmt);
  for (PendingRef& r : refs_) r.apply(r.scope, *r.stmt);
}

void TextReader::fail(SourceLoc at, const std::string& m) const { throw TextError(file_, at, m); }

// The keyword is the first token only if that token is a word; otherwise it is empty, which
// unknown reports as "expected a statement".
std::string TextReader::keyword(const Statement& s) {
  return !s.tokens.empty() && s.tokens[0].kind == TokKind::Word ? s.tokens[0].text : std::string();
}

std::string TextReader::cp(const std::string& utf8, SourceLoc at) const { return ToPatchText(utf8, file_, at); }

// The search starts at index 1, so a statement counts as a value only if it has an '=' after its
// first token.
bool TextReader::isValueStatement(const Statement& s) {
  for (std::size_t i = 1; i < s.tokens.size(); ++i)
    if (s.tokens[i].kind == TokKind::Equals) return true;
  return false;
}

bool TextReader::isWireStatement(const Statement& s) {
  for (const Token& t : s.tokens)
    if (t.kind == TokKind::Arrow) return true;
  return false;
}

// A value statement has an '=' and no arrow, and does not start with a keyword of this place
// followed by something other than '='. Example: where title is a keyword, "title = x" is a value,
// while "title x = y" is not.
bool TextReader::startsValue(const Statement& s, KeywordPlace place) {
  if (!isValueStatement(s) || isWireStatement(s)) return false;
  if (s.tokens[0].kind == TokKind::Word && IsKeyword(s.tokens[0].text, place) && s.tokens.size() > 1 &&
      s.tokens[1].kind != TokKind::Equals)
    return false;
  return true;
}

void TextReader::unknown(const Statement& s, KeywordPlace place) {
  const std::string k = keyword(s);
  if (k.empty()) fail(s.at, "expected a statement");
  // Alphabetical, so that equally near suggestions come in a fixed order.
  std::vector<std::string> keys = KeywordsOf(place);
  std::sort(keys.begin(), keys.end());
  fail(s.at, "unknown statement \"" + k + "\"" + SuggestText(k, keys) + " (a plug value is written NAME = VALUE)");
}

Module_Info* TextReader::typeByName(const std::string& name, SourceLoc at) {
  Module_Info* e = reg_.findByName(name);
  if (!e) {
    std::vector<std::string> names;
    for (int i = 0; i < reg_.count(); ++i) names.push_back(reg_.entry(i)->name);
    fail(at, "unknown module type \"" + name + "\"" + SuggestText(name, names));
  }
  return e;
}

CDocOb* TextReader::createObject(Kind kind, Module_Info* headerType, const Token* typeToken,
                                 const std::vector<const Statement*>& body, SourceLoc at) {
  Module_Info* type = headerType;
  const SerialClass* cls = nullptr;
  // A header type token "none" counts as a given type, so no default type is applied.
  bool typeGiven = headerType || (typeToken && typeToken->text == "none");
  // Chooses the class and module type from the header and the body. A body type overrides the
  // header, class picks the class directly, and otherwise the type's documentClass is used.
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
  // Wires are refused here; they are made only from wire statements.
  if (!obj || DocCast<CLine2>(obj)) {
    delete raw;
    fail(at, std::string("class ") + cls->name + " cannot be a child of a container");
  }
  obj->moduleType = type;
  obj->initNew();
  const bool isModule = DocCast<CUG>(obj) != nullptr;
  const bool isContainer = DocCast<CContainer>(obj) != nullptr;
  // bad deletes the object before failing, so a rejected object is not left allocated.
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
  // A new module starts with no plugs, and the plug statements build them.
  if (auto* m = DocCast<CUG>(obj)) clearPlugs(m);
  if (kind == Kind::Io) static_cast<CUG*>(obj)->rect = {kIoRect[0], kIoRect[1], kIoRect[2], kIoRect[3]};
  return obj;
}

// Checks the id's form, the reserved words io and self, and duplicates within the namespace. order
// keeps ids in declaration order for suggestions.
void TextReader::registerId(Namespace& ns, const std::string& id, CDocOb* obj, SourceLoc at) {
  if (!ValidId(id)) fail(at, "\"" + id + "\" is not a valid id (letters, digits, '_' and '-')");
  if (ReservedId(id)) fail(at, "\"" + id + "\" is reserved (io: the container's IO module, self: the container)");
  if (ns.ids.count(id)) fail(at, "duplicate name \"" + id + "\" in this container");
  ns.ids[id] = obj;
  ns.order.push_back(id);
  map_.ids[obj] = id;
}

// Searches every namespace and returns the first id found for o; failing that it uses a module's
// title, and then a generic phrase.
std::string TextReader::describe(CDocOb* o) const {
  for (auto& [owner, ns] : spaces_)
    for (auto& [id, obj] : ns.ids)
      if (obj == o) return "\"" + id + "\"";
  if (auto* m = DocCast<CUG>(o)) return "\"" + Utf8FromCp1252(m->title) + "\"";
  return "this object";
}

DocRect TextReader::rect(Args& a) {
  DocRect r;
  r.left = a.int32("the left edge");
  r.top = a.int32("the top edge");
  r.right = a.int32("the right edge");
  r.bottom = a.int32("the bottom edge");
  a.end();
  return r;
}

void ReadPatchText(const std::string& text, const std::string& fileName, const std::string& folder,
                   CPatchoriaDocBase& doc, SourceMap* map) {
  // Parse errors are thrown before the document is touched.
  const std::vector<Statement> top = ParseText(text, fileName);
  TextReader r(fileName, folder, doc, map);
  // If run throws, the document is closed and its skins and embedded files are freed before the
  // exception is rethrown.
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
