// Every module type the registry holds (so types added later are covered as they land), alone in the
// patch and inside a four-voice container, played as a plug-in: each audio input in turn driven by NaN,
// infinities, 1e30 either way, denormals, steps and a stream, and each plug value set at and beyond the
// ends of its range while it plays. No crash, no allocation on the audio thread once started, never a
// non-finite sample to the host, and none reaching the plug-in's output from finite inputs either.
// PX_ROBUSTNESS_BLOCKS sets the blocks per condition (scripts/fuzz.sh --long plays them longer).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "base/message_sink.h"
#include "document/doc_objects.h"
#include "document/document.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "engine/midi_paths.h"
#include "module_types.h"
#include "parameters/enum_list.h"
#include "support/host_patch.h"

using namespace px;
using namespace pxtest;

namespace {

constexpr int kBlock = 128;  // also the sub-block size: the output module holds the whole block at its end
constexpr int kDefaultBlocks = 48;  // runaway states take some hundred milliseconds to grow
const char* const kProbeTitle = "Probe under test";

struct Condition {
  const char* name;
  bool finite;  // the plug-in's output must be finite before it reaches the host, too
  float (*sample)(int i);
};

const Condition kConditions[] = {
    {"silence", true, [](int) { return 0.f; }},
    {"NaN", false, [](int) { return std::numeric_limits<float>::quiet_NaN(); }},
    {"+infinity", false, [](int) { return std::numeric_limits<float>::infinity(); }},
    {"-infinity", false, [](int) { return -std::numeric_limits<float>::infinity(); }},
    {"+1e30", false, [](int) { return 1e30f; }},
    {"-1e30", false, [](int) { return -1e30f; }},
    {"denormals", true, [](int i) { return (i % 2 ? 1 : -1) * 1e-40f; }},
    {"steps", true, [](int i) { return (i / 37) % 2 ? 0.5f : -0.5f; }},
    {"stream", true, [](int i) { return 0.45f * std::sin(0.0627f * static_cast<float>(i)) + 0.05f * (static_cast<int>(static_cast<unsigned>(i) * 7919u % 13u) - 6) / 6.f; }},
};

const Condition& kStream = kConditions[8];
// Silence after hostile input: state it poisoned may linger (filters clear theirs within a second), so
// only the host's samples are checked.
const Condition kSilenceAfter{"silence after", false, [](int) { return 0.f; }};
constexpr int kVoices = 4;
constexpr int kWarmNotes = 8;

void SetPlugValue(PxVst* fx, CPlug2* p, const std::string& v) {
  std::lock_guard<std::recursive_mutex> g(fx->documentMutex);
  p->setValueText(v);
}

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

CUG* FindByTitle(CContainer* c, const std::string& title) {
  for (CUG* m : c->modules()) {
    if (m->title == title) return m;
    if (auto* inner = DocCast<CContainer>(m))
      if (CUG* found = FindByTitle(inner, title)) return found;
  }
  return nullptr;
}

// The values a plug is set to: the ends of its range and beyond them.
std::vector<std::string> EdgeValues(CPlug2* p) {
  switch (p->getDatatype()) {
    case DT_BOOL: return {"0", "1", "-1", "255"};
    case DT_ENUM: {
      const EnumBounds r = enumRange(p->getEnumList());
      return {std::to_string(r.min), std::to_string(r.max), std::to_string(static_cast<std::int64_t>(r.min) - 1),
              std::to_string(static_cast<std::int64_t>(r.max) + 1), "-32768", "32767"};
    }
    case DT_FLOAT:
    case DT_DOUBLE: return {"0", "-10", "10", "-1e9", "1e9", "1e-40"};
    default: return {};
  }
}

// A patch of one module of the type: alone in the top container, or in a voice container after a
// "Midi to CV" whose pitch drives its first audio input (so that it is cloned per voice). Its other
// audio inputs, its MIDI and its outputs are the plug-in's.
std::vector<std::uint8_t> ProbePatch(const ModuleType& t, bool voices, int* drivenInputs) {
  PatchBuilder b;
  b.settings().uniqueIdText = "PxRb";
  b.settings().pluginFlags = 1;
  CContainer* top = b.addContainer("Top");
  CContainer* box = top;
  CUG* keys = nullptr;
  if (voices) {
    box = b.addContainer("Voices", top);
    b.set(box, "Polyphony", std::to_string(kVoices));
    keys = b.add("Midi to CV", box);
    b.exposeInput(b.plug(keys, "MIDI In"), top);
  }
  CUG* m = b.add(t.info->name, box, kProbeTitle);
  *drivenInputs = 0;
  bool first = true;
  for (CPlug2* in : WireablePlugs(m, DR_IN)) {
    if (in->getDatatype() == DT_MIDI) {
      b.exposeInput(in, top);
    } else if (in->getDatatype() == DT_AUDIO) {
      if (keys && first) {
        b.connect(b.plug(keys, "Pitch"), in);
      } else {
        b.exposeInput(in, top);
        ++*drivenInputs;
      }
      first = false;
    }
  }
  for (CPlug2* out : WireablePlugs(m, DR_OUT))
    if (out->getDatatype() == DT_AUDIO || out->getDatatype() == DT_MIDI) b.exposeOutput(out, top);
  return b.bytes();
}

class Player {
 public:
  explicit Player(VstHost& h) : h_(h), e_(h.effect()) {
    in_.assign(static_cast<std::size_t>(std::max(0, e_->numInputs)), std::vector<float>(kBlock));
    out_.assign(static_cast<std::size_t>(std::max(0, e_->numOutputs)), std::vector<float>(kBlock));
    for (auto& v : in_) inPtr_.push_back(v.data());
    for (auto& v : out_) outPtr_.push_back(v.data());
  }
  int inputs() const { return static_cast<int>(in_.size()); }

