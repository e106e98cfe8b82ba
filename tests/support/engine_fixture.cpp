/*
 * Builds a module graph in process for tests and runs it. TestEngine owns a master and a top
 * container; adopt attaches each new module to that master, makes its plugs from descriptors,
 * appends it to a container and then sets up its plug buffers. The probe and source helpers add
 * such modules wired to a named plug, all before start. start sets up voices with every container
 * ahead of its ancestors, orders the graph and resets the master, and run then drives RunHostBlock
 * in chunks.
 */
#include "support/engine_fixture.h"

#include <stdexcept>

#include "engine/runtime_catalog.h"

namespace pxtest {

using namespace px;

void ug_probe::ListInterface(InterfaceList& l) { l.add(&in, DR_IN, DT_AUDIO, "In", "0", "", 0, ""); }

void ug_probe::Open() {
  ug_base::Open();
  SetProcessFunction(&ug_probe::Record);
}

// Appends the n samples from offset, so samples holds every processed stretch joined in call
// order.
void ug_probe::Record(int offset, int n) { samples.insert(samples.end(), in + offset, in + offset + n); }

// Logs each change as (time, state); the connection argument is not used.
void ug_probe::OnPlugStateChange(std::uint32_t time, UConnection*, int state) { states.emplace_back(time, state); }

void ug_midi_probe::ListInterface(InterfaceList& l) { l.add(&in, DR_IN, DT_MIDI, "MIDI In", "", "", 0, ""); }

void ug_midi_probe::Open() { ug_base::Open(); }

void ug_midi_probe::RunBlock(int n) {
  // Drains the whole queue before the base RunBlock, keeping arrival order in received.
  while (!in.empty()) {
    received.push_back(in.peek());
    in.pop();
  }
  ug_base::RunBlock(n);
}

void ug_midi_source::ListInterface(InterfaceList& l) { l.add(&out, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, ""); }

void ug_midi_source::Open() { ug_base::Open(); }

void ug_midi_source::Schedule(std::uint32_t time, int status, int d1, int d2) {
  pending.push_back(MidiMessage{time, 0, midiWord(status, d1, d2)});
}

void ug_midi_source::RunBlock(int n) {
  bool any = false;
  // A message is due when its time is before clock + n, e.g. clock 96 and n 96 send times up to
  // 191 and keep 192; due messages go out in the order they were scheduled, not sorted by time.
  const std::uint32_t end = clock + static_cast<std::uint32_t>(n);
  for (auto it = pending.begin(); it != pending.end();) {
    if (it->time < end) {
      out.push(it->time, it->word);
      it = pending.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  // Consumers are woken only in blocks where at least one message was pushed.
  if (any) WakeConsumers(GetPlug(0));
  ug_base::RunBlock(n);
}

TestEngine::TestEngine(double sampleRate, int block) : hostBlockSize(block) {
  master = new PxAudioMaster(&host, sampleRate, block);
  top = new ug_container();
  top->AttachMaster(master);
  top->CreatePlugsFromDescriptors();
  top->SetupPlugBuffers();
}

TestEngine::~TestEngine() {
  // Close runs only when the top container carries UGF_OPEN; top is deleted before the master it
  // was attached to.
  if (top->flags & UGF_OPEN) top->Close();
  delete top;
  delete master;
}

void TestEngine::adopt(ug_base* m, ug_container* box) {
  // A null box means the top container.
  if (!box) box = top;
  m->AttachMaster(master);
  m->CreatePlugsFromDescriptors();
  box->AppendModule(m);
  m->SetupPlugBuffers();
}

ug_base* TestEngine::addByName(const std::string& runtimeClass, ug_container* box) {
  ug_base* m = CreateRuntimeByClassName(runtimeClass);
  // An unknown class name throws rather than returning null.
  if (!m) throw std::runtime_error("no runtime class " + runtimeClass);
  adopt(m, box);
  return m;
}

ug_container* TestEngine::addContainer(int polyphony, ug_container* box) {
  auto* c = add<ug_container>(box);
  c->polyphony = static_cast<short>(polyphony);
  return c;
}

UPlug* TestEngine::plug(ug_base* m, const std::string& name) {
  UPlug* p = m->FindPlug(name);
  if (!p) throw std::runtime_error("no plug " + name);
  return p;
}

void TestEngine::set(ug_base* m, const std::string& input, const std::string& text) {
  plug(m, input)->SetValueFromText(text);
}

void TestEngine::setDefaults(ug_base* m) {
  // The interface is listed again only to read default texts, with each plug's descriptorIndex
  // used as an index into this list's items.
  InterfaceList l;
  m->ListInterface(l);
  for (UPlug* p : m->plugs) {
    // Plugs without a descriptor (negative index), wired plugs and MIDI plugs keep their values;
    // of the rest, only inputs and parameters are set.
    if (p->descriptorIndex < 0 || p->IsConnected() || p->dataType == DT_MIDI) continue;
    if (p->direction != DR_IN && p->direction != DR_PARAMETER) continue;
    p->SetValueFromText(l.items[static_cast<std::size_t>(p->descriptorIndex)].defaultText);
  }
}

void TestEngine::connect(ug_base* from, const std::string& output, ug_base* to, const std::string& input) {
  ConnectPlugs(plug(from, output), plug(to, input));
}

ug_probe* TestEngine::probe(ug_base* m, const std::string& output) {
  auto* p = add<ug_probe>(m->parentContainer);
  connect(m, output, p, "In");
  return p;
}

ug_midi_probe* TestEngine::midiProbe(ug_base* m, const std::string& output) {
  auto* p = add<ug_midi_probe>(m->parentContainer);
  connect(m, output, p, "MIDI In");
  return p;
}

ug_midi_source* TestEngine::midiInto(ug_base* m, const std::string& input) {
  // A module with no parent container, such as top, gets its source in top; probe and midiProbe
  // have no such fallback.
  auto* s = add<ug_midi_source>(m->parentContainer ? m->parentContainer : top);
  connect(s, "MIDI Out", m, input);
  return s;
}

void TestEngine::start() {
  // Containers with a note source get their voice layout before ordering.
  std::vector<ug_container*> boxes;
  // Depth-first walk with a stack: each container is recorded before any container nested in it.
  std::vector<ug_container*> todo{top};
  while (!todo.empty()) {
    ug_container* b = todo.back();
    todo.pop_back();
    boxes.push_back(b);
    // Nested containers are found only among voice 0's modules.
    for (ug_base* m : b->voices[0]->modules)
      if (auto* c = dynamic_cast<ug_container*>(m)) todo.push_back(c);
  }
  // Walking the list backwards sets up every nested container's voices before its parent's.
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) (*it)->SetupVoices();
  FinishGraph(top);
  master->Reset(top);
  master->running = true;
}

void TestEngine::run(int samples, int block) {
  // block <= 0 means the constructor's size; the last chunk may be short, e.g. 200 samples at 96
  // run as 96, 96, 8.
  if (block <= 0) block = hostBlockSize;
  while (samples > 0) {
    const int n = samples < block ? samples : block;
    master->RunHostBlock(n);
    samples -= n;
  }
}

}  // namespace pxtest
