// The patch the state-chunk fuzz target loads chunks into: a top container with sliders, a list and a
// text entry, a "Patch Select" and settings, as a plug-in's top container has them.
#pragma once
#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/patch_builder.h"

namespace pxfuzz {

inline px::CContainer* BuildChunkPatch(px::PatchBuilder& b) {
  px::CContainer* top = b.addContainer("Top");
  b.add("Slider", top, "Cutoff");
  b.add("Slider", top, "Cutoff");
  b.add("Slider", top, "Level");
  px::CUG* list = b.add("List Entry", top, "Mode");
  b.connect(list, "Choice", b.add("Switch (Many->1)", top), "Choice");
  b.add("Text Entry", top, "Label");
  b.add("Patch Select", top);
  return top;
}

}  // namespace pxfuzz
