// Panel objects: groups, tab boxes, sub panels and controls with their connections and members.
#include <stdexcept>

#include "document/control_binding_records.h"
#include "document/panel_objects.h"
#include "tools/px/text_writer.h"

namespace px::tool {

// Writes the statements of a panel object's own fields, picked by its class. Most fields are
// written only where they differ from the object held by Fresh for o. Control groups recurse into
// their members. Any class other than those handled here or the base document object stops the
// whole write with an error.
void TextWriter::panelFields(int indent, CContainer* scope, CDocOb* o) {
  Fresh fr(o);
  if (auto* b = DocCast<CPanelBox2>(o)) {
    if (!(b->rect == static_cast<CPanelBox2*>(fr.obj.get())->rect)) line(indent, "panel-rect " + rectText(b->rect));
  } else if (auto* t = DocCast<CTabBox>(o)) {
    auto* f = static_cast<CTabBox*>(fr.obj.get());
    if (t->tabList != f->tabList) line(indent, "tabs " + qa(t->tabList));
    if (!(t->rect == f->rect)) line(indent, "panel-rect " + rectText(t->rect));
    // Tab members are written whenever present, each as its path from scope followed by its tab
    // index.
    for (const auto& m : t->members)
      line(indent, "tab-member " + pathFrom(scope, m.object) + " " + std::to_string(m.tab));
  } else if (auto* p = DocCast<CPortal>(o)) {
    auto* f = static_cast<CPortal*>(fr.obj.get());
    // The target is written whenever it is non-empty, without comparing it with the Fresh object.
    if (!p->target.empty()) line(indent, "target " + qa(p->target));
    if (!(p->rect == f->rect)) line(indent, "panel-rect " + rectText(p->rect));
    if (p->scrollBars != f->scrollBars) line(indent, "scroll-bars " + std::to_string(p->scrollBars));
  } else if (auto* c = DocCast<control_ob>(o)) {
    auto* f = static_cast<control_ob*>(fr.obj.get());
    if (!(c->rect == f->rect)) line(indent, "panel-rect " + rectText(c->rect));
    if (c->objectType != f->objectType) line(indent, "object-type " + std::to_string(c->objectType));
    // Each connection is written, in list order, with no comparison.
    for (const auto& cn : c->connections)
      line(indent, "connect " + pathFrom(scope, cn.module) + " " + std::to_string(cn.feature) + " " +
                       std::to_string(cn.property) + " " + std::to_string(cn.mapping));
    if (auto* g = DocCast<control_group_ob>(o))
      for (control_ob* m : g->members) {
        // Swapping an empty stream into out_ captures the member's statements, so the header shape
        // can be chosen once it is known whether the body is empty. The second swap must restore
        // out_ before anything else is written.
        std::ostringstream body;
        std::swap(body, out_);
        typeAndClass(indent + 1, m, headerType(m), nullptr);
        panelFields(indent + 1, scope, m);
        std::swap(body, out_);
        const std::string head = "member " + id_[m] + " " + typeHeader(m);
        if (body.str().empty())
          line(indent, head);
        else {
          line(indent, head + " {");
          out_ << body.str();
          line(indent, "}");
        }
      }
  } else if (o->runtimeClass() != &CDocOb::classInfo) {
    throw std::runtime_error(std::string("objects of class ") + o->runtimeClass()->name +
                             " cannot be written as text");
  }
}

}  // namespace px::tool
