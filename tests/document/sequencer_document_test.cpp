// The sequencer documents: damaged pattern data from a patch is kept as stored but clamped wherever it is
// used; the parameters the panel edits; and the patterns reaching the runtime module while it plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "document/doc_objects.h"
#include "document/graph_builder.h"
#include "document/patch_builder.h"
#include "document/sequencer_records.h"
#include "engine/audio_master.h"
#include "engine/ug_container.h"
#include "modules/sequencers.h"
#include "support/engine_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

template <class T>
T* Find(CContainer* box, const char* type) {
  for (CDocOb* c : box->children)
    if (c->moduleType && c->moduleType->name == type) return static_cast<T*>(c);
  return nullptr;
}

class Counter : public Notifiable {
 public:
  void onNotify(Notifier*, int code, std::intptr_t) override { codes.push_back(code); }
  std::vector<int> codes;
};

generic_parameter* Param(CUG* m, const char* name) {
  for (const auto& p : m->ownParameters())
    if (p->getName() == name) return p.get();
  return nullptr;
}

class RefreshHost : public TestHost {
 public:
  void RequestRefresh(Refreshable* obj) override { requests.push_back(obj); }
  std::vector<Refreshable*> requests;
};

// A built graph on its own master with a MIDI probe.
struct Built {
  explicit Built(CContainer* root) : master(&host, 44100, 96) { top = BuildRuntime(root, &master); }
  ~Built() {
    if (top->flags & UGF_OPEN) top->Close();
    delete top;
  }
  ug_midi_probe* probe(UPlug* out) {
    auto* p = new ug_midi_probe();
    p->AttachMaster(&master);
    p->CreatePlugsFromDescriptors();
    top->AppendModule(p);
    p->SetupPlugBuffers();
    p->sortOrder = -5;
    ConnectPlugs(out, p->GetPlug(0));
    return p;
  }
  void start() {
    master.Reset(top);
    master.running = true;
  }
  void run(int n) {
    while (n > 0) {
      master.RunHostBlock(std::min(n, 96));
      n -= 96;
    }
  }
  RefreshHost host;
  PxAudioMaster master;
  ug_container* top = nullptr;
};

std::vector<int> NoteOns(const ug_midi_probe* p) {
  std::vector<int> n;
  for (const MidiMessage& m : p->received)
    if ((m.word & 0xF0) == 0x90) n.push_back(midiData1(m.word));
  return n;
}

}  // namespace

