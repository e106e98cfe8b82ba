// Containers: their windows and programs, their inputs and outputs paired with the IO module inside,
// then their children and wires.
#include "document/plugs.h"
#include "document/registry.h"
#include "tools/px/text_common.h"
#include "tools/px/text_syntax.h"
#include "tools/px/text_writer.h"

namespace px::tool {

// Writes only the lines in which the container differs from a freshly made object of its class, so
// a default container yields few lines. The root is compared against a fresh container titled
// "Main" and typed by the registry's "Container" entry.
void TextWriter::containerBody(CContainer* c, int indent, bool isRoot) {
  Fresh fr(c);
  auto* fresh = static_cast<CContainer*>(fr.obj.get());
  if (isRoot) fresh->title = "Main";
  typeAndClass(indent, c, isRoot ? ModuleRegistry::instance()->findByName("Container") : headerType(c), nullptr);
  moduleCommon(indent, c, fresh, !isRoot);
  if (!(c->panelWindowRect == fresh->panelWindowRect)) line(indent, "panel-window " + rectText(c->panelWindowRect));
  if (!(c->structureWindowRect == fresh->structureWindowRect))
    line(indent, "structure-window " + rectText(c->structureWindowRect));
  if (!(c->panelScroll == fresh->panelScroll))
    line(indent, "panel-scroll " + std::to_string(c->panelScroll.x) + " " + std::to_string(c->panelScroll.y));
  if (!(c->structureScroll == fresh->structureScroll))
    line(indent,
         "structure-scroll " + std::to_string(c->structureScroll.x) + " " + std::to_string(c->structureScroll.y));
  // Known view bits are written as words and any remaining bits as one number; "0" is added when
  // no bit is set, so the line never stands empty.
  if (c->openViews != fresh->openViews) {
    std::string s = "open-views";
    if (c->openViews & VIEW_PANEL) s += " panel";
    if (c->openViews & VIEW_STRUCTURE) s += " structure";
    if (c->openViews & ~(VIEW_PANEL | VIEW_STRUCTURE))
      s += " " + std::to_string(c->openViews & ~(VIEW_PANEL | VIEW_STRUCTURE));
    if (!c->openViews) s += " 0";
    line(indent, s);
  }
  if (c->skinName != fresh->skinName) line(indent, "panel-skin " + qa(c->skinName));
  // A fresh container has 128 programs named "Patch 1", "Patch 2" and so on; only a different
  // count and names that differ from that pattern are written, numbered from 1.
  if (c->programNames.size() != 128) line(indent, "program-count " + std::to_string(c->programNames.size()));
  for (std::size_t i = 0; i < c->programNames.size(); ++i)
    if (c->programNames[i] != "Patch " + std::to_string(i + 1))
      line(indent, "program " + std::to_string(i + 1) + " " + qa(c->programNames[i]));
  // The stored index counts from 0 but is written from 1; widening to 64 bits first keeps the +1
  // from overflowing.
  if (c->currentProgram != 0)
    line(indent, "current-program " + std::to_string(static_cast<std::int64_t>(c->currentProgram) + 1));

  // Own plugs: inputs and outputs paired with the IO module inside, or the whole list.
  CUG* io = io_[c];
  // The plain plan is the fallback; the paired form replaces it only when the checks below hold.
  PlugPlan pl = plan(c, 0);
  PlugPlan ioPlan;
  {
    PlugPlan withPairs;
    int pairs = 0;
    for (CPlug2* p : c->plugs)
      if (IsBoundaryGroup(c, p->descriptorIndex) && p->getPartner()) ++pairs;
    withPairs = plan(c, pairs);
    if (withPairs.canonical && pairs > 0) {
      ioPlan = io ? plan(io, pairs) : PlugPlan{};
      // Pairs are used only if the IO module's plan is canonical with as many pairs, and each
      // container plug's partner is the IO plug in the same position with the opposite direction
      // (1 - d turns 0 into 1 and 1 into 0). Otherwise pl is reset to an empty PlugPlan.
      bool ok = ioPlan.canonical && ioPlan.pairs.size() == withPairs.pairs.size();
      for (std::size_t i = 0; ok && i < withPairs.pairs.size(); ++i)
        ok = withPairs.pairs[i]->partner == ioPlan.pairs[i] &&
             ioPlan.pairs[i]->effectiveDirection == 1 - withPairs.pairs[i]->effectiveDirection;
      pl = ok ? withPairs : PlugPlan{};
    } else if (pairs == 0) {
      ioPlan = io ? plan(io, 0) : PlugPlan{};
    }
  }
  std::set<const CPlug2*> covered;
  if (pl.canonical) {
    for (CPlugIO2* o : pl.pairs) {
      CPlugIO2* n = o->partner;
      // Direction 1 is output. The value after "=" always comes from the input side of the pair,
      // and the output side's value goes into "other-value".
      const bool output = o->effectiveDirection == 1;
      CPlugIO2* inSide = output ? n : o;
      CPlugIO2* outSide = output ? o : n;
      std::string s = std::string(output ? "output " : "input ") + pairName(o->name);
      if (inSide->valueText != defaultValue(inSide->owner, inSide))
        s += " = " + valueText(inSide->valueText, DT_TEXT, false);
      std::vector<std::string> extra;
      if (n->name != o->name) extra.push_back("inner-name " + qa(n->name));
      if (outSide->valueText != defaultValue(outSide->owner, outSide))
        extra.push_back("other-value " + qa(outSide->valueText));
      // Extra settings go into a one-line body, as in "input Gate { inner-name "x"; other-value
      // "1" }".
      if (!extra.empty()) {
        s += " {";
        for (std::size_t i = 0; i < extra.size(); ++i) s += (i ? "; " : " ") + extra[i];
        s += " }";
      }
      line(indent, s);
      // Marking both plugs keeps plugStatements and ioBody from writing them again.
      covered.insert(o);
      covered.insert(n);
    }
    plugStatements(indent, c, pl, covered);
  } else {
    rawPlugs(indent, c, c);
    // The IO plan is cleared so that the IO module is not written with a pair plan the container
    // did not use.
    ioPlan = PlugPlan{};
  }
  // The root has no owner, so its wire orders resolve within the container itself.
  wireOrders(indent, c, c->getOwner() ? c->getOwner() : c);

  // Children in stream order; the IO module needs no line when it stands first with nothing to say.
  const auto kids = streamOrder(c);
  for (CDocOb* o : kids) {
    if (o == io) {
      std::ostringstream body;
      // The IO body is written into a side stream by swapping out_, so its emptiness is known
      // before the head line is chosen.
      std::swap(body, out_);
      ioBody(indent + 1, c, io, ioPlan, covered);
      std::swap(body, out_);
      const std::string b = body.str();
      // The "io" line is left out only when pairs were written, the IO module is the first child,
      // its body is empty and its title is the default "IO Mod".
      const bool implied = !pl.pairs.empty() && o == kids.front() && b.empty() && io->title == "IO Mod";
      if (implied) continue;
      std::string head = "io";
      if (io->title != "IO Mod") head += " " + qa(io->title);
      if (b.empty())
        line(indent, head);
      else {
        line(indent, head + " {");
        out_ << b;
        line(indent, "}");
      }
      continue;
    }
    child(indent, c, o);
  }
  // Wires are written after every child, in the container's child order.
  for (CDocOb* o : c->children)
    if (auto* w = DocCast<CLine2>(o)) wire(indent, c, w);
}

// The name is converted to UTF-8 and written bare only when its words read back as the same name;
// otherwise it is quoted.
std::string TextWriter::pairName(const std::string& cp1252) {
  const std::string n8 = u8(cp1252);
  return NameReadsBare(n8) && n8.find('=') == std::string::npos ? n8 : QuoteAlways(n8);
}

// The fresh IO module is placed at kIoRect, so an IO module at that standard position writes no
// rectangle line.
void TextWriter::ioBody(int indent, const CContainer* c, CUG* io, const PlugPlan& pl,
                        const std::set<const CPlug2*>& covered) {
  Fresh fr(io);
  auto* fresh = static_cast<CUG*>(fr.obj.get());
  fresh->rect = {kIoRect[0], kIoRect[1], kIoRect[2], kIoRect[3]};
  typeAndClass(indent, io, ModuleRegistry::instance()->findByName("IO Mod"), nullptr);
  moduleCommon(indent, io, fresh, true);
  if (pl.canonical)
    plugStatements(indent, io, pl, covered);
  else
    rawPlugs(indent, c, io);
  wireOrders(indent, io, c);
}

}  // namespace px::tool
