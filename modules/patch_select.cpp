/*
 * Keeps a program number and broadcasts each change of it. A request from the user interface
 * stores the program, then comes back through the UI notification to be announced; an incoming
 * MIDI program change is stored and announced straight away. Announcing sends a Program Change on
 * MIDI Out and queues the program for the modules of the open voices of the parent container.
 */
#include "modules/patch_select.h"

#include "engine/audio_master.h"
#include "engine/engine_host.h"
#include "engine/runtime_catalog.h"
#include "engine/ug_container.h"

namespace px {

PX_REGISTER_RUNTIME(ug_patch_sel)

void ug_patch_sel::ListInterface(InterfaceList& l) {
  ug_midi_device::ListInterface(l);
  l.add(&midiOut, DR_OUT, DT_MIDI, "MIDI Out", "", "", 0, "Transmits MIDI Program change messages");
}

void ug_patch_sel::Open() {
  ug_midi_device::Open();
  SetProcessFunction(&ug_base::SleepIfIdle);
}

void ug_patch_sel::RequestProgram(int p) {
  // Out-of-range or unchanged programs are dropped, so repeating a request sends nothing.
  if (p < 0 || p > 127 || p == Program()) return;
  program.store(static_cast<short>(p), std::memory_order_release);
  SendUiMessage(UIN_PROGRAM_SELECTED, 0);
}

void ug_patch_sel::OnUiNotify(int code, int value) {
  if (code != UIN_PROGRAM_SELECTED) {
    ug_midi_device::OnUiNotify(code, value);
    return;
  }
  // Announces only while open.
  if (flags & UGF_OPEN) Announce(clock);
}

void ug_patch_sel::Announce(std::uint32_t time) {
  const int p = Program();
  // A negative channel sends on channel 0; channel 3 gives status 0xC3.
  const int ch = channel < 0 ? 0 : channel;
  midiOut.push(time, midiWord(0xC0 + ch, p, 0));
  GetPlug(kMidiOut)->TransmitState(clock, ST_ONE_OFF);
  WakeConsumers(GetPlug(kMidiOut));
  ug_container* box = parentContainer;
  if (!box || !master) return;
  // Modules of nested containers follow their own patch memory and get nothing.
  const std::uint32_t t = master->SubBlockEnd();
  for (Voice* v : box->voices) {
    if (!v->open) continue;
    for (ug_base* m : v->modules)
      if (m->parentContainer == box) m->QueueProgramChange(t, p);
  }
}

void ug_patch_sel::OnMidiData(std::uint32_t time, std::int32_t message) {
  if ((midiStatus(message) & 0xF0) != 0xC0) return;
  const int p = midiData1(message);
  // A repeated program change is not announced again.
  if (p == Program()) return;
  program.store(static_cast<short>(p), std::memory_order_release);
  Announce(clock);
  if (master && master->host)
    if (auto* r = dynamic_cast<Refreshable*>(docObject)) master->host->RequestRefresh(r);
}

}  // namespace px
