#include "document/graph_builder.h"

#include <cstdlib>
#include <vector>

#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "engine/audio_master.h"
#include "engine/graph_order.h"
#include "engine/ug_container.h"

namespace px {
namespace {

// A container plug and its partner on the container's "IO Mod", as runtime plugs.
struct Boundary {
  UPlug* outer;
  UPlug* inner;
  bool input;  // the signal enters the container through it
};

class Builder {
 public:
  explicit Builder(PxAudioMaster* m) : master_(m) {}

  ug_container* build(CContainer* root) {
    auto* top = dynamic_cast<ug_container*>(root->createRuntime(master_));
    if (!top) return nullptr;
    // The root is no module of another container: its settings are read directly.
    if (CPlug2* p = root->findPlug("Polyphony")) top->polyphony = static_cast<short>(std::atoi(p->getValueText().c_str()));
    if (CPlug2* p = root->findPlug("MIDI Automation")) top->midiAutomation = std::atoi(p->getValueText().c_str()) != 0;
    containers_.push_back(top);
    buildLevel(root, top);
    for (const Boundary& b : boundaries_) splice(b);
    // Inner containers first: their voices are laid out before the enclosing ones.
    for (auto it = containers_.rbegin(); it != containers_.rend(); ++it) (*it)->SetupVoices();
    FinishGraph(top);
    return top;
  }

 private:
  static bool holdsVoiceSource(const CContainer* c) {
    for (CUG* m : c->modules())
      if (m->getTypeFlags() & MTF_VOICE_SOURCE) return true;
    return false;
  }

  // Builds the children of K into the running container T.
  void buildLevel(CContainer* K, ug_container* T) {
    const std::vector<CUG*> children = K->modules();
    CUG* automator = nullptr;
    for (CUG* m : children) {
      auto* mc = DocCast<CContainer>(m);
      ug_base* rm = m->createRuntime(master_);
      if (!rm) continue;
      if (mc) {
        auto* rc = dynamic_cast<ug_container*>(rm);
        if (!holdsVoiceSource(mc)) {
          // No voices of its own: its modules run in the enclosing container.
          T->AppendModule(rm);
          buildLevel(mc, T);
        } else {
          containers_.push_back(rc);
          buildLevel(mc, rc);
          T->AppendModule(rm);
        }
      } else {
        T->AppendModule(rm);
        if ((m->getTypeFlags() & MTF_COMPANION) && addCompanion(m, K, T)) automator = m;
      }
      if (m->getTypeFlags() & MTF_IO_MODULE) recordBoundaries(K, m);
      giveValues(m);
    }
    for (CUG* m : children) {
      if (!m->runtime) continue;
      for (CPlug2* p : m->plugs) {
        if (p->getDirection() != DR_OUT) continue;
        for (CLine2* w : p->wires) {
          if (w->source != p || !w->destination) continue;
          CPlug2* d = w->destination;
          if (!d->owner || !d->owner->runtime) continue;
          const CPlugIO2* partner = d->getPartner();
          if (partner && !usedAcross(partner)) continue;
          UPlug* s = m->runtimePlug(p);
          UPlug* t = d->owner->runtimePlug(d);
          if (s && t) ConnectPlugs(s, t);
        }
      }
    }
    if (automator) linkAutomation(K, automator);
  }

  // MIDI automation links: nothing travels on them; they put the automator before every automatable
  // control of the level and its companion after them in the run order.
  static void linkAutomation(CContainer* K, CUG* automator) {
    auto* ma = DocCast<CMidiAutomator>(automator);
    ug_base* companion = ma ? ma->companion : nullptr;
    if (!automator->runtime || !companion) return;
    UPlug* hiddenOut = automator->runtime->FindPlug("Hidden Output");
    UPlug* hiddenIn = companion->FindPlug("Hidden Input");
    if (!hiddenOut || !hiddenIn) return;
    for (CUG* m : K->modules()) {
      auto* control = DocCast<CControl>(m);
      if (!control || m == automator || !m->runtime || !control->isAutomatable()) continue;
      UPlug* in = m->runtime->FindPlug("MIDI In");
      UPlug* out = m->runtime->FindPlug("MIDI Out");
      if (in) ConnectPlugs(hiddenOut, in);
      if (out) ConnectPlugs(out, hiddenIn);
    }
  }

  // A container plug's partner carries the signal on only when some wire joins it to a module
  // that plays (whichever way the wire runs).
  static bool usedAcross(const CPlugIO2* partner) {
    for (const CLine2* w : partner->wires) {
      const CPlug2* far = w->farEnd(partner);
      if (far && far->owner && !far->owner->isMuted()) return true;
    }
    return false;
  }