  // The test host's own room for events, made before anything is counted (an effect not yet started
  // takes the call and does nothing).
  void Prepare() {
    h_.midiOut.reserve(4096);
    for (int k = 0; k < 2; ++k) h_.sendMidi(0, 0x80, 60, 0);
    h_.process(inPtr_.data(), outPtr_.data(), kBlock);
  }

  // Plays `notes` overlapping notes, one a block, uncounted.
  void Warm(int notes) {
    for (int k = 0; k < notes + 2; ++k) {
      if (k < notes) h_.sendMidi(0, 0x90, 40 + 5 * k, 100);
      h_.midiOut.clear();
      h_.process(inPtr_.data(), outPtr_.data(), kBlock);
    }
  }

  // Plays blocks with `channel` driven by the condition (all channels when -1) and notes coming and
  // going; counts allocations inside the processing calls and checks what comes out.
  void Play(const Condition& c, int channel, int blocks) {
    for (int k = 0; k < blocks; ++k) {
      for (int ch = 0; ch < inputs(); ++ch)
        for (int i = 0; i < kBlock; ++i)
          in_[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)] =
              channel < 0 || ch == channel ? c.sample(clock_ + i) : 0.f;
      const int note = 48 + (step_ * 7) % 24;
      h_.sendMidi(k % kBlock, step_ % 3 == 2 ? 0x80 : 0x90, note, 100);
      h_.sendMidi(kBlock / 2, 0xE0, step_ % 128, 64);
      h_.midiOut.clear();
      {
        AllocationScope counted;
        h_.process(inPtr_.data(), outPtr_.data(), kBlock);
        allocations += counted.count();
      }
      for (const auto& ch : out_)
        for (float v : ch) nonFiniteToHost += !std::isfinite(v);
      if (c.finite) {
        // What reaches the output module, before the host's copy.
        ug_vst_out* vo = Fx(h_)->vstOut.load();
        for (std::size_t p = 1; vo && p < vo->plugs.size(); ++p)
          for (int i = 0; i < kBlock; ++i) nonFiniteFromFinite += !std::isfinite(vo->plugs[p]->GetSamples()[i]);
      }
      clock_ += kBlock;
      ++step_;
    }
  }

