// What each kind of module keeps: control values, sequencer patterns, keyboards, libraries, hosted plug-ins.
#include <algorithm>
#include <cmath>

#include "document/panel_objects.h"
#include "document/registry.h"
#include "document/self_drawing.h"
#include "document/sequencer_records.h"
#include "document/vst_plugin_record.h"
#include "tools/px/text_common.h"
#include "tools/px/text_syntax.h"
#include "tools/px/text_writer.h"

namespace px::tool {

bool TextWriter::isBoundaryType(const CUG* m) { return m->getTypeFlags() & MTF_BOUNDARY; }

// Each kind is checked with its own DocCast, so a module that matches several casts writes every
// matching group. Controls are compared with the fresh module passed in; the other kinds with a
// default-constructed object of that kind.
void TextWriter::moduleFields(int indent, const CUG* m, const CUG* freshModule) {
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
    // Patterns are numbered from 1 and empty ones are skipped, so an unnamed pattern reads back as
    // empty.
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
    // The count is written before the numbered patterns, whenever any pattern exists.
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

void TextWriter::controlValues(int indent, const CControl* c) {
  const int n = c->slotCount();
  auto item = [&](int i) -> std::string {
    const auto k = static_cast<std::size_t>(i);
    if (c->valueType == CVT_INT) return std::to_string(c->intValues[k]);
    if (c->valueType == CVT_TEXT) return qa(c->textValues[k]);
    return NumberText(c->doubleValues[k]);
  };
  // A negative zero is not a default, so -0.0 is written and keeps its sign.
  auto isDefault = [&](int i) {
    const auto k = static_cast<std::size_t>(i);
    if (c->valueType == CVT_INT) return c->intValues[k] == 0;
    if (c->valueType == CVT_TEXT) return c->textValues[k].empty();
    return c->doubleValues[k] == 0.0 && !std::signbit(c->doubleValues[k]);
  };
  // A control that stores one value is written as a single "value" line.
  if (c->storedValueCount() == 1 && n > 0) {
    line(indent, "value " + item(0));
    return;
  }
  // Trailing defaults are trimmed: values 3 0 5 0 0 give last = 3 and "values [3 0 5]".
  int last = n;
  while (last > 0 && isDefault(last - 1)) --last;
  const int freshSlots = 128;
  // Nothing is written when every value is default and the slot count fits the 128 slots of a
  // fresh control; with more slots every value is written, so the count is kept.
  if (last == 0 && n <= freshSlots) return;
  if (n > freshSlots) last = n;
  std::string s = "values [";
  for (int i = 0; i < last; ++i) s += (i ? " " : "") + item(i);
  line(indent, s + "]");
}

std::string TextWriter::intList(const std::vector<std::int32_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + std::to_string(v[i]);
  return s + "]";
}

// Each step is four numbers plus "slide" when set: a step {60, 100, 0, 0} with slide gives "[60
// 100 0 0 slide]".
std::string TextWriter::stepList(const std::vector<SeqStep>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) {
    s += i ? " [" : "[";
    for (int k = 0; k < 4; ++k) s += (k ? " " : "") + std::to_string(v[i].values[k]);
    if (v[i].slide) s += " slide";
    s += "]";
  }
  return s + "]";
}

void TextWriter::vstFields(int indent, const Ctl_VST_Plugin& v) {
  const Ctl_VST_Plugin d;
  if (!v.fileName.empty()) line(indent, "plugin-file " + qa(v.fileName));
  if (v.pluginId) line(indent, "plugin-id " + std::to_string(v.pluginId));
  if (v.usesChunks) line(indent, "chunks yes");
  if (v.parameterCount) line(indent, "parameter-count " + std::to_string(v.parameterCount));
  if (v.storedCurrentProgram) line(indent, "plugin-program " + std::to_string(v.storedCurrentProgram));
  // The bank chunk is written as quoted Base64, and only when chunks are in use.
  if (v.usesChunks && !v.bankChunk.empty()) line(indent, "bank-chunk " + QuoteAlways(Base64Encode(v.bankChunk)));
  // The default is one unnamed preset whose values are all +0; with chunks only the name counts,
  // since preset values are not written then.
  bool defaultPresets = v.programs.size() == 1 && v.programs[0].name.empty() &&
                        std::all_of(v.programs[0].values.begin(), v.programs[0].values.end(),
                                    [](float f) { return f == 0 && !std::signbit(f); });
  if (v.usesChunks) defaultPresets = v.programs.size() == 1 && v.programs[0].name.empty();
  // "preset-count 0" tells an empty preset list apart from the default single preset, which writes
  // no line.
  if (v.programs.empty()) line(indent, "preset-count 0");
  if (!defaultPresets)
    for (const auto& p : v.programs) {
      std::string s = "preset " + qa(p.name);
      // Without chunks each preset lists exactly parameterCount values, using 0 where the preset
      // holds fewer.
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

}  // namespace px::tool
