// A small in-process engine for tests: build a graph in code, feed MIDI, record outputs.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "engine/audio_master.h"
#include "engine/graph_order.h"
#include "engine/ug_container.h"

namespace pxtest {

// Host side of a test engine: collects messages, serves a time record.
class TestHost : public px::EngineHost {
 public:
  const px::HostTimeInfo* GetHostTime(std::int32_t) override { return hasTime ? &time : nullptr; }
  void QueueMessage(const char* text) override { messages.emplace_back(text); }
  bool Replacing() override { return replacing; }
  void OnParametersChanged() override { ++parameterChanges; }
  // Data files are read from and written to `dataFolder` (ending with "/"); none when it is empty.
  bool ReadDataFile(const std::string& name, const std::string& extension, px::DataFileBytes& out) override {
    return !dataFolder.empty() && px::ReadWholeFile(dataFolder + px::CompleteDataName(name, extension), out);
  }
  std::string DataWritePath(const std::string& name, const std::string& extension, std::string& why) override {
    return px::SafeWritePath(dataFolder, name, extension, why);
  }

  std::vector<std::string> messages;
  std::string dataFolder;
  px::HostTimeInfo time{};
  bool hasTime = false;
  bool replacing = true;
  int parameterChanges = 0;
};

// Records every sample that reaches its input ("In"); it never sleeps.
class ug_probe : public px::ug_base {
 public:
  PX_UG_CREATE(ug_probe)
  void ListInterface(px::InterfaceList& l) override;
  void Open() override;
  void Record(int offset, int n);
  void OnPlugStateChange(std::uint32_t time, px::UConnection* c, int state) override;

  float* in = nullptr;
  std::vector<float> samples;
  std::vector<std::pair<std::uint32_t, int>> states;  // (time, state) of every change that arrived
};

// Records every MIDI message that reaches "MIDI In".
class ug_midi_probe : public px::ug_base {
 public:
  PX_UG_CREATE(ug_midi_probe)
  void ListInterface(px::InterfaceList& l) override;
  void Open() override;
  void RunBlock(int n) override;

  px::midi_input in;
  std::vector<px::MidiMessage> received;
};

// Sends scheduled MIDI messages from "MIDI Out" at their sample times.
class ug_midi_source : public px::ug_base {
 public:
  PX_UG_CREATE(ug_midi_source)
  void ListInterface(px::InterfaceList& l) override;
  void Open() override;
  void RunBlock(int n) override;
  void Schedule(std::uint32_t time, int status, int d1, int d2);

  px::UMidiBuffer out;
  std::vector<px::MidiMessage> pending;
};

class TestEngine {
 public:
  explicit TestEngine(double sampleRate = 44100.0, int hostBlockSize = 96);
  ~TestEngine();

  // A module of class T in `box` (the top container when null), plugs made from its descriptors.
  template <class T>
  T* add(px::ug_container* box = nullptr) {
    auto* m = new T();
    adopt(m, box);
    return m;
  }
  // A module by its registered runtime class name.
  px::ug_base* addByName(const std::string& runtimeClass, px::ug_container* box = nullptr);
  px::ug_container* addContainer(int polyphony, px::ug_container* box = nullptr);
  void adopt(px::ug_base* m, px::ug_container* box);

  px::UPlug* plug(px::ug_base* m, const std::string& name);
  // The value an unwired input gets from the document (a constant source).
  void set(px::ug_base* m, const std::string& input, const std::string& text);
  // Every input and parameter of `m` still unwired takes its descriptor's default text, as graph
  // building gives it from the document.
  void setDefaults(px::ug_base* m);
  void connect(px::ug_base* from, const std::string& output, px::ug_base* to, const std::string& input);
  ug_probe* probe(px::ug_base* m, const std::string& output);
  ug_midi_probe* midiProbe(px::ug_base* m, const std::string& output);
  ug_midi_source* midiInto(px::ug_base* m, const std::string& input);

  // Orders the graph, makes the voices, opens it and marks the master running.
  void start();
  // Runs `samples` samples in host blocks of `block` (the constructor's block size when 0).
  void run(int samples, int block = 0);

  TestHost host;
  px::PxAudioMaster* master;
  px::ug_container* top;
  int hostBlockSize;
};

}  // namespace pxtest
