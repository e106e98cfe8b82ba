// Binary -> text -> binary through the px command line: every stream our writer makes comes back byte for
// byte, for patches that together hold every record kind the writer stores.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "document/control_binding_records.h"
#include "document/doc_objects.h"
#include "document/document.h"
#include "document/panel_objects.h"
#include "document/patch_builder.h"
#include "document/patch_memory_records.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "document/self_drawing.h"
#include "document/sequencer_records.h"
#include "document/skin_records.h"
#include "document/vst_plugin_record.h"
#include "support/plugin_files.h"
#include "tools/px_run.h"

using namespace px;
using namespace pxtest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// An object of a class other than its type's own (old records, base classes).
template <class T>
T* addAs(PatchBuilder& b, const char* typeName, CContainer* where) {
  // The object gets its class from T but its module type from the registry entry found by name, so
  // the stream holds a class tag other than the one the type would give. The type is assigned
  // before initNew is called and before the object joins the container.
  auto* o = new T();
  o->moduleType = ModuleRegistry::instance()->findByName(typeName);
  o->initNew();
  where->addNewChild(o);
  return o;
}

// The tone patch: one container whose output carries a "1 KHz Tone".
Bytes tonePatch() {
  // The smallest case: one container and one module, with the tone's output wired to a spare plug
  // of the container's io module.
  PatchBuilder b;
  CContainer* top = b.addContainer("Tone");
  CUG* tone = b.add("1 KHz Tone", top);
  b.connect(b.plug(tone, "Signal Out"), b.spare(top->ioModule()));
  b.settings().uniqueIdText = "Tn1";
  return b.bytes();
}

// Containers in both directions, pairs made from outside and inside, several plugs of one name, auto-duplicating
// plugs with and without their own names, muted and moved modules, odd texts.
Bytes structurePatch() {
  PatchBuilder b;
  PatchSettings& s = b.settings();
  // The 0x80 in the id and the 0xE9 in the vendor are single bytes.
  // SideFilesGoBesideTheTextAndTextsAreUtf8 expects the dump to show them as the UTF-8 euro sign
  // and é, and the build must turn them back into the same single bytes.
  s.uniqueIdText = "St\x80x";
  s.productText = "Structure \"test\"\nsecond line";
  s.vendorText = "Caf\xE9";
  s.aboutText = "About\ttabs";
  s.pluginFlags = 3 | 0x40;
  s.programCount = 5;
  s.canMonoSetting = false;
  s.editorWidth = 640;
  s.editorHeight = 480;
  s.editorText = "ed";
  s.editorFlag1 = true;
  s.editorEditingAllowed = false;
  s.editorPluginFlag = true;
  s.editorText2 = "ed2";
  s.keptFlag = true;
  s.keptText = "kept";
  CUG* in = b.add("VST Input");
  CContainer* synth = b.addContainer("Synth");
  CContainer* voice = b.addContainer("Voice", synth);
  CUG* m2cv = b.add("Midi to CV", voice);
  CUG* adsr = b.add("ADSR", voice, "Amp Env");
  CUG* vca = b.add("VCA", voice);
  CUG* gate = b.add("AND Gate", voice);
  CUG* fixed = b.add("Fixed Values", voice);
  // These wires pair plugs across container borders: from outside into the synth, from the synth's
  // io module into the voice, and from the voice's io module to the keys.
  b.connect(b.plug(in, "MIDI Out"), b.spare(synth));
  b.connect(b.spare(synth->ioModule()), b.spare(voice));
  b.connect(b.spare(voice->ioModule()), b.plug(m2cv, "MIDI In"));
  b.connect(b.plug(m2cv, "Gate"), b.plug(adsr, "Gate"));
  b.connect(b.plug(m2cv, "Gate"), b.plug(gate, "Input"));
  // The gate's and the fixed values' last plugs are taken by position, not by name.
  b.connect(b.plug(m2cv, "Velocity"), gate->plugs.back());
  b.connect(fixed->plugs.back(), b.plug(vca, "Volume"));
  b.connect(b.plug(adsr, "Signal Out"), b.plug(vca, "Signal"));
  b.connect(b.plug(vca, "Output"), b.spare(voice->ioModule()));
  b.connect(b.plug(adsr, "Signal Out"), b.spare(voice->ioModule()));  // a second output of the same name
  b.connect(voice->plugs[1], b.spare(synth->ioModule()));
  b.connect(b.plug(voice, "Polyphony"), b.spare(synth->ioModule()));  // paired from inside, takes the value
  b.set(voice, "Polyphony", "12");
  // The container's own plug wired from inside, and wires stored in another order than they were made.
  CUG* level = b.add("Level Adj", voice);
  b.connect(b.plug(voice, "Polyphony"), b.plug(level, "Input 1"));
  // Reversing the wire lists after they are made means the stored order is not the order of the
  // connect calls. The bytes only match if dump and build keep each list in stored order.
  auto& polyWires = b.plug(voice, "Polyphony")->wires;
  std::reverse(polyWires.begin(), polyWires.end());
  auto& gateWires = b.plug(m2cv, "Gate")->wires;
  std::reverse(gateWires.begin(), gateWires.end());
  b.set(adsr, "Attack", "0.25");
  // A value that is not a number and an empty value are stored as text. Both must come back
  // unchanged.
  b.set(adsr, "Decay", "odd text");
  b.set(m2cv, "Channel", "");
  adsr->muted = true;
  adsr->rect = {10, 20, 30, 45};
  vca->title = "VCA \"quoted\" #1";
  // The synth's first plug is treated as the io kind, and its partner is renamed. This gives the
  // outer and inner plug of one pair different names.
  auto* io = static_cast<CPlugIO2*>(synth->plugs[0]);
  io->valueText = "3.5";
  io->partner->name = "Inner name";
  voice->panelWindowRect = {1, 2, 3, 4};
  voice->structureWindowRect = {5, 6, 7, 8};
  voice->panelScroll = {9, 10};
  voice->structureScroll = {-11, 12};
  voice->openViews = VIEW_PANEL | 1;
  voice->skinName = "metal";
  // The index write needs at least three program names already present. The push_back then adds a
  // name past the list's usual length.
  voice->programNames[2] = "Bass \xE9";
  voice->programNames.push_back("Extra");
  voice->currentProgram = 3;
  b.root()->title = "Root title";
  b.root()->rect = {1, 1, 2, 2};
  return b.bytes();
}

