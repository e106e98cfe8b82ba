// Graph fuzzing: random patches made with the patch builder (module types drawn from the registry as it
// stands, random wires, nested and polyphonic containers, feedback loops), each loaded as a plug-in,
// played for a second of random MIDI and host automation at a random rate and block size, then
// destroyed: never a crash, a hang, a non-finite sample to the host or (in the sanitizer builds) a leak
// or a sanitizer report; a patch the engine must refuse is refused with its message. The run is seeded:
// PX_GRAPH_FUZZ_SEED and PX_GRAPH_FUZZ_PATCHES change it (scripts/fuzz.sh --long runs thousands).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/message_sink.h"
#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "module_types.h"
#include "parameters/enum_list.h"
#include "support/host_patch.h"

using namespace px;
using namespace pxtest;

namespace {

constexpr int kDefaultPatches = 150;
constexpr unsigned kDefaultSeed = 18;
constexpr int kMaxDepth = 3;
const char* const kFeedbackMessage = "This patch contains a FEEDBACK path";

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

struct Source {
  CPlug2* plug;
  CUG* module;  // null for a container's own plug
};

// One random patch, built in order so that every wire runs from an earlier item to a later one: the only
// loops are the ones made on purpose.
class PatchMaker {
 public:
  PatchMaker(std::mt19937& rng, const std::vector<ModuleType>& types) : rng_(rng), types_(types) {}

  std::vector<std::uint8_t> Make(int index) {
    PatchBuilder b;
    b.settings().uniqueIdText = "Fz" + std::to_string(index % 100);
    b.settings().pluginFlags = Chance(0.5) ? 1 : 0;
    CContainer* top = b.addContainer("Top");
    Fill(b, top, 0);
    return b.bytes();
  }

  bool feedback = false;
  int modules = 0;
  int containers = 0;
  int wires = 0;

 private:
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // A value text for an unwired plug: mostly inside the plug's range, now and then well outside it.
  std::string RandomValue(CPlug2* p) {
    const bool wild = Chance(0.15);
    switch (p->getDatatype()) {
      case DT_AUDIO: return std::to_string(wild ? (Chance(0.5) ? 1e6 : -1e6) : (Pick(2401) - 1200) / 100.0);
      case DT_BOOL: return Chance(0.5) ? "1" : "0";
      case DT_FLOAT:
      case DT_DOUBLE: return std::to_string(wild ? 1e12 * (Pick(3) - 1) : (Pick(20001) - 10000) / 100.0);
      case DT_ENUM: {
        const EnumBounds r = enumRange(p->getEnumList());
        if (wild) return std::to_string(Chance(0.5) ? -32768 : 32767);
        const std::int64_t span = static_cast<std::int64_t>(r.max) - r.min;
        return std::to_string(r.min + (span > 0 ? static_cast<std::int64_t>(Pick(static_cast<int>(std::min<std::int64_t>(span, 1000)) + 1)) : 0));
      }
      default: return p->getValueText();  // texts name files and commands: left as they are
    }
  }

  bool Connect(PatchBuilder& b, CPlug2* from, CPlug2* to) {
    try {
      b.connect(from, to);
      ++wires;
      return true;
    } catch (const std::exception&) {
      return false;  // a wire the document does not take
    }
  }