  // Unwired inputs take their value text; outputs that feed a value (IO_TAKES_FAR_VALUE) likewise.
  void giveValues(CUG* m) {
    for (CPlug2* p : m->plugs) {
      if (!CUG::getsRuntimePlug(p)) continue;
      const int dir = p->getDirection();
      const bool unwiredInput = (dir == DR_IN || dir == DR_PARAMETER) && !p->hasWireFromUnmutedModule();
      const bool valueOutput = dir == DR_OUT && (p->getDescriptor().flags & IO_TAKES_FAR_VALUE);
      if (!unwiredInput && !valueOutput) continue;
      if (UPlug* up = m->runtimePlug(p)) up->SetValueFromText(CUG::runtimeValueText(p));
    }
  }

  void recordBoundaries(CContainer* K, CUG* io) {
    if (!K->runtime) return;
    for (CPlug2* q : io->plugs) {
      const CPlugIO2* partner = q->getPartner();
      if (!partner || partner->owner != K) continue;
      UPlug* inner = io->runtimePlug(q);
      UPlug* outer = K->runtimePlug(partner);
      if (inner && outer) boundaries_.push_back(Boundary{outer, inner, partner->getDirection() == DR_IN});
    }
  }

  // Rewires every signal that crosses a container plug to run straight from its source to its
  // consumers (several sources meeting one consumer are summed as usual).
  static void splice(const Boundary& b) {
    UPlug* entry = b.input ? b.outer : b.inner;
    UPlug* exit = b.input ? b.inner : b.outer;
    std::vector<UPlug*> sources;
    std::vector<UConnection*> in, out;
    for (UConnection* c : entry->connections)
      if (c->destination == entry) in.push_back(c);
    for (UConnection* c : exit->connections)
      if (c->source == exit) out.push_back(c);
    for (UConnection* c : in) sources.push_back(c->source);
    std::vector<UPlug*> consumers;
    for (UConnection* c : out) consumers.push_back(c->destination);
    for (UConnection* c : in) Disconnect(c);
    for (UConnection* c : out) Disconnect(c);
    for (UPlug* d : consumers)
      for (UPlug* s : sources) ConnectPlugs(s, d);
  }

  // The automator's companion, right after it; the pair becomes T's (a later one replaces it), and a
  // container flattened into T keeps its own "MIDI Automation" switch for it.
  bool addCompanion(CUG* m, CContainer* K, ug_container* T) {
    ModuleRegistry* reg = ModuleRegistry::instance();
    Module_Info* info = reg ? reg->findByName("MIDI Automator Output") : nullptr;
    ug_base* companion = info ? info->createRuntime() : nullptr;
    if (!companion) return false;
    companion->AttachMaster(master_);
    companion->CreatePlugsFromDescriptors();
    companion->docObject = m;
    T->AppendModule(companion);
    companion->SetupPlugBuffers();
    // Wires the document draws from the automator's "MIDI Out" leave from the companion's.
    UPlug* from = m->runtime->FindPlug("MIDI Out");
    UPlug* to = companion->FindPlug("MIDI Out");
    if (from && to) from->proxy = to;
    T->automator = m->runtime;
    T->automatorOut = companion;
    auto* own = dynamic_cast<ug_container*>(K->runtime);
    T->automationSwitch = own && own != T ? own : nullptr;
    if (auto* ma = DocCast<CMidiAutomator>(m)) ma->companion = companion;
    return true;
  }

  PxAudioMaster* master_;
  std::vector<ug_container*> containers_;
  std::vector<Boundary> boundaries_;
};

CUG* docModuleOf(ug_base* m) {
  // An inserted module (an adder) stands for the first module it feeds that has a document module.
  for (int guard = 0; m && guard < 64; ++guard) {
    if (auto* d = dynamic_cast<CUG*>(m->docObject)) return d;
    ug_base* next = nullptr;
    for (auto it = m->plugs.rbegin(); it != m->plugs.rend() && !next; ++it)
      for (UConnection* c : (*it)->connections)
        if (c->source == *it) {
          next = c->destination->owner;
          break;
        }
    m = next;
  }
  return nullptr;
}

void markFeedback(ug_base* a, ug_base* b) {
  CUG* from = docModuleOf(a);
  CUG* to = docModuleOf(b);
  if (!from || !to) return;
  for (CPlug2* p : from->plugs)
    for (CLine2* w : p->wires)
      if (w->source == p && w->destination && w->destination->owner == to) w->flag = CLine2::kFeedbackWire;
}

}  // namespace

ug_container* BuildRuntime(CContainer* root, PxAudioMaster* master, FeedbackModules* feedback) {
  Builder b(master);
  try {
    return b.build(root);
  } catch (const PxException& e) {
    markFeedback(e.first, e.second);
    if (feedback) *feedback = {docModuleOf(e.first), docModuleOf(e.second)};
    auto* top = dynamic_cast<ug_container*>(root->runtime);
    root->clearRuntime();
    delete top;
    throw PxException{e.code, nullptr, nullptr};
  }
}

}  // namespace px
