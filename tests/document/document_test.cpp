// The document: registry, records of every class, container-IO pairing, version gates, bad patches.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "base/message_sink.h"
#include "document/control_binding_records.h"
#include "document/doc_objects.h"
#include "document/document.h"
#include "document/embedded_files.h"
#include "document/panel_objects.h"
#include "document/patch_builder.h"
#include "document/patch_memory_records.h"
#include "document/plugs.h"
#include "document/registry.h"
#include "document/self_drawing.h"
#include "document/sequencer_records.h"
#include "document/skin_records.h"
#include "document/vst_plugin_record.h"
#include "engine/runtime_catalog.h"
#include "engine/ug_base.h"
#include "engine/ug_container.h"

namespace px {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Captures user messages for one test.
struct MessageCapture {
  MessageCapture() {
    // The previous sink is kept so the destructor can put it back, which lets captures nest.
    previous = SetMessageSink([this](const std::string& t, MessageKind) { texts.push_back(t); });
  }
  ~MessageCapture() { SetMessageSink(previous); }
  std::string all() const {
    std::string s;
    for (const auto& t : texts) s += t + "\n";
    return s;
  }
  std::vector<std::string> texts;
  MessageSink previous;
};

class DocumentTest : public ::testing::Test {
 protected:
  // Each test gets a fresh builder. ModuleRegistry::instance() is null outside the fixture, as the
  // lifetime test shows, so reg() is valid only while this builder exists.
  void SetUp() override { builder = std::make_unique<PatchBuilder>(); }
  void TearDown() override { builder.reset(); }
  ModuleRegistry& reg() { return *ModuleRegistry::instance(); }
  std::unique_ptr<PatchBuilder> builder;
};

// ---- registry ----

TEST_F(DocumentTest, IdentifiersResolveAsTheTableSays) {
  struct Case {
    const char* id;
    const char* name;
    int flags;
    const SerialClass* doc;
  };
  // Identifiers are "BI" followed by the table index. Two types share the name "LED Indicator" at
  // 45 and 49, and name lookup below yields 49.
  const Case cases[] = {
      {"BI0", "Oscillator", 0x100, &CUG::classInfo},        {"BI3", "Container", 0x103, &CContainer::classInfo},
      {"BI4", "IO Mod", 0x106, &CUG::classInfo},            {"BI35", "Panel Group", 0x80, &CPanelBox2::classInfo},
      {"BI45", "LED Indicator", 0x8, &CLED::classInfo},     {"BI49", "LED Indicator", 0x180, &Ctl_LED::classInfo},
      {"BI86", "Soundfont Player", 0x1A0, &Ctl_SamplePlay2::classInfo},
      {"BI90", "MIDI Automator", 0x500, &CMidiAutomator::classInfo},
      {"BI113", "Plugin", 0x100, &CPlugin::classInfo},       {"BI121", "Control Plugs", 0x100, &CControlPlugs::classInfo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Module_Info* e = reg().findByUniqueId(c.id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->name, c.name);
    EXPECT_EQ(e->flags, c.flags);
    EXPECT_EQ(e->documentClass, c.doc);
    EXPECT_EQ(e->uniqueId(), c.id);
  }
  // The 122 built-in types use BI0 to BI121, so BI122 resolves to nothing.
  EXPECT_EQ(reg().count(), 122);
  EXPECT_EQ(reg().findByUniqueId("BI122"), nullptr);
  EXPECT_EQ(reg().findByUniqueId("bi3"), nullptr);  // case-sensitive
  EXPECT_EQ(reg().findIndexByName("LED Indicator"), 49);
  EXPECT_EQ(reg().findIndexByName("led indicator"), -1);
  EXPECT_EQ(reg().createByName("No Such Type"), nullptr);
}

TEST_F(DocumentTest, DisplayNamesAndGroupsFromTheStringTable) {
  // Indexes 50 and 114 have an empty display name but still belong to a group, while the container
  // has a name and no group.
  const std::tuple<int, const char*, const char*> cases[] = {
      {0, "Oscillator", "Waveform"}, {2, "ADSR", "Waveform"}, {50, "", "Waveform"},
      {87, "Phase Dist Osc", "Waveform"}, {114, "", "Waveform"}, {3, "Container", ""}};
  for (const auto& [i, name, group] : cases) {
    EXPECT_EQ(reg().displayName(*reg().entry(i)), name) << i;
    EXPECT_EQ(reg().group(*reg().entry(i)), group) << i;
  }
}

TEST_F(DocumentTest, DescriptorsComeFromTheRuntimeClasses) {
  const char* names[] = {"Container", "IO Mod",       "VST Input",      "VST Output", "Float Adder", "MIDI Adder2",
                         "Voice Combiner", "MIDI In", "MIDI Out",       "VoiceMonitor", "Notesource"};
  for (const char* n : names) {
    SCOPED_TRACE(n);
    Module_Info* e = reg().findByName(n);
    ASSERT_NE(e, nullptr);
    // A runtime module is built from the type's runtime class name, and the interface it lists
    // must match the stored descriptors one for one.
    std::unique_ptr<ug_base> fresh(CreateRuntimeByClassName(e->runtimeClass));
    ASSERT_NE(fresh, nullptr);
    InterfaceList list;
    fresh->ListInterface(list);
    ASSERT_EQ(e->descriptors.size(), list.items.size());
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      EXPECT_EQ(e->descriptors[i].name, list.items[i].name);
      EXPECT_EQ(e->descriptors[i].direction, list.items[i].direction);
      EXPECT_EQ(e->descriptors[i].dataType, list.items[i].dataType);
      EXPECT_EQ(e->descriptors[i].flags, list.items[i].flags);
      EXPECT_EQ(e->descriptors[i].variable, nullptr);  // no address into a deleted module
    }
  }
  const auto& c = reg().findByName("Container")->descriptors;
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].name, "Spare");
  EXPECT_EQ(c[1].name, "Polyphony");
  EXPECT_EQ(c[2].name, "MIDI Automation");
  // A type whose runtime class is not registered has no descriptors and makes no runtime module.
  Module_Info* group = reg().findByName("Group");
  EXPECT_TRUE(group->descriptors.empty());
  EXPECT_EQ(group->createRuntime(), nullptr);
}

