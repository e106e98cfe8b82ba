// Wires with their ends and options, and wire orders where a plug keeps its wires in another order.
#include <stdexcept>

#include "document/plugs.h"
#include "document/registry.h"
#include "tools/px/text_syntax.h"
#include "tools/px/text_writer.h"

namespace px::tool {

// For each plug with two or more wires in an order other than textOrder gives, writes a wire-order
// statement listing its wires by path. Each listed wire is marked as used, so that finish gives it
// an id.
void TextWriter::wireOrders(int indent, const CUG* m, const CContainer* scope) {
  for (const CPlug2* p : m->plugs) {
    if (p->wires.size() < 2) continue;
    std::vector<CLine2*> expected = textOrder(p);
    if (expected == p->wires) continue;
    std::string s = "wire-order " + plugRef(m, p, false) + " [";
    for (std::size_t k = 0; k < p->wires.size(); ++k) {
      CLine2* w = p->wires[k];
      // Only wires that assignIds saw in some container have an id.
      if (!wireId_.count(w)) throw std::runtime_error("a plug lists a wire that no container holds");
      usedWireIds_.insert(w);
      s += (k ? " " : "") + pathFrom(scope, w);
    }
    s += "]";
    line(indent, s);
  }
}

// Gives the order in which the text attaches wires to p: all of the document's wires in text
// order, keeping those that touch p. A wire from p back to p is listed twice.
std::vector<CLine2*> TextWriter::textOrder(const CPlug2* p) {
  std::vector<CLine2*> all;
  collectWires(doc_.root, all);
  std::vector<CLine2*> out;
  for (CLine2* w : all) {
    if (w->source == p) out.push_back(w);
    if (w->destination == p) out.push_back(w);
  }
  return out;
}

// Recurses so that nested containers' wires come before this container's own wires.
void TextWriter::collectWires(const CContainer* c, std::vector<CLine2*>& out) {
  // Text order: children first only where their block comes before this container's wires, which is always.
  for (CDocOb* o : streamOrder(c))
    if (auto* cc = DocCast<CContainer>(o)) collectWires(cc, out);
  for (CDocOb* o : c->children)
    if (auto* w = DocCast<CLine2>(o)) out.push_back(w);
}

// Writes one end of a wire as seen from c. This is "self." for c's own plugs, a bare name or "io."
// for c's I/O module, and "id." for a direct child. self is set only in the first case.
std::string TextWriter::endText(const CContainer* c, const CPlug2* p, bool& self) {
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
    // The bare form is used only when plugRef gives an unquoted name with no dot; any other
    // reference gets the io. prefix.
    if (r.find('.') == std::string::npos && !r.empty() && r[0] != '"') return r;
    return "io." + r;
  }
  // An end on a module outside c, or on one without an id, stops the write.
  if (m->getOwner() != c || !id_.count(m))
    throw std::runtime_error("a wire in \"" + u8(c->title) +
                             "\" joins a plug of a module in another container; "
                             "the text form keeps wires inside one container");
  return id_[m] + "." + plugRef(m, p, false);
}

// Writes "a -> b" followed by a marker of \x01, the key and \x01. finish later replaces the marker
// with the wire's options, and the key indexes wireLines_.
void TextWriter::wire(int indent, const CContainer* c, CLine2* w) {
  bool s1, s2;
  const std::string a = endText(c, w->source, s1);
  const std::string b = endText(c, w->destination, s2);
  std::vector<std::string> opts;
  ModuleRegistry* reg = ModuleRegistry::instance();
  // A type option is added only when the wire's type is not the registry's Line type.
  if (w->moduleType != reg->findByName("Line")) {
    if (!w->moduleType)
      opts.push_back("type none");
    else
      opts.push_back("type id " + qa(w->moduleType->uniqueId()));
  }
  // force is added only when neither end is self and CheckWireDirection returns a non-empty
  // result.
  if (!s1 && !s2 && !CheckWireDirection(w->source, w->destination, a, b).empty()) opts.push_back("force");
  // Options are filled in at the end, when it is known whether something names this wire.
  const int key = static_cast<int>(wireLines_.size());
  wireLines_.push_back({w, opts});
  line(indent, a + " -> " + b + "\x01" + std::to_string(key) + "\x01");
}

// Replaces each wire marker with its options, putting the id first when usedWireIds_ holds the
// wire. A marker with no options just disappears. For example, a marker for wire w2 with force
// gives "a.x -> b.y { id w2; force }".
std::string TextWriter::finish(const std::string& text) {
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

}  // namespace px::tool
