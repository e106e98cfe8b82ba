// References between objects by their paths, and wires with their ends, options and order.
#include <algorithm>

#include "document/doc_objects.h"
#include "document/plugs.h"
#include "tools/px/patch_text.h"
#include "tools/px/text_reader.h"

namespace px::tool {

// Walks a slash-separated path from scope; a leading '/' starts at the root. self stays put, ".."
// moves to parentContainer, io moves to the IO module, and any other part is looked up as an id.
// Example: from container C, "../mixer/io" goes up to C's parent, then to its object with id
// mixer, then to that object's IO module. An empty path returns scope itself.
CDocOb* TextReader::objectPath(CContainer* scope, const std::string& path, SourceLoc at) {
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
    // self is checked after the lookup, so it is accepted even on an object that has no namespace.
    if (part == "self") continue;
    if (part == "..") {
      if (it == spaces_.end() || !it->second.parentContainer) fail(at, "\"..\" goes above the top of the patch");
      cur = it->second.parentContainer;
      continue;
    }
    // An object with no namespace holds no names, so any further part fails here.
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

CDocOb* TextReader::objectRef(CContainer* scope, Args& a) {
  const SourceLoc at = a.at();
  return objectPath(scope, a.text("an object path"), at);
}

// Resolves MODULE.PLUG where the module part may be a path. The dot is looked for only from the
// last slash on, so in "../amp.Gain" the path is "../amp" and the plug is Gain. What follows the
// dot becomes the first token of the plug name; if nothing does, the following tokens carry the
// name.
CPlug2* TextReader::plugByPath(CContainer* scope, const std::vector<Token>& t, std::size_t b, std::size_t e) {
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
      PlugName n = PlugNameOf(rest, 0, rest.size(), file_);
      n.name = cp(n.name, n.at);
      return findPlug(m, n, describe(m));
    }
  }
  // This is reached only when the first token is not a word or has no dot, and fail throws.
  fail(t[b].at, "expected MODULE.PLUG");
}

// Resolves one end of a wire inside container c alone, so any slash is refused. The forms are
// self.PLUG, io.PLUG, ID.PLUG, or a bare plug name taken from the container's IO module. The
// returned text is the end as written, which direction messages quote.
TextReader::End TextReader::wireEnd(CContainer* c, const std::vector<Token>& t, std::size_t b, std::size_t e) {
  // With an empty range the location is clamped to the last token, so it stays in bounds even at
  // the end of the statement.
  if (b >= e) fail(t[std::min(b, t.size() - 1)].at, "expected a plug (MODULE.PLUG) at this end of the wire");
  const std::string text = JoinTokens(t, b, e);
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
      // A self end is flagged so that wire skips the direction check for it.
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
      PlugName n = PlugNameOf(rest, 0, rest.size(), file_);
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
  PlugName n = PlugNameOf(t, b, e, file_);
  n.name = cp(n.name, n.at);
  return {findPlug(ns.io, n, "this container's inputs and outputs"), false, text};
}

// Builds one wire from "A -> B" and its optional body. Both ends are resolved before the CLine2 is
// created, so a bad end creates nothing.
void TextReader::wire(CContainer* c, const Statement& s) {
  std::size_t arrow = 0;
  while (s.tokens[arrow].kind != TokKind::Arrow) ++arrow;
  // A trailing arrow is checked before the ends are resolved, so "a -> b ->" gets the one-arrow
  // message rather than a plug error.
  if (s.tokens.size() > arrow + 1 && s.tokens.back().kind == TokKind::Arrow)
    fail(s.tokens.back().at, "a wire has one '->'");
  End from = wireEnd(c, s.tokens, 0, arrow);
  End to = wireEnd(c, s.tokens, arrow + 1, s.tokens.size());
  // An extra arrow inside the destination range is reported here only if wireEnd has accepted that
  // range first.
  for (std::size_t i = arrow + 1; i < s.tokens.size(); ++i)
    if (s.tokens[i].kind == TokKind::Arrow) fail(s.tokens[i].at, "a wire has one '->'");
  bool force = false;
  auto* w = new CLine2();
  w->moduleType = reg_.findByName("Line");
  w->source = from.plug;
  w->destination = to.plug;
  // The wire is attached to c and recorded in the source map before its body is read, so an id in
  // the body names an object that is already in place.
  w->setOwner(c);
  c->children.push_back(w);
  map_.statements[w] = s.at;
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
  // The direction check is skipped with force, or when either end is the container itself.
  if (!force && !from.self && !to.self) {
    const std::string problem = CheckWireDirection(from.plug, to.plug, from.text, to.text);
    if (!problem.empty()) fail(s.tokens[0].at, problem);
  }
  // The wire joins both plugs' lists in the order the wires are read; wireOrder can reorder them
  // later.
  from.plug->wires.push_back(w);
  to.plug->wires.push_back(w);
}

void TextReader::wireOrder(CUG* m, CContainer* scope, const Statement& s) {
  // wire-order PLUG [WIRE ...]: the plug's wires by their paths (the text's order otherwise).
  std::size_t open = 1;
  while (open < s.tokens.size() && s.tokens[open].kind != TokKind::LBracket) ++open;
  // open is 1 or less when no plug tokens come before '['.
  if (open <= 1 || open >= s.tokens.size()) fail(s.at, "expected: wire-order PLUG [WIRE ...]");
  PlugName n = PlugNameOf(s.tokens, 1, open, file_);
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
  // The lists are compared as sorted copies, so the listed wires must be exactly the plug's wires
  // in any order. Example: a plug with w1 and w2 accepts [w2 w1], but [w1] and [w1 w1] both fail.
  std::vector<CLine2*> x = p->wires, y = order;
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  if (x != y) fail(s.at, "wire-order must list exactly the wires of the plug");
  p->wires = order;
}

// Returns an empty string when the pair is acceptable and a message otherwise. The source must not
// be an input or parameter, and the destination must not be an output; every other direction
// passes. Example: out -> in passes, while in -> out reports a backwards wire.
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

}  // namespace px::tool