  // Fills a container; returns its outside plugs that carry signals out.
  std::vector<Source> Fill(PatchBuilder& b, CContainer* c, int depth) {
    ++containers;
    std::vector<Source> sources;
    std::vector<std::pair<CUG*, CUG*>> moduleWires;  // (from, to) between modules of this container
    bool hasNoteSource = false;
    if (depth > 0 && Chance(0.5)) {
      // A voice container: its notes come from outside.
      b.set(c, "Polyphony", std::to_string(1 + Pick(8)));
      CUG* keys = b.add("Midi to CV", c);
      ++modules;
      hasNoteSource = true;
      b.exposeInput(b.plug(keys, "MIDI In"), c);
      for (CPlug2* out : WireablePlugs(keys, DR_OUT)) sources.push_back({out, keys});
    }
    const int items = 2 + Pick(depth == 0 ? 8 : 5);
    for (int item = 0; item < items; ++item) {
      if (depth < kMaxDepth && Chance(0.2)) {
        CContainer* inner = b.addContainer("Box " + std::to_string(containers), c);
        const std::vector<Source> outs = Fill(b, inner, depth + 1);
        // Its inputs (those made inside) take what this container has so far.
        // A copy: a wire to a spare adds a plug to the list.
        const std::vector<CPlug2*> innerPlugs = inner->plugs;
        for (CPlug2* p : innerPlugs) {
          if (p->getDirection() != DR_IN || p->hasWires() || sources.empty() || !Chance(0.8)) continue;
          const Source& s = sources[static_cast<std::size_t>(Pick(static_cast<int>(sources.size())))];
          if (s.plug->getDatatype() == p->getDatatype()) Connect(b, s.plug, p);
        }
        sources.insert(sources.end(), outs.begin(), outs.end());
        continue;
      }
      const ModuleType& t = types_[static_cast<std::size_t>(Pick(static_cast<int>(types_.size())))];
      if (t.noteSource && hasNoteSource && !Chance(0.1)) continue;  // now and then two: refused with a message
      CUG* m = b.add(t.info->name, c);
      ++modules;
      hasNoteSource = hasNoteSource || t.noteSource;
      for (CPlug2* in : WireablePlugs(m, DR_IN)) {
        std::vector<const Source*> fit;
        for (const Source& s : sources)
          if (s.plug->getDatatype() == in->getDatatype()) fit.push_back(&s);
        if (!fit.empty() && Chance(0.6)) {
          const Source* s = fit[static_cast<std::size_t>(Pick(static_cast<int>(fit.size())))];
          if (Connect(b, s->plug, in) && s->module) moduleWires.push_back({s->module, m});
        } else if ((in->getDatatype() == DT_AUDIO || in->getDatatype() == DT_MIDI) && Chance(0.3)) {
          b.exposeInput(in, c);  // the container's input (the host's, at the top)
        } else if (Chance(0.4)) {
          in->setValueText(RandomValue(in));
        }
      }
      for (CPlug2* out : WireablePlugs(m, DR_OUT)) sources.push_back({out, m});
    }
    // A loop on purpose: a wire back from a module to one that feeds it.
    if (!feedback && Chance(0.08)) {
      for (const auto& [from, to] : moduleWires) {
        CPlug2* back = nullptr;
        CPlug2* into = nullptr;
        for (CPlug2* p : WireablePlugs(to, DR_OUT))
          if (p->getDatatype() == DT_AUDIO) back = p;
        for (CPlug2* p : WireablePlugs(from, DR_IN))
          if (p->getDatatype() == DT_AUDIO) into = p;
        if (back && into && Connect(b, back, into)) {
          feedback = true;
          break;
        }
      }
    }
    std::vector<Source> outs;
    for (int k = Pick(4); k > 0 && !sources.empty(); --k) {
      const Source& s = sources[static_cast<std::size_t>(Pick(static_cast<int>(sources.size())))];
      if (s.plug->getDatatype() != DT_AUDIO && s.plug->getDatatype() != DT_MIDI) continue;
      try {
        outs.push_back({b.exposeOutput(s.plug, c), nullptr});
      } catch (const std::exception&) {
      }
    }
    return outs;
  }

