// PxVst: the effect object the host talks to. Owns the application, the host parameter entries, the
// editor and the outgoing MIDI; turns each host block and its MIDI into one run of the audio master.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/application.h"
#include "plugin/audio_effect.h"

namespace px {

class ug_vst_in;
class ug_vst_out;
class param_info;
class CPlug2;
class CControl;
class PxAudioMaster;

// Host strings: patch text (Windows-1252) cut to `max` bytes with the terminator, as UTF-8.
void hostText(char* dst, const std::string& cp1252, std::size_t max);

// The effect's creation options (tests hand in a graph built in code, or a patch's bytes).
struct EffectOptions {
  GraphFactory graphFactory;
  std::vector<std::uint8_t> patch;  // loaded instead of the library's own patch when not empty
  int numInputs = 0;
  int numOutputs = 0;
  bool midiIn = false;
  bool midiOut = false;
};

// Outgoing host events: 32-byte MIDI records reused between blocks.
class OutEvents {
 public:
  OutEvents();
  void clear() { count_ = 0; }
  void append(const vst2::VstMidiEvent& e);
  vst2::VstEvents* list();
  int count() const { return count_; }

 private:
  std::vector<vst2::VstMidiEvent> records_;
  std::vector<char> header_;  // VstEvents with room for the pointers
  int count_ = 0;
};

class PxVst : public AudioEffect, public EffectLink {
 public:
  PxVst(vst2::HostCallback host, bool* loadFailed, EffectOptions* options = nullptr);
  ~PxVst() override;

  void setParameter(int index, float value) override;
  float getParameter(int index) override;
  void process(float** inputs, float** outputs, int frames) override;
  void processReplacing(float** inputs, float** outputs, int frames) override;
  void setProgram(int program) override;
  void setProgramName(const char* name) override;
  void getProgramName(char* name) override;
  void getParameterLabel(int index, char* text) override;
  void getParameterDisplay(int index, char* text) override;
  // A value as the display shows it (a number, a list item, true/false, a text) set as a panel edit would.
  bool string2parameter(int index, char* text) override;
  void getParameterName(int index, char* text) override;
  int getChunk(void** data, bool isPreset) override;
  int setChunk(void* data, int size, bool isPreset) override;
  void setSampleRate(float rate) override;
  void suspend() override;
  void resume() override;
  int processEvents(vst2::VstEvents* events) override;
  bool canParameterBeAutomated(int index) override;
  bool getProgramNameIndexed(int category, int index, char* text) override;
  bool copyProgram(int destination) override;
  bool getOutputProperties(int index, vst2::VstPinProperties* p) override;
  bool getEffectName(char* name) override;
  bool getVendorString(char* text) override;
  bool getProductString(char* text) override;
  int getVendorVersion() override { return 1; }
  int canDo(const char* text) override;
  int fxIdle() override;
  int getProgram() override;
  std::recursive_mutex* documentLock() override { return &documentMutex; }

  // Applies host parameter changes to their control modules, and the document's requests to load
  // values (audio thread, block start).
  void applyHostParameters() override;
  // The application's engine started (host thread): host values now go to this master.
  void engineStarted(PxAudioMaster* master) override;
  // The engine is about to go (host thread, after the last block): host values and values the engine
  // set that the document has not taken yet are taken now.
  void engineStopping() override;
  const HostTimeInfo* hostTime(std::int32_t filter) override {
    return reinterpret_cast<const HostTimeInfo*>(getTimeInfo(filter));
  }
  void registerVstIn(ug_vst_in* m) override { vstIn.store(m, std::memory_order_release); }
  void registerVstOut(ug_vst_out* m) override { vstOut.store(m, std::memory_order_release); }
  bool isReplacing() const override { return replacing.load(std::memory_order_relaxed); }
  // Takes into the document what the engine set since the last idle turn (document lock held).
  void takeEngineValues();
  bool hasMidiIn() const;
  bool hasMidiOut() const;
  bool engineRunning() const { return app.engineRunning(); }
  bool holdsPatchSelect() const;
  // The index-th audio output plug of the top container (spares skipped).
  CPlug2* audioOutputPlug(int index) const;
  bool topHasMidi(int direction) const;

  std::atomic<ug_vst_in*> vstIn{nullptr};
  std::atomic<ug_vst_out*> vstOut{nullptr};
  CPatchoriaAppVST app;
  CContainer* topContainer = nullptr;
  vst2::VstEvents* pendingEvents = nullptr;
  std::atomic<bool> active{false};
  std::atomic<bool> inProcess{false};
  std::atomic<bool> replacing{true};
  std::vector<param_info*> params;
  OutEvents outEvents;
  // Serialises everything that reads or changes the document from host threads and the editor (the
  // dispatcher takes it for the editor, idle and start/stop); the audio thread never takes it.
  std::recursive_mutex documentMutex;

 private:
  // The blocks handed out by state chunk requests, one per calling thread, each kept until that thread's
  // next request: a host saving on one thread while another autosaves keeps both blocks valid.
  std::map<std::thread::id, std::vector<std::uint8_t>> chunksByThread_;

  void convertMidiOut(std::uint32_t blockStart, int n);
  void buildHostParameters();
  param_info* paramAt(int index) const;
  // Host values the engine could not take go to the document at the next idle turn.
  void takeDocumentPendingValues();
  struct PendingValues : Refreshable {
    PxVst* fx = nullptr;
    void refresh() override;
  };
  PendingValues pendingValues_;
  std::atomic<int> programShown_{0};
  std::atomic<PxAudioMaster*> liveMaster_{nullptr};
  std::atomic<int> masterUsers_{0};
  EffectOptions codeGraph_;
  bool fromCode_ = false;
};

// main: builds an effect or returns null (old host, or a patch that does not load).
vst2::AEffect* CreateEffect(vst2::HostCallback host, EffectOptions* options = nullptr);

}  // namespace px
