// The text writer's frame: ids and paths, types and classes, each child's statement, and WritePatchText.
#include <algorithm>
#include <stdexcept>

#include "base/message_sink.h"
#include "document/archive.h"
#include "document/control_binding_records.h"
#include "document/embedded_files.h"
#include "document/panel_objects.h"
#include "document/registry.h"
#include "tools/px/text_common.h"
#include "tools/px/text_syntax.h"
#include "tools/px/text_writer.h"

namespace px::tool {

// Ids and paths must come first, because every later statement refers to objects by them.
// Settings, embedded files, skins and the root body then follow in that order. The returned text
// still holds wire markers, so finish must run on it afterwards.
DumpedPatch TextWriter::run() {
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

std::string TextWriter::u8(const std::string& cp1252) { return Utf8FromCp1252(cp1252); }

std::string TextWriter::qa(const std::string& cp1252) { return QuoteAlways(u8(cp1252)); }

std::string TextWriter::rectText(const DocRect& r) {
  return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
         std::to_string(r.bottom);
}

// Lowercases letters and digits and turns each run of other characters into one '_', dropping any
// at the start. It trims trailing '_', caps the id at 24 characters, trims again and falls back to
// "m". For example "Low Pass  Filter 2!" gives "low_pass_filter_2".
std::string TextWriter::idFrom(const std::string& title) {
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

// Returns the non-wire children in the reverse of their order in children; wires are left out.
std::vector<CDocOb*> TextWriter::streamOrder(const CContainer* c) {
  std::vector<CDocOb*> nonWires;
  for (CDocOb* o : c->children)
    if (!DocCast<CLine2>(o)) nonWires.push_back(o);
  std::reverse(nonWires.begin(), nonWires.end());
  return nonWires;
}

// Gives each non-wire child an id that is unique within c, adding _2, _3 and so on for repeats and
// "_1" for reserved ids. It records path and owner and recurses into containers and control
// groups. The I/O module gets the path "io" and no id.
void TextWriter::assignIds(CContainer* c, CContainer* parent, const std::string& path) {
  path_[c] = path;
  std::set<std::string> used;
  CUG* io = ioModuleOf(c);
  io_[c] = io;
  for (CDocOb* o : streamOrder(c)) {
    if (o == io) {
      // The root path "/" takes no extra slash, so the root I/O module is "/io" and a nested one
      // is, for example, "/a/io".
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
  // c's owner is set after its children, and the root's is null.
  owner_[c] = parent;
  // Wires get ids only when something names them.
  int n = 0;
  for (CDocOb* o : c->children)
    if (DocCast<CLine2>(o)) {
      std::string id;
      // Wire ids skip any taken by modules; for example, a module with id w1 makes the first wire
      // w2.
      do id = "w" + std::to_string(++n);
      while (used.count(id));
      wireId_[o] = id;
      path_[o] = path + (path == "/" ? "" : "/") + id;
      owner_[o] = c;
    }
}

// Each group has its own id space, with member paths nested under the group path. Members get no
// owner_ entry, so pathFrom always names them by their full path.
void TextWriter::memberIds(control_group_ob* g, const std::string& path) {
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

// Names target from scope as "self", "io", a bare id for a direct child, or else the full path.
// Naming a wire marks it as used so that finish writes its id.
std::string TextWriter::pathFrom(const CContainer* scope, const CDocOb* target) {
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

// Each indent level is two spaces.
void TextWriter::line(int indent, const std::string& s) {
  out_ << std::string(static_cast<std::size_t>(indent) * 2, ' ') << s << "\n";
}

// Writes a type line only when the type differs from the implied one. It uses the name when the
// registry finds this very type by that name, and the unique id otherwise. A class line is written
// when the runtime class differs from the implied class or, failing that, from the type's document
// class.
void TextWriter::typeAndClass(int indent, const CDocOb* o, const Module_Info* impliedType,
                              const SerialClass* impliedClass) {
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

std::string TextWriter::typeHeader(const CDocOb* o) {
  if (!o->moduleType) return "none";
  return qa(o->moduleType->name);
}

// Returns the registry's entry for the name, so typeAndClass writes a type line whenever o's type
// is not that entry.
const Module_Info* TextWriter::headerType(const CDocOb* o) {
  if (!o->moduleType) return nullptr;
  return ModuleRegistry::instance()->findByName(o->moduleType->name);
}

void TextWriter::moduleCommon(int indent, const CUG* m, const CUG* fresh, bool titleInHeader) {
  if (!titleInHeader && m->title != fresh->title) line(indent, "title " + qa(m->title));
  if (m->muted) line(indent, "muted");
  if (!(m->rect == fresh->rect)) line(indent, "rect " + rectText(m->rect));
}

// Captures the child's body by swapping streams, as panelFields does, then writes a one-line or
// braced statement headed container, module or panel. The title goes into the head when it differs
// from the Fresh object.
void TextWriter::child(int indent, CContainer* scope, CDocOb* o) {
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
    // Boundary types ask for zero pairs, while -1 skips the pair check. If the list is not in the
    // usual shape, every plug is written raw.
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

// Reads the embedded files straight from the stream first, then loads the whole document while
// collecting its messages, and finally writes the text and resolves the wire markers.
DumpedPatch WritePatchText(const std::vector<std::uint8_t>& stream, const std::string& stem) {
  // The embedded files straight from the stream: loading hands them to the registry, which keeps only some.
  std::vector<imbedded_file*> files;
  // Deletes the collected files on every exit from this function, including an exception.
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
      // Files are read only for versions above 82 up to the current one; for any other version the
      // list stays empty.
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
  // Joins the load messages into one error text; the old sink is restored before any exception is
  // thrown.
  MessageSink old = SetMessageSink([&](const std::string& text, MessageKind) {
    if (!message.empty()) message += "\n";
    message += text;
  });
  CPatchoriaDocBase doc;
  const bool ok = doc.loadPatchBytes(stream, true);
  SetMessageSink(old);
  if (!ok) throw std::runtime_error(message.empty() ? "the patch does not load" : message);
  TextWriter w(doc, files, stem);
  DumpedPatch d = w.run();
  d.text = w.finish(d.text);
  return d;
}

}  // namespace px::tool
