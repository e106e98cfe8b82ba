// Containers: their children in text order, their inputs and outputs paired with the IO module inside,
// and their windows and programs.
#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/plugs.h"
#include "tools/px/text_reader.h"

namespace px::tool {

// Works in three passes over the same body. The first pass collects whatever shapes the
// container's own plugs. The second pass creates children in text order and queues wires. Then
// plugs are built and paired. The third pass applies plug values and other attributes. This order
// is required: canonicalPlugs needs the pair count, pairUp needs both the IO module and the plugs,
// and plug values need the plugs to exist.
void TextReader::buildContainer(CContainer* c, const std::vector<const Statement*>& body, CContainer* parent) {
  // Indexing spaces_ creates this container's namespace on first use. It records the parent so ids
  // can be looked up outward.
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
    // Plug values and wires are not part of the plug shape. They are taken up in the later passes.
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
  // A raw plugs list fixes every plug itself, so any pair, extra or user-plug declaration next to
  // it is rejected.
  if (rawPlugs && (!pairs.empty() || !extras.empty() || !users.empty()))
    fail(rawPlugs->at, "a plugs list gives every plug: it cannot be mixed with input, output, plug or user-plug");
  // Counts the descriptors of the container's type that form boundary groups. A container with no
  // moduleType counts zero, so any input or output line then fails.
  int groups = 0;
  for (int i = 0; c->moduleType && i < static_cast<int>(c->moduleType->descriptors.size()); ++i)
    if (IsBoundaryGroup(c, i)) ++groups;
  if (!pairs.empty() && groups == 0) fail(pairs.front().at, "this container's type has no inputs and outputs");

  // Children in text order. They join the container at the end; a statement that fails before then
  // hands those already read to it, so that the error frees them with it.
  std::vector<CDocOb*> nonWires;
  CUG* io = nullptr;
  try {
    for (const Statement* s : body) {
      if (isWireStatement(*s)) {
        // Wires are only queued here, tagged with a running sequence number and their container.
        // They are resolved later, once every id in the text exists.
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
        // The IO module gets no type or type token; its kind alone decides what it is.
        io = static_cast<CUG*>(createObject(Kind::Io, nullptr, nullptr, ib, s->at));
        map_.statements[io] = s->at;
        if (hasTitle) io->title = title;
        nonWires.push_back(io);
        ns.io = io;
        // isIo with the pair count lets canonicalPlugs size the IO module's boundary plugs to
        // match the container's pairs.
        moduleBody(io, ib, c, pairs.size(), true);
      }
    }
    // Inputs or outputs with no io statement still need an IO module to pair with. One is made
    // from an empty body, and the first pair's location is used for errors.
    if (!pairs.empty() && !io) {
      // The IO module the pairs need, first in the list as the editor leaves it.
      io = static_cast<CUG*>(createObject(Kind::Io, nullptr, nullptr, {}, pairs.front().at));
      nonWires.insert(nonWires.begin(), io);
      ns.io = io;
      moduleBody(io, {}, c, pairs.size(), true);
    }
  } catch (...) {
    // The failed children are appended rather than assigned, so a child that child() pushed and
    // had not yet popped when it threw stays in the list as well.
    for (CDocOb* o : nonWires) o->setOwner(c);
    c->children.insert(c->children.end(), nonWires.begin(), nonWires.end());
    throw;
  }
  for (CDocOb* o : nonWires) o->setOwner(c);
  // On success the list is replaced by the text-order list. Each child() call has already popped
  // its temporary entry, so nothing is doubled.
  c->children = nonWires;

  // The container's own plugs and settings.
  if (rawPlugs)
    this->rawPlugs(c, *rawPlugs, c);
  else
    canonicalPlugs(c, extras, static_cast<int>(pairs.size()), users);
  // Runs only after the plugs exist, because it picks the boundary plugs from both c and the IO
  // module.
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
    // A container without a parent is its own scope for deferred references such as wire-order.
    // Module attributes are tried first, then container ones, and anything else is reported as
    // unknown for this place.
    if (!moduleAttribute(c, *s, parent ? parent : c) && !containerAttribute(c, *s)) unknown(*s, kContainerBody);
  }
}