// Panel controls, sequencers, hosted plug-ins, layout objects, skins and embedded files.
Bytes panelPatch() {
  PatchBuilder b;
  CContainer* top = b.addContainer("Panel");
  auto* slider = static_cast<Ctl_Slider*>(b.add("Slider", top));
  // The value -2.5e-7 must come back bit for bit, since the test compares bytes, not values.
  slider->doubleValues[0] = 0.1;
  slider->doubleValues[5] = -2.5e-7;
  slider->panelRect = {3, 4, 50, 60};
  slider->hint = "Cutoff";
  slider->id = 77;
  auto* text = static_cast<Ctl_Text*>(b.add("Text Entry", top));
  for (auto& t : text->textValues) t = "same";
  text->setStoredValueCount(1);
  auto* combo = static_cast<Ctl_Combo*>(b.add("List Entry", top));
  // Indexing 127 here and 31 in the drum patterns below sets the last slot only where the lists
  // hold at least 128 and 32 entries.
  combo->intValues[127] = -4;
  b.set(combo, "Ignore Program Change", "1");
  b.add("Multistage Env", top);
  b.add("Scope", top);
  b.add("Freq Analyser", top);
  b.add("Freq Response Test", top);
  b.add("Monitor", top);
  b.add("WaveShaper", top);
  b.add("WaveShaper2", top);
  b.add("Soundfont Player", top);
  b.add("Soundfont Oscillator", top);
  b.add("GenProg", top);
  b.add("Button", top);
  b.add("Peak Meter", top);
  b.add("Volt Meter", top);
  b.add("LED Indicator", top);
  auto* kb = static_cast<Ctl_Keyboard2*>(b.add("KeyBoard", top));
  kb->panelRect = {0, 100, 400, 160};
  b.add("Patch Select", top);
  auto* drum = static_cast<CDrumSeq*>(b.add("Drum Sequencer", top));
  drum->patterns[0] = {1, 0, 0, 1};
  drum->patterns[31] = {7};
  drum->tempo = 133.5f;
  drum->songMode = true;
  drum->songList[1] = 2;
  drum->currentPattern = 4;
  auto* step = static_cast<CStepSeq2*>(b.add("Step Sequencer", top));
  step->patterns[2] = {SeqStep{{60, 100, 1, 2}, false}, SeqStep{{-1, 0, 0, 0}, true}};
  auto* vst = static_cast<Ctl_VST_Plugin*>(b.add("VST Plugin", top));
  vst->fileName = "Reverb.so";
  vst->pluginId = 0x52657662;
  vst->parameterCount = 2;
  // The values 1/3 and -0.0 check that the text keeps every bit of a float and the sign of a zero.
  vst->programs = {{"Hall", {0.25f, 1.0f / 3}, {}}, {"Room", {0.0f, -0.0f}, {}}};
  vst->controllerWords = {1, 2, 3, 4};
  auto* chunky = static_cast<Ctl_VST_Plugin*>(b.add("VST Plugin", top));
  // The chunked plug-in stores its state as one byte chunk, including bytes above 127, and carries
  // no programs.
  chunky->usesChunks = true;
  chunky->bankChunk = {0, 1, 2, 250, 251, 255};
  chunky->programs.clear();
  auto* plugin = static_cast<CPlugin*>(b.add("Plugin", top));
  plugin->libraryName = "filters.pxp";
  auto* cp = static_cast<CControlPlugs*>(b.add("Control Plugs", top));
  cp->addUserPlug(DR_IN, DT_FLOAT, "cut");
  cp->addUserPlug(DR_OUT, DT_TEXT, "")->valueText = "v";
  b.add("Switch (1->Many)", top);
  b.add("MIDI Automator", top);
  // Records of other classes than their type's: the old step sequencer, the hidden LED, base classes.
  auto* oldSeq = addAs<CStepSeq>(b, "Step Sequencer", top);
  oldSeq->panelRect = {1, 2, 3, 4};
  oldSeq->setting = 9;
  oldSeq->patterns = {{SeqStep{{1, 2, 3, 4}, false}}, {}};
  oldSeq->songList = {0, 1};
  // The type set by name is then replaced with a registry entry chosen by index.
  addAs<CLED>(b, "LED Indicator", top)->moduleType = ModuleRegistry::instance()->entry(45);
  addAs<CControl>(b, "Slider", top);
  addAs<CUG_with_patches>(b, "VCA", top);
  addAs<CSwitch>(b, "VCA", top);
  addAs<Ctl_SelfDrawing>(b, "Scope", top);
  addAs<CPattSeq>(b, "Drum Sequencer", top);
  addAs<Ctl_Soundfont_base>(b, "Soundfont Player", top);
  addAs<Ctl_LED>(b, "LED Indicator", top);
  addAs<Ctl_Keyboard>(b, "KeyBoard", top);
  // This module is made without the builder and has no module type at all.
  auto* untyped = new CUG();
  untyped->title = "no type";
  top->addNewChild(untyped);
  auto* box = static_cast<CPanelBox2*>(b.addObject("Panel Group", top));
  box->title = "Filter";
  box->rect = {10, 10, 90, 90};
  auto* tabs = static_cast<CTabBox*>(b.addObject("Tabbed Box", top));
  tabs->tabList = "One,Two";
  tabs->members = {{slider, 0}, {box, 1}};
  auto* portal = static_cast<CPortal*>(b.addObject("Sub Panel", top));
  portal->target = "Voice";
  portal->scrollBars = 2;
  auto* free = static_cast<control_ob*>(b.addObject("Free Control", top));
  free->rect = {1, 2, 3, 4};
  free->objectType = 2;
  // One connection points at the combo and one at the root container, so references to both kinds
  // of object must survive.
  free->connections = {{combo, 1, 2, 3}, {b.root(), 4, 5, 6}};
  auto* group = static_cast<control_group_ob*>(b.addObject("Control Group", top));
  // The member is created through the registry but never added to the container. It is reached
  // only through the group's member list, with its owner set by hand.
  auto* member = static_cast<control_ob*>(ModuleRegistry::instance()->createByName("Free Control"));
  member->connections = {{slider, 0, 0, 1}};
  group->members.push_back(member);
  member->setOwner(top);
  // A bare base-class object stands as a child of its own.
  auto* bare = new CDocOb();
  top->addNewChild(bare);
  // A wire named by a tab box, and one without a type that runs backwards.
  CUG* tone = b.add("1 KHz Tone", top);
  CUG* vca = b.add("VCA", top);
  CLine2* w = b.connect(b.plug(tone, "Signal Out"), b.plug(vca, "Signal"));
  // The tab box's members now hold a control, a group box and a wire, so every kind of member
  // reference is stored.
  tabs->members.push_back({w, 2});
  CLine2* back = b.connect(b.plug(vca, "Volume"), b.plug(tone, "Signal Out"));
  // Swapping the ends after connect gives a wire whose source and destination are the reverse of
  // how the builder made it. Clearing moduleType leaves that wire without a type.
  std::swap(back->source, back->destination);
  back->moduleType = nullptr;
  // A plug list of an unusual shape: the VCA lost a plug.
  CUG* odd = b.add("VCA", top, "odd");
  delete odd->plugs[1];
  b.embed("notes.txt", {'h', 'i'});
  // Three paths are embedded: a bare name, a Windows path and a folder path, one of them with no
  // bytes. The dump test expects notes.txt beside the text and the Windows path's last part under
  // p.files.
  b.embed("C:\\Samples\\kick.wav", {0, 1, 2, 3, 255});
  b.embed("sub/dir/a.bin", {});
  auto* skin = new SkinInfo();
  skin->name = "metal";
  auto* knob = new CAnimBitmap();
  knob->name = "knob_med";
  knob->width = 3;
  knob->height = 2;
  // Width 3 times height 2 gives the six pixel words listed.
  knob->pixels = {0x00000000, 0xFFFFFFFF, 0x12345678, 0x9ABCDEF0, 0x000000FF, 0xFF000000};
  knob->hasTransparency = true;
  knob->segmentCount = 64;
  knob->handleRect[2] = 33;
  knob->frameWidth = 3;
  knob->kind = 3;
  auto* empty = new CAnimBitmap();
  empty->name = "C:\\skins\\empty.bmp";
  // A zero-width bitmap has no pixels, so the stream must round-trip an empty image.
  empty->width = 0;
  auto* font = new SkinFontInfo();
  font->category = "label";
  font->face = "DejaVu Sans";
  font->size = 11;
  font->colour = 0x00FF8000;
  skin->bitmaps = {knob, empty};
  skin->fonts = {font};
  // The skin is stored on the document, not on a container. The dump writes its bitmaps under
  // p.skins/metal, as the side-file test checks.
  b.document().skins.push_back(skin);
  return b.bytes();
}

