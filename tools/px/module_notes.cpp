// The group and one line of description of every built-in module type, as px modules and docs/modules.md
// show them. The registry knows names, identifiers, flags and plugs but no descriptions; a type missing here
// is listed under "Other" (a test keeps the table complete).
#include "tools/px/module_catalog.h"

namespace px::tool {

namespace {

// These group titles are shared by the table below and by ModuleGroupOrder, so every note's group
// is one of the listed groups.
constexpr const char* kSources = "Oscillators and sources";
constexpr const char* kFilters = "Filters";
constexpr const char* kEnvelopes = "Envelopes";
constexpr const char* kLevel = "Level and mixing";
constexpr const char* kMath = "Math";
constexpr const char* kLogic = "Logic and timing";
constexpr const char* kDelay = "Delays and shapers";
constexpr const char* kControls = "Panel controls and switches";
constexpr const char* kDisplays = "Meters and displays";
constexpr const char* kMidi = "MIDI";
constexpr const char* kFiles = "Samples and files";
constexpr const char* kSequencers = "Sequencers";
constexpr const char* kStructure = "Containers and panel layout";
constexpr const char* kHosting = "Hosting and system";
// Holds types the plug-in or graph building adds by itself, and obsolete types kept so that old
// patches still load.
constexpr const char* kInternal = "Internal and obsolete";

// Built once, on the first call, as a function-local static; FindModuleNote hands out pointers
// into it, and those stay valid for the rest of the program.
const std::vector<ModuleNote>& notes() {
  // Entries follow ModuleGroupOrder's group order. Each name must equal the registry's raw type
  // name exactly, case included, because FindModuleNote compares with == and ModuleTypes passes
  // the unconverted name; a spelling that differs leaves the type under "Other" with no
  // description.
  static const std::vector<ModuleNote> table = {
      {"Oscillator", kSources, "Band-limited oscillator: sine, saw, ramp, triangle, pulse, white and pink noise; 1 V/octave pitch"},
      {"New Osc", kSources, "The same oscillator as \"Oscillator\" under a later name"},
      {"Phase Dist Osc", kSources, "Phase-distortion oscillator: a cosine bent towards saw, square or pulse shapes"},
      {"1 KHz Tone", kSources, "A fixed 1 kHz sine at 5 V peak, for tests"},
      {"Soundfont Oscillator", kSources, "Plays one SoundFont sample as an oscillator"},

      {"SV Filter", kFilters, "State-variable filter: low, high, band pass and notch outputs at once, 1 V/octave cutoff"},
      {"Moog Filter", kFilters, "Resonant 4-pole low pass in the ladder style"},
      {"Filter2 obsolete", kFilters, "The older biquad filter, kept for old patches"},
      {"1 Pole LP", kFilters, "Gentle one-pole low pass (6 dB/octave), for smoothing and tone"},
      {"1 Pole HP", kFilters, "One-pole high pass (6 dB/octave), also removes DC"},
      {"All Pass", kFilters, "All-pass filter: shifts the phase, not the level (stack them for phasing)"},
      {"Parametric EQ", kFilters, "One band of parametric equaliser: frequency, width and boost or cut"},
      {"Z-Filter obsolete", kFilters, "Obsolete type that runs a one-to-many switch"},
      {"Phaser", kFilters, "Obsolete name: runs the inverter (output = -input)"},

      {"ADSR", kEnvelopes, "Attack, decay, sustain, release envelope; times in volts on the exponential time law"},
      {"8 Stage Env", kEnvelopes, "Envelope of eight rate and level segments with a chosen sustain and end segment"},
      {"Multistage Env", kEnvelopes, "Envelope drawn on the panel as a list of points"},

      {"VCA", kLevel, "Voltage-controlled amplifier: signal times volume (10 V = unity), linear or exponential"},
      {"Level Adj", kLevel, "Multiplies two inputs (10 V on one = unity): a gain stage or a mix level"},
      {"Ring Modulator", kLevel, "Multiplies two signals (10 V = unity)"},
      {"Pan", kLevel, "Pans a signal between left and right outputs, with a volume input"},
      {"X-Mix", kLevel, "Cross-fades between two inputs (+5 V all A, -5 V all B): a dry/wet mix"},
      {"Clipper", kLevel, "Limits a signal between a low and a high limit"},
      {"Rectifier", kLevel, "Full-wave rectifier: the absolute value"},
      {"Inverter", kLevel, "Inverts a signal (output = -input)"},
      {"Voice Combiner", kLevel, "Sums the voices of a polyphonic container into one signal"},
      {"Denormal Cleaner", kLevel, "Replaces tiny (denormal) values with zero, which keeps feedback paths fast"},
      {"Denormal Detector", kLevel, "Reports when its input carries denormal values"},

      {"Multiply", kMath, "Multiplies two inputs in volts"},
      {"Divide", kMath, "Divides one input by the other, in volts"},
      {"Subtract", kMath, "Subtracts one input from the other, in volts"},
      {"Floor", kMath, "Rounds down to a whole volt"},
      {"Ceil", kMath, "Rounds up to a whole volt"},
      {"Quantiser", kMath, "Rounds a voltage to steps (1/12 V gives semitones)"},
      {"Comparator", kMath, "Compares two inputs: high (5 V) when the first is greater"},

      {"Sample and Hold", kLogic, "Takes the input at each rising edge of the hold input and keeps it"},
      {"Peak Follower", kLogic, "Follows the level of a signal, with attack and decay"},
      {"Monostable", kLogic, "One-shot: a pulse of set length at each rising edge"},
      {"AND Gate", kLogic, "Logic AND of any number of inputs (high above 3.33 V, out 5 V or 0 V)"},
      {"OR Gate", kLogic, "Logic OR of any number of inputs"},
      {"XOR Gate", kLogic, "Logic exclusive OR of any number of inputs"},
      {"NAND Gate", kLogic, "Logic NAND of any number of inputs"},
      {"NOR Gate", kLogic, "Logic NOR of any number of inputs"},
      {"NOT Gate", kLogic, "Logic inverter"},
      {"Binary Counter", kLogic, "Counts clock edges in binary over several outputs"},
      {"Decade Counter", kLogic, "Counts clock edges to ten, one output high at a time"},
      {"Step Counter", kLogic, "Counts clock edges through a chosen number of steps"},
      {"Shift Register", kLogic, "Moves a bit along its outputs at each clock edge"},

      {"Delay", kDelay, "Delay line up to 10 s with feedback and modulation: echoes"},
      {"Delay2", kDelay, "Delay line whose time is a voltage input"},
      {"WaveShaper", kDelay, "Bends a signal through a curve drawn on the panel"},
      {"WaveShaper2", kDelay, "Bends a signal through a curve given as a formula"},

      {"Slider", kControls, "A knob or slider on the panel: a voltage between Lo Value and Hi Value, automatable"},
      {"List Entry", kControls, "A list box on the panel: one item of a list, automatable"},
      {"Text Entry", kControls, "A text box on the panel"},
      {"Fixed Values", kControls, "Any number of constant voltages"},
      {"Switch (1->Many)", kControls, "Sends one input to one of many outputs, chosen from a list"},
      {"Switch (Many->1)", kControls, "Picks one of many inputs for its output, chosen from a list"},
      {"Voltage To List", kControls, "Turns a voltage into a list choice"},
      {"Patch Select", kControls, "Makes the container's patch memories the host's programs"},
      {"KeyBoard", kControls, "A keyboard on the panel that plays MIDI notes"},

      {"Peak Meter", kDisplays, "A level meter on the panel"},
      {"Volt Meter", kDisplays, "Shows a voltage on the panel"},
      {"LED Indicator", kDisplays, "A light on the panel, on above a threshold"},
      {"Scope", kDisplays, "An oscilloscope on the panel"},
      {"Freq Analyser", kDisplays, "A spectrum display on the panel"},
      {"Monitor", kDisplays, "Prints values to a text window, for debugging"},

      {"Midi to CV", kMidi, "Turns MIDI notes into pitch (1 V/octave, 5 V = A 440 Hz), gate and velocity"},
      {"MIDI In", kMidi, "The container's MIDI from the host, on a chosen channel"},
      {"MIDI Out", kMidi, "Sends MIDI out of the plug-in to the host"},
      {"MIDI Filter", kMidi, "Passes or blocks MIDI by channel and message kind"},
      {"Controllers", kMidi, "Turns MIDI controllers into voltages"},
      {"MIDI Player", kMidi, "Plays a Standard MIDI File"},
      {"MIDI Recorder", kMidi, "Records MIDI into a Standard MIDI File"},
      {"MIDI Monitor", kMidi, "Prints MIDI messages on the panel"},
      {"Trigger to MIDI", kMidi, "Sends a MIDI note at each trigger"},
      {"MIDI Automator", kMidi, "Maps MIDI controllers to the panel controls of its container"},

      {"Audio In", kFiles, "Plays a WAV file"},
      {"Audio Out", kFiles, "Records its input into a WAV file"},
      {"Soundfont Player", kFiles, "A SoundFont 2 instrument played by MIDI"},
      {"Sound In", kFiles, "The sound card's input in the editor; nothing inside a plug-in"},
      {"Sound Out", kFiles, "The sound card's output in the editor; nothing inside a plug-in"},

      {"Step Sequencer", kSequencers, "A step sequencer of notes on the panel"},
      {"Drum Sequencer", kSequencers, "A pattern sequencer of drum triggers on the panel"},
      {"Drum Trigger", kSequencers, "Plays drum voices from triggers"},

      {"Container", kStructure, "Holds modules; its inputs and outputs join them to the outside; sets polyphony"},
      {"IO Mod", kStructure, "A container's inputs and outputs seen from inside (made by input and output)"},
      {"Panel Group", kStructure, "A framed group of controls on the panel"},
      {"Tabbed Box", kStructure, "Tabs on the panel, each showing its own controls"},
      {"Sub Panel", kStructure, "Shows another container's panel inside this one"},
      {"Free Control", kStructure, "A panel control made of skin pieces, bound to parameters"},
      {"Control Group", kStructure, "A group inside a free control"},
      {"Group", kStructure, "An old panel group"},
      {"Control Plugs", kStructure, "Plugs added by hand, each with its own direction and type"},

      {"VST Plugin", kHosting, "Hosts another VST 2 plug-in inside the patch"},
      {"Plugin", kHosting, "A module from an external module library carried by the patch"},
      {"GenProg", kHosting, "Sends program changes to hosted plug-ins"},
      {"GenProg Trigger", kHosting, "Triggers a GenProg from a voltage"},
      {"OS Command", kHosting, "Runs a shell command at each trigger"},
      {"Freq Response Test", kHosting, "Measured filter responses in the editor; nothing inside a plug-in"},
      {"Thrasher", kHosting, "A filter stress test of the editor; nothing inside a plug-in"},
      {"Tester", kHosting, "A test module; runs the inverter"},

      {"VST Input", kInternal, "The host's audio and MIDI into the patch (the plug-in adds it)"},
      {"VST Output", kInternal, "The patch's audio and MIDI out to the host (the plug-in adds it)"},
      {"Float Adder", kInternal, "Sums several wires that meet one audio input (graph building adds it)"},
      {"MIDI Adder2", kInternal, "Merges several wires that meet one MIDI input (graph building adds it)"},
      {"MIDI Automator Output", kInternal, "The second half of \"MIDI Automator\""},
      {"SAMPLE Adder", kInternal, "Obsolete: runs the oscillator"},
      {"MIDI Adder(obsolete)", kInternal, "Obsolete MIDI merger"},
      {"Switch", kInternal, "Obsolete switch: disabled"},
      {"Switch2", kInternal, "Obsolete switch: disabled"},
      {"Button", kInternal, "Obsolete panel button: disabled"},
      {"Filter obs", kInternal, "Obsolete biquad filter"},
      {"Sample Player obsolete", kInternal, "Obsolete sample player"},
      {"Notesource", kInternal, "The base of the note sources"},
      {"VoiceMonitor", kInternal, "Obsolete voice display"},
      {"Line", kInternal, "A wire"},
      {"UConverter_SB", kInternal, "Obsolete converter: runs the inverter"},
      {"UConverter_BS", kInternal, "Obsolete converter: runs the inverter"},
      {"UConverter_SB_Midi", kInternal, "Obsolete converter: runs the inverter"},
      {"UConverter_BS_Midi", kInternal, "Obsolete converter: runs the inverter"},
  };
  // A reference to the static table is returned, so callers never copy it.
  return table;
}

}  // namespace

// Fifteen groups in listing order. "Other", which ModuleTypes gives a type that has neither a note
// nor a registry group, is not among them.
const std::vector<const char*>& ModuleGroupOrder() {
  static const std::vector<const char*> order = {kSources,  kFilters, kEnvelopes,  kLevel,     kMath,
                                                 kLogic,    kDelay,   kControls,   kDisplays,  kMidi,
                                                 kFiles,    kSequencers, kStructure, kHosting, kInternal};
  return order;
}

// A linear search that returns the first entry whose name matches exactly, so a repeated name
// would only ever give its first entry.
const ModuleNote* FindModuleNote(const std::string& typeName) {
  for (const ModuleNote& n : notes())
    if (typeName == n.name) return &n;
  // Null tells ModuleTypes to fall back to the registry's group, or to "Other".
  return nullptr;
}

}  // namespace px::tool