// Reads `input NAME [= VALUE]` or `output NAME [= VALUE]`. The name is every token between the
// keyword and the first '='. In `input Left gain = 0.5`, tokens 1 and 2 make the name and token 4
// the value.
TextReader::PairDecl TextReader::pairDecl(const Statement& s, bool output) {
  PairDecl p;
  p.output = output;
  p.at = s.at;
  std::size_t eq = s.tokens.size();
  for (std::size_t i = 1; i < s.tokens.size(); ++i)
    if (s.tokens[i].kind == TokKind::Equals) {
      eq = i;
      break;
    }
  // eq <= 1 covers both a statement with only the keyword and an '=' right after the keyword: in
  // both cases no name tokens are left.
  if (eq <= 1) fail(s.at, std::string("expected the name of the ") + (output ? "output" : "input"));
  p.name = cp(JoinTokens(s.tokens, 1, eq), s.tokens[1].at);
  if (eq < s.tokens.size()) {
    if (eq + 1 >= s.tokens.size()) fail(s.tokens[eq].at, "expected a value after '='");
    p.value = cp(JoinTokens(s.tokens, eq + 1, s.tokens.size()), s.tokens[eq + 1].at);
    p.hasValue = true;
  }
  // The pair's braces may hold only inner-name and other-value lines, each with one text.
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

// Walks the boundary plugs of the container and of the IO module in plug order and joins them
// pairwise by index. Each side must have at least one plug more than there are pairs, so two pairs
// need three boundary plugs on each side.
void TextReader::pairUp(CContainer* c, CUG* io, const std::vector<PairDecl>& pairs) {
  if (!io) fail(pairs.front().at, "the container has no IO module for its inputs and outputs");
  std::vector<CPlugIO2*> outer, inner;
  for (CPlug2* p : c->plugs)
    if (IsBoundaryGroup(c, p->descriptorIndex)) outer.push_back(static_cast<CPlugIO2*>(p));
  for (CPlug2* p : io->plugs)
    if (IsBoundaryGroup(io, p->descriptorIndex)) inner.push_back(static_cast<CPlugIO2*>(p));
  if (outer.size() < pairs.size() + 1 || inner.size() < pairs.size() + 1)
    fail(pairs.front().at, "the IO module's plugs do not match the container's inputs and outputs");
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const PairDecl& d = pairs[i];
    CPlugIO2* o = outer[i];
    CPlugIO2* n = inner[i];
    CPlugIO2::pair(o, n);
    // Direction 1 marks the outputting side. A container output outputs from the outer plug, and
    // its inner partner takes input from inside the container.
    o->effectiveDirection = d.output ? 1 : 0;
    n->effectiveDirection = d.output ? 0 : 1;
    o->name = d.name;
    n->name = d.hasInnerName ? d.innerName : d.name;
    // The main value goes on the side that takes input: the outer plug for an input pair, the
    // inner plug for an output pair. The other value goes on the opposite side.
    CPlugIO2* inSide = d.output ? n : o;
    CPlugIO2* outSide = d.output ? o : n;
    if (d.hasValue) {
      inSide->valueText = d.value;
      map_.values[inSide] = d.at;
    }
    if (d.hasOtherValue) {
      outSide->valueText = d.otherValue;
      map_.values[outSide] = d.at;
    }
  }
}

// Reads `KIND ID [TYPE] [TITLE]`; containers take no type. A bare word none gives no type. A
// quoted "none" is looked up as a type name, because the check also requires a Word token.
CDocOb* TextReader::child(CContainer* c, Namespace& ns, const Statement& s, Kind kind) {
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
  map_.statements[obj] = s.at;
  // Only modules and panel boxes carry a title. Any other panel object with a title is an error.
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
  // The temporary entry is removed again because buildContainer adds the object in text order
  // through its own list, both on success and after a failure.
  c->children.pop_back();
  return obj;
}

bool TextReader::containerAttribute(CContainer* c, const Statement& s) {
  const std::string k = keyword(s);
  Args a(s, file_);
  // Reads exactly two int32 numbers and nothing after them.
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
    // Words and numbers are ORed together, so `open-views panel 8` gives VIEW_PANEL|8. A bare
    // `open-views` gives 0.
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
    // Growing the count names the new programs "Patch N". Going from 1 to 3 adds "Patch 2" and
    // "Patch 3", while lowering the count drops names from the end.
    c->programNames.resize(n);
    for (std::size_t i = old; i < n; ++i) c->programNames[i] = "Patch " + std::to_string(i + 1);
  } else if (k == "program") {
    // Accepts only numbers within the current count, so program-count must come earlier in the
    // text.
    const auto n = a.integer(1, static_cast<std::int64_t>(c->programNames.size()), "a program number (from 1)");
    const SourceLoc p = a.at();
    c->programNames[static_cast<std::size_t>(n - 1)] = cp(a.text("the program's name"), p);
    a.end();
  } else if (k == "current-program") {
    // Stored zero-based. The lower bound is INT32_MIN+1 so that subtracting 1 still fits an int32.
    c->currentProgram =
        static_cast<std::int32_t>(a.integer(INT32_MIN + 1LL, INT32_MAX, "a program number (from 1)") - 1);
    a.end();
  } else {
    return false;
  }
  return true;
}

}  // namespace px::tool