// Plugs renamed to names that start with a statement keyword, each where that keyword is a statement: the
// main container's (top level), a container's and a module's. Bare, such a name would read as the statement.
Bytes keywordNamesPatch(const std::string& topLevelWord) {
  // Each plug's new name is the keyword plus " x"; for example "module" gives "module x". The
  // dynamic_cast assumes every plug passed in is nameable.
  PatchBuilder b;
  auto rename = [](CPlug2* p, const std::string& word) {
    auto* n = dynamic_cast<CPlugNameable*>(p);
    n->name = word + " x";
    n->valueText = "v";
  };
  // Only the root's spare takes the top-level word. The cases pass "vendor" and "file", so each of
  // these words is tried where it starts a top-level statement.
  rename(b.spare(b.root()), topLevelWord);
  for (const char* word : {"module", "output", "panel-window", "rename"}) rename(b.spare(b.addContainer(word)), word);
  CContainer* top = b.addContainer("Modules");
  for (const char* word : {"title", "tempo", "plugin-id", "values"})
    rename(b.add("Fixed Values", top)->plugs.back(), word);
  return b.bytes();
}

// A named patch stream, so a failure message says which patch broke.
struct Case {
  const char* name;
  Bytes bytes;
};

}  // namespace

// Each patch is dumped to text and built back, and the bytes are compared. The rebuilt file is
// then dumped again and compared as text.
TEST(PxRoundTrip, DumpThenBuildGivesTheSameBytes) {
  const Case cases[] = {{"tone", tonePatch()},
                        {"structure", structurePatch()},
                        {"panel", panelPatch()},
                        {"keywords-settings", keywordNamesPatch("vendor")},
                        {"keywords-files", keywordNamesPatch("file")}};
  for (const Case& c : cases) {
    TempFolder dir;
    const std::string dat = dir.file(std::string(c.name) + ".dat");
    WriteBytes(dat, c.bytes);
    // The text goes into a subfolder of its own, so any side files the dump writes stay beside it
    // and apart from the .dat.
    const PxResult d = RunPx({"dump", dat, "-o", dir.file("text/patch.pxt")});
    ASSERT_EQ(d.exitCode, 0) << c.name << ": " << d.err;
    // Some of these patches are collections of records that no engine would play.
    const PxResult b = RunPx({"build", dir.file("text/patch.pxt"), "-o", dir.file("again.dat"), "--allow-errors"});
    ASSERT_EQ(b.exitCode, 0) << c.name << ": " << b.err << "\n" << ReadText(dir.file("text/patch.pxt"));
    EXPECT_EQ(ReadBytes(dir.file("again.dat")), c.bytes) << c.name << "\n" << ReadText(dir.file("text/patch.pxt"));
    // Dumping the rebuilt patch gives the same text.
    const PxResult d2 = RunPx({"dump", dir.file("again.dat"), "-o", dir.file("text2/patch.pxt")});
    ASSERT_EQ(d2.exitCode, 0) << d2.err;
    // Comparing the two dumps catches text that builds the same bytes but does not dump back the
    // same way.
    EXPECT_EQ(ReadText(dir.file("text2/patch.pxt")), ReadText(dir.file("text/patch.pxt")));
  }
}

