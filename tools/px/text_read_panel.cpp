// Panel objects: groups, tab boxes, sub panels and controls with their connections and members.
#include "document/control_binding_records.h"
#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "tools/px/text_reader.h"

namespace px::tool {

// Reads the body statements of a panel object, choosing what each keyword means by the object's
// dynamic class. A keyword that the object's class does not accept falls through to unknown, which
// throws, so the order of the cast blocks decides which class claims a shared keyword.
void TextReader::panelBody(CDocOb* obj, const std::vector<const Statement*>& body, CContainer* scope) {
  for (const Statement* s : body) {
    const std::string k = keyword(*s);
    Args a(*s, file_);
    // createObject has already consumed class and type when it chose this object's class and
    // module type, so they are skipped here rather than reported as unknown.
    if (k == "class" || k == "type") continue;
    if (k == "panel-rect") {
      const DocRect r = rect(a);
      // Only these four classes carry a panel rectangle, and the first cast that matches takes it.
      if (auto* b = DocCast<CPanelBox2>(obj))
        b->rect = r;
      else if (auto* t = DocCast<CTabBox>(obj))
        t->rect = r;
      else if (auto* p = DocCast<CPortal>(obj))
        p->rect = r;
      else if (auto* c = DocCast<control_ob>(obj))
        c->rect = r;
      else
        fail(s->at, "this object has no panel rectangle");
      continue;
    }
    if (auto* b = DocCast<CPanelBox2>(obj); b && k == "title") {
      b->title = cp(a.text("a title"), a.at());
      a.end();
      continue;
    }
    if (auto* t = DocCast<CTabBox>(obj)) {
      if (k == "tabs") {
        t->tabList = cp(a.text("the tab list"), a.at());
        a.end();
        continue;
      }
      if (k == "tab-member") {
        // The slot is reserved now with a null object so that members keep the text's order. The
        // object path is resolved later, when run applies refs_ after every id is registered, so a
        // member may name an object declared further down.
        const std::size_t index = t->members.size();
        t->members.push_back({nullptr, 0});
        // The lambda captures the index, not a reference to the element, because later push_backs
        // on members may reallocate the vector.
        refs_.push_back({scope, s, [this, t, index](CContainer* sc, const Statement& st) {
                           Args x(st, file_);
                           t->members[index].object = objectRef(sc, x);
                           t->members[index].tab = x.int32("the tab number");
                           x.end();
                         }});
        continue;
      }
    }
    if (auto* p = DocCast<CPortal>(obj)) {
      if (k == "target") {
        p->target = cp(a.text("the target's name"), a.at());
        a.end();
        continue;
      }
      if (k == "scroll-bars") {
        p->scrollBars = a.int32("a number");
        a.end();
        continue;
      }
    }
    if (auto* c = DocCast<control_ob>(obj)) {
      if (k == "object-type") {
        c->objectType = a.int32("a number");
        a.end();
        continue;
      }
      if (k == "connect") {
        // This uses the same deferred pattern as tab-member: a blank connection is reserved now,
        // and module, feature, property and mapping are filled in when run applies refs_.
        const std::size_t index = c->connections.size();
        c->connections.push_back({nullptr, 0, 0, 0});
        refs_.push_back({scope, s, [this, c, index](CContainer* sc, const Statement& st) {
                           Args x(st, file_);
                           auto& cn = c->connections[index];
                           cn.module = objectRef(sc, x);
                           cn.feature = x.int32("the feature");
                           cn.property = x.int32("the property");
                           cn.mapping = x.int32("the mapping");
                           x.end();
                         }});
        continue;
      }
      if (auto* g = DocCast<control_group_ob>(obj); g && k == "member") {
        // The group gets its own namespace so member ids do not collide with the enclosing
        // container's ids, while parentContainer lets ".." climb back out of it.
        Namespace& ns = spaces_[g];
        ns.owner = g;
        ns.parentContainer = scope;
        const SourceLoc idAt = a.at();
        const std::string id = a.word("an id for the member");
        const SourceLoc tAt = a.at();
        const Token* typeTok = a.peek();
        const std::string tn = a.text("a type name");
        // Only an unquoted word none means no module type; a quoted "none" is looked up as an
        // ordinary type name.
        Module_Info* type = tn == "none" && typeTok->kind == TokKind::Word ? nullptr : typeByName(cp(tn, tAt), tAt);
        a.end();
        std::vector<const Statement*> mb;
        for (const Statement& b : s->body) mb.push_back(&b);
        auto* m = static_cast<control_ob*>(createObject(Kind::Member, type, typeTok, mb, s->at));
        g->members.push_back(m);
        // The member's owner is the enclosing container, not the group that lists it.
        m->setOwner(scope);
        registerId(ns, id, m, idAt);
        // The member's body is read by recursion with the same scope, so its object paths resolve
        // from the enclosing container.
        panelBody(m, mb, scope);
        continue;
      }
    }
    unknown(*s, kPanelObjectBody);
  }
}

}  // namespace px::tool
