/*
 * Hosts a plug-in library as a document module and keeps its state in the document. setLibrary
 * finds the shared library, loads it, makes a parameter proxy for each usable plug-in parameter
 * plus two program parameters, and adds or removes signal plugs to match the plug-in's channel
 * counts. On save, serialize calls captureState to pull programs, values or chunks and MIDI
 * controller words into stored fields, which ioState then writes. On load, ioState fills those
 * fields and postLoad pushes them into the plug-in through applyStoredState. stateBytes and
 * applyStateBytes wrap the same record, or a one-program form, for the host's state chunk. Idle
 * requests set an atomic flag, and refresh later turns that flag into idle-list membership and
 * value notifications.
 */
#include "document/vst_plugin_record.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "base/message_sink.h"
#include "document/document.h"
#include "document/embedded_files.h"
#include "document/plugs.h"
#include "parameters/parameter_iterators.h"

namespace px {

PX_IMPLEMENT_SERIAL(Ctl_VST_Plugin, CUG_with_patches, 1, false)

namespace {

// Effect flags the module reads.
constexpr int kCanReplacing = 0x10;
// When this bit is in the plug-in's flags, its programs are saved as opaque chunks instead of one
// float per parameter. captureState, applyStoredState, stateBytes and applyStateBytes each choose
// their form from it.
constexpr int kProgramChunks = 0x20;
// Plug descriptors of the module type.
constexpr int kSignalIn = 3;
// fitPlugs counts the module's plugs by these descriptor indices.
constexpr int kSignalOut = 4;
// Parameters past this index need a name to be kept.
constexpr int kUnnamedKeptUpTo = 32;
// Upper bound for a program number parsed from text, so the long from strtol fits in an int.
constexpr int kHighestProgram = 1 << 20;

// Byte-wise case-insensitive equality; tolower gets unsigned char values, so bytes above 127 are
// valid input. Strings of different lengths are never equal.
bool sameNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Names of the subfolders, or of the regular files, directly inside folder. The folder must end in
// '/' because names are appended to it as they are. An unreadable folder gives an empty list, and
// entries whose stat fails are skipped.
std::vector<std::string> folderEntries(const std::string& folder, bool folders) {
  std::vector<std::string> out;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    struct stat st {};
    if (::stat((folder + n).c_str(), &st) != 0) continue;
    if (folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) out.push_back(n);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());  // the search must not depend on the file system's order
  return out;
}

// Exact name first with a single stat, then a case-insensitive scan, so asking for "synth.so" also
// finds "Synth.so". The scan is in sorted order, so the first match in that order wins.
std::string fileInFolder(const std::string& folder, const std::string& name) {
  struct stat st {};
  if (::stat((folder + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return folder + name;
  for (const std::string& n : folderEntries(folder, false))
    if (sameNoCase(n, name)) return folder + n;
  return {};
}

// An empty string stays empty instead of becoming "/".
std::string withSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Stores or loads one length-prefixed byte block, depending on the archive's direction. On load,
// the count passes through checkedCount with one byte per element before the buffer is sized.
void ioBlock(PatchArchive& ar, std::vector<std::uint8_t>& block) {
  if (ar.isStoring()) {
    ar.writeInt(static_cast<std::int32_t>(block.size()));
    ar.writeBytes(block.data(), block.size());
    return;
  }
  block.resize(ar.checkedCount(ar.readInt(), 1, "chunk byte"));
  ar.readBytes(block.data(), block.size());
}

}  // namespace

// Only the base name of storedName is kept, and its last extension is replaced by ".so". Folders
// are searched in order: the data folder, each VST_PATH entry, ~/.vst/, /usr/local/lib/vst/ and
// /usr/lib/vst/. Each folder is checked itself, then each subfolder one level down. On failure the
// result is empty and *looked lists the top-level folders tried, comma-separated.
std::string FindPluginLibrary(const std::string& storedName, const std::string& dataFolder, std::string* looked) {
  std::string base = FileNameOfPath(storedName);
  // "Synth.dll" gives "Synth"; a name without a dot stays as it is, and ".so" gives an empty base,
  // which is rejected below.
  if (const auto dot = base.find_last_of('.'); dot != std::string::npos) base.resize(dot);
  if (base.empty() || base == "." || base == "..") return {};
  const std::string file = base + ".so";
  std::vector<std::string> folders;
  if (!dataFolder.empty()) folders.push_back(withSlash(dataFolder));
  if (const char* vp = std::getenv("VST_PATH")) {
    const std::string list = vp;
    std::size_t start = 0;
    while (start < list.size()) {
      // find returns npos after the last ':', and min clamps it to the end. "a::b" gives "a/" and
      // "b/" because empty pieces are skipped.
      const std::size_t end = std::min(list.find(':', start), list.size());
      if (end > start) folders.push_back(withSlash(list.substr(start, end - start)));
      start = end + 1;
    }
  }
  if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(withSlash(home) + ".vst/");
  folders.push_back("/usr/local/lib/vst/");
  folders.push_back("/usr/lib/vst/");
  std::string searched;
  for (const std::string& f : folders) {
    searched += (searched.empty() ? "" : ", ") + f;
    if (std::string hit = fileInFolder(f, file); !hit.empty()) return hit;
    for (const std::string& sub : folderEntries(f, true))
      if (std::string hit = fileInFolder(f + sub + "/", file); !hit.empty()) return hit;
  }
  if (looked) *looked = searched;
  return {};
}

// ---------------------------------------------------------------------------------------------
// parameter_vst

std::unique_ptr<gp_array> parameter_vst::createArray(int) { return nullptr; }

// Every parameter_vst accessor reaches the owner's plug-in by index. Each one returns a neutral
// value (false, 0, empty) while no plug-in is loaded.
bool parameter_vst::isAutomatable() const { return owner->pluginLoaded() && owner->plugin()->canBeAutomated(index); }

void parameter_vst::setMidiController(int c) {
  if (c == controller) return;
  controller = c;
  // publishControllers sends the whole assignment list again, not just this parameter's entry.
  notify(NT_CONTROLLER_CHANGED, 0);
  owner->publishControllers();
}

void parameter_vst::setMidiNrpn(int n) {
  if (n == nrpn) return;
  nrpn = n;
  notify(NT_NRPN_CHANGED, 0);
  owner->publishControllers();
}

double parameter_vst::getValueNormalised() const {
  return owner->pluginLoaded() ? owner->plugin()->getParameter(index) : 0.0;
}

void parameter_vst::setValueNormalised(float x) {
  if (!owner->pluginLoaded()) return;
  owner->plugin()->setParameter(index, x);
  notifyValueChanged();
}

std::string parameter_vst::getUnits() const {
  return owner->pluginLoaded() ? owner->plugin()->parameterLabel(index) : std::string();
}

// "%f" writes six decimals, so 0.5 becomes "0.500000", and setValueText reads it back.
std::string parameter_vst::getValueText() const { return FormatText("%f", getValueNormalised()); }

std::string parameter_vst::getDisplayText() const {
  return owner->pluginLoaded() ? owner->plugin()->parameterDisplay(index) : std::string();
}

// strtod gives 0 for text that is not a number. The clamp keeps the result in the normalised
// range, so "1.7" sets 1.0.
void parameter_vst::setValueText(const std::string& text) {
  const double v = std::strtod(text.c_str(), nullptr);
  setValueNormalised(static_cast<float>(std::clamp(v, 0.0, 1.0)));
}

std::string parameter_vst::getName() const {
  return owner->pluginLoaded() ? owner->plugin()->parameterName(index) : std::string();
}

bool parameter_vst::TakeHostValue(float normalised) {
  return owner->pluginLoaded() && owner->plugin()->setParameterFromHost(index, normalised);
}

std::string parameter_vst_xtra::getValueText() const {
  if (!owner->pluginLoaded()) return {};
  // Index 0 is the program number and index 1 is the current program's name.
  return index == 0 ? FormatText("%d", owner->plugin()->getProgram()) : owner->plugin()->getProgramName();
}

void parameter_vst_xtra::setValueText(const std::string& text) {
  if (!owner->pluginLoaded()) return;
  if (index == 1) {
    owner->plugin()->setProgramName(text);
    notifyValueChanged();
    return;
  }
  // Non-numeric text parses as 0. The clamp makes "-3" select program 0.
  const long p = std::strtol(text.c_str(), nullptr, 10);
  owner->SelectPatch(static_cast<int>(std::clamp<long>(p, 0, kHighestProgram)));
}

// Only the name parameter has a list: the names joined by commas, with "=0" after a non-empty
// first name. For example {"Init","Pad"} gives "Init=0,Pad".
std::string parameter_vst_xtra::getEnumList() const {
  if (index != 1 || !owner->pluginLoaded()) return {};
  const std::vector<std::string>& names = owner->plugin()->programNames();
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) list += ",";
    list += names[i];
    if (i == 0 && !names[0].empty()) list += "=0";
  }
  return list;
}

int parameter_vst_xtra::getEnumMax() const { return owner->pluginLoaded() ? owner->plugin()->numPrograms() : 0; }

// ---------------------------------------------------------------------------------------------
// Ctl_VST_Plugin

Ctl_VST_Plugin::Ctl_VST_Plugin() : programs(1), controllerWords(2, 0), plugin_(CreateHostedPlugin(this)) {}

// The module leaves the idle list before the plug-in is unloaded. The parameter proxies, which
// reach the plug-in through this owner, are destroyed before it.
Ctl_VST_Plugin::~Ctl_VST_Plugin() {
  if (inIdleList_ && host_) host_->docRemoveFromIdleList(this);
  inIdleList_ = false;
  params_.clear();
  if (plugin_) plugin_->unload();
}

// Caches the document's host on first use. It stays null while the module has no document, and
// callers test for that.
DocumentHost* Ctl_VST_Plugin::documentHost() {
  if (!host_)
    if (CPatchoriaDocBase* doc = getDocument()) host_ = doc->host;
  return host_;
}

bool Ctl_VST_Plugin::copyBeforeLoad() const { return HostedPluginEditorFlag(); }

// Only sets the atomic flag and asks for a refresh; refresh does the idle-list joining. Before
// host_ is cached, only the flag is set, and postLoad picks it up.
void Ctl_VST_Plugin::onIdleRequest() {
  idleWanted_.store(true, std::memory_order_release);
  if (host_) host_->docRequestRefresh(this);
}

void Ctl_VST_Plugin::onUnload() {
  if (inIdleList_ && host_) host_->docRemoveFromIdleList(this);
  inIdleList_ = false;
}

void Ctl_VST_Plugin::onAutomate(int) {
  if (host_) host_->docRequestRefresh(this);
}

void Ctl_VST_Plugin::refresh() {
  if (!pluginLoaded()) return;
  // exchange clears the flag as it reads it, so each request adds the module to the idle list at
  // most once.
  if (idleWanted_.exchange(false, std::memory_order_acq_rel) && !inIdleList_ && documentHost()) {
    inIdleList_ = true;
    host_->docAddToIdleList(this);
  }
  // The last two slots are the program parameters, which have no plug-in index to ask for changes.
  for (std::size_t i = 0; i + 2 < params_.size(); ++i) {
    const int bits = plugin_->takeChanged(static_cast<int>(i));
    // The plug-in's own changes go on to our host as automation; the engine's do not come back.
    if (bits && params_[i]) params_[i]->notify(NT_VALUE_CHANGED, (bits & HOSTED_CHANGED_BY_PLUGIN) ? 0 : 1);
  }
}

// Returning false while unloaded also clears inIdleList_, so a later request can join the list
// again.
bool Ctl_VST_Plugin::onIdle() {
  if (!pluginLoaded()) {
    inIdleList_ = false;
    return false;
  }
  return plugin_->idle();
}

void Ctl_VST_Plugin::SelectPatch(int p) {
  if (!pluginLoaded()) return;
  plugin_->setProgram(p);
  // The program is read back from the plug-in, so currentProgram holds what the plug-in actually
  // selected.
  currentProgram = plugin_->getProgram();
  notifyAllValues();
}

void Ctl_VST_Plugin::notifyAllValues() {
  for (auto& p : params_)
    if (p) p->notify(NT_VALUE_CHANGED, 1);
}

// The raw pointers are copied into a vector owned by the Walk through shared_ptr, so that vector
// lives as long as the iterator. This module's slots are walked first, then the parameters of
// CUG_with_patches.
std::unique_ptr<GenericIterator<generic_parameter>> Ctl_VST_Plugin::createParameterIterator() {
  // Kept as plain pointers for the walk; the array changes only when another library is set.
  auto view = std::make_shared<std::vector<generic_parameter*>>();
  for (auto& p : params_) view->push_back(p.get());
  struct Walk : it_parameter_vst {
    Walk(std::shared_ptr<std::vector<generic_parameter*>> v) : it_parameter_vst(*v), keep(std::move(v)) {}
    std::shared_ptr<std::vector<generic_parameter*>> keep;
  };
  return std::make_unique<DualIterator<generic_parameter>>(std::make_unique<Walk>(view),
                                                          CUG_with_patches::createParameterIterator());
}

// Plug-in parameters only: null slots and the two program parameters are left out.
// HostParameterList adds these for the host.
std::vector<generic_parameter*> Ctl_VST_Plugin::hostedParameters() const {
  std::vector<generic_parameter*> out;
  for (std::size_t i = 0; i + 2 < params_.size(); ++i)
    if (params_[i]) out.push_back(params_[i].get());
  return out;
}

void Ctl_VST_Plugin::publishControllers() {
  if (!plugin_) return;
  std::vector<ControllerAssignment> list;
  // The program parameters take no part in MIDI automation: they have no plug-in parameter.
  for (std::size_t i = 0; i + 2 < params_.size(); ++i)
    if (params_[i] && params_[i]->controller >= 0)
      list.push_back({static_cast<int>(i), params_[i]->controller, params_[i]->nrpn});
  plugin_->setControllerAssignments(list);
}

ug_base* Ctl_VST_Plugin::createRuntime(PxAudioMaster* master) {
  ug_base* rt = CUG_with_patches::createRuntime(master);
  // Caches the host before binding, so that idle and refresh requests from the runtime can reach
  // it.
  documentHost();
  if (auto* h = dynamic_cast<HostedPluginRuntime*>(rt)) {
    h->BindHostedPlugin(plugin_.get(), this);
    publishControllers();
  }
  return rt;
}

bool Ctl_VST_Plugin::setLibrary(const std::string& name, bool workarounds) {
  if (!plugin_) return false;
  // The parameters go before the unload, so none outlives the library. fileName keeps the bare
  // name even when loading fails, so the module still saves it.
  params_.clear();
  plugin_->unload();
  fileName = FileNameOfPath(name);
  if (name.empty()) return false;
  ModuleRegistry* reg = ModuleRegistry::instance();
  const std::string dataFolder = reg ? reg->fileKind("dll").folder : std::string();
  std::string looked;
  fullPath = FindPluginLibrary(fileName, dataFolder, &looked);
  if (fullPath.empty()) {
    ShowUserMessage(FormatText("Can't load VST Plugin(not found in %s). (%s).", looked.c_str(), fileName.c_str()),
                    MessageKind::Warning);
    return false;
  }
  fileTime = FileWriteTime(fullPath);
  std::string message;
  if (!plugin_->load(fullPath, message)) {
    ShowUserMessage(message, MessageKind::Warning);
    return false;
  }
  pluginId = plugin_->uniqueId();
  makeParameters();
  fitPlugs();
  if (workarounds) applyWorkarounds();
  return true;
}

// params_ holds n+2 slots. Slot i is plug-in parameter i, or null when its name is "invalid
// index", or empty past index 32. Slot n is the program name and slot n+1 the program number. With
// n=40, an unnamed parameter 35 stays null but an unnamed parameter 10 is kept.
void Ctl_VST_Plugin::makeParameters() {
  params_.clear();
  const int n = plugin_->parameterCount();
  params_.resize(static_cast<std::size_t>(n) + 2);
  for (int i = 0; i < n; ++i) {
    const std::string name = plugin_->parameterName(i);
    if (name == "invalid index" || (name.empty() && i > kUnnamedKeptUpTo)) continue;
    params_[static_cast<std::size_t>(i)] = std::make_unique<parameter_vst>(this, i);
  }
  params_[static_cast<std::size_t>(n)] = std::make_unique<parameter_vst_xtra>(this, 1);
  params_[static_cast<std::size_t>(n) + 1] = std::make_unique<parameter_vst_xtra>(this, 0);
}

// For each plug kind, the first `want` plugs are kept. Later ones lose their wires and are
// removed, and missing ones are added. MIDI Out is hidden unless the plug-in can send MIDI events.
void Ctl_VST_Plugin::fitPlugs() {
  auto fit = [&](int descriptorIndex, int want) {
    std::vector<CPlug2*> have;
    for (CPlug2* p : plugs)
      if (p->descriptorIndex == descriptorIndex) have.push_back(p);
    // Surplus plugs (the later ones) go with their wires.
    for (std::size_t k = static_cast<std::size_t>(want); k < have.size(); ++k) {
      CPlug2* p = have[k];
      while (!p->wires.empty()) {
        CLine2* w = p->wires.back();
        if (w->getOwner())
          w->deleteSelf();
        else
          delete w;
      }
      removePlug(p);
    }
    for (int k = static_cast<int>(have.size()); k < want; ++k) addPlug(descriptorIndex, true);
  };
  fit(kSignalIn, plugin_->numInputs());
  fit(kSignalOut, plugin_->numOutputs());
  if (CPlug2* out = findPlug("MIDI Out")) out->hiddenFlag = plugin_->canDo("sendVstMidiEvent") ? 0 : 1;
}

void Ctl_VST_Plugin::applyWorkarounds() {
  if (!pluginLoaded()) return;
  if ((plugin_->flags() & kCanReplacing) && plugin_->replacingTestFails())
    if (CPlug2* p = findPlug("ProcessReplacing Fix")) p->setValueText("1");
  const std::string name = plugin_->effectName();
  // rfind with position 0 tests for a prefix. A match with the prefix or with any listed name
  // turns the alignment switch on.
  bool aligned = name.rfind("Pro-52", 0) == 0;
  for (const char* n : kAlignmentFixNames) aligned = aligned || name == n;
  if (aligned)
    if (CPlug2* p = findPlug("Data Alignment Fix")) p->setValueText("1");
}

void Ctl_VST_Plugin::postLoad() {
  CUG_with_patches::postLoad();
  documentHost();
  CPatchoriaDocBase* doc = getDocument();
  // Without a loaded plug-in, the state read from the file stays in the stored fields.
  // captureState leaves those fields alone, so saving writes them back unchanged.
  if (!doc || !doc->loadsHostedLibraries || fileName.empty()) return;
  if (!setLibrary(fileName, false)) return;
  applyStoredState();
  // The plug-in asked for idle calls while it loaded: the idle list takes it at the next idle turn.
  if (idleWanted_ && host_) host_->docRequestRefresh(this);
}

// Stored values are applied only when the program count, the chunk mode and the parameter count
// all match the loaded plug-in. Otherwise only program names are set. A record of 64 programs
// against a 128-program plug-in sets just the first 64 names. Records above version 38 carry one
// bank chunk, and older ones a chunk per program.
void Ctl_VST_Plugin::applyStoredState() {
  if (!pluginLoaded()) return;
  HostedPlugin& p = *plugin_;
  const int count = std::max(1, p.numPrograms());
  const bool chunks = (p.flags() & kProgramChunks) != 0;
  const int n = p.parameterCount();
  const int v = recordVersion;
  // State stored for another plug-in (or another version of it) is read and dropped.
  const bool compatible =
      programs.size() == static_cast<std::size_t>(count) && usesChunks == chunks && parameterCount == n;
  if (compatible && v > 38 && usesChunks && !bankChunk.empty()) p.setChunk(bankChunk, false);
  for (std::size_t i = 0; i < programs.size() && i < static_cast<std::size_t>(count); ++i) {
    const StoredProgram& prog = programs[i];
    p.setProgram(static_cast<int>(i));
    // An empty name was stored without a plug-in to ask: the plug-in's own name stays.
    if (!prog.name.empty()) p.setProgramName(prog.name);
    if (!compatible) continue;
    if (!usesChunks) {
      for (int j = 0; j < n && static_cast<std::size_t>(j) < prog.values.size(); ++j) p.setParameter(j, prog.values[static_cast<std::size_t>(j)]);
    } else if (v < 39 && !prog.chunk.empty()) {
      p.setChunk(prog.chunk, false);
    }
  }
  if (controllersStored) {
    const std::size_t used = std::min(controllerWords.size(), params_.size());
    for (std::size_t k = 0; k < used; ++k) {
      if (!params_[k]) continue;
      // Each word packs the controller in its high 16 bits and the NRPN in its low 16. 0x00070000
      // gives controller 7 and NRPN 0. Word k belongs to params_ slot k.
      params_[k]->controller = controllerWords[k] >> 16;
      params_[k]->nrpn = controllerWords[k] & 0xFFFF;
    }
    publishControllers();
  }
  if (v < 43) applyWorkarounds();
  // The loop left the plug-in on its last program, so the stored current one is restored here,
  // clamped to the plug-in's range.
  p.setProgram(std::clamp(storedCurrentProgram, 0, count - 1));
  currentProgram = p.getProgram();
  notifyAllValues();
}

// Visits each program by switching to it, then switches back to the current one. Both switches
// happen only when there is more than one program. Every params_ slot gets a controller word, and
// null slots get 0.
void Ctl_VST_Plugin::captureState() {
  if (!pluginLoaded()) return;
  HostedPlugin& p = *plugin_;
  pluginId = p.uniqueId();
  usesChunks = (p.flags() & kProgramChunks) != 0;
  parameterCount = p.parameterCount();
  const int count = std::max(1, p.numPrograms());
  const int current = p.getProgram();
  storedCurrentProgram = current;
  bankChunk = usesChunks ? p.getChunk(false) : std::vector<std::uint8_t>();
  const std::vector<std::string>& names = p.programNames();
  programs.assign(static_cast<std::size_t>(count), StoredProgram{});
  for (int i = 0; i < count; ++i) {
    StoredProgram& prog = programs[static_cast<std::size_t>(i)];
    if (count > 1) p.setProgram(i);
    if (static_cast<std::size_t>(i) < names.size()) prog.name = names[static_cast<std::size_t>(i)];
    if (!usesChunks) {
      prog.values.resize(static_cast<std::size_t>(parameterCount));
      for (int j = 0; j < parameterCount; ++j) prog.values[static_cast<std::size_t>(j)] = p.getParameter(j);
    }
  }
  if (count > 1) p.setProgram(current);
  controllerWords.assign(params_.size(), 0);
  for (std::size_t k = 0; k < params_.size(); ++k)
    if (params_[k])
      controllerWords[k] = static_cast<std::int32_t>((static_cast<std::uint32_t>(params_[k]->controller) << 16) |
                                                     (static_cast<std::uint32_t>(params_[k]->nrpn) & 0xFFFF));
  controllersStored = true;
}

// The part of the record after the identifier: programs, values or chunks, controllers.
void Ctl_VST_Plugin::ioState(PatchArchive& ar, int v) {
  // Reads or writes, in this order: chunk mode, parameter count, program count, current program.
  // On load, the counts are checked before the program vector is sized, and float values must fit
  // in what remains of the data.
  ar.ioBool32(usesChunks);
  std::int32_t programCount = static_cast<std::int32_t>(programs.size());
  ar.io(parameterCount);
  ar.io(programCount);
  ar.io(storedCurrentProgram);
  if (ar.isLoading()) {
    if (parameterCount < 0) ar.fail("negative parameter count");
    programs.assign(ar.checkedCount(programCount, 1, "program"), StoredProgram{});
    const std::uint64_t floats = static_cast<std::uint64_t>(programCount) * static_cast<std::uint64_t>(parameterCount);
    if (!usesChunks && floats * 4 > ar.remaining()) ar.fail("parameter values exceed what is left of the data");
  }
  if (v > 38 && usesChunks) ioBlock(ar, bankChunk);
  for (StoredProgram& p : programs) {
    ar.io(p.name);
    if (!usesChunks) {
      p.values.resize(static_cast<std::size_t>(parameterCount));
      for (float& x : p.values) ar.io(x);
    } else if (v < 39) {
      ioBlock(ar, p.chunk);
    }
  }
  if (v > 41) {
    std::uint32_t n = static_cast<std::uint32_t>(controllerWords.size());
    if (ar.isStoring())
      ar.writeInt(static_cast<std::int32_t>(n));
    else
      n = ar.checkedCount(ar.readInt(), 4, "controller");
    controllerWords.resize(n);
    for (std::int32_t& w : controllerWords) ar.io(w);
    // Controller words are read from records above version 41, but only records above 63 mark them
    // as usable, so applyStoredState ignores older words.
    controllersStored = v > 63;
  }
}

void Ctl_VST_Plugin::serialize(PatchArchive& ar) {
  // Loading uses the record's own version to choose fields; storing always writes the current
  // layout. recordVersion keeps the loaded version for applyStoredState.
  const int v = ar.isLoading() ? LoadVersion() : CURRENT_FILE_VERSION;
  CUG_with_patches::serialize(ar);
  if (ar.isLoading() && v < 50) {
    const std::uint32_t n = ar.checkedCount(ar.readInt(), 4, "legacy value");
    ar.skip(std::size_t{n} * 4 + 16);
    if (v >= 46) ar.skip(8);
  }
  ar.io(fileName);
  // Older records may hold a path and have no plug-in id; the path is cut down to its file name.
  if (ar.isLoading() && v < 55) {
    fileName = FileNameOfPath(fileName);
  } else {
    ar.io(pluginId);
  }
  // A loaded plug-in writes what it holds now; without one the state read stays as it was.
  if (ar.isStoring()) captureState();
  ioState(ar, v);
  if (ar.isLoading()) recordVersion = v;
}

namespace {
constexpr std::int32_t kBankState = 1;
constexpr std::int32_t kPresetState = 2;
}  // namespace

// The bank form is the plug-in id, kBankState, then the same ioState record the document file
// holds. The preset form is the id, kPresetState, the chunk mode, the current program's name, then
// its program chunk or a count and one float per parameter.
std::vector<std::uint8_t> Ctl_VST_Plugin::stateBytes(bool isPreset) {
  if (!pluginLoaded()) return {};
  PatchArchive ar;
  ar.writeInt(plugin_->uniqueId());
  if (!isPreset) {
    ar.writeInt(kBankState);
    captureState();
    ioState(ar, CURRENT_FILE_VERSION);
    return ar.takeBytes();
  }
  // The current program alone: its name and its values or program chunk.
  ar.writeInt(kPresetState);
  const bool chunks = (plugin_->flags() & kProgramChunks) != 0;
  ar.writeInt(chunks ? 1 : 0);
  ar.writeString(plugin_->getProgramName());
  if (chunks) {
    std::vector<std::uint8_t> c = plugin_->getChunk(true);
    ioBlock(ar, c);
  } else {
    const int n = plugin_->parameterCount();
    ar.writeInt(n);
    for (int j = 0; j < n; ++j) {
      float x = plugin_->getParameter(j);
      ar.io(x);
    }
  }
  return ar.takeBytes();
}

// Returns false and changes nothing when the id differs, when the kind does not match isPreset, or
// when the chunk mode or parameter count differs from the loaded plug-in. Any format error is
// caught and returns false. The bank form replaces the stored fields and applies them as after a
// file load.
bool Ctl_VST_Plugin::applyStateBytes(const std::vector<std::uint8_t>& bytes, bool isPreset) {
  if (!pluginLoaded() || bytes.empty()) return false;
  try {
    PatchArchive ar(bytes.data(), bytes.size(), "hosted plug-in state");
    if (ar.readInt() != plugin_->uniqueId()) return false;
    const std::int32_t kind = ar.readInt();
    if (kind == kBankState && !isPreset) {
      ioState(ar, CURRENT_FILE_VERSION);
      recordVersion = CURRENT_FILE_VERSION;
      applyStoredState();
      return true;
    }
    if (kind != kPresetState || !isPreset) return false;
    const bool chunks = ar.readInt() != 0;
    const std::string name = ar.readString();
    if (chunks != ((plugin_->flags() & kProgramChunks) != 0)) return false;
    if (chunks) {
      std::vector<std::uint8_t> c;
      ioBlock(ar, c);
      plugin_->setChunk(c, true);
    } else {
      const std::uint32_t n = ar.checkedCount(ar.readInt(), 4, "parameter value");
      if (static_cast<int>(n) != plugin_->parameterCount()) return false;
      for (std::uint32_t j = 0; j < n; ++j) {
        float x = 0;
        ar.io(x);
        plugin_->setParameter(static_cast<int>(j), x);
      }
    }
    if (!name.empty()) plugin_->setProgramName(name);
    notifyAllValues();
    return true;
  } catch (const PatchFormatError&) {
    return false;
  }
}

}  // namespace px