// The keyword patches are left out of this check; only the tone, structure and panel streams are
// searched.
TEST(PxRoundTrip, TheTestPatchesHoldEveryRecordKindTheWriterStores) {
  // Class names appear in the stream where a class is first written.
  std::string all;
  // A class counts as covered if its name appears anywhere in the joined bytes, so a text holding
  // that name would count as well.
  for (const Bytes& b : {tonePatch(), structurePatch(), panelPatch()}) all.append(b.begin(), b.end());
  // These classes are skipped along with the two skin classes below; every other entry in the
  // table must be found.
  const std::set<std::string> readOnly = {"CGraphicObject", "CLine", "CPanelBox", "CObList", "CStringArray"};
  for (const SerialClass* c : SerialClassTable()) {
    // Skins are stored untagged, and their bitmaps always as the derived class.
    if (readOnly.count(c->name) || std::string(c->name) == "SkinInfo" || std::string(c->name) == "CSkinBitmap")
      continue;
    EXPECT_NE(all.find(c->name), std::string::npos) << c->name << " is not covered";
  }
}

TEST(PxRoundTrip, SideFilesGoBesideTheTextAndTextsAreUtf8) {
  TempFolder dir;
  WriteBytes(dir.file("p.dat"), panelPatch());
  ASSERT_EQ(RunPx({"dump", dir.file("p.dat"), "-o", dir.file("p.pxt")}).exitCode, 0);
  // The bare embedded name lands beside p.pxt, and the Windows path keeps only its last part under
  // p.files.
  EXPECT_EQ(ReadText(dir.file("notes.txt")), "hi");
  EXPECT_EQ(ReadBytes(dir.file("p.files/kick.wav")), (Bytes{0, 1, 2, 3, 255}));
  const std::string text = ReadText(dir.file("p.pxt"));
  EXPECT_NE(text.find("file C:\\Samples\\kick.wav from p.files/kick.wav"), std::string::npos) << text;
  EXPECT_NE(text.find("bitmap \"knob_med\" p.skins/metal/knob_med.bmp"), std::string::npos) << text;

  WriteBytes(dir.file("s.dat"), structurePatch());
  // With no -o the dump goes to standard output, which is what the checks below search.
  const PxResult d = RunPx({"dump", dir.file("s.dat")});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  EXPECT_NE(d.out.find("vendor \"Caf\xC3\xA9\""), std::string::npos) << d.out;  // Windows-1252 é as UTF-8
  EXPECT_NE(d.out.find("id \"St\xE2\x82\xAC"
                       "x\""),
            std::string::npos)
      << d.out;  // 0x80 is the euro sign
  EXPECT_NE(d.out.find("output Output"), std::string::npos) << d.out;
}

TEST(PxRoundTrip, APluginWithItsPatchInsideOrBesideDumpsLikeThePatch) {
  TempFolder dir;
  WriteBytes(dir.file("s.dat"), structurePatch());
  const PxResult plain = RunPx({"dump", dir.file("s.dat")});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  // The export runs with the patch beside the library and with it embedded. Either way, dumping
  // S.so must give exactly the text that dumping s.dat gave.
  for (bool embed : {false, true}) {
    std::vector<std::string> args = {"export", dir.file("s.dat"), "-o", dir.file("plug"), "--name", "S"};
    if (embed) args.push_back("--embed");
    const PxResult e = RunPx(args);
    ASSERT_EQ(e.exitCode, 0) << e.err;
    const PxResult d = RunPx({"dump", dir.file("plug/S.so")});
    ASSERT_EQ(d.exitCode, 0) << d.err;
    EXPECT_EQ(d.out, plain.out) << embed;
  }
}
