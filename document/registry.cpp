/*
 * Builds the process-wide catalogue of module types. Each row of the built-in table becomes a
 * Module_Info whose index is its row, with descriptors read from a short-lived runtime module.
 * Next, .pxp files found in the data folder and in PATCHORIA_MODULE_PATH are appended as
 * Module_Info_Plugin entries backed by loaded libraries. One registry is shared through acquire
 * and release, which count users under a mutex, while instance() reads it without counting. The
 * file also maps file extensions to a data folder and provides small path helpers.
 */
#include "document/registry.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "base/message_sink.h"
#include "document/control_binding_records.h"
#include "document/display_controls.h"
#include "document/doc_objects.h"
#include "document/embedded_files.h"
#include "document/panel_objects.h"
#include "document/patch_memory_records.h"
#include "document/self_drawing.h"
#include "document/sequencer_records.h"
#include "document/vst_plugin_record.h"
#include "engine/external_module_link.h"
#include "engine/runtime_catalog.h"
#include "engine/ug_base.h"

namespace px {

// A type shows in a view when the view kind's bit is among its flags.
static_assert(int{MTF_PANEL_VIEW} == int{VIEW_PANEL} && int{MTF_STRUCTURE_VIEW} == int{VIEW_STRUCTURE});

namespace {

// One row of the built-in type table: the name, view and behaviour flags, the document class, the
// runtime class name, and optional string-table ids for the shown name and group.
struct BuiltIn {
  const char* name;
  int flags;
  const SerialClass* doc;
  const char* runtime;  // "" for none
  // 0 means the row's own name is shown. A nonzero id is looked up in stringResource, and the same
  // rule applies to groupResource.
  int nameResource = 0;
  int groupResource = 0;
};

// The compiled-in string table of the five resource-named types.
const char* stringResource(int id) {
  switch (id) {
    case 32819: return "Oscillator";
    case 32820: return "Waveform";
    case 32821: return "ADSR";
    case 32822: return "Phase Dist Osc";
    default: return "";
  }
}

// The row position becomes the entry's index and its uniqueId "BI<index>". For example, "Patch
// Select" is row 15, so its id is "BI15". Inserting, removing or reordering rows changes the id of
// every later row. Names can repeat ("LED Indicator" is rows 45 and 49), and one runtime class can
// serve several rows.
const std::vector<BuiltIn>& builtIns() {
  static const std::vector<BuiltIn> table = {
      {"Oscillator", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_oscillator2", 32819, 32820},
      {"Audio Out", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_wave_out"},
      {"ADSR", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_adsr", 32821, 32820},
      {"Container", MTF_STRUCTURE_VIEW | MTF_CONTAINER | MTF_BOUNDARY, &CContainer::classInfo, "ug_container"},
      {"IO Mod", MTF_STRUCTURE_VIEW | MTF_BOUNDARY | MTF_IO_MODULE, &CUG::classInfo, "ug_io_mod"},
      {"Slider", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &Ctl_Slider::classInfo, "ug_slider"},
      {"Text Entry", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &Ctl_Text::classInfo, "ug_text_entry"},
      {"List Entry", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &Ctl_Combo::classInfo, "ug_combobox"},
      {"MIDI Player", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_midi_player"},
      {"Midi to CV", MTF_STRUCTURE_VIEW | MTF_VOICE_SOURCE, &CUG::classInfo, "ug_midi_to_cv"},
      {"SAMPLE Adder", MTF_HIDDEN, &CUG::classInfo, "ug_oscillator2"},
      {"Level Adj", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_multiplier"},
      {"SV Filter", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_filter_sv"},
      {"VCA", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_vca"},
      {"Drum Trigger", MTF_STRUCTURE_VIEW | MTF_VOICE_SOURCE, &CUG::classInfo, "ug_drum_trigger"},
      {"Patch Select", MTF_STRUCTURE_VIEW, &Ctl_PatchSel::classInfo, "ug_patch_sel"},
      {"MIDI In", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_midi_in"},
      {"Delay", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_delay"},
      {"MIDI Adder(obsolete)", MTF_HIDDEN, &CUG::classInfo, "ug_adder_midi"},
      {"Clipper", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_clipper"},
      {"Monitor", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &Ctl_tty::classInfo, "ug_monitor"},
      {"Filter2 obsolete", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_filter_biquad"},
      {"Thrasher", MTF_STRUCTURE_VIEW, &CUG::classInfo, "UThrasher"},
      {"Switch", MTF_STRUCTURE_VIEW | MTF_HIDDEN, &CUG::classInfo, "ug_obs_USwitch_v1"},
      {"Switch2", MTF_STRUCTURE_VIEW | MTF_HIDDEN, &CUG::classInfo, "ug_obs_USwitch2_v1"},
      {"Filter obs", MTF_STRUCTURE_VIEW | MTF_HIDDEN, &CUG::classInfo, "ug_filter_biquad"},
      {"Inverter", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_inverter"},
      {"Sample Player obsolete", MTF_STRUCTURE_VIEW | MTF_VOICE_SOURCE | MTF_HIDDEN, &CUG::classInfo,
       "ug_sample_player"},
      {"Notesource", MTF_HIDDEN, &CUG::classInfo, "ug_notesource"},
      {"Audio In", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_wave_in"},
      {"MIDI Out", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_midi_out"},
      {"Controllers", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_midi_controllers"},
      {"VoiceMonitor", MTF_STRUCTURE_VIEW | MTF_HIDDEN, &CUG::classInfo, "ug_voice_monitor"},
      {"Button", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW | MTF_HIDDEN, &Ctl_PushButton::classInfo, "ug_obs_UPushButton"},
      {"Z-Filter obsolete", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_switch"},
      {"Panel Group", MTF_PANEL_VIEW, &CPanelBox2::classInfo, ""},
      {"X-Mix", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_cross_fade"},
      {"Pan", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_pan"},
      {"Switch (1->Many)", MTF_STRUCTURE_VIEW, &CSwitch::classInfo, "ug_switch"},
      {"Switch (Many->1)", MTF_STRUCTURE_VIEW, &CSwitch::classInfo, "ug_switch2"},
      {"VST Plugin", MTF_STRUCTURE_VIEW | MTF_HIDDEN, &Ctl_VST_Plugin::classInfo, "ug_vst_plugin"},
      {"Peak Follower", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_peak_det"},
      {"Line", MTF_STRUCTURE_VIEW | MTF_HIDDEN, &CUG::classInfo, ""},
      {"Group", MTF_PANEL_VIEW | MTF_HIDDEN, &CUG::classInfo, ""},
      {"Step Sequencer", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &CStepSeq2::classInfo, "ug_step_sequencer"},
      {"LED Indicator", MTF_HIDDEN, &CLED::classInfo, "ug_led"},
      {"Drum Sequencer", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &CDrumSeq::classInfo, "ug_step_sequencer"},
      {"WaveShaper", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &Ctl_WaveShape::classInfo, "ug_wave_shaper"},
      {"Moog Filter", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_filter_biquad"},
      {"LED Indicator", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &Ctl_LED::classInfo, "ug_led"},
      {"8 Stage Env", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_8_stage", 32823, 32820},
      {"Rectifier", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_rectifier"},
      {"AND Gate", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_logic_AND"},
      {"OR Gate", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_logic_OR"},
      {"XOR Gate", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_logic_XOR"},
      {"NAND Gate", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_logic_NAND"},
      {"NOT Gate", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_logic_not"},
      {"NOR Gate", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_logic_NOR"},
      {"1 Pole LP", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_filter_1pole"},
      {"Freq Response Test", MTF_STRUCTURE_VIEW, &Ctl_FreqResp::classInfo, "UFreqResp"},
      {"Peak Meter", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &Ctl_PeakMeter::classInfo, "ug_peak_meter"},
      {"Ring Modulator", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_multiplier"},
      {"Fixed Values", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_fixed_values"},
      {"Scope", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &Ctl_Scope::classInfo, "ug_scope"},
      {"KeyBoard", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &Ctl_Keyboard2::classInfo, "ug_midi_keyboard"},
      {"Sample and Hold", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_sample_hold"},
      {"Phaser", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_inverter"},
      {"All Pass", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_filter_allpass"},
      {"Freq Analyser", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &Ctl_FreqAn::classInfo, "ug_freq_anal"},
      {"UConverter_SB", MTF_HIDDEN, &CUG::classInfo, "ug_inverter"},
      {"UConverter_BS", MTF_HIDDEN, &CUG::classInfo, "ug_inverter"},
      {"Float Adder", MTF_HIDDEN, &CUG::classInfo, "ug_adder"},
      {"UConverter_SB_Midi", MTF_HIDDEN, &CUG::classInfo, "ug_inverter"},
      {"UConverter_BS_Midi", MTF_HIDDEN, &CUG::classInfo, "ug_inverter"},
      {"MIDI Adder2", MTF_HIDDEN, &CUG::classInfo, "ug_adder_midi"},
      {"Tester", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_inverter"},
      {"WaveShaper2", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &Ctl_WaveShape2::classInfo, "ug_wave_shaper"},
      {"MIDI Monitor", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &Ctl_tty::classInfo, "ug_midi_monitor"},
      {"GenProg", MTF_STRUCTURE_VIEW, &Ctl_GenProg::classInfo, "ug_genprog"},
      {"GenProg Trigger", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_genprog_trigger"},
      {"1 KHz Tone", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_test_tone"},
      {"MIDI Recorder", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_midi_recorder"},
      {"Binary Counter", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_logic_Bin_Count"},
      {"Decade Counter", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_logic_decade"},
      {"Trigger to MIDI", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_cv_midi"},
      {"Shift Register", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_logic_shift"},
      {"Soundfont Player", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW | MTF_VOICE_SOURCE, &Ctl_SamplePlay2::classInfo,
       "ug_sample_player2"},
      {"Phase Dist Osc", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_oscillator_pd", 32822, 32820},
      {"New Osc", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_oscillator2"},
      {"Monostable", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_monostable"},
      {"MIDI Automator", MTF_STRUCTURE_VIEW | MTF_COMPANION, &CMidiAutomator::classInfo, "ug_midi_automator"},
      {"MIDI Automator Output", MTF_HIDDEN, &CUG::classInfo, "ug_midi_automator_out"},
      {"MIDI Filter", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_midi_filter"},
      {"Step Counter", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_logic_counter"},
      {"VST Input", MTF_HIDDEN, &CUG::classInfo, "ug_vst_in"},
      {"VST Output", MTF_HIDDEN, &CUG::classInfo, "ug_vst_out"},
      {"Multistage Env", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &Ctl_Env_Edit::classInfo, "ug_envelope_ms"},
      {"Tabbed Box", MTF_PANEL_VIEW, &CTabBox::classInfo, ""},
      {"Comparator", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_comparator"},
      {"Voltage To List", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_voltage_to_enum"},
      {"Volt Meter", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &Ctl_VoltMeter::classInfo, "ug_volt_meter"},
      {"1 Pole HP", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_filter_1pole_hp"},
      {"Sub Panel", MTF_PANEL_VIEW, &CPortal::classInfo, ""},
      {"Quantiser", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_quantiser"},
      {"Denormal Cleaner", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_denormal_stop"},
      {"Denormal Detector", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_denormal_detect"},
      {"Multiply", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_math_mult"},
      {"Divide", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_math_div"},
      {"Subtract", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_math_sub"},
      {"Parametric EQ", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_filter_eq_parametric"},
      {"OS Command", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_system_command"},
      {"Floor", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_math_floor"},
      {"Ceil", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_math_ceil"},
      {"Plugin", MTF_STRUCTURE_VIEW, &CPlugin::classInfo, "ug_plugin"},
      {"Soundfont Oscillator", MTF_STRUCTURE_VIEW | MTF_PANEL_VIEW, &Cosc_sf::classInfo, "ug_osc_sf", 32825, 32820},
      {"Sound Out", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_soundcard_out"},
      {"Sound In", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_soundcard_in"},
      {"Delay2", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_delay2"},
      {"Voice Combiner", MTF_STRUCTURE_VIEW, &CUG::classInfo, "ug_voice_combiner"},
      {"Free Control", MTF_PANEL_VIEW, &control_ob::classInfo, ""},
      {"Control Group", MTF_PANEL_VIEW | MTF_HIDDEN, &control_group_ob::classInfo, ""},
      {"Control Plugs", MTF_STRUCTURE_VIEW, &CControlPlugs::classInfo, "ug_control_plugs"},
  };
  // Built once, on the first call, as a function-local static.
  return table;
}

// Each character goes through unsigned char because std::tolower is undefined for negative char
// values other than EOF.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A function-local static, so the mutex exists before the first acquire whatever the order of
// static initialisation.
std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
// Created by the first acquire and deleted when the count returns to zero. Both variables change
// only while registryMutex is held.
ModuleRegistry* g_registry = nullptr;
int g_registryCount = 0;

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string FileNameOfPath(const std::string& path) {
  // Splits at the last slash or backslash. For example, "a\\b/c.wav" gives "c.wav", and a name
  // with no separator comes back whole.
  const auto slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Lower-cases the extension: "Song.WAV" gives "wav", and a name with no dot gives "".
std::string LowerExtension(const std::string& path) {
  const std::string l = lower(path);
  const auto dot = l.find_last_of('.');
  return dot == std::string::npos ? std::string() : l.substr(dot + 1);
}

// A leading '/' or '\\', or a drive letter followed by ':' such as "C:x", counts as absolute.
// "loops/kick.wav" does not.
bool IsAbsolutePath(const std::string& path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

// Splits only at '/'. For example, "/usr/lib/px/engine.so" gives "/usr/lib/px/engine/", and
// "engine.so" gives "engine/".
std::string DataFolderOf(const std::string& libraryPath) {
  const auto slash = libraryPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : libraryPath.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? libraryPath : libraryPath.substr(slash + 1);
  const auto dot = file.find_last_of('.');
  if (dot != std::string::npos) file.resize(dot);
  return folder + file + "/";
}

// ---------------------------------------------------------------------------------------------
// Module_Info

Module_Info::Module_Info(int idx, const char* n, int f, const SerialClass* docClass, const char* rtClass, int nameRes,
                         int groupRes)
    : documentClass(docClass),
      runtimeClass(rtClass ? rtClass : ""),
      index(idx),
      flags(f),
      nameResource(nameRes),
      groupResource(groupRes),
      name(n ? n : "") {}

Module_Info::~Module_Info() = default;

// Built from index, so it matches the table row of a built-in entry.
std::string Module_Info::uniqueId() const { return FormatText("BI%d", index); }

// Rows whose runtime class is "" have no runtime module, and their entries get no descriptors.
ug_base* Module_Info::createRuntime() const {
  return runtimeClass.empty() ? nullptr : CreateRuntimeByClassName(runtimeClass);
}

// Gives nullptr if the class has no factory or the object it makes is not a CDocOb. moduleType is
// set before initNew is called.
CDocOb* Module_Info::createDocObject() const {
  if (!documentClass || !documentClass->factory) return nullptr;
  auto* obj = DocCast<CDocOb>(documentClass->factory());
  if (!obj) return nullptr;
  obj->moduleType = const_cast<Module_Info*>(this);
  obj->initNew();
  return obj;
}

// A plugin entry always has the structure-view flag, the CPlugin document class and no runtime
// class name. Its runtime comes from the loaded library.
Module_Info_Plugin::Module_Info_Plugin(int idx, const std::string& n, const std::string& group, const std::string& path)
    : Module_Info(idx, n.c_str(), MTF_STRUCTURE_VIEW, &CPlugin::classInfo, ""), fullPath(path) {
  groupText = group;
}

Module_Info_Plugin::~Module_Info_Plugin() = default;

// An entry whose library failed to load creates no runtime.
ug_base* Module_Info_Plugin::createRuntime() const { return library ? library->createRuntime() : nullptr; }

// ---------------------------------------------------------------------------------------------
// ModuleRegistry

ModuleRegistry::ModuleRegistry(const std::string& libraryPath)
    : libraryPath_(libraryPath), dataFolder_(DataFolderOf(libraryPath)) {
  // Built-ins are added first, so their indices equal their table rows before any plugin entry is
  // appended.
  const auto& table = builtIns();
  for (std::size_t i = 0; i < table.size(); ++i) {
    const BuiltIn& b = table[i];
    auto e = std::make_unique<Module_Info>(static_cast<int>(i), b.name, b.flags, b.doc, b.runtime, b.nameResource,
                                           b.groupResource);
    // Descriptors come from a fresh runtime module, once; their member addresses are not kept.
    if (ug_base* rt = e->createRuntime()) {
      InterfaceList list;
      rt->ListInterface(list);
      delete rt;
      // The pointers would refer into rt, which was deleted above, so they are cleared.
      for (InterfaceObject& d : list.items) {
        d.variable = nullptr;
        d.bufferPointer = nullptr;
      }
      e->descriptors = std::move(list.items);
    }
    entries_.push_back(std::move(e));
  }
  // Every kind shares dataFolder_, so resolveDataPath puts any relative name under the data
  // folder. The "" entry comes first because fileKind falls back to the front of the list.
  const std::pair<const char*, const char*> kinds[] = {
      {"", "default"},          {"wav", "Wave Files"}, {"px1", "Patchoria Files"}, {"mid", "MIDI Files"},
      {"sf2", "SoundFont Files"}, {"dll", "Plugin"},     {"fxb", "VST Bank"},        {"fxp", "VST Inst"},
      {"bmp", "Image Files"},   {"*", "Embeddable Files"}};
  for (const auto& [ext, desc] : kinds) fileKinds_.push_back({ext, desc, dataFolder_});
  // Runs last, so plugin indices follow the built-in rows.
  registerInstalledModules();
}

ModuleRegistry::~ModuleRegistry() {
  while (!entries_.empty()) entries_.pop_back();
  for (imbedded_file* f : embeddedFiles_) delete f;
}

// Only the first caller's libraryPath is used; later callers share that registry and only raise
// the count.
ModuleRegistry& ModuleRegistry::acquire(const std::string& libraryPath) {
  std::lock_guard<std::mutex> g(registryMutex());
  if (!g_registry) g_registry = new ModuleRegistry(libraryPath);
  ++g_registryCount;
  return *g_registry;
}

void ModuleRegistry::release() {
  std::lock_guard<std::mutex> g(registryMutex());
  // A release without a matching acquire is ignored instead of driving the count below zero.
  if (g_registryCount == 0) return;
  if (--g_registryCount == 0) {
    delete g_registry;
    g_registry = nullptr;
  }
}

// Takes no lock and does not count as a user. Gives nullptr before the first acquire and after the
// last release.
ModuleRegistry* ModuleRegistry::instance() { return g_registry; }

// Searches from the end, so a later entry wins over an earlier one with the same name. "LED
// Indicator" gives 49, not 45.
int ModuleRegistry::findIndexByName(const std::string& n) const {
  for (int i = count() - 1; i >= 0; --i)
    if (entries_[static_cast<std::size_t>(i)]->name == n) return i;
  return -1;
}

Module_Info* ModuleRegistry::findByUniqueId(const std::string& id) const {
  // An empty id matches nothing.
  if (id.empty()) return nullptr;
  for (int i = count() - 1; i >= 0; --i)
    if (entries_[static_cast<std::size_t>(i)]->uniqueId() == id) return entries_[static_cast<std::size_t>(i)].get();
  return nullptr;
}

CDocOb* ModuleRegistry::createByName(const std::string& n) const {
  Module_Info* e = findByName(n);
  return e ? e->createDocObject() : nullptr;
}

std::string ModuleRegistry::displayName(const Module_Info& e) const {
  // A nonzero resource id replaces the row's own name with the text from stringResource.
  return e.nameResource ? stringResource(e.nameResource) : e.name;
}

std::string ModuleRegistry::group(const Module_Info& e) const {
  // Without a group resource, groupText is returned; plugin entries set it from the group they
  // were registered under.
  return e.groupResource ? stringResource(e.groupResource) : e.groupText;
}

// Case-insensitive: "WAV" finds the "wav" kind. Unknown extensions get the first, default kind,
// which always exists because the constructor adds it.
const FileKind& ModuleRegistry::fileKind(const std::string& extension) const {
  const std::string l = lower(extension);
  for (const FileKind& k : fileKinds_)
    if (k.extension == l) return k;
  return fileKinds_.front();
}

// Example: "loops\\kick" with default extension "wav" becomes "loops\\kick.wav" and then
// "loops/kick.wav", placed under the wav kind's folder.
std::string ModuleRegistry::resolveDataPath(const std::string& name, const std::string& defaultExtension) const {
  std::string path = name;
  std::string ext;
  const std::string file = FileNameOfPath(name);
  const auto dot = file.find_last_of('.');
  // Only the file name is checked for a dot, so in "v1.2/kick" the dot in the folder name does not
  // count as an extension.
  if (dot == std::string::npos) {
    path += "." + defaultExtension;
    ext = defaultExtension;
  } else {
    ext = file.substr(dot + 1);
  }
  // Absolute paths come back unchanged, including any backslashes.
  if (IsAbsolutePath(path)) return path;
  // Relative names of patches may divide folders with backslashes.
  std::replace(path.begin(), path.end(), '\\', '/');
  return fileKind(ext).folder + path;
}

// The index is set to the entry's position in entries_, so indices stay equal to positions.
Module_Info* ModuleRegistry::addEntry(std::unique_ptr<Module_Info> e) {
  e->index = count();
  entries_.push_back(std::move(e));
  return entries_.back().get();
}

void ModuleRegistry::registerModuleFile(const std::string& group, const std::string& fileName,
                                        const std::string& fullPath) {
  // The group and file name are joined with a backslash for display, e.g. "Synths\\Pad.px1"; with
  // an empty group the result starts with a backslash.
  const std::string display = group + "\\" + fileName;
  const std::string ext = LowerExtension(fileName);
  // .px1 and .dll files are only listed; they do not become entries.
  if (ext == "px1" || ext == "dll") libraryFiles_.push_back(display);
  // Example: "Reverb.PXP" has extension "pxp" and gives an entry first named "Reverb".
  if (ext == "pxp") {
    std::string base = fileName;
    if (const auto dot = base.find_last_of('.'); dot != std::string::npos) base.resize(dot);
    auto e = std::make_unique<Module_Info_Plugin>(count(), base, group, fullPath);
    e->library = LoadExternalModuleLibrary(fullPath);
    // If the library did not load or has no identifier, the entry is still added, keeping the
    // file-name name and no descriptors.
    if (e->library && !e->library->identifier().empty()) {
      e->pluginId = e->library->identifier();
      if (!e->library->name().empty()) e->name = e->library->name();
      e->extraText = e->library->extraText();
      e->descriptors = e->library->descriptors();
    }
    addEntry(std::move(e));
  }
}

void ModuleRegistry::registerInstalledModules() {
  // The data folder is searched first, then each listed folder in order, which fixes the index
  // order of plugin entries.
  std::vector<std::string> folders{dataFolder_};
  if (const char* path = std::getenv("PATCHORIA_MODULE_PATH")) {
    const std::string list = path;
    std::size_t start = 0;
    // Splits at ':' and skips empty parts. For example, "a::b" gives "a/" and "b/", and a trailing
    // ':' adds nothing.
    while (start < list.size()) {
      const std::size_t end = std::min(list.find(':', start), list.size());
      if (end > start) folders.push_back(list.substr(start, end - start) + "/");
      start = end + 1;
    }
  }
  for (const std::string& folder : folders) {
    std::error_code ec;
    std::vector<std::string> names;
    // With the error_code overload, a missing or unreadable folder yields no entries instead of
    // throwing.
    for (const auto& f : std::filesystem::directory_iterator(folder, ec))
      if (f.is_regular_file(ec) && LowerExtension(f.path().filename().string()) == "pxp")
        names.push_back(f.path().filename().string());
    // Names are sorted so that plugin indices within a folder do not depend on the order the
    // directory lists its files.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) registerModuleFile("", n, folder + n);
  }
}

// Allowed when the variable is exactly "1" or a file named "allow-embedded-modules" exists in the
// data folder. If the existence check fails, the result is false.
bool ModuleRegistry::embeddedModulesAllowed() const {
  const char* env = std::getenv("PATCHORIA_ALLOW_EMBEDDED_MODULES");
  if (env && std::string(env) == "1") return true;
  std::error_code ec;
  return std::filesystem::exists(dataFolder_ + "allow-embedded-modules", ec);
}

}  // namespace px