TEST_F(DocumentTest, FileKindsAndDataPaths) {
  EXPECT_EQ(reg().fileKind("WAV").description, "Wave Files");
  EXPECT_EQ(reg().fileKind("txt").description, "default");
  // resolveDataPath adds the extension when it is missing. A relative name goes under the data
  // folder, with its backslashes turned into slashes. A drive path is returned as written, and a
  // POSIX absolute path only gains the extension.
  EXPECT_EQ(reg().dataFolder(), "/tmp/patchoria-builder/");
  EXPECT_EQ(reg().resolveDataPath("drum", "wav"), "/tmp/patchoria-builder/drum.wav");
  EXPECT_EQ(reg().resolveDataPath("kit\\snare.wav", "wav"), "/tmp/patchoria-builder/kit/snare.wav");
  EXPECT_EQ(reg().resolveDataPath("C:\\Samples\\x.wav", "wav"), "C:\\Samples\\x.wav");
  EXPECT_EQ(reg().resolveDataPath("/abs/y", "mid"), "/abs/y.mid");
}

TEST_F(DocumentTest, ExternalModuleTypeTakesTheNextIndex) {
  // The new type takes the next index, 122, and is named after the file's stem. Only the ".DLL"
  // file is listed as a library, as "group\name".
  reg().registerModuleFile("", "Fancy.pxp", "/nowhere/Fancy.pxp");
  reg().registerModuleFile("grp", "Host.DLL", "/nowhere/Host.DLL");
  ASSERT_EQ(reg().count(), 123);
  auto* e = dynamic_cast<Module_Info_Plugin*>(reg().entry(122));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->index, 122);
  EXPECT_EQ(e->name, "Fancy");
  e->pluginId = "FancyId";
  // Once pluginId is set, the type is found by that id, and the generated BI122 no longer
  // resolves.
  EXPECT_EQ(reg().findByUniqueId("FancyId"), e);
  EXPECT_EQ(reg().findByUniqueId("BI122"), nullptr);
  EXPECT_EQ(reg().libraryFiles(), std::vector<std::string>{"grp\\Host.DLL"});
}

TEST(RegistryLifetimeTest, CountedAcrossOwners) {
  // No registry exists outside a fixture. acquire shares one instance whatever path it is given,
  // and the registry disappears only when each acquire has been matched by a release.
  EXPECT_EQ(ModuleRegistry::instance(), nullptr);
  ModuleRegistry& a = ModuleRegistry::acquire("/tmp/a.so");
  ModuleRegistry& b = ModuleRegistry::acquire("/tmp/b.so");
  EXPECT_EQ(&a, &b);
  ModuleRegistry::release();
  EXPECT_EQ(ModuleRegistry::instance(), &a);
  ModuleRegistry::release();
  EXPECT_EQ(ModuleRegistry::instance(), nullptr);
}

// ---- building, pairing, wires ----

TEST_F(DocumentTest, NewModulesFollowTheirType) {
  CContainer* root = builder->root();
  // A container made by the builder gets 128 names from "Patch 1" to "Patch 128" and the "default"
  // skin.
  EXPECT_EQ(root->title, "Main");
  EXPECT_EQ(root->programNames.size(), 128u);
  EXPECT_EQ(root->programNames[0], "Patch 1");
  EXPECT_EQ(root->programNames[127], "Patch 128");
  EXPECT_EQ(root->skinName, "default");
  CUG* osc = builder->add("Oscillator");
  EXPECT_EQ(osc->title, "Oscillator");
  EXPECT_EQ(osc->rect, (DocRect{0, 0, 20, 20}));
  CUG* out = builder->add("VST Output");
  ASSERT_EQ(out->plugs.size(), out->moduleType->descriptors.size());
  EXPECT_EQ(out->plugs[0]->getName(), "MIDI In");
  // Non-wires go to the front: the newest module comes first.
  EXPECT_EQ(root->children[0], out);
  EXPECT_EQ(root->children[1], osc);
  // A container read from a stream starts with empty names.
  CContainer fresh;
  EXPECT_EQ(fresh.programNames, std::vector<std::string>(128));
}

TEST_F(DocumentTest, WiringTheContainerSpareFromOutsidePairsAcrossTheBoundary) {
  CUG* in = builder->add("VST Input");
  CContainer* voice = builder->addContainer("Voice");
  // A container has no IO module until one of its spares is wired.
  ASSERT_EQ(voice->findIoModule(), nullptr);
  CPlug2* midiOut = builder->plug(in, "MIDI Out");
  CPlug2* spare = builder->spare(voice);
  CLine2* w = builder->connect(midiOut, spare);
  EXPECT_EQ(w->source, midiOut);
  EXPECT_EQ(w->destination, spare);

  auto* outer = dynamic_cast<CPlugIO2*>(spare);
  ASSERT_NE(outer->partner, nullptr);
  CUG* io = voice->findIoModule();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->rect, (DocRect{20, 20, 40, 40}));
  EXPECT_EQ(outer->partner->owner, io);
  // The outer plug becomes an input because it receives from "MIDI Out", and its inner partner
  // becomes the matching output. Both take the name of the plug they connect to.
  EXPECT_EQ(outer->getDirection(), DR_IN);
  EXPECT_EQ(outer->partner->getDirection(), DR_OUT);
  EXPECT_EQ(outer->getName(), "MIDI Out");
  EXPECT_EQ(outer->partner->getName(), "MIDI Out");
  // Both sides keep a spare last among their kind; the container's parameters stay behind it.
  ASSERT_EQ(voice->plugs.size(), 4u);
  EXPECT_EQ(voice->plugs[0], outer);
  EXPECT_TRUE(dynamic_cast<CPlugIO2*>(voice->plugs[1])->isSpare());
  EXPECT_EQ(voice->plugs[2]->getName(), "Polyphony");
  EXPECT_EQ(voice->plugs[3]->getName(), "MIDI Automation");
  ASSERT_EQ(io->plugs.size(), 2u);
  EXPECT_EQ(io->plugs[0], outer->partner);
  EXPECT_TRUE(dynamic_cast<CPlugIO2*>(io->plugs[1])->isSpare());
  // A container plug carries the type of what it leads to.
  EXPECT_EQ(outer->getDatatype(), DT_MIDI);
  EXPECT_EQ(outer->partner->getDatatype(), DT_MIDI);

  // Wired inside to a MIDI input, the walk across the boundary reaches that plug.
  CUG* midiOutMod = builder->add("MIDI Out", voice);
  builder->connect(outer->partner, builder->plug(midiOutMod, "MIDI In"));
  // resolve walks across the boundary: from the outer plug through its partner and the inner wire
  // to "MIDI In", and from the partner back out through the outer wire to the source.
  EXPECT_EQ(outer->resolve(), builder->plug(midiOutMod, "MIDI In"));
  EXPECT_EQ(outer->partner->resolve(), midiOut);
  // Unwired spares get no runtime plug: the others keep their order.
  EXPECT_FALSE(CUG::getsRuntimePlug(voice->plugs[1]));
  EXPECT_TRUE(CUG::getsRuntimePlug(voice->plugs[0]));
}

