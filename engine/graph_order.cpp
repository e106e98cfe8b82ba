#include "engine/graph_order.h"

#include <algorithm>
#include <deque>

#include "engine/audio_master.h"
#include "engine/ug_container.h"

namespace px {
namespace {

constexpr int kUnvisited = -1;
constexpr int kVisiting = -2;

// A source's order is the highest order among its consumers plus one step. The step is 4 rather than
// 1 so that orders in between stay free: a voice clone of a note source takes its prototype's order
// minus 1 and still runs before everything the note source feeds.
constexpr int kOrderStep = 4;
// What an early-sort module (UGF_EARLY_SORT: the MIDI automator) gets on top of its order. It hands
// controller values to controls as events, not over wires, and its hidden links order it only before
// the automatable controls of its level; the lift keeps it ahead of everything up to 50 steps deep,
// so that its events are queued before the modules receiving them run the sub-block.
constexpr int kEarlySortLift = 200;

int earlySortLift(const ug_base* m) { return (m->flags & UGF_EARLY_SORT) ? kEarlySortLift : 0; }

void listModules(ug_container* box, std::vector<ug_base*>& out) {
  for (Voice* v : box->voices)
    for (ug_base* m : v->modules) {
      if (auto* inner = dynamic_cast<ug_container*>(m)) listModules(inner, out);
      out.push_back(m);
    }
}

template <class F>
void forEachDestination(ug_base* m, F f) {
  for (auto it = m->plugs.rbegin(); it != m->plugs.rend(); ++it) {
    UPlug* p = *it;
    if (p->direction == DR_IN || p->direction == DR_PARAMETER) continue;
    for (UConnection* c : p->connections)
      if (c->source == p && f(c->destination->owner)) return;
  }
}

template <class F>
void forEachSource(ug_base* m, F f) {
  for (auto it = m->plugs.rbegin(); it != m->plugs.rend(); ++it) {
    UPlug* p = *it;
    for (UConnection* c : p->connections)
      if (c->destination == p) f(c->source->owner);
  }
}

int depthOf(ug_base* m, std::vector<ug_base*>& marked) {
  if (m->sortOrder >= 0) return m->sortOrder;
  if (m->sortOrder == kVisiting) return kVisiting;
  m->sortOrder = kVisiting;
  marked.push_back(m);
  int best = -1;
  forEachDestination(m, [&](ug_base* d) {
    best = std::max(best, depthOf(d, marked));
    return false;
  });
  return best + 1;
}

[[noreturn]] void feedback(ug_base* a, ug_base* b) { throw PxException{PxException::kFeedback, a, b}; }

}  // namespace

void AssignSortOrders(ug_container* top) {
  std::vector<ug_base*> all;
  listModules(top, all);
  all.push_back(top);
  std::size_t front = 0;
  for (;;) {
    while (front < all.size() && all[front]->sortOrder >= 0) ++front;
    if (front == all.size()) return;

    // Walk downstream to a module with no unvisited consumer.
    ug_base* m = all[front];
    std::vector<ug_base*> walked;
    for (;;) {
      ug_base* next = nullptr;
      forEachDestination(m, [&](ug_base* d) {
        if (d->sortOrder != kUnvisited) return false;
        next = d;
        return true;
      });
      if (!next) break;
      m->sortOrder = kVisiting;
      walked.push_back(m);
      m = next;
    }
    for (ug_base* w : walked) w->sortOrder = kUnvisited;

    std::vector<ug_base*> marked;
    const int depth = depthOf(m, marked);
    for (ug_base* w : marked) w->sortOrder = kUnvisited;
    m->sortOrder = std::max(depth, 0) + earlySortLift(m);

    std::deque<ug_base*> queue;
    forEachSource(m, [&](ug_base* u) {
      if (u == m) feedback(u, m);
      if (u->sortOrder == kUnvisited) {
        u->sortOrder = kVisiting;
        queue.push_back(u);
      } else if (u->sortOrder >= 0 && u->sortOrder < m->sortOrder) {
        feedback(u, m);
      }
    });

    while (!queue.empty()) {
      ug_base* u = queue.front();
      queue.pop_front();
      if (u->sortOrder >= 0) continue;
      bool ready = true;
      int highest = -1;
      forEachDestination(u, [&](ug_base* d) {
        if (d->sortOrder < 0 && d != u) {
          ready = false;
          return true;
        }
        highest = std::max(highest, d->sortOrder);
        return false;
      });
      if (!ready) {
        u->sortOrder = kUnvisited;  // reached again by the main loop
        continue;
      }
      ug_base* lowestSource = nullptr;
      bool self = false;
      forEachSource(u, [&](ug_base* s) {
        if (s == u) {
          self = true;
        } else if (s->sortOrder == kUnvisited) {
          s->sortOrder = kVisiting;
          queue.push_back(s);
        } else if (s->sortOrder >= 0 && (!lowestSource || s->sortOrder < lowestSource->sortOrder)) {
          lowestSource = s;
        }
      });
      if (self) feedback(u, u);
      u->sortOrder = highest + kOrderStep + earlySortLift(u);
      if (lowestSource && lowestSource->sortOrder < u->sortOrder) feedback(lowestSource, u);
    }
  }
}

void ReorderVoiceLists(ug_container* box) {
  for (Voice* v : box->voices) {
    std::vector<ug_base*> sorted;
    sorted.reserve(v->modules.size());
    for (ug_base* m : v->modules) {
      auto at = std::find_if(sorted.begin(), sorted.end(), [&](ug_base* o) { return o->sortOrder >= m->sortOrder; });
      sorted.insert(at, m);
      if (auto* inner = dynamic_cast<ug_container*>(m)) ReorderVoiceLists(inner);
    }
    v->modules = std::move(sorted);
  }
}

void MakeVoices(ug_container* box) {
  for (ug_base* m : box->voices[0]->modules)
    if (auto* inner = dynamic_cast<ug_container*>(m)) MakeVoices(inner);
  ug_notesource* ns = box->voices[0]->noteSource;
  if (!ns || !ns->IsPolyphonicSource() || !(ns->flags & UGF_CLONE_PER_VOICE)) return;
  while (static_cast<int>(box->voices.size()) < box->polyphony) box->AddVoice();
}

void FinishGraph(ug_container* top) {
  AssignSortOrders(top);
  ReorderVoiceLists(top);
  MakeVoices(top);
}

}  // namespace px
