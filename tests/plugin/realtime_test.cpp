// The audio thread allocates nothing in steady state and leaves the host's floating-point mode as
// it found it.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include "allocation_counter.h"
#include "engine/graph_order.h"
#include "engine/midi_paths.h"
#include "engine/ug_container.h"
#include "formats/midi_file.h"
#include "formats/wav.h"
#include "modules/midi_files.h"
#include "modules/midi_to_cv.h"
#include "modules/sound_files_fixture.h"
#include "modules/wave_files.h"
#include "plugin/px_vst.h"
#include "support/host_patch.h"
#include "support/vst_host.h"

using namespace px;
using namespace pxtest;

namespace {

// A small instrument: host MIDI -> a 4-voice "Midi to CV" -> summed gates -> every output channel.
ug_container* instrument(PxAudioMaster* m) {
  auto* top = new ug_container();
  top->AttachMaster(m);
  auto adopt = [&](ug_base* u, ug_container* box) {
    u->AttachMaster(m);
    u->CreatePlugsFromDescriptors();
    box->AppendModule(u);
  };
  auto* in = new ug_vst_in();
  adopt(in, top);
  in->SetupPlugBuffers();
  auto* out = new ug_vst_out();
  adopt(out, top);
  out->AddPlug(DR_IN, DT_AUDIO);
  out->AddPlug(DR_IN, DT_AUDIO);
  out->SetupPlugBuffers();
  auto* box = new ug_container();
  adopt(box, top);
  box->polyphony = 4;
  box->SetupPlugBuffers();
  auto* cv = new ug_midi_to_cv();
  adopt(cv, box);
  cv->SetupPlugBuffers();
  ConnectPlugs(in->GetPlug(0), cv->GetPlug(0));
  auto* sum = new ug_voice_combiner();
  adopt(sum, top);
  sum->SetupPlugBuffers();
  ConnectPlugs(cv->GetPlug(3), sum->GetPlug(1));
  ConnectPlugs(cv->GetPlug(4), sum->GetPlug(1));
  ConnectPlugs(sum->GetPlug(0), out->GetPlug(1));
  ConnectPlugs(sum->GetPlug(0), out->GetPlug(2));
  box->SetupVoices();
  FinishGraph(top);
  return top;
}

}  // namespace

TEST(RealTime, SteadyStateProcessingAllocatesNothing) {
  VstHost h([](vst2::HostCallback cb) {
    EffectOptions o;
    o.numOutputs = 2;
    o.midiIn = true;
    o.graphFactory = instrument;
    return CreateEffect(cb, &o);
  });
  ASSERT_TRUE(h.loaded());
  h.start(44100, 300);
  auto* fx = static_cast<PxVst*>(h.effect()->object);
  std::vector<float> l(300), r(300);
  float* outs[2] = {l.data(), r.data()};
  std::vector<vst2::VstMidiEvent> notes(4);
  std::vector<char> evbuf(sizeof(vst2::VstEvents) + 8 * sizeof(void*));
  auto* ev = reinterpret_cast<vst2::VstEvents*>(evbuf.data());
  auto block = [&](int i) {
    for (int k = 0; k < 4; ++k) {
      notes[k] = vst2::VstMidiEvent{};
      notes[k].type = vst2::kVstMidiType;
      notes[k].byteSize = 24;
      notes[k].deltaFrames = k * 50;
      notes[k].midiData[0] = static_cast<char>((i + k) % 2 ? 0x80 : 0x90);
      notes[k].midiData[1] = static_cast<char>(48 + (i * 7 + k * 5) % 36);
      notes[k].midiData[2] = 100;
      vst2::eventList(ev)[k] = reinterpret_cast<vst2::VstEvent*>(&notes[k]);
    }
    ev->numEvents = 4;
    fx->processEvents(ev);
    fx->processReplacing(nullptr, outs, 300);
  };
  for (int i = 0; i < 200; ++i) block(i);  // warm-up: every voice has played
  const unsigned csr = _mm_getcsr();
  {
    AllocationScope counted;
    for (int i = 0; i < 2000; ++i) block(i);
    EXPECT_EQ(counted.count(), 0);
  }
  EXPECT_EQ(_mm_getcsr(), csr);
  float peak = 0;
  for (float v : l) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.f);  // it did play
}

