// Module bodies and what each kind of module keeps: control values, sequencer patterns, hosted plug-ins.
#include <algorithm>

#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/plugs.h"
#include "document/self_drawing.h"
#include "document/sequencer_records.h"
#include "document/vst_plugin_record.h"
#include "tools/px/text_reader.h"

namespace px::tool {

// Works in two passes. The first pass gathers the plug-shaping statements and builds the plugs.
// The second pass applies plug values and attributes, which need those plugs. pairCount matters
// only for an IO module.
void TextReader::moduleBody(CUG* m, const std::vector<const Statement*>& body, CContainer* scope, std::size_t pairCount,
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
  // As for containers, a raw plugs list cannot be mixed with single plug or user-plug lines.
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

bool TextReader::moduleAttribute(CUG* m, const Statement& s, CContainer* scope) {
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
    // Requires exactly one token after "to". In `rename Gain to "Level"`, "to" is at index 2 and
    // the statement has 4 tokens, so i + 2 == 4 holds.
    if (i <= 1 || i + 2 != s.tokens.size()) fail(s.at, "expected: rename PLUG to \"New name\"");
    PlugName n = PlugNameOf(s.tokens, 1, i, file_);
    n.name = cp(n.name, n.at);
    // Only plugs of the CPlugNameable kind can take a new name.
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

bool TextReader::controlAttribute(CUG* m, const Statement& s) {
  const std::string k = keyword(s);
  Args a(s, file_);
  // panel-rect is also answered by the CStepSeq and Ctl_Keyboard2 branches below, and for a
  // CControl this branch takes it first.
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
      // Each slot reads the same statement again through a fresh Args, so every slot gets the one
      // value. With three slots, `value 5` sets all three to 5. The last read through a then
      // checks that nothing follows it.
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
      // More items than slots grows only the vector of the control's own value type. Fewer items
      // leave the later slots as they were.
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
      // Patterns run from 1 to kPatterns and are stored zero-based. A sequencer that is neither
      // kind falls through to the later checks.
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
      // Bounded by the current pattern count, so pattern-count must come before any pattern line.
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

// Reads one token of the control's value type. Other value types read nothing here.
void TextReader::setSlot(CControl& c, int slot, Args& a) {
  const auto i = static_cast<std::size_t>(slot);
  const SourceLoc at = a.at();
  if (c.valueType == CVT_TEXT)
    c.textValues[i] = cp(a.text("a text"), at);
  else if (c.valueType == CVT_INT)
    c.intValues[i] = a.int32("a whole number");
  else if (c.valueType == CVT_DOUBLE)
    c.doubleValues[i] = a.dbl("a number");
}

std::vector<std::int32_t> TextReader::intList(Args& a, const char* what) {
  const auto items = a.list(what);
  a.end();
  std::vector<std::int32_t> out;
  for (const Token& t : items) {
    auto v = ParseInteger(t.text, INT32_MIN, INT32_MAX);
    // A '[' token in the list is rejected, because steps belong in stepList.
    if (!v || t.kind == TokKind::LBracket) fail(t.at, "bad number \"" + t.text + "\" in a list of " + what);
    out.push_back(static_cast<std::int32_t>(*v));
  }
  return out;
}

// Reads steps of the form `[note velocity a b]`, each optionally followed by the word slide. For
// example, `[60 100 0 0] slide [62 90 0 0]` gives two steps, the first with slide set. After four
// numbers and an optional slide, the next item must open a new step.
std::vector<SeqStep> TextReader::stepList(Args& a) {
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

bool TextReader::vstAttribute(Ctl_VST_Plugin& v, const Statement& s, Args& a) {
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
    // Every existing preset is resized to the new count. Added parameter values start at 0.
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
    // Marking the module here makes later preset lines append after the counted presets instead of
    // clearing them.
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
    // A preset with fewer values than parameter-count is filled with zeros up to that count.
    prog.values.resize(static_cast<std::size_t>(v.parameterCount));
    v.programs.push_back(prog);
  } else if (k == "controllers") {
    // intList checks the end of the statement itself, so this returns before the shared a.end().
    v.controllerWords = intList(a, "controller words");
    return true;
  } else {
    return false;
  }
  a.end();
  return true;
}

}  // namespace px::tool
