// Sound and MIDI between the host and the graph and between modules: the host bridge modules, the
// adders that sum audio and merge MIDI, and the MIDI device base.
#pragma once
#include <vector>

#include "engine/ug_base.h"

namespace px {

// "VST Input": host input channels as audio outputs, host MIDI on "MIDI Out".
class ug_vst_in : public ug_base {
 public:
  PX_UG_CREATE(ug_vst_in)
  ~ug_vst_in() override;
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void Close() override;
  void SetHostInputs(float* const* pointers);
  void Copier(int offset, int n);
  UMidiBuffer& MidiOut() { return midiOut; }

  UMidiBuffer midiOut;
  std::vector<const float*> host;
};

// "VST Output": audio inputs copied (or added) into the host's output channels; MIDI for the host.
class ug_vst_out : public ug_base {
 public:
  ug_vst_out();
  PX_UG_CREATE(ug_vst_out)
  ~ug_vst_out() override;
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void Close() override;
  void SetHostOutputs(float* const* pointers);
  void Chooser(int offset, int n);
  void Overwrite(int offset, int n);
  void Accumulate(int offset, int n);

  midi_input midiIn;
  std::vector<float*> host;
};

// "Float Adder": sums the running inputs, folds the static ones into one constant.
class ug_adder : public ug_base {
 public:
  PX_UG_CREATE(ug_adder)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void OnPlugStateChange(std::uint32_t time, UConnection* c, int state) override;
  void Recompute(std::uint32_t time);
  void ProcessStatic(int offset, int n);
  void ProcessRun(int offset, int n);

  float* out = nullptr;
  InputArray_Float in;
  std::vector<const float*> running;  // reserved at Open so that state changes never allocate
  float constant = 0.f;
};

// "Voice Combiner": the adder where a patch sums its voices by hand.
class ug_voice_combiner : public ug_adder {
 public:
  ug_voice_combiner() { flags |= UGF_MONOPHONIC_ONLY; }
  PX_UG_CREATE(ug_voice_combiner)
};

// "MIDI Adder2": merges its inputs into one buffer in time order.
class ug_adder_midi : public ug_base {
 public:
  PX_UG_CREATE(ug_adder_midi)
  void ListInterface(InterfaceList& l) override;
  void RunBlock(int n) override;

  UMidiBuffer out;
  InputArray_Midi2 in;
};

// Base of channel-filtered MIDI modules: each received message is handled at its own sample.
class ug_midi_device : public ug_base {
 public:
  void ListInterface(InterfaceList& l) override;
  void RunBlock(int n) override;
  void HandleEvent(ug_event* e) override;
  virtual void OnMidiData(std::uint32_t time, std::int32_t message) {}

  short channel = 0;
  midi_input midiIn;
};

// "MIDI In": a MIDI input device's messages (none inside a plug-in).
class ug_midi_in : public ug_base {
 public:
  PX_UG_CREATE(ug_midi_in)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void RunBlock(int n) override;
  // Device side: messages to deliver (kept small; filled before processing).
  std::vector<MidiMessage> deviceQueue;

  UMidiBuffer out;
};

// "MIDI Out": reads and discards what reaches it (MIDI for the host goes to "VST Output").
class ug_midi_out : public ug_base {
 public:
  PX_UG_CREATE(ug_midi_out)
  void ListInterface(InterfaceList& l) override;
  void Open() override;
  void RunBlock(int n) override;

  midi_input in;
};

}  // namespace px