  std::mt19937& rng_;
  const std::vector<ModuleType>& types_;
};

void SendRandomMidi(VstHost& h, std::mt19937& rng, int frames) {
  std::uniform_int_distribution<int> any(0, 127);
  const int count = std::uniform_int_distribution<int>(0, 4)(rng);
  for (int k = 0; k < count; ++k) {
    const int delta = std::uniform_int_distribution<int>(0, frames - 1)(rng);
    const int channel = any(rng) % 3;
    switch (any(rng) % 8) {
      case 0:
      case 1:
      case 2: h.sendMidi(delta, 0x90 | channel, 36 + any(rng) % 48, 1 + any(rng)); break;
      case 3:
      case 4: h.sendMidi(delta, 0x80 | channel, 36 + any(rng) % 48, 0); break;
      case 5: h.sendMidi(delta, 0xB0 | channel, any(rng) % 2 ? any(rng) : (any(rng) % 2 ? 64 : 123), any(rng)); break;
      case 6: h.sendMidi(delta, 0xE0 | channel, any(rng), any(rng)); break;
      default: h.sendMidi(delta, (any(rng) % 2 ? 0xC0 : 0xD0) | channel, any(rng), 0); break;
    }
  }
}

TEST(GraphFuzz, RandomPatchesLoadPlayAndGoOrAreRefusedWithAMessage) {
  const int patches = EnvInt("PX_GRAPH_FUZZ_PATCHES", kDefaultPatches);
  const unsigned seed = static_cast<unsigned>(EnvInt("PX_GRAPH_FUZZ_SEED", kDefaultSeed));
  std::vector<std::string> messages;
  const MessageSink before = SetMessageSink([&](const std::string& text, MessageKind) { messages.push_back(text); });
  PatchBuilder keep;  // holds the registry between patches
  const std::vector<ModuleType> types = RunnableModuleTypes();
  ASSERT_FALSE(types.empty());
  std::mt19937 rng(seed);
  int played = 0, refused = 0, loops = 0, modules = 0;
  for (int n = 0; n < patches; ++n) {
    PatchMaker maker(rng, types);
    const std::vector<std::uint8_t> bytes = maker.Make(n);
    modules += maker.modules;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", patch " + std::to_string(n));
    messages.clear();
    auto h = HostFor(bytes);
    if (!h->loaded()) {
      EXPECT_FALSE(messages.empty()) << "a patch that does not load says why";
      ++refused;
      continue;
    }
    const double rates[] = {44100, 48000, 96000};
    const int blocks[] = {7, 64, 100, 128, 256, 441, 512, 1024};
    const double rate = rates[rng() % 3];
    const int block = blocks[rng() % 8];
    h->start(rate, block);
    h->idle();
    const bool running = Fx(*h)->engineRunning();
    bool saidFeedback = false;
    for (const std::string& m : messages) saidFeedback = saidFeedback || m.find(kFeedbackMessage) != std::string::npos;
    if (maker.feedback) {
      ++loops;
      EXPECT_FALSE(running) << "a feedback loop is refused";
      EXPECT_TRUE(saidFeedback) << "with its message";
    }
    if (!running) {
      EXPECT_FALSE(messages.empty()) << "an engine that does not start says why";
      ++refused;
    }
    vst2::AEffect* e = h->effect();
    std::vector<std::vector<float>> inputs(static_cast<std::size_t>(std::max(0, e->numInputs)),
                                           std::vector<float>(static_cast<std::size_t>(block)));
    std::uniform_real_distribution<float> noise(-1.f, 1.f);
    for (int done = 0, k = 0; done < static_cast<int>(rate); done += block, ++k) {
      for (auto& in : inputs)
        for (float& v : in) v = noise(rng);
      SendRandomMidi(*h, rng, block);
      if (e->numParams > 0 && k % 3 == 0)
        e->setParameter(e, static_cast<int>(rng() % static_cast<unsigned>(e->numParams)), noise(rng) * 0.5f + 0.5f);
      const auto out = h->process(block, inputs);
      for (const auto& channel : out)
        for (float v : channel) ASSERT_TRUE(std::isfinite(v)) << "block " << k;
      if (k % 50 == 0) h->idle();
    }
    ++played;
  }
  SetMessageSink(before);
  RecordProperty("patches", patches);
  RecordProperty("played", played);
  std::printf("graph fuzz: seed %u, %d patches (%d modules of %zu types), %d played, %d refused, %d feedback loops\n",
              seed, patches, modules, types.size(), played, refused, loops);
  EXPECT_GT(played, patches / 2);
}

}  // namespace
