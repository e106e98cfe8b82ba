// Writes a small seed corpus of valid patch streams (made with the patch builder) into a folder.
#include <cstdio>
#include <string>

#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/patch_builder.h"
#include "document/plugs.h"

int main(int argc, char** argv) {
  // Arguments after the folder are ignored.
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_seeds FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  int written = 0;
  // The lambda counts only saves that succeeded, and the exit status at the end compares this
  // count with the three patches written.
  auto save = [&](px::PatchBuilder& b, const char* name) { written += b.save(dir + "/" + name) ? 1 : 0; };
  {
    px::PatchBuilder b;
    // A builder with nothing added gives the smallest valid stream.
    save(b, "empty.dat");
  }
  {
    px::PatchBuilder b;
    px::CUG* in = b.add("VST Input");
    px::CUG* out = b.add("VST Output");
    px::CContainer* voice = b.addContainer("Voice");
    px::CUG* sum = b.add("Float Adder", voice);
    // This wiring runs MIDI from the input into a spare plug of the voice, from the voice's I/O
    // module through the adder and back out, and then from the voice's second plug to the output's
    // last plug.
    b.connect(b.plug(in, "MIDI Out"), b.spare(voice));
    b.connect(b.spare(voice->ioModule()), b.plug(sum, "In"));
    b.connect(b.plug(sum, "Out"), b.spare(voice->ioModule()));
    b.connect(voice->plugs[1], out->plugs.back());
    b.settings().uniqueIdText = "Fuzz";
    save(b, "voice.dat");
  }
  {
    px::PatchBuilder b;
    for (const char* t : {"Slider", "Text Entry", "List Entry", "Scope", "KeyBoard", "Patch Select", "VST Plugin",
                          "Step Sequencer", "Drum Sequencer", "Control Plugs", "Panel Group", "Tabbed Box",
                          "Sub Panel", "Free Control", "Control Group", "Plugin", "Multistage Env"})
      b.addObject(t);
    // An embedded file gives the stream an embedded-file record to read.
    b.embed("C:\\Samples\\kick.wav", {1, 2, 3});
    save(b, "panel.dat");
  }
  std::printf("%d seeds written to %s\n", written, dir.c_str());
  // Status 0 only if all three seeds were saved.
  return written == 3 ? 0 : 1;
}
