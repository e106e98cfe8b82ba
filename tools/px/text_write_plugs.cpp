// Plug lists, in the usual shape when they have it and listed plug by plug when they do not, and plug
// names and values written so that the reader finds them.
#include <algorithm>
#include <stdexcept>

#include "document/plugs.h"
#include "document/registry.h"
#include "tools/px/text_common.h"
#include "tools/px/text_keywords.h"
#include "tools/px/text_syntax.h"
#include "tools/px/text_writer.h"

namespace px::tool {

// Picks the plug class that the descriptor at index implies. A container I/O descriptor gives
// CPlugIO2 even if it is also renamable, and a rename flag gives CPlugNameable. Anything else,
// including a missing descriptor, gives CPlug2.
const SerialClass* TextWriter::expectedPlugClass(const CUG* m, int index) {
  const InterfaceObject* d = m->descriptor(index);
  if (d && d->direction == DR_CONTAINER_IO) return &CPlugIO2::classInfo;
  if (d && (d->flags & IO_RENAME)) return &CPlugNameable::classInfo;
  return &CPlug2::classInfo;
}

// Returns an empty name when the plug's descriptor index has no descriptor.
std::string TextWriter::defaultName(const CUG* m, const CPlug2* p) {
  const InterfaceObject* d = m->descriptor(p->descriptorIndex);
  return d ? d->name : std::string();
}

std::string TextWriter::defaultValue(const CUG* m, const CPlug2* p) {
  const InterfaceObject* d = m->descriptor(p->descriptorIndex);
  return d ? d->defaultText : std::string();
}

// Builds the text reference to p within m's plug list. When several plugs share p's name, "#k" is
// appended, with k being p's 1-based position among them. For plugs named In, Out, In, the third
// is "In#2".
std::string TextWriter::plugRef(const CUG* m, const CPlug2* p, bool forValue) {
  const std::string name = p->getName();
  int k = 0, count = 0;
  for (const CPlug2* x : m->plugs)
    if (x->getName() == name) {
      ++count;
      if (x == p) k = count;
    }
  std::string text;
  const std::string n8 = u8(name);
  // With no space in the name, find gives npos and substr returns the whole name.
  const auto firstWord = n8.substr(0, n8.find(' '));
  // A value statement's name must not read as a statement keyword (wherever it stands: the quotes are harmless).
  bool bare = NameReadsBare(n8) && n8.find('.') == std::string::npos &&
              !(forValue && IsKeyword(firstWord, kPlugValuePlaces));
  // A bare name ending in "#digits" would read as a plug number.
  if (bare) {
    // For example, a bare "Gain#3" would read as plug 3 of Gain, so it is quoted. "Gain#" stays
    // bare because nothing follows the '#'.
    const auto h = n8.find_last_of('#');
    if (h != std::string::npos && h + 1 < n8.size() && ParseInteger(n8.substr(h + 1), 0, INT64_MAX / 2)) bare = false;
  }
  text = bare ? n8 : QuoteAlways(n8);
  if (count > 1) text += "#" + std::to_string(k);
  return text;
}

// Returns v unquoted only when "x = v" parses as one bodyless statement and its tokens from the
// third on rejoin to exactly v, with no string, arrow or equals token among them. Otherwise v is
// quoted. An empty value is always quoted, and when check is set the value must also fit dataType.
std::string TextWriter::valueText(const std::string& cp1252, int dataType, bool check) {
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
          // A space is restored only where the tokenizer saw one, so "1  2" rejoins as "1 2", no
          // longer equals v, and is quoted.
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

// First looks for a boundary-group plug whose partner belongs to a direct child flagged
// MTF_IO_MODULE. Failing that, it takes the first child in stream order that is flagged as an I/O
// module and is not itself a container. It returns null if neither is found.
CUG* TextWriter::ioModuleOf(const CContainer* c) {
  for (CPlug2* p : c->plugs)
    if (IsBoundaryGroup(c, p->descriptorIndex))
      if (CPlugIO2* partner = p->getPartner(); partner && partner->owner && partner->owner->getOwner() == c &&
                                               (partner->owner->getTypeFlags() & MTF_IO_MODULE))
        return partner->owner;
  for (CDocOb* o : streamOrder(c))
    if (auto* m = DocCast<CUG>(o); m && (m->getTypeFlags() & MTF_IO_MODULE) && !DocCast<CContainer>(m)) return m;
  return nullptr;
}

// Checks whether m's plugs have the usual shape. For each descriptor in turn there must be a run
// of plugs with that index and the expected class, and non-duplicating descriptors take exactly
// one plug. After that only CPlugControled user plugs with descriptor 0 may follow. Any deviation
// returns an empty plan without setting canonical.
TextWriter::PlugPlan TextWriter::plan(const CUG* m, int pairCount) {
  PlugPlan pl;
  std::size_t i = 0;
  const auto& ps = m->plugs;
  // A module without moduleType has no descriptors, so all of its plugs must be user plugs.
  const int n = m->moduleType ? static_cast<int>(m->moduleType->descriptors.size()) : 0;
  for (int d = 0; d < n; ++d) {
    const InterfaceObject* desc = m->descriptor(d);
    std::size_t run = 0;
    while (i + run < ps.size() && ps[i + run]->descriptorIndex == d) ++run;
    const bool dup = desc->flags & IO_AUTODUPLICATE;
    if (!dup) run = std::min<std::size_t>(run, 1);  // user plugs (descriptor 0) may follow
    // Each descriptor needs at least one plug; if one is missing, the list is not in the usual
    // shape.
    if (run == 0) return {};
    for (std::size_t k = 0; k < run; ++k)
      if (ps[i + k]->runtimeClass() != expectedPlugClass(m, d)) return {};
    // The caller passes 0 for isBoundaryType modules and -1 otherwise, which skips this branch.
    // The run must hold pairCount+1 plugs. All but the last must be paired with effectiveDirection
    // 0 or 1, and the last is the spare. With pairCount 0 the run must be exactly one plug.
    if (dup && IsBoundaryGroup(m, d) && pairCount >= 0) {
      if (run != static_cast<std::size_t>(pairCount) + 1) return {};
      for (std::size_t k = 0; k + 1 < run; ++k) {
        auto* io = static_cast<CPlugIO2*>(ps[i + k]);
        if (!io->partner || io->effectiveDirection > 1) return {};
        pl.pairs.push_back(io);
      }
    } else if (dup) {
      // All but the last plug of a duplicating run become extras, each of which plugStatements
      // declares; the last is the one always present.
      for (std::size_t k = 0; k + 1 < run; ++k) pl.extras.push_back(ps[i + k]);
    }
    // Every other container plug is unpaired and an input, as a new one is.
    for (std::size_t k = 0; k < run; ++k) {
      // A non-I/O plug casts to null and skips this check.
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

// Writes the extra plugs, the user plugs, the renames, and finally the value statements for every
// other plug whose value differs from its descriptor's default. Plugs in covered count as already
// declared.
void TextWriter::plugStatements(int indent, const CUG* m, const PlugPlan& pl, const std::set<const CPlug2*>& covered) {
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
  // Each rename refers to the plug by the current names, with "#k" counted the same way as in
  // plugRef, and then updates names[i] so that later renames see the change. For two plugs named
  // In, both renamed, the first is written as "In"#1 and the second, now the only In, as "In".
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
    // Unlike in plugRef, the old name is always quoted here.
    std::string ref = QuoteAlways(n8) + (count > 1 ? "#" + std::to_string(k) : "");
    line(indent, "rename " + ref + " to " + qa(n->name));
    names[i] = n->name;
  }
  for (const CPlug2* p : m->plugs) {
    if (covered.count(p) || std::find(pl.extras.begin(), pl.extras.end(), p) != pl.extras.end() ||
        std::find(pl.users.begin(), pl.users.end(), p) != pl.users.end())
      continue;
    if (p->valueText == defaultValue(m, p)) continue;
    // Container I/O plugs skip the type check in valueText; other values must fit their data type
    // to stay bare.
    const bool check = !dynamic_cast<const CPlugIO2*>(p);
    line(indent, plugRef(m, p, true) + " = " + valueText(p->valueText, p->getDatatype(), check));
  }
}

// Fallback for plug lists not in the usual shape. Every plug is written inside a plugs block with
// its class word, descriptor index, name, value, direction, partner and user-plug fields, so the
// list can be rebuilt as it stands.
void TextWriter::rawPlugs(int indent, const CContainer* scope, const CUG* m) {
  line(indent, "plugs {");
  for (const CPlug2* p : m->plugs) {
    std::string s = std::string(PlugClassWord(p->runtimeClass())) + " " + std::to_string(p->descriptorIndex);
    if (auto* n = dynamic_cast<const CPlugNameable*>(p)) s += " name " + qa(n->name);
    s += " value " + qa(p->valueText);
    if (auto* io = dynamic_cast<const CPlugIO2*>(p)) {
      if (io->effectiveDirection) s += " dir " + std::to_string(io->effectiveDirection);
      if (io->partner) {
        // A partner without an owning module cannot be named by a path, so the write stops.
        if (!io->partner->owner) throw std::runtime_error("a container plug is paired with a plug of no module");
        s +=
            " partner " + pathFrom(scope, io->partner->owner) + "." + plugRef(io->partner->owner, io->partner, false);
      }
    }
    if (auto* u = dynamic_cast<const CPlugControled*>(p))
      s += " direction " + std::to_string(u->direction) + " datatype " + std::to_string(u->datatype) + " text " +
           qa(u->text);
    // The class is checked after the line is built but before it is written; an unknown class
    // aborts the whole write.
    if (p->runtimeClass() != &CPlug2::classInfo && p->runtimeClass() != &CPlugNameable::classInfo &&
        p->runtimeClass() != &CPlugIO2::classInfo && p->runtimeClass() != &CPlugControled::classInfo)
      throw std::runtime_error("a plug of an unknown class");
    line(indent + 1, s);
  }
  line(indent, "}");
}

}  // namespace px::tool