TEST_F(DocumentTest, WiringAnInsideSpareToAnInputMakesTheOuterPlugAnInputWithItsValue) {
  CContainer* voice = builder->addContainer("Voice");
  CUG* io = voice->ioModule();
  CUG* sum = builder->add("Float Adder", voice);
  CPlug2* sumIn = builder->plug(sum, "In");
  // The value is set before wiring, so the test can check that it is copied to the new outer plug.
  sumIn->valueText = "2.5";
  CPlug2* innerSpare = builder->spare(io);
  CLine2* w = builder->connect(innerSpare, sumIn);
  EXPECT_EQ(w->source, innerSpare);
  auto* inner = dynamic_cast<CPlugIO2*>(innerSpare);
  EXPECT_EQ(inner->getDirection(), DR_OUT);
  ASSERT_NE(inner->partner, nullptr);
  EXPECT_EQ(inner->partner->owner, voice);
  EXPECT_EQ(inner->partner->getDirection(), DR_IN);
  EXPECT_EQ(inner->partner->valueText, "2.5");
  EXPECT_EQ(inner->partner->getName(), "In");
}

TEST_F(DocumentTest, AutoDuplicatingPlugsKeepOneSpareAndLoseEmptiedOnes) {
  CUG* out = builder->add("VST Output");
  CUG* a = builder->add("Float Adder");
  CUG* b = builder->add("Float Adder");
  const std::size_t before = out->plugs.size();
  // The last plug is the auto-duplicating audio spare.
  CPlug2* audio = out->plugs.back();
  ASSERT_TRUE(audio->getDescriptor().flags & IO_AUTODUPLICATE);
  CLine2* w1 = builder->connect(builder->plug(a, "Out"), audio);
  EXPECT_EQ(out->plugs.size(), before + 1);
  EXPECT_EQ(out->plugs.back()->descriptorIndex, audio->descriptorIndex);
  EXPECT_FALSE(out->plugs.back()->hasWires());
  // A second wire to the same plug makes no further spare.
  builder->connect(builder->plug(b, "Out"), audio);
  EXPECT_EQ(out->plugs.size(), before + 1);
  // Removing both wires removes the emptied plug.
  CLine2* w2 = audio->wires[1];
  audio->removeWire(w1);
  // With one wire still attached, the plug stays in place, just before the new spare.
  EXPECT_EQ(out->indexOfPlug(audio), static_cast<int>(before) - 1);
  audio->removeWire(w2);
  EXPECT_EQ(out->plugs.size(), before);
  // The wires are still the container's to delete.
  builder->root()->removeChild(w1);
  builder->root()->removeChild(w2);
  w1->source->detachWire(w1);
  w2->source->detachWire(w2);
  // Detached from both plugs and removed from the container, the wires are deleted here by hand.
  w1->destination = w2->destination = nullptr;
  delete w1;
  delete w2;
}

TEST_F(DocumentTest, RuntimeModuleHasOnePlugPerNonSparePlugAndTakesValues) {
  CContainer* root = builder->root();
  CUG* a = builder->add("Float Adder");
  CUG* b = builder->add("Float Adder");
  CUG* out = builder->add("VST Output");
  builder->connect(builder->plug(a, "Out"), out->plugs.back());
  // Creating the root's runtime links it back to its document object through docObject.
  auto* rtRoot = static_cast<ug_container*>(root->createRuntime(nullptr));
  ASSERT_NE(rtRoot, nullptr);
  EXPECT_EQ(rtRoot->docObject, root);
  ug_base* rtOut = out->createRuntime(nullptr);
  ASSERT_NE(rtOut, nullptr);
  // "MIDI In" plus one wired audio plug; the spare is left out.
  EXPECT_EQ(rtOut->PlugCount(), 2);
  EXPECT_EQ(out->runtimePlug(out->plugs[0]), rtOut->GetPlug(0));
  EXPECT_EQ(out->runtimePlug(out->plugs.back()), nullptr);

  // Value flow: an unwired input hands its text to the engine; a wire from an unmuted module stops it.
  ug_base* rtB = b->createRuntime(nullptr);
  // Giving rtB a parent and appending it makes rtRoot its owner, so deleting rtRoot frees it.
  rtB->parentContainer = rtRoot;
  rtRoot->AppendModule(rtB);
  UPlug* bIn = b->runtimePlug(builder->plug(b, "In"));
  ASSERT_NE(bIn, nullptr);
  // Setting value text on an unwired input connects its runtime plug to a parameter source.
  builder->plug(b, "In")->setValueText("5");
  ASSERT_TRUE(bIn->IsConnected());
  EXPECT_TRUE(bIn->SourceOfFirstConnection()->IsParameter());

  CUG* c = builder->add("Float Adder");
  builder->connect(builder->plug(c, "Out"), builder->plug(b, "In"));
  // A wire from a live module stops the input's own value from being used. Muting the source
  // restores it, because a muted module makes no runtime.
  EXPECT_FALSE(CUG::plugFeedsValue(builder->plug(b, "In")));
  c->muted = true;
  EXPECT_TRUE(CUG::plugFeedsValue(builder->plug(b, "In")));
  EXPECT_EQ(c->createRuntime(nullptr), nullptr);  // muted: nothing

  // clearRuntime only clears the runtime pointers. The test still deletes the modules it created.
  root->clearRuntime();
  EXPECT_EQ(b->runtime, nullptr);
  EXPECT_EQ(out->runtime, nullptr);
  delete rtOut;
  delete rtRoot;  // owns rtB
}