// Host automation every block, controllers and program changes from the host's MIDI: still nothing is
// allocated on the audio thread once every path has run.
TEST(RealTime, HostAutomationAndMidiAutomationAllocateNothing) {
  pxtest::ControlsPatchSpec layout;
  layout.sliders = {{"Cutoff", 0, 10, 7}, {"Res", 0, 10, 1}, {"Drive", -5, 5, 99, 300}};
  auto h = pxtest::HostFor(pxtest::ControlsPatch(layout));
  ASSERT_TRUE(h->loaded());
  h->start(44100, 300);
  vst2::AEffect* e = h->effect();
  const int params[] = {pxtest::ParamIndex(*h, "Cutoff"), pxtest::ParamIndex(*h, "Res"),
                        pxtest::ParamIndex(*h, "Drive"), pxtest::ParamIndex(*h, "Mode")};
  std::vector<float> a(300), b(300), c(300);
  float* outs[3] = {a.data(), b.data(), c.data()};
  std::vector<vst2::VstMidiEvent> midi(5);
  std::vector<char> evbuf(sizeof(vst2::VstEvents) + 8 * sizeof(void*));
  auto* ev = reinterpret_cast<vst2::VstEvents*>(evbuf.data());
  auto block = [&](int i) {
    const unsigned char messages[5][3] = {{0xB0, 99, 2},
                                          {0xB0, 98, 44},
                                          {0xB0, 9, static_cast<unsigned char>(i % 128)},
                                          {0xB0, static_cast<unsigned char>(i % 2 ? 7 : 33), static_cast<unsigned char>((i * 5) % 128)},
                                          {0xC0, static_cast<unsigned char>(i % 4), 0}};
    for (int k = 0; k < 5; ++k) {
      midi[k] = vst2::VstMidiEvent{};
      midi[k].type = vst2::kVstMidiType;
      midi[k].byteSize = 24;
      midi[k].deltaFrames = k * 40;
      for (int j = 0; j < 3; ++j) midi[k].midiData[j] = static_cast<char>(messages[k][j]);
      vst2::eventList(ev)[k] = reinterpret_cast<vst2::VstEvent*>(&midi[k]);
    }
    ev->numEvents = i % 7 == 0 ? 5 : 3;
    h->midiOut.clear();  // the test host's own record keeps its room
    e->dispatcher(e, vst2::effProcessEvents, 0, 0, ev, 0.f);
    e->setParameter(e, params[i % 4], static_cast<float>(i % 50) / 49.f);
    e->processReplacing(e, nullptr, outs, 300);
  };
  h->midiOut.reserve(4096);
  for (int i = 0; i < 300; ++i) block(i);
  {
    AllocationScope counted;
    for (int i = 0; i < 2000; ++i) block(i);
    EXPECT_EQ(counted.count(), 0);
  }
  float peak = 0;
  for (float v : a) peak = std::max(peak, std::abs(v));
  EXPECT_GT(peak, 0.f);
}

// The file players and recorders in steady state: a looping "MIDI Player" drives a "Soundfont Player"
// (voices taken and stolen, program changes, bends), "Audio In" loops a file, "Audio Out" records both
// and "MIDI Recorder" the notes. Their files were read and their writers started when they opened; from
// then on the audio thread allocates nothing.
TEST(RealTime, FilePlayersAndRecordersAllocateNothing) {
  ScratchFolder dir;
  formats::MidiTrackEncoder song;
  for (int i = 0; i < 64; ++i) {
    const auto tick = static_cast<uint64_t>(i * 24);
    song.channel(tick, 0xC0 | (i % 3), static_cast<uint8_t>(i % 2));
    song.channel(tick, 0xE0 | (i % 3), 0, static_cast<uint8_t>(32 + i % 64));
    song.channel(tick, 0x90 | (i % 3), static_cast<uint8_t>(40 + (i * 7) % 40), 100);
    song.channel(tick + 60, 0x80 | (i % 3), static_cast<uint8_t>(40 + (i * 7) % 40), 0);
  }
  ASSERT_TRUE(song.end(64 * 24 + 96));
  WriteBytes(dir / "song.mid", formats::encodeMidiFile(0, 96, {song.takeBytes()}).value());
  formats::WavWriteOptions loop{formats::WavWriteFormat::Pcm16, formats::PcmConversion::FullScale,
                                formats::WavLoop{100, 900}};
  ASSERT_TRUE(formats::writeWavFile(dir / "clip.wav", {std::vector<float>(1000, 0.25f)}, 44100, loop));

  SoundFontLayout layout;
  layout.samples.push_back(LoopedSine("Sine", 100, 4, 44000, 69));
  AddPreset(layout, "Sine", 0, 0, {{sfgen::kSampleModes, kSfLoopContinuous}}, 0);
  AddPreset(layout, "Held", 0, 1, {{sfgen::kSampleModes, kSfLoopUntilRelease}}, 0);
  SoundFontRig r(BuildSoundFont(layout), 6, 44100, 300);
  TestEngine& e = r.e;
  e.host.dataFolder = dir.path();
  auto* player = e.add<ug_midi_player>();
  e.setDefaults(player);
  e.set(player, "File Name", "song");
  e.set(player, "Loop Mode", "1");
  ConnectPlugs(player->GetPlug(2), r.player->GetPlug(0));
  auto* recorder = e.add<ug_midi_recorder>();
  e.setDefaults(recorder);
  e.set(recorder, "File Name", "take");
  e.connect(player, "MIDI Out", recorder, "MIDI In");
  auto* in = e.add<ug_wave_in>();
  e.setDefaults(in);
  e.set(in, "Mode", "0");
  e.set(in, "File Name", "clip");
  auto* out = e.add<ug_wave_out>();
  e.setDefaults(out);
  e.set(out, "Mode", "0");
  e.set(out, "Format", "1");
  e.set(out, "Sample Time", "600");
  e.connect(r.player, "Left Out", out, "Left (Mono)");
  e.connect(in, "Left Out", out, "Right");
  e.start();
  e.run(44100 * 4, 300);  // every path has run: the song looped, the file looped, blocks were written
  // The test's own recorders of the sound keep their room.
  for (ug_probe* p : {r.left, r.right}) {
    p->samples.reserve(44100 * 30);
    p->states.reserve(100000);
  }
  {
    AllocationScope allocations;
    e.run(44100 * 20, 300);
    EXPECT_EQ(allocations.count(), 0);
  }
  EXPECT_GT(Peak(r.left->samples, r.left->samples.size() - 44100), 0.f);
  EXPECT_GT(recorder->MessagesRecorded(), 100u);
  EXPECT_TRUE(e.host.messages.empty());
}
