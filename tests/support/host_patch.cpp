/*
 * Builds test patch bytes from a ControlsPatchSpec with PatchBuilder and wraps them in an
 * in-process host. Every control goes into a top container named Synth, and each slider plus the
 * optional Patch Select and MIDI Automator connect through spare plugs of that container's io
 * module. Each control gets 128 memory values and the container 128 program names. HostFor hands a
 * copy of the bytes to CreateEffect whenever the host creates the effect.
 */
#include "support/host_patch.h"

#include "document/doc_objects.h"
#include "document/panel_objects.h"
#include "document/patch_builder.h"
#include "document/plugs.h"

using namespace px;

namespace pxtest {

std::vector<std::uint8_t> ControlsPatch(const ControlsPatchSpec& layout) {
  PatchBuilder b;
  b.settings().uniqueIdText = layout.uniqueId;
  b.settings().programCount = 16;
  CContainer* top = b.addContainer("Synth");
  if (layout.automation) b.set(top, "MIDI Automation", "1");
  for (const SliderSpec& s : layout.sliders) {
    auto* slider = DocCast<Ctl_Slider>(b.add("Slider", top, s.title));
    b.set(slider, "Lo Value", std::to_string(s.lo));
    b.set(slider, "Hi Value", std::to_string(s.hi));
    b.set(slider, "Appearance", "4");
    b.set(slider, "MIDI Controller ID", std::to_string(s.controller));
    b.set(slider, "MIDI NRPN", std::to_string(s.nrpn));
    // Memory k holds base + k * step; with base 0 and step 0.5, memory 3 holds 1.5.
    for (int k = 0; k < 128; ++k) slider->doubleValues[static_cast<std::size_t>(k)] = s.base + k * s.step;
    // Slider output leaves through a spare plug of the top io module, taken in slider order.
    b.connect(b.plug(slider, "Signal Out"), b.spare(top->ioModule()));
  }
  if (layout.listEntry) {
    CUG* list = b.add("List Entry", top, "Mode");
    CUG* sw = b.add("Switch (Many->1)", top);
    b.connect(list, "Choice", sw, "Choice");
    auto* combo = DocCast<Ctl_Combo>(list);
    // List values cycle 0, 1, 2, so memory 4 holds 1.
    for (int k = 0; k < 128; ++k) combo->intValues[static_cast<std::size_t>(k)] = k % 3;
  }
  if (layout.textEntry) {
    auto* text = DocCast<Ctl_Text>(b.add("Text Entry", top, "Label"));
    for (int k = 0; k < 128; ++k) text->textValues[static_cast<std::size_t>(k)] = "text " + std::to_string(k);
  }
  if (layout.patchSelect) {
    CUG* ps = b.add("Patch Select", top);
    // MIDI comes in from one spare io plug and goes out to another.
    b.connect(b.spare(top->ioModule()), b.plug(ps, "MIDI In"));
    b.connect(b.plug(ps, "MIDI Out"), b.spare(top->ioModule()));
  }
  if (layout.automator) {
    CUG* a = b.add("MIDI Automator", top);
    b.set(a, "Channel", std::to_string(layout.automatorChannel));
    b.connect(b.spare(top->ioModule()), b.plug(a, "MIDI In"));
    b.connect(b.plug(a, "MIDI Out"), b.spare(top->ioModule()));
  }
  for (int k = 0; k < 128; ++k) top->programNames[static_cast<std::size_t>(k)] = "Sound " + std::to_string(k);
  // savedProgram is stored as the container's current memory without a range check.
  top->currentProgram = layout.savedProgram;
  return b.bytes();
}

std::unique_ptr<VstHost> HostFor(const std::vector<std::uint8_t>& patch) {
  // The lambda captures patch by value, so the bytes outlive the caller's vector.
  return std::make_unique<VstHost>([patch](vst2::HostCallback cb) {
    EffectOptions o;
    o.patch = patch;
    return CreateEffect(cb, &o);
  });
}

int ParamIndex(VstHost& host, const std::string& name) {
  for (int i = 0; i < host.effect()->numParams; ++i)
    if (host.stringOf(vst2::effGetParamName, i) == name) return i;
  return -1;
}

}  // namespace pxtest
