#include "modules/wave_files.h"

#include "engine/runtime_catalog.h"

namespace px {

namespace {
const char* const kWaveFileHelp =
    "Enter the .WAV filename.  Check the menu 'Audio - Preferences' for the default directory.";
const char* const kChannelNames[12] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
}  // namespace

void ug_wave_in::ListInterface(InterfaceList& l) {
  l.add(&gate, DR_IN, DT_AUDIO, "Gate", "1", "", IO_AUTO_SET, "Triggers wave file playback");
  l.add(&pitchShift, DR_IN, DT_AUDIO, "Pitch Shift", "5", "100, 0, 10, 0", IO_AUTO_SET,
        "1 Volt per Octave, 5V = Original Pitch");
  l.add(&leftOut, DR_OUT, DT_AUDIO, "Left Out", "", "", 0, "");
  l.add(&rightOut, DR_OUT, DT_AUDIO, "Right Out", "", "", 0, "");
  l.add(&fileName, DR_IN, DT_TEXT, "File Name", "Wavefile", "wav", IO_FILENAME, kWaveFileHelp);
  l.add(&mode, DR_IN, DT_ENUM, "Mode", "1", "File,Soundcard In", 0, "Selects either live audio or Wave file playback");
}

void ug_wave_out::ListInterface(InterfaceList& l) {
  l.add(&left, DR_IN, DT_AUDIO, "Left (Mono)", "", "", IO_NO_POLYPHONY, "");
  l.add(&right, DR_IN, DT_AUDIO, "Right", "", "", IO_NO_POLYPHONY, "");
  l.add(&fileName, DR_IN, DT_TEXT, "File Name", "Wavefile", "wav", IO_FILENAME, kWaveFileHelp);
  l.add(&mode, DR_IN, DT_ENUM, "Mode", "1", "File,Speaker,No Audio", 0,
        "'File' mode directs output to a WAV file, 'Speaker' to the default DirectSound device");
  l.add(&sampleTime, DR_PARAMETER, DT_DOUBLE, "Sample Time", "4", "", 0, "Sets length of WAV file, in seconds");
  l.add(&playWavefile, DR_PARAMETER, DT_BOOL, "Play Wavefile", "1", "", 0,
        "Plays sound once it is written to file (only applies to 'File' mode)");
  l.add(&reportStats, DR_PARAMETER, DT_BOOL, "Report Stats", "0", "", 0,
        "After writing to File, shows efficiency statistics");
  l.add(&format, DR_PARAMETER, DT_ENUM, "Format", "0", "16 bit, 32 bit float", 0,
        "Sets the file format when recording to disk");
}

void ug_soundcard_in::ListInterface(InterfaceList& l) {
  for (int k = 0; k < kChannels; ++k) l.add(&outs[k], DR_OUT, DT_AUDIO, kChannelNames[k], "", "", 0, "");
}

void ug_soundcard_out::ListInterface(InterfaceList& l) {
  for (int k = 0; k < kChannels; ++k) l.add(&ins[k], DR_IN, DT_AUDIO, kChannelNames[k], "0", "", 0, "");
}

PX_REGISTER_RUNTIME(ug_wave_in)
PX_REGISTER_RUNTIME(ug_wave_out)
PX_REGISTER_RUNTIME(ug_soundcard_in)
PX_REGISTER_RUNTIME(ug_soundcard_out)

}  // namespace px
