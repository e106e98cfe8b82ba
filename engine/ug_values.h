// Value objects carried by plugs: sample blocks, MIDI buffers and readers, multi-input arrays.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace px {

class UPlug;
struct UConnection;

// One sub-block period of samples plus 8 spare, 16-byte aligned, zero-filled at creation.
class USampBlock {
 public:
  explicit USampBlock(int subBlockSize);
  ~USampBlock();
  USampBlock(const USampBlock&) = delete;
  USampBlock& operator=(const USampBlock&) = delete;

  float* data() { return samples_; }
  const float* data() const { return samples_; }
  int size() const { return size_; }  // sub-block size + 8

  void set(int i, float v) { samples_[i] = v; }
  void fill(int offset, int n, float v) {
    float* p = samples_ + offset;
    for (int i = 0; i < n; ++i) p[i] = v;
  }
  void fillAll(float v) { fill(0, size_, v); }
  void add(const USampBlock& other, int offset, int n) {
    for (int i = offset; i < offset + n; ++i) samples_[i] += other.samples_[i];
  }
  bool compare(const USampBlock& other, int offset, int n) const {
    return std::memcmp(samples_ + offset, other.samples_ + offset, sizeof(float) * n) == 0;
  }

 private:
  float* samples_;
  int size_;
};

// A MIDI message inside the engine: status | data1 << 8 | data2 << 16 at a sample clock.
struct MidiMessage {
  std::uint32_t time = 0;
  std::int32_t reserved = 0;
  std::int32_t word = 0;
};

inline int midiStatus(std::int32_t word) { return word & 0xFF; }
inline int midiData1(std::int32_t word) { return (word >> 8) & 0xFF; }
inline int midiData2(std::int32_t word) { return (word >> 16) & 0xFF; }
inline std::int32_t midiWord(int status, int d1, int d2) {
  return (status & 0xFF) | ((d1 & 0xFF) << 8) | ((d2 & 0xFF) << 16);
}

// Ring of 400 messages written by one module; any number of readers follow it.
class UMidiBuffer {
 public:
  static constexpr int kSize = 400;
  void push(std::uint32_t time, std::int32_t word) {
    ring_[write_] = MidiMessage{time, 0, word};
    write_ = (write_ + 1) % kSize;
  }
  int writeIndex() const { return write_; }
  const MidiMessage& at(int i) const { return ring_[i]; }
  // Buffer-owned reading, used where the writer itself drains its buffer (host MIDI out).
  bool empty() const { return read_ == write_; }
  const MidiMessage& peek() const { return ring_[read_]; }
  void pop() { read_ = (read_ + 1) % kSize; }
  void clear() { read_ = write_; }

 private:
  MidiMessage ring_[kSize];
  int read_ = 0;
  int write_ = 0;
};

// One input's reader over a connected output's buffer, with its own read index.
class midi_input {
 public:
  void attach(UMidiBuffer* b) {
    buffer_ = b;
    read_ = b ? b->writeIndex() : 0;
  }
  UMidiBuffer* buffer() const { return buffer_; }
  bool empty() const { return !buffer_ || read_ == buffer_->writeIndex(); }
  const MidiMessage& peek() const { return buffer_->at(read_); }
  void pop() { read_ = (read_ + 1) % UMidiBuffer::kSize; }

 private:
  UMidiBuffer* buffer_ = nullptr;
  int read_ = 0;
};

// Multi-input MIDI: one reader per connected source, in connection order.
class InputArray_Midi2 {
 public:
  struct Entry {
    UPlug* source;
    midi_input reader;
  };
  void connect(UPlug* source, UMidiBuffer* buffer);
  void disconnect(UPlug* source);
  std::vector<Entry> entries;
};

// Multi-input audio: per connected source its samples, a constant and the wire's stream state.
class InputArray_Float {
 public:
  struct Entry {
    UPlug* source;
    float* samples;
    float constant;
    int state;
  };
  void connect(UPlug* source, float* samples);
  void disconnect(UPlug* source);
  Entry* find(UPlug* source);
  std::vector<Entry> entries;
};

}  // namespace px
