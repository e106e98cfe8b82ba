// Plug lists, in the usual shape or listed plug by plug, and plug values and names.
#include "document/doc_objects.h"
#include "document/plugs.h"
#include "tools/px/text_reader.h"

namespace px::tool {

void TextReader::clearPlugs(CUG* m) {
  // back() is read afresh on each pass because each delete shrinks the list; an iterator over
  // plugs would be left dangling.
  while (!m->plugs.empty()) {
    CPlug2* p = m->plugs.back();
    delete p;  // takes itself out of the list
  }
}

// Makes the plug for descriptor index and appends it, so the order of calls is the order of the
// plugs.
CPlug2* TextReader::defaultPlug(CUG* m, int index) {
  CPlug2* p = m->createPlug(index);
  m->plugs.push_back(p);
  return p;
}

// Rebuilds the plug list in the usual shape. For each descriptor in order, any copies of an
// auto-duplicating descriptor come first, then the descriptor's own plug, and user plugs come
// after all of them. Example: descriptor 2 is auto-duplicating and not a boundary group, and two
// extras name it; the plugs for index 2 are then extra, extra, default.
void TextReader::canonicalPlugs(CUG* m, const std::vector<ExtraPlug>& extras, int pairCount,
                                const std::vector<UserPlug>& users) {
  const int n = m->moduleType ? static_cast<int>(m->moduleType->descriptors.size()) : 0;
  for (int i = 0; i < n; ++i) {
    const InterfaceObject* d = m->descriptor(i);
    if (d->flags & IO_AUTODUPLICATE) {
      // A boundary group is copied pairCount times instead, and extras never name it because
      // extraPlug rejects such names.
      if (IsBoundaryGroup(m, i)) {
        for (int k = 0; k < pairCount; ++k) defaultPlug(m, i);
      } else {
        for (const ExtraPlug& e : extras) {
          if (e.descriptor != i) continue;
          CPlug2* p = defaultPlug(m, i);
          if (e.renamed) {
            // Only a nameable plug takes the new name; for other classes the rename is dropped.
            if (auto* nm = dynamic_cast<CPlugNameable*>(p)) nm->name = e.name;
          }
          if (e.hasValue) p->valueText = e.value;
        }
      }
    }
    // Every descriptor gets exactly one default plug after its copies, whether it auto-duplicates
    // or not.
    defaultPlug(m, i);
  }
  for (const UserPlug& u : users) {
    // User plugs are controlled plugs built from the statement's fields and have no descriptor
    // index set here.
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

// Parses NAME [as NEWNAME] [= VALUE] for one extra copy of a plug. NAME must match an
// auto-duplicating, non-boundary descriptor of this module's type, and the candidate names feed
// the suggestion on failure.
TextReader::ExtraPlug TextReader::extraPlug(CUG* m, const Statement& s) {
  Args a(s, file_);
  const SourceLoc at = a.at();
  const std::string dn = a.text("the name of an auto-duplicating plug");
  // A descriptor of -1 marks that no descriptor matched yet.
  ExtraPlug e{-1, {}, false, {}, false};
  std::vector<std::string> names;
  for (int i = 0; m->moduleType && i < static_cast<int>(m->moduleType->descriptors.size()); ++i) {
    const InterfaceObject* d = m->descriptor(i);
    if ((d->flags & IO_AUTODUPLICATE) && !IsBoundaryGroup(m, i)) {
      names.push_back(d->name);
      // If several descriptors share the name, the last one wins.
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

// Parses DIRECTION DATATYPE NAME [= VALUE] with an optional body of text statements; if the body
// has several, the last text is kept. The value stays empty when no '=' is given.
TextReader::UserPlug TextReader::userPlug(const Statement& s) {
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

// Reads the plug-by-plug form: each body statement is CLASS INDEX followed by key/value fields,
// and a field is accepted only when the plug's class has it. The plug is appended before its
// fields are read, in statement order.
void TextReader::rawPlugs(CUG* m, const Statement& s, CContainer* scope) {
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
        // The partner is one text token, plus at most one string and then one word glued to it
        // with no space before them. Only the token range is kept, because the partner plug may
        // belong to a module that has not been read yet.
        const std::size_t from = a.index();
        a.text("the partner plug");
        if (!a.done() && a.peek()->kind == TokKind::String && !a.peek()->spaceBefore) a.text("");
        if (!a.done() && a.peek()->kind == TokKind::Word && !a.peek()->spaceBefore) a.text("");
        const std::size_t to = a.index();
        auto* io = static_cast<CPlugIO2*>(p);
        // The range is resolved later, after all modules and ids exist, and it must name an
        // io-class plug.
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

// Looks up a plug on m by name. Occurrence 0 requires a unique name; occurrence k picks the k-th
// plug of that name in list order, counting from 1. Example: with three plugs named In, "In" fails
// with a hint to write #1 to #3, "In#2" returns same[1], and "In#4" fails.
CPlug2* TextReader::findPlug(CUG* m, const PlugName& n, const std::string& who) {
  std::vector<CPlug2*> same;
  for (CPlug2* p : m->plugs)
    if (p->getName() == n.name) same.push_back(p);
  if (same.empty()) {
    std::vector<std::string> names;
    // The names are converted to UTF-8 only for the message; the match compares n.name, which the
    // callers have already passed through cp.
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

// Handles NAME = VALUE: the tokens before the first '=' name the plug, and every token after it is
// joined into the value.
void TextReader::plugValue(CUG* m, const Statement& s) {
  std::size_t eq = 0;
  while (s.tokens[eq].kind != TokKind::Equals) ++eq;
  // eq is 0 when the statement starts with '='.
  if (eq == 0) fail(s.at, "expected a plug name before '='");
  PlugName n = PlugNameOf(s.tokens, 0, eq, file_);
  n.name = cp(n.name, n.at);
  CPlug2* p = findPlug(m, n, describe(m));
  if (eq + 1 >= s.tokens.size()) fail(s.tokens[eq].at, "expected a value after '=' (write \"\" for an empty text)");
  // Only a single string token after '=' counts as quoted, and quoting skips the number check so
  // the text is stored as written.
  const bool quoted = eq + 2 == s.tokens.size() && s.tokens[eq + 1].kind == TokKind::String;
  const std::string v = cp(JoinTokens(s.tokens, eq + 1, s.tokens.size()), s.tokens[eq + 1].at);
  // IO-class plugs skip the type check.
  if (!quoted && !dynamic_cast<CPlugIO2*>(p) && !ValueFitsType(v, p->getDatatype()))
    fail(s.tokens[eq + 1].at, "bad number \"" + Utf8FromCp1252(v) + "\" for the " + DataTypeWord(p->getDatatype()) +
                                  " plug \"" + Utf8FromCp1252(p->getName()) +
                                  "\" (quote it to store the text as it is)");
  p->valueText = v;
  // The value's location goes into the source map; a later value statement for the same plug
  // replaces both the value and the location.
  map_.values[p] = s.at;
}

}  // namespace px::tool