// A patch with more steps than a pattern holds, a long song with entries past the last pattern, a
// current pattern out of range, drum bits past the last drum and notes past 127: it loads, goes back out
// byte for byte, and every use sees values in range.
TEST(SequencerDocument, DamagedDataIsKeptButClampedWhereUsed) {
  std::vector<std::uint8_t> bytes;
  {
    PatchBuilder b;
    auto* drum = static_cast<CDrumSeq*>(b.add("Drum Sequencer"));
    drum->patterns[0] = std::vector<std::int32_t>(40, 2);  // kick on every step, 40 steps
    drum->patterns[1] = {static_cast<std::int32_t>(1u << 20) | 2};
    drum->songList.assign(150, 77);
    drum->songList[1] = -5;
    drum->currentPattern = 50;
    auto* step = static_cast<CStepSeq2*>(b.add("Step Sequencer"));
    step->patterns[0] = {SeqStep{{200, 999, -4, 7}, false}, SeqStep{{60, 100, 0, 0}, true}};
    step->currentPattern = -3;
    step->songList = {4};
    bytes = b.bytes();
  }
  // Reading reverses a container's children, so the second read writes the first stream again.
  PatchBuilder once, twice;
  ASSERT_TRUE(once.document().loadPatchBytes(bytes, true));
  ASSERT_TRUE(twice.document().loadPatchBytes(once.bytes(), true));
  EXPECT_EQ(twice.bytes(), bytes);
  auto* drum = Find<CDrumSeq>(twice.root(), "Drum Sequencer");
  auto* step = Find<CStepSeq2>(twice.root(), "Step Sequencer");
  ASSERT_TRUE(drum && step);
  EXPECT_EQ(drum->patterns[0].size(), 40u);  // kept as stored
  EXPECT_EQ(drum->songList.size(), 150u);

  auto d = std::make_unique<SequencerPatterns>();
  drum->fillSnapshot(*d);
  EXPECT_EQ(d->kind, SequencerPatterns::kDrums);
  EXPECT_EQ(d->stepCount[0], kSeqMaxSteps);
  EXPECT_EQ(d->currentPattern, kSeqPatterns - 1);
  EXPECT_EQ(d->song[0], kSeqPatterns - 1);
  EXPECT_EQ(d->song[1], -1);
  EXPECT_EQ(d->song[99], kSeqPatterns - 1);
  EXPECT_EQ(drum->stepCount(0), kSeqMaxSteps);
  EXPECT_EQ(drum->stepCount(77), 0);
  EXPECT_EQ(Param(drum, "Pattern")->getValueText(), "31");
  EXPECT_EQ(Param(drum, "StepCount")->getValueText(), "0");  // pattern 31 is empty

  MidiBar bar;
  for (int p = -2; p < 40; ++p) {
    drum->buildBar(p, bar);
    step->buildBar(p, bar);
  }
  drum->buildBar(1, bar);
  EXPECT_EQ(bar.Size(), 2);  // the kick; bit 20 plays nothing
  drum->buildBar(0, bar);
  EXPECT_EQ(bar.length, 6 * kSeqMaxSteps);

  step->fillSnapshot(*d);
  EXPECT_EQ(d->kind, SequencerPatterns::kSteps);
  EXPECT_EQ(d->currentPattern, 0);
  EXPECT_EQ(d->song[0], 4);
  EXPECT_EQ(d->song[1], -1);
  step->buildBar(0, bar);
  // Note 200 is a rest: the first note is the tied 60, ended a tick after the bar.
  EXPECT_EQ(bar.length, 13);
  EXPECT_EQ(Param(step, "Note")->getValueText(), "200");
  EXPECT_EQ(Param(step, "Velocity")->getValueText(), "999");
}

TEST(SequencerDocument, ParametersOfBothKinds) {
  PatchBuilder b;
  struct Row {
    int id;
    std::string name;
    int type;
    std::string list;
  };
  auto rows = [](CUG* m) {
    std::vector<Row> out;
    for (const auto& p : m->ownParameters())
      if (p->getName() != "Title") out.push_back({p->getId(), p->getName(), p->getDatatype(), p->getEnumList()});
    return out;
  };
  const std::vector<Row> base = {{0, "BPM", PT_DOUBLE, ""},       {2, "StepCount", PT_ENUM, "range 1,32"},
                                 {3, "Bar", PT_ENUM, "range 0,99"}, {4, "Pattern", PT_ENUM, "range -1,99"},
                                 {8, "Mode", PT_ENUM, "Patt Mode,Song Mode"}, {9, "Beat", PT_BOOL, ""}};
  std::vector<Row> stepRows = base;
  stepRows.insert(stepRows.end(), {{1, "StepNum", PT_ENUM, "range 0,99"},
                                   {5, "Note", PT_ENUM, "range -1,127"},
                                   {6, "Velocity", PT_ENUM, "range 0,127"},
                                   {7, "Modulation", PT_ENUM, "range 0,127"},
                                   {10, "Slide", PT_BOOL, ""}});
  auto same = [](const std::vector<Row>& a, const std::vector<Row>& e) {
    ASSERT_EQ(a.size(), e.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE(e[i].name);
      EXPECT_EQ(a[i].id, e[i].id);
      EXPECT_EQ(a[i].name, e[i].name);
      EXPECT_EQ(a[i].type, e[i].type);
      EXPECT_EQ(a[i].list, e[i].list);
    }
  };
  same(rows(b.add("Drum Sequencer")), base);
  same(rows(b.add("Step Sequencer")), stepRows);
}