// ---- every record, written and read back ----

// A patch with an object of every stored class, wires, pairs, spares and carried files.
void buildEverything(PatchBuilder& b) {
  ModuleRegistry& reg = *ModuleRegistry::instance();
  CContainer* root = b.root();
  b.settings() = PatchSettings{"ed", true, false, true, "Abcd", "ed2", true, "About", false, 640, 480, 3, 8,
                               "Vendor", "kept", "Product"};
  CUG* in = b.add("VST Input");
  CUG* out = b.add("VST Output");
  CContainer* voice = b.addContainer("Voice");
  CUG* sum = b.add("Float Adder", voice);
  // The first two wirings cross the boundary in both directions, and the third sends the adder's
  // output out through a new spare on the IO module.
  b.connect(b.plug(in, "MIDI Out"), b.spare(voice));
  b.connect(b.spare(voice->ioModule()), b.plug(sum, "In"));
  b.connect(b.plug(sum, "Out"), b.spare(voice->ioModule()));
  b.connect(voice->plugs[1], out->plugs.back());
  b.set(voice, "Polyphony", "8");
  voice->programNames[3] = "Bright";
  voice->currentProgram = 3;
  voice->skinName = "chrome";
  voice->openViews = 0x80;
  voice->panelScroll = {4, 5};

  for (const char* t : {"Slider", "Text Entry", "List Entry", "Peak Meter", "Volt Meter", "Button", "LED Indicator",
                        "Multistage Env", "WaveShaper", "WaveShaper2", "Scope", "Freq Analyser", "Monitor",
                        "Freq Response Test", "GenProg", "Soundfont Player", "Soundfont Oscillator", "KeyBoard",
                        "Patch Select", "VST Plugin", "Step Sequencer", "Drum Sequencer", "Switch (1->Many)",
                        "MIDI Automator", "Plugin", "Control Plugs"})
    b.add(t);
  // Entry 45 is created directly because adding by name "LED Indicator" reaches index 49.
  root->addNewChild(reg.entry(45)->createDocObject());  // the old hidden LED
  // Returns the first root child of the named type, or null if there is none.
  auto find = [&](const char* type) {
    for (CDocOb* c : root->children)
      if (c->moduleType && c->moduleType->name == type) return c;
    return static_cast<CDocOb*>(nullptr);
  };
  auto* slider = DocCast<Ctl_Slider>(find("Slider"));
  slider->doubleValues[5] = 0.75;
  slider->id = 7;
  slider->hint = "Cutoff";
  slider->panelRect = {1, 2, 30, 40};
  DocCast<Ctl_Text>(find("Text Entry"))->textValues[0] = "hello";
  DocCast<Ctl_Combo>(find("List Entry"))->intValues[127] = 3;
  auto* cp = DocCast<CControlPlugs>(find("Control Plugs"));
  cp->addUserPlug(DR_OUT, DT_TEXT, "note");
  DocCast<CPlugin>(find("Plugin"))->libraryName = "Fancy";
  auto* seq = DocCast<CStepSeq2>(find("Step Sequencer"));
  seq->patterns[2] = {SeqStep{{60, 100, 1, 2}, true}};
  seq->tempo = 99.5f;
  DocCast<CDrumSeq>(find("Drum Sequencer"))->patterns[31] = {1, 0, 1};
  auto* vst = DocCast<Ctl_VST_Plugin>(find("VST Plugin"));
  vst->fileName = "Reverb.dll";
  vst->pluginId = 0x41424344;
  vst->parameterCount = 2;
  vst->programs = {{"A", {0.25f, 0.5f}, {}}, {"B", {1.f, 0.f}, {}}};
  vst->controllerWords = {7 << 16, 0, 0, 0};
  DocCast<Ctl_Keyboard2>(find("KeyBoard"))->panelRect = {5, 5, 100, 30};

  auto* box = DocCast<CPanelBox2>(b.addObject("Panel Group"));
  box->title = "Filters";
  auto* tabs = DocCast<CTabBox>(b.addObject("Tabbed Box"));
  tabs->members.push_back({box, 1});
  auto* portal = DocCast<CPortal>(b.addObject("Sub Panel"));
  portal->target = "Voice";
  portal->scrollBars = 2;
  auto* group = DocCast<control_group_ob>(b.addObject("Control Group"));
  // A control group member is built by hand and given its type, since it lives inside the group
  // rather than the container.
  auto* member = new control_ob();
  member->moduleType = reg.findByName("Free Control");
  member->connections.push_back({slider, 1, 2, 1});
  group->members.push_back(member);
  auto* free = DocCast<control_ob>(b.addObject("Free Control"));
  free->objectType = 2;
  free->connections.push_back({voice, 0, 0, 0});
  // Classes with no type of their own.
  auto* oldSeq = new CStepSeq();
  oldSeq->patterns = {{SeqStep{{1, 2, 3, 4}, false}}};
  oldSeq->songList = {0, 0};
  root->addNewChild(oldSeq);
  root->addNewChild(new Ctl_Keyboard());

  auto* skin = new SkinInfo();
  skin->name = "chrome";
  auto* bmp = new CAnimBitmap();
  bmp->name = "knob";
  bmp->width = 2;
  bmp->height = 1;
  bmp->pixels = {0x11223300, 0x445566FF};
  bmp->hasTransparency = true;
  bmp->kind = 3;
  skin->bitmaps.push_back(bmp);
  auto* font = new SkinFontInfo();
  font->category = "tty";
  font->face = "Mono";
  font->size = 9;
  font->colour = 0xFF00;
  skin->fonts.push_back(font);
  // The skin is held by the document, outside the root container.
  b.document().skins.push_back(skin);
}

