// Writes seed patch streams for the sequencer-record target: drum and step sequencers with patterns,
// songs, slides and rests, and little else.
#include <cstdio>
#include <string>

#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "document/sequencer_records.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_sequencer_seeds FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  int written = 0;
  // The lambda counts only saves that succeeded. The status at the end requires all three.
  auto save = [&](px::PatchBuilder& b, const char* name) { written += b.save(dir + "/" + name) ? 1 : 0; };
  {
    px::PatchBuilder b;
    auto* d = static_cast<px::CDrumSeq*>(b.add("Drum Sequencer"));
    d->patterns[0] = {3, 0, 4, 0, 2, 0, 4, 1 << 11};
    d->patterns[1] = {-1, 1 << 16};
    // In song mode the song list plays patterns 0, 1 and 0 in entries 1 to 3, and entry 0 keeps
    // its default.
    d->songMode = true;
    d->songList[1] = 0;
    d->songList[2] = 1;
    d->songList[3] = 0;
    save(b, "drums.dat");
  }
  {
    px::PatchBuilder b;
    auto* s = static_cast<px::CStepSeq2*>(b.add("Step Sequencer"));
    s->patterns[0] = {px::SeqStep{{36, 100, 0, 0}, true}, px::SeqStep{{36, 90, 10, 0}, false},
                      px::SeqStep{{-1, 0, 10, 0}, false}, px::SeqStep{{43, 127, 64, 0}, true}};
    s->patterns[5] = {px::SeqStep{{127, 127, 127, 0}, true}};
    // Pattern 5 becomes current, so the stored current pattern is not the first one.
    s->currentPattern = 5;
    s->tempo = 140.f;
    save(b, "steps.dat");
  }
  {
    px::PatchBuilder b;
    px::CContainer* box = b.addContainer("Box");
    // The sequencer is placed inside a container, so its records are read at one level of nesting.
    auto* s = static_cast<px::CStepSeq2*>(b.add("Step Sequencer", box));
    s->patterns[31] = {px::SeqStep{{60, 100, 0, 0}, false}};
    s->songMode = true;
    // The song list gets 100 entries, all naming pattern 31, which gives a long list that uses a
    // pattern index far from 0.
    s->songList.assign(100, 31);
    b.add("Drum Sequencer", box);
    save(b, "nested.dat");
  }
  std::printf("%d seeds written to %s\n", written, dir.c_str());
  // Status 0 only if all three seeds were saved.
  return written == 3 ? 0 : 1;
}
