// "MIDI Recorder": the file it writes holds what arrived, on channel 1, in milliseconds, and ends its
// track; the channel filter; and names it refuses.
#include <gtest/gtest.h>

#include "formats/midi_file.h"
#include "modules/midi_files.h"
#include "modules/sound_files_fixture.h"

using namespace px;
using namespace pxtest;

namespace {

struct RecorderRig {
  RecorderRig() {
    e.host.dataFolder = dir.path();
    rec = e.add<ug_midi_recorder>();
    e.setDefaults(rec);
    e.set(rec, "File Name", "take");
    in = e.midiInto(rec, "MIDI In");
  }
  formats::MidiFile Stop(int samples) {
    e.start();
    e.run(samples);
    e.top->Close();
    auto f = formats::readMidiFile(dir / "take.mid");
    EXPECT_TRUE(f) << f.error();
    return f ? f.value() : formats::MidiFile{};
  }
  ScratchFolder dir;
  TestEngine e{44100, 96};
  ug_midi_recorder* rec;
  ug_midi_source* in;
};

}  // namespace

TEST(MidiRecorder, WritesWhatArrivesOnChannelOneInMilliseconds) {
  RecorderRig r;
  r.in->Schedule(0, 0x94, 60, 100);   // channel 5
  r.in->Schedule(44, 0x94, 62, 90);   // the same millisecond: delta 0
  r.in->Schedule(4410, 0x94, 60, 0);  // note-on of velocity 0: a note-off
  r.in->Schedule(5000, 0xF8, 0, 0);   // a clock: not written
  r.in->Schedule(8820, 0xC4, 7, 0);   // one data byte
  r.in->Schedule(13230, 0xE4, 0, 64);
  const formats::MidiFile f = r.Stop(44100);
  EXPECT_EQ(f.division.raw, formats::kMidiMillisecondDivision);
  EXPECT_TRUE(f.warnings.empty());  // among them a track without its end would be
  struct Want {
    uint64_t tick;
    uint32_t word;
  };
  const std::vector<Want> want = {{0, 0x90 | 60 << 8 | 100 << 16},
                                  {0, 0x90 | 62 << 8 | 90 << 16},
                                  {100, 0x80 | 60 << 8},
                                  {200, 0xC0 | 7 << 8},
                                  {300, 0xE0 | 64 << 16}};
  ASSERT_EQ(f.events.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(f.events[i].tick, want[i].tick) << i;
    EXPECT_EQ(f.events[i].word(), want[i].word) << i;
  }
  EXPECT_EQ(f.endTick, 1000u);  // the track ends when the recording did
  EXPECT_EQ(r.rec->MessagesRecorded(), 5u);
}

TEST(MidiRecorder, TheChannelInputChoosesOneChannel) {
  RecorderRig r;
  r.e.set(r.rec, "Channel", "2");  // MIDI channel 3
  r.in->Schedule(0, 0x91, 60, 100);
  r.in->Schedule(100, 0x92, 61, 100);
  r.in->Schedule(200, 0x93, 62, 100);
  const formats::MidiFile f = r.Stop(4410);
  ASSERT_EQ(f.events.size(), 1u);
  EXPECT_EQ(f.events[0].data1, 61);
  EXPECT_EQ(f.events[0].status, 0x90);
}

TEST(MidiRecorder, NamesOutsideTheDataFolderAreRefused) {
  RecorderRig r;
  r.e.set(r.rec, "File Name", "../take");
  r.e.start();
  r.e.run(100);
  ASSERT_EQ(r.e.host.messages.size(), 1u);
  EXPECT_EQ(r.e.host.messages[0].rfind("File open error : ../take (", 0), 0u);
  EXPECT_TRUE(r.e.master->IsBlocked());
}