TEST_F(DocumentTest, EveryRecordReadsAndWritesBackIdentically) {
  buildEverything(*builder);
  const Bytes first = builder->bytes();
  MessageCapture messages;
  // Reading puts a container's non-wire children in reverse order, so a second read and write
  // restores the original order: then every record must come back byte for byte.
  CPatchoriaDocVST once, twice;
  ASSERT_TRUE(once.loadPatchBytes(first, true)) << messages.all();
  const Bytes second = once.writePatchBytes();
  // The first rewrite differs only in child order, so its size already matches.
  EXPECT_EQ(second.size(), first.size());
  ASSERT_TRUE(twice.loadPatchBytes(second, true)) << messages.all();
  EXPECT_EQ(twice.writePatchBytes(), first);

  // The values travelled, not only the bytes.
  CPatchoriaDocVST& doc = once;
  EXPECT_EQ(doc.settings, builder->settings());
  ASSERT_EQ(doc.skins.size(), 1u);
  EXPECT_EQ(doc.skins[0]->bitmaps[0]->pixels, (std::vector<std::uint32_t>{0x11223300, 0x445566FF}));
  EXPECT_EQ(doc.skins[0]->fonts[0]->face, "Mono");
  const auto& built = builder->root()->children;
  const auto& read = doc.root->children;
  ASSERT_EQ(read.size(), built.size());
  std::size_t wires = 0;
  for (CDocOb* c : built) wires += DocCast<CLine2>(c) ? 1 : 0;
  const std::size_t others = built.size() - wires;
  // Non-wire children come back reversed, and wires stay at the end. With five non-wire children,
  // read[0] matches built[4].
  for (std::size_t i = 0; i < others; ++i)
    EXPECT_EQ(read[i]->runtimeClass(), built[others - 1 - i]->runtimeClass()) << i;
  CContainer* voice = nullptr;
  for (CUG* m : doc.root->modules())
    if (m->title == "Voice") voice = DocCast<CContainer>(m);
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->programNames[3], "Bright");
  EXPECT_EQ(voice->currentProgram, 3);
  EXPECT_EQ(voice->skinName, "chrome");
  EXPECT_EQ(voice->panelScroll, (DocPoint{4, 5}));
  EXPECT_EQ(voice->findPlug("Polyphony")->valueText, "8");
  auto* outer = dynamic_cast<CPlugIO2*>(voice->plugs[0]);
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(outer->partner, nullptr);
  // Pairing is restored in both directions, and the inner side sits on the container's IO module.
  EXPECT_EQ(outer->partner->partner, outer);
  EXPECT_EQ(outer->partner->owner, voice->findIoModule());
  EXPECT_EQ(outer->wires.size(), 1u);
  EXPECT_EQ(outer->getDatatype(), DT_MIDI);
  EXPECT_EQ(doc.root->getDocument(), &doc);
  for (CUG* m : doc.root->modules()) {
    if (auto* s = DocCast<Ctl_Slider>(m)) {
      EXPECT_EQ(s->doubleValues[5], 0.75);
      EXPECT_EQ(s->hint, "Cutoff");
      EXPECT_EQ(s->id, 7);
    }
    if (auto* v = DocCast<Ctl_VST_Plugin>(m)) {
      ASSERT_EQ(v->programs.size(), 2u);
      EXPECT_EQ(v->programs[1].values, (std::vector<float>{1.f, 0.f}));
      EXPECT_EQ(v->controllerWords[0], 7 << 16);
    }
    if (auto* q = DocCast<CStepSeq2>(m)) {
      EXPECT_EQ(q->patterns[2], (std::vector<SeqStep>{SeqStep{{60, 100, 1, 2}, true}}));
      EXPECT_EQ(q->tempo, 99.5f);
    }
  }
}

TEST_F(DocumentTest, EmbeddedFilesAreAdoptedLibrariesWrittenOutOthersServedFromMemory) {
  namespace fs = std::filesystem;
  // Starting from an empty folder means no file left from an earlier run can satisfy the checks
  // below.
  const fs::path dir = fs::temp_directory_path() / "px-doc-embed";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string lib = (dir / "MySynth.so").string();
  { std::ofstream(lib) << "library"; }
  // Dropping the builder's hold lets the next acquire make a registry for this library path. It is
  // released again at the end.
  builder.reset();
  ModuleRegistry::acquire(lib);
  Bytes stream;
  {
    PatchBuilder b(lib);
    // "Drums.WAV" and "other\Drums.wav" both come down to the name drums.wav. The two ".." names
    // must not let a file be written outside the library's folder.
    b.embed("C:\\Samples\\Drums.WAV", {1, 2, 3, 4});
    b.embed("other\\Drums.wav", {9});
    b.embed("C:\\Plugins\\Reverb.DLL", {7, 7});
    b.embed("..", {6});
    b.embed("evil\\..", {6});
    stream = b.bytes();
  }
  CPatchoriaDocVST doc;
  ASSERT_TRUE(doc.loadPatchBytes(stream));
  ModuleRegistry& r = *ModuleRegistry::instance();
  // The library is written into a folder named after the plug-in library's stem, beside that
  // library.
  const fs::path written = dir / "MySynth" / "Reverb.DLL";
  EXPECT_TRUE(fs::exists(written));
  EXPECT_EQ(r.libraryFiles(), std::vector<std::string>{"\\Reverb.DLL"});
  ASSERT_EQ(r.embeddedFiles().size(), 4u);  // the library left the list
  EXPECT_FALSE(fs::exists(dir / ".."/ "MySynth" / ".."));
  // The first embedded "drums.wav" is served while the data folder has none; the disk file wins after.
  auto f = r.openDataFile("drums", "wav");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->isMemory());
  std::uint8_t buf[8] = {};
  // The first embedded copy is served, holding four bytes, even though eight are asked for.
  EXPECT_EQ(f->read(buf, 8), 4u);
  EXPECT_EQ(buf[3], 4);
  { std::ofstream(dir / "MySynth" / "drums.wav") << "disk"; }
  auto g = r.openDataFile("drums", "wav");
  ASSERT_NE(g, nullptr);
  EXPECT_FALSE(g->isMemory());
  // A file on disk of the same name replaces the memory copy, as shown by its four bytes "disk".
  EXPECT_EQ(g->length(), 4);
  EXPECT_EQ(r.openDataFile("nothing", "wav"), nullptr);
  // A name of ".." gets no file, either from disk or from memory.
  EXPECT_EQ(r.openDataFile("..", "wav"), nullptr);

  // A second patch's files are discarded: the first set stays.
  CPatchoriaDocVST second;
  ASSERT_TRUE(second.loadPatchBytes(stream));
  EXPECT_EQ(r.embeddedFiles().size(), 4u);
  // An unchanged library leaves the written copy alone; a newer one writes it again.
  { std::ofstream(written, std::ios::trunc) << "edited"; }
  imbedded_file lib2;
  lib2.name = "Reverb.DLL";
  lib2.data = {7, 7};
  // extractTo rewrites the file only when the given time is newer than the file's own write time,
  // and it returns the path either way. Given the library's older time, the edited six bytes stay;
  // given a later time, the two embedded bytes return.
  const auto libTime = FileWriteTime(lib);
  EXPECT_EQ(lib2.extractTo((dir / "MySynth/").string(), libTime), written.string());
  EXPECT_EQ(fs::file_size(written), 6u);
  EXPECT_EQ(lib2.extractTo((dir / "MySynth/").string(), FileWriteTime(written.string()) + 1), written.string());
  EXPECT_EQ(fs::file_size(written), 2u);
  // This matches the acquire above, and a new builder is made for TearDown.
  ModuleRegistry::release();
  builder = std::make_unique<PatchBuilder>();
}