// "Pattern": above 30 becomes 31, the same value changes nothing; in song mode it is written at the
// position "Bar" edits, and -1 empties that position. "StepCount" resizes the current pattern and keeps
// "StepNum" inside it; the step values follow the edited step.
TEST(SequencerDocument, EditingThroughParameters) {
  PatchBuilder b;
  auto* s = static_cast<CStepSeq2*>(b.add("Step Sequencer"));
  Counter pattern, stepCount, stepNum, note;
  Param(s, "Pattern")->attach(&pattern);
  Param(s, "StepCount")->attach(&stepCount);
  Param(s, "StepNum")->attach(&stepNum);
  Param(s, "Note")->attach(&note);

  Param(s, "Pattern")->setValueText("40");
  EXPECT_EQ(s->currentPattern, 31);
  EXPECT_EQ(pattern.codes.size(), 1u);
  Param(s, "Pattern")->setValueText("35");
  EXPECT_EQ(pattern.codes.size(), 1u);
  EXPECT_EQ(s->songList[1], -1);  // pattern mode: the song is untouched

  Param(s, "StepCount")->setValueText("8");
  EXPECT_EQ(s->patterns[31].size(), 8u);
  EXPECT_EQ(stepCount.codes.size(), 1u);
  Param(s, "StepNum")->setValueText("20");
  EXPECT_EQ(s->stepNum(), 7);
  Param(s, "Note")->setValueText("64");
  Param(s, "Velocity")->setValueText("300");
  Param(s, "Slide")->setValueText("1");
  EXPECT_EQ(s->patterns[31][7], (SeqStep{{64, 127, 0, 0}, true}));
  Param(s, "StepCount")->setValueText("4");
  EXPECT_EQ(s->stepNum(), 3);
  EXPECT_EQ(Param(s, "Note")->getValueText(), "-1");  // the new edited step is a rest
  EXPECT_GE(note.codes.size(), 2u);
  Param(s, "StepCount")->setValueText("0");
  EXPECT_EQ(s->patterns[31].size(), 1u);

  Param(s, "Mode")->setValueText("1");
  Param(s, "Bar")->setValueText("5");
  Param(s, "Pattern")->setValueText("3");
  EXPECT_EQ(s->songList[5], 3);
  Param(s, "Pattern")->setValueText("-1");
  EXPECT_EQ(s->songList[5], -1);
  EXPECT_EQ(s->currentPattern, 3);
  Param(s, "Bar")->setValueText("150");
  EXPECT_EQ(s->editPosition(), 99);
}

// The document's patterns play; an edit while the engine runs takes effect at the next bar; the
// beat indicator reaches the "Beat" parameter at the refresh the engine asked for.
TEST(SequencerDocument, TheEngineFollowsTheDocument) {
  PatchBuilder b;
  auto* drum = static_cast<CDrumSeq*>(b.add("Drum Sequencer"));
  drum->patterns[0] = {2, 2, 2, 2};  // kick, 24 ticks
  drum->patterns[1] = {4, 4, 4, 4};  // snare
  Built g(b.root());
  ug_midi_probe* probe = g.probe(drum->runtime->GetPlug(ug_step_sequencer::kMidiOut));
  g.start();
  g.run(2000);
  ASSERT_FALSE(g.host.requests.empty());
  EXPECT_EQ(g.host.requests.back(), static_cast<Refreshable*>(drum));
  Counter beat;
  Param(drum, "Beat")->attach(&beat);
  drum->refresh();
  EXPECT_EQ(Param(drum, "Beat")->getValueText(), "1");
  EXPECT_EQ(beat.codes, std::vector<int>{NT_VALUE_CHANGED});

  drum->setPattern(1);
  drum->toggleDrum(0, 3);  // the low tom joins step 0 of pattern 1
  g.run(22050 * 2 - 2000 - 100);
  EXPECT_EQ(NoteOns(probe), (std::vector<int>{35, 35, 35, 35, 38, 45, 38, 38, 38}));
  EXPECT_EQ(drum->playingPattern(), 1);
}
