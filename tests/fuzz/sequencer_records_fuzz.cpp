// libFuzzer target: patch streams holding step and drum sequencers (the seeds hold little else). Every
// sequencer that loads is handed to the player as the engine gets it, and played through songs and
// patterns: no read may leave the pattern arrays, and every message it sends must be a well-formed
// MIDI message (data bytes below 128).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/message_sink.h"
#include "document/doc_objects.h"
#include "document/document.h"
#include "document/registry.h"
#include "document/sequencer_records.h"
#include "modules/sequencers.h"

namespace {

std::string libraryPath() { return "/tmp/px-fuzz-seq-" + std::to_string(getpid()) + "/fuzz.so"; }

class CheckingOutput : public px::SequencerOutput {
 public:
  void Send(std::int32_t word) override {
    const int status = word & 0xFF;
    if (status < 0x80 || (word & 0x8080'8000) != 0) std::abort();  // not a MIDI message
    ++sent;
  }
  long sent = 0;
};

void collect(px::CContainer* box, std::vector<px::CPattSeq*>& out) {
  for (px::CDocOb* c : box->children) {
    if (auto* s = dynamic_cast<px::CPattSeq*>(c)) out.push_back(s);
    if (auto* inner = dynamic_cast<px::CContainer*>(c)) collect(inner, out);
  }
}

void play(const px::CPattSeq& seq, std::uint8_t variant) {
  auto patterns = std::make_unique<px::SequencerPatterns>();
  seq.fillSnapshot(*patterns);
  px::MidiBar bar;
  for (int p = -1; p <= px::kSeqPatterns; ++p) seq.buildBar(p, bar);
  // Both modes, a transposition from the input, and a stop in the middle.
  auto core = std::make_unique<px::SequencerCore>();
  CheckingOutput out;
  for (bool song : {true, false}) {
    patterns->songMode = song;
    core->Start(*patterns);
    core->SetChannel(variant);
    core->SetTransposition(static_cast<int>(variant) - 128);
    for (int tick = 0; tick < 3000; ++tick) {
      core->Tick(out);
      if (tick == 1500) {
        core->AllNotesOff(out);
        core->RestartBar();
        core->Update(*patterns);
      }
    }
    core->AllNotesOff(out);
    for (int n = 0; n < 128; ++n)
      if (core->Sounding(n)) std::abort();  // all notes off leaves nothing sounding
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  px::SetMessageSink([](const std::string&, px::MessageKind) {});
  px::ModuleRegistry::acquire(libraryPath());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    px::CPatchoriaDocVST doc;
    px::PatchArchive ar(data, size);
    if (doc.loadPatchStream(ar, false) && doc.root) {
      std::vector<px::CPattSeq*> found;
      collect(doc.root, found);
      const std::uint8_t variant = size ? data[size - 1] : 0;
      for (px::CPattSeq* s : found) play(*s, variant);
    }
  }
  px::ModuleRegistry* reg = px::ModuleRegistry::instance();
  if (reg->count() != px::ModuleRegistry::kBuiltInCount || !reg->embeddedFiles().empty() ||
      !reg->libraryFiles().empty()) {
    px::ModuleRegistry::release();
    px::ModuleRegistry::acquire(libraryPath());
  }
  return 0;
}