TEST_F(DocumentTest, ContainerChildOrderOnReading) {
  CContainer* root = builder->root();
  CUG* a = builder->add("Float Adder", nullptr, "A");
  CUG* b = builder->add("Float Adder", nullptr, "B");
  CLine2* w = builder->connect(builder->plug(a, "Out"), builder->plug(b, "In"));
  // Stream order A, B, W: reading puts B before A and the wire last.
  root->children = {a, b, w};
  CPatchoriaDocVST doc;
  ASSERT_TRUE(doc.loadPatchBytes(builder->bytes()));
  ASSERT_EQ(doc.root->children.size(), 3u);
  EXPECT_EQ(DocCast<CUG>(doc.root->children[0])->title, "B");
  EXPECT_EQ(DocCast<CUG>(doc.root->children[1])->title, "A");
  EXPECT_NE(DocCast<CLine2>(doc.root->children[2]), nullptr);
}

// ---- hand-made streams of older versions ----

// Writes class descriptions and back references the way a writer of the time did.
struct OldStream {
  // classes maps class names to their indexes. next counts indexes shared by classes and objects:
  // each new class takes one index, and each object takes one more.
  PatchArchive ar;
  std::map<std::string, std::uint16_t> classes;
  std::uint16_t next = 1;
  void newObject(const std::string& cls, std::uint16_t schema = 1) {
    auto it = classes.find(cls);
    if (it == classes.end()) {
      ar.writeWord(0xFFFF);
      ar.writeWord(schema);
      ar.writeWord(static_cast<std::uint16_t>(cls.size()));
      ar.writeBytes(cls.data(), cls.size());
      classes[cls] = next++;
    } else {
      // A class already written is named by 0x8000 plus its index.
      ar.writeWord(static_cast<std::uint16_t>(0x8000 | it->second));
    }
    next++;  // the object's index
  }
};

// A version-36/37 patch: root container with modules A and B (one plug each) and a wire A -> B.
Bytes oldPatch(int v) {
  OldStream s;
  PatchArchive& ar = s.ar;
  ar.writeInt(v);
  // These gates mirror the reader's: an old string and 180 filler bytes appear only in these
  // version ranges.
  if (v > 15 && v < 49) ar.writeString("skipped");
  if (v > 20 && v < 48) {
    const std::vector<std::uint8_t> blocks(180, 0xEE);
    ar.writeBytes(blocks.data(), blocks.size());
  }
  ar.writeString("editor");
  if (v > 8) ar.writeInt(1);
  if (v > 19) ar.writeInt(1);
  if (v > 44) ar.writeInt(0);
  // From version 37 each record starts with its type index and owner. Version 36 modules therefore
  // have no type and keep their default rectangle.
  auto docRecord = [&](int index) {
    if (v > 36) {
      ar.writeInt(index);
      ar.writeWord(0);  // owner reference (null)
    }
  };
  auto cugTail = [&](const std::string& title) {
    ar.writeString(title);
    ar.writeWord(0);  // muted
    if (v > 36) {
      for (std::int32_t x : {1, 2, 3, 4}) ar.writeInt(x);
    }
  };
  // root: index 3 "Container", no plugs
  s.newObject("CContainer", 95);  // class 1, object 2
  docRecord(3);
  ar.writeCount(0);
  cugTail("Main");
  // The root lists three children: A, B and the wire.
  ar.writeInt(3);  // children
  // A (class CUG 3, object 4) with plug P (class CPlug2 5, object 6) whose wire W (class CLine2 7, object 8)
  s.newObject("CUG");
  docRecord(71);  // Float Adder
  ar.writeCount(1);
  s.newObject("CPlug2", 2);
  ar.writeWord(0);  // descriptor 0: "Out"
  ar.writeString("0");
  ar.writeCount(1);
  s.newObject("CLine2");
  docRecord(42);
  // 6 refers back to plug P, which is still being read.
  ar.writeWord(6);  // source: P
  // destination: Q (object 10) inside B? Q is read here, before B: a new plug
  s.newObject("CPlug2", 2);  // object 9 (class known)
  ar.writeWord(1);           // descriptor 1: "In"
  ar.writeString("0");
  ar.writeCount(1);
  // Plug Q lists wire W by back reference, so W is finished before B is read.
  ar.writeWord(8);  // back to W
  cugTail("A");
  // B (object 10) lists Q
  s.newObject("CUG");
  docRecord(71);
  ar.writeCount(1);
  // B lists Q by back reference to object 9.
  ar.writeWord(9);
  cugTail("B");
  ar.writeWord(8);  // W as a child
  // root tail
  for (std::int32_t x : {30, 30, 530, 330, 0, 0, 500, 400}) ar.writeInt(x);
  if (v > 27)
    for (int i = 0; i < 4; ++i) ar.writeInt(0);
  if (v > 8) ar.writeInt(0);
  if (v >= 48) ar.writeString("default");
  if (v >= 50) {
    ar.writeCount(0);
    ar.writeInt(0);
  }
  return ar.takeBytes();
}