  // Plays and checks: nothing allocated, nothing non-finite to the host nor, from finite inputs, out of
  // the plug-in's output module.
  void Check(const Condition& c, int channel, int blocks) {
    const long a = allocations, h = nonFiniteToHost, f = nonFiniteFromFinite;
    Play(c, channel, blocks);
    EXPECT_EQ(allocations - a, 0) << "allocations on the audio thread";
    EXPECT_EQ(nonFiniteToHost - h, 0) << "non-finite samples handed to the host";
    EXPECT_EQ(nonFiniteFromFinite - f, 0) << "non-finite samples from finite inputs";
  }

  long allocations = 0;
  long nonFiniteToHost = 0;
  long nonFiniteFromFinite = 0;

 private:
  VstHost& h_;
  vst2::AEffect* e_;
  std::vector<std::vector<float>> in_, out_;
  std::vector<float*> inPtr_, outPtr_;
  int clock_ = 0;
  int step_ = 0;
};

TEST(ModuleRobustness, EveryTypeTakesHostileInputsAndPlugValues) {
  const int blocks = EnvInt("PX_ROBUSTNESS_BLOCKS", kDefaultBlocks);
  std::vector<std::string> messages;
  const MessageSink before = SetMessageSink([&](const std::string& text, MessageKind) { messages.push_back(text); });
  PatchBuilder keep;  // holds the registry
  const std::vector<ModuleType> types = RunnableModuleTypes();
  ASSERT_FALSE(types.empty());
  long checked = 0;
  for (const ModuleType& t : types) {
    for (bool voices : {false, true}) {
      SCOPED_TRACE(t.info->name + (voices ? " in a voice container" : " alone"));
      int driven = 0;
      auto h = HostFor(ProbePatch(t, voices, &driven));
      ASSERT_TRUE(h->loaded());
      Player player(*h);
      player.Prepare();
      h->start(44100, kBlock);
      ASSERT_EQ(player.inputs(), driven);
      // Voices are made as notes first need them (that allocates): every voice plays once first (a note
      // source alone in the top container has that container's six).
      player.Warm(kWarmNotes);
      // Finite inputs first, on state no hostile input has touched: nothing non-finite may come out.
      PxVst* fx = Fx(*h);
      for (int ch = 0; ch < player.inputs(); ++ch) {
        for (const Condition& c : kConditions) {
          if (!c.finite) continue;
          SCOPED_TRACE(std::string("input ") + std::to_string(ch) + ": " + c.name);
          player.Check(c, ch, blocks);
          ++checked;
        }
      }
      // Plug values at and beyond their range ends, set as the panel sets them while the patch plays.
      CUG* probe = FindByTitle(fx->topContainer, kProbeTitle);
      ASSERT_NE(probe, nullptr);
      for (CPlug2* p : probe->plugs) {
        if ((p->getDirection() != DR_IN && p->getDirection() != DR_PARAMETER) || p->hasWires()) continue;
        const std::string was = p->getValueText();
        for (const std::string& v : EdgeValues(p)) {
          SCOPED_TRACE(p->getName() + " = " + v);
          SetPlugValue(fx, p, v);
          player.Check(kStream, -1, blocks);
          ++checked;
        }
        SetPlugValue(fx, p, was);
      }
      // Then the hostile inputs: whatever they do inside, the host gets finite samples.
      for (int ch = 0; ch < player.inputs(); ++ch) {
        for (const Condition& c : kConditions) {
          if (c.finite) continue;
          SCOPED_TRACE(std::string("input ") + std::to_string(ch) + ": " + c.name);
          player.Check(c, ch, blocks);
          player.Check(kSilenceAfter, -1, 1);
          ++checked;
        }
      }
      h->idle();
    }
  }
  SetMessageSink(before);
  RecordProperty("conditions", static_cast<int>(checked));
  std::printf("module robustness: %zu module types x 2 placements, %ld conditions checked\n", types.size(), checked);
}

}  // namespace