TEST_F(DocumentTest, Version36And37ModuleRecords) {
  for (int v : {36, 37}) {
    SCOPED_TRACE(v);
    MessageCapture messages;
    CPatchoriaDocVST doc;
    ASSERT_TRUE(doc.loadPatchBytes(oldPatch(v))) << messages.all();
    // Reading reverses the modules, so B comes first, A second and the wire last.
    ASSERT_EQ(doc.root->children.size(), 3u);
    auto* b = DocCast<CUG>(doc.root->children[0]);
    auto* a = DocCast<CUG>(doc.root->children[1]);
    auto* w = DocCast<CLine2>(doc.root->children[2]);
    ASSERT_TRUE(a && b && w);
    EXPECT_EQ(a->title, "A");
    EXPECT_EQ(b->title, "B");
    EXPECT_EQ(w->source, a->plugs[0]);
    EXPECT_EQ(w->destination, b->plugs[0]);
    EXPECT_EQ(a->plugs[0]->wires, std::vector<CLine2*>{w});
    if (v == 36) {
      EXPECT_EQ(a->moduleType, nullptr);
      EXPECT_EQ(a->rect, (DocRect{0, 0, 20, 20}));
      // Version 36 wires are also collected in the legacy wire list.
      EXPECT_EQ(LegacyWireList(), std::vector<CLine2*>{w});
    } else {
      ASSERT_NE(a->moduleType, nullptr);
      EXPECT_EQ(a->moduleType->name, "Float Adder");
      EXPECT_EQ(a->rect, (DocRect{1, 2, 3, 4}));
      EXPECT_EQ(w->moduleType->name, "Line");
      EXPECT_EQ(b->plugs[0]->getName(), "In");
    }
    // Older containers: the default skin, 128 empty names.
    EXPECT_EQ(doc.root->skinName, "default");
    EXPECT_EQ(doc.root->programNames, std::vector<std::string>(128));
    // The version set for reading is back at the current one once loading ends.
    EXPECT_EQ(LoadVersion(), CURRENT_FILE_VERSION);
  }
}

// A current-layout header at version v around an empty root container.
Bytes headerPatch(int v, bool withItem19) {
  PatchArchive ar;
  ar.writeInt(v);
  // After version 82, an empty count comes first in the header.
  if (v > 82) ar.writeCount(0);
  if (v > 15 && v < 49) ar.writeString("old");
  if (v > 20 && v < 48) {
    const std::vector<std::uint8_t> blocks(180, 0);
    ar.writeBytes(blocks.data(), blocks.size());
  }
  ar.writeString("e");
  if (v > 8) ar.writeInt(1);
  if (v > 19) ar.writeInt(0);
  if (v > 44) ar.writeInt(1);
  if (v > 55) ar.writeString("Id12");
  if (v > 61) ar.writeString("e2");
  if (v > 57) {
    ar.writeInt(1);
    ar.writeString("About!");
  }
  if (v > 63) ar.writeInt(0);
  if (v > 56) {
    ar.writeInt(300);
    ar.writeInt(200);
  }
  if (v > 68) {
    ar.writeInt(1);
    ar.writeInt(4);
  }
  if (v > 70) ar.writeString("V");
  if (v > 85) ar.writeString("K");
  // The optional string sits between "K" and "P". The 94399 patch carries it and the reader must
  // skip it; the 94730 patch has none.
  if (withItem19) ar.writeString("item 19");
  if (v > 68) ar.writeString("P");
  if (v > 55) ar.writeInt(0);
  // root container
  ar.writeWord(0xFFFF);
  ar.writeWord(95);
  ar.writeWord(10);
  ar.writeBytes("CContainer", 10);
  // From version 79 the type is stored as id text; before that it is stored as an index.
  if (v >= 79)
    ar.writeString("BI3");
  else
    ar.writeInt(3);
  if (v < 59) ar.writeWord(0);
  ar.writeCount(0);
  ar.writeString("Main");
  ar.writeWord(0);
  for (int i = 0; i < 4; ++i) ar.writeInt(0);
  ar.writeInt(0);
  for (int i = 0; i < 8; ++i) ar.writeInt(0);
  for (int i = 0; i < 4; ++i) ar.writeInt(0);
  ar.writeInt(0);
  ar.writeString("default");
  std::vector<std::string> names = {"one"};
  // Only one program name is stored, and the reader fills the other 127 to make 128.
  ar.ioStringArray(names);
  ar.writeInt(0);
  return ar.takeBytes();
}

TEST_F(DocumentTest, HeaderGatesByVersion) {
  {
    CPatchoriaDocVST doc;
    // true selects the editor path, where editor-only items are kept, unlike the false case below.
    ASSERT_TRUE(doc.loadPatchBytes(headerPatch(94730, false), true));
    EXPECT_EQ(doc.settings.uniqueIdText, "Id12");
    EXPECT_EQ(doc.settings.productText, "P");
    EXPECT_EQ(doc.settings.programCount, 4);
    EXPECT_FALSE(doc.settings.canMonoSetting);
    EXPECT_EQ(doc.root->programNames[0], "one");
    EXPECT_EQ(doc.root->programNames.size(), 128u);
  }
  {
    CPatchoriaDocVST doc;
    ASSERT_TRUE(doc.loadPatchBytes(headerPatch(94399, true), true));
    EXPECT_EQ(doc.settings.productText, "P");  // item 19 was skipped, not taken for item 20
    EXPECT_EQ(doc.settings.keptText, "K");
  }
  {
    // Version 50: items 3 and 5 to 8, none of 9 to 22; every setting keeps its default.
    CPatchoriaDocVST doc;
    ASSERT_TRUE(doc.loadPatchBytes(headerPatch(50, false), true));
    EXPECT_EQ(doc.settings.editorText, "e");
    // An item absent at this version leaves its default, such as 16 programs.
    EXPECT_EQ(doc.settings.programCount, 16);
    EXPECT_TRUE(doc.settings.canMonoSetting);
    EXPECT_EQ(doc.settings.uniqueIdText, "");
    EXPECT_EQ(doc.settings.editorWidth, 0);
  }
  {
    // On the plug-in path the editor-only items are read and dropped.
    CPatchoriaDocVST doc;
    ASSERT_TRUE(doc.loadPatchBytes(headerPatch(94730, false), false));
    EXPECT_EQ(doc.settings.editorText, "");
    EXPECT_EQ(doc.settings.aboutText, "About!");
    EXPECT_TRUE(HostedPluginEditorFlag());
  }
}

TEST_F(DocumentTest, NewerVersionIsRefused) {
  MessageCapture messages;
  CPatchoriaDocVST doc;
  EXPECT_FALSE(doc.loadPatchBytes(headerPatch(95000, false)));
  ASSERT_EQ(messages.texts.size(), 1u);
  // The version is shown divided by 100 with two decimals, so 95000 reads as V950.00.
  EXPECT_EQ(messages.texts[0],
            "Load Cancelled.  File created by a newer version of Patchoria (V950.00). See Patchoria web site for "
            "latest version.");
  // A refused load leaves the root null instead of half-built.
  EXPECT_EQ(doc.root, nullptr);
}

// ---- damaged patches ----

TEST_F(DocumentTest, DamagedPatchesFailWithAMessageAndLeaveTheDocumentAsItWas) {
  buildEverything(*builder);
  const Bytes good = builder->bytes();
  CPatchoriaDocVST doc;
  ASSERT_TRUE(doc.loadPatchBytes(good));
  CContainer* before = doc.root;
  // Every truncation fails cleanly (sampled to keep the run short).
  for (std::size_t n = 0; n < good.size(); n += 1 + n / 64) {
    MessageCapture messages;
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_FALSE(doc.loadPatchBytes(cut)) << n;
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find("at byte"), std::string::npos) << messages.texts[0];
    // A failed load keeps the root from the last good load.
    EXPECT_EQ(doc.root, before);
  }
}

TEST_F(DocumentTest, UnknownModuleTypeIsNamed) {
  Bytes b = headerPatch(94730, false);
  const std::string id = "BI3";
  auto it = std::search(b.begin(), b.end(), id.begin(), id.end());
  ASSERT_NE(it, b.end());
  *(it + 1) = 'X';
  *(it + 2) = '9';
  MessageCapture messages;
  CPatchoriaDocVST doc;
  EXPECT_FALSE(doc.loadPatchBytes(b));
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_NE(messages.texts[0].find("\"BX9\""), std::string::npos) << messages.texts[0];
}

TEST_F(DocumentTest, StructuralDamageIsRefused) {
  struct Case {
    const char* name;
    // Damages the built patch and returns what undoes it (so that the builder's tear-down stays sound).
    std::function<std::function<void()>(PatchBuilder&)> damage;
    const char* problem;
  };
  const Case cases[] = {
      {"plug in two modules",
       [](PatchBuilder& b) {
         CUG* a = b.add("Float Adder");
         CUG* c = b.add("Float Adder");
         // The same plug object is listed by both adders.
         c->plugs.push_back(a->plugs[0]);
         return [c] { c->plugs.pop_back(); };
       },
       "listed by two modules"},
      {"container inside itself",
       [](PatchBuilder& b) {
         CContainer* v = b.addContainer("V");
         // The root is placed inside V, so the root ends up holding itself through V.
         v->children.push_back(b.root());
         return [v] { v->children.pop_back(); };
       },
       "held twice"},
      {"one-way pair",
       [](PatchBuilder& b) {
         CContainer* v = b.addContainer("V");
         CUG* a = b.add("Float Adder");
         b.connect(b.plug(a, "Out"), b.spare(v));
         auto* outer = dynamic_cast<CPlugIO2*>(v->plugs[0]);
         // Only the outer-to-inner link is kept, which makes the pair one way.
         outer->partner->partner = nullptr;
         return [outer] { outer->partner->partner = outer; };
       },
       "one way"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatchBuilder b;
    // The damage lasts only for writing the bytes. Undoing it keeps the builder's destructor
    // working on a sound tree.
    auto undo = c.damage(b);
    const Bytes bytes = b.bytes();
    undo();
    MessageCapture messages;
    CPatchoriaDocVST doc;
    EXPECT_FALSE(doc.loadPatchBytes(bytes));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(c.problem), std::string::npos) << messages.texts[0];
  }
}

// A container keeps one window rectangle and one scroll position per view; other views have none.
TEST(ContainerViews, RectanglesAndScrollPositionsPerView) {
  PatchBuilder b;
  CContainer* box = b.addContainer("Box");
  box->setViewRect(VIEW_PANEL, DocRect{1, 2, 3, 4});
  box->setViewRect(VIEW_STRUCTURE, DocRect{5, 6, 7, 8});
  box->setViewRect(64, DocRect{9, 9, 9, 9});  // no such view: ignored
  box->panelScroll = {10, 11};
  box->structureScroll = {12, 13};
  const struct {
    int view;
    DocRect rect;
    DocPoint scroll;
  } cases[] = {{VIEW_PANEL, {1, 2, 3, 4}, {10, 11}}, {VIEW_STRUCTURE, {5, 6, 7, 8}, {12, 13}}, {64, {}, {}}};
  for (const auto& c : cases) {
    EXPECT_EQ(box->getViewRect(c.view), c.rect) << c.view;
    EXPECT_EQ(box->getScrollPos(c.view), c.scroll) << c.view;
  }
  // A plain document object has neither.
  CUG* osc = b.add("Oscillator", box);
  EXPECT_EQ(osc->getViewRect(VIEW_PANEL), DocRect{});
  EXPECT_EQ(osc->getScrollPos(VIEW_PANEL), DocPoint{});
}

// Deleting an object takes it out of its container, and the container tells its observers which one.
TEST(DeleteSelf, LeavesTheContainerAndIsAnnounced) {
  struct Removals : Notifiable {
    void onNotify(Notifier*, int code, std::intptr_t arg) override {
      if (code == NT_CHILD_REMOVED) removed.push_back(arg);
    }
    std::vector<std::intptr_t> removed;
  } watcher;
  PatchBuilder b;
  CContainer* box = b.addContainer("Box");
  CUG* keep = b.add("Oscillator", box);
  CUG* gone = b.add("Oscillator", box);
  box->attach(&watcher);
  // The pointer is kept as an integer before deleteSelf, so later checks never use the deleted
  // object.
  const std::intptr_t goneId = ntPointer(gone);
  gone->deleteSelf();
  EXPECT_EQ(watcher.removed, std::vector<std::intptr_t>{goneId});
  EXPECT_EQ(std::count(box->children.begin(), box->children.end(), static_cast<CDocOb*>(keep)), 1);
  // Counting by the saved address checks that the container dropped the pointer, without touching
  // the object.
  EXPECT_EQ(std::count(box->children.begin(), box->children.end(), reinterpret_cast<CDocOb*>(goneId)), 0);
  box->detach(&watcher);
}

}  // namespace
}  // namespace px
