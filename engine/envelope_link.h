// The segment tables of the envelope editor ("Multistage Env"): what the editor's points become, and
// how a table reaches the envelope and its voice clones. The editor (user-interface side) owns the
// tables and publishes a new one after each change; the envelope binds the newest on the audio thread
// and holds a use count on it while it plays from it. A table is freed only on the user-interface side,
// once it is neither among the two newest nor in use nor about to be taken.
#pragma once
#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace px {

// One segment of a "Multistage Env": level (1.0 = 10 V), slope (level units per second) and kind.
struct EnvSegment {
  float level;
  float slope;
  int kind;  // kEnvOrdinary, kEnvSustain or kEnvLast
};
enum : int { kEnvOrdinary = 0, kEnvSustain = 1, kEnvLast = 2 };

// A point of the envelope editor: time in seconds from the start, level -1..1.
struct EnvPoint {
  float time;
  float level;
};

inline constexpr std::string_view kDefaultEnvelopeText = "(0.1,1.0)S(0.4,0.8)(1.0,0.0)";

// The editor's value text ("(time,level)" pairs, the sustain pair preceded by "S") as points; an
// empty text reads as the default envelope. Parsing stops at the first incomplete pair; numbers that
// do not parse read as 0. sustainIndex is -1 when no point is marked.
void ParseEnvelopeText(std::string_view text, std::vector<EnvPoint>& points, int& sustainIndex);
// The value text of points: "(%f,%f)" of time and level per point, "S" before the sustain point's.
std::string FormatEnvelopeText(const std::vector<EnvPoint>& points, int sustainIndex);
// The segment table for the points: slopes from neighbouring points, the last point ends the
// envelope, and a closing record follows.
std::vector<EnvSegment> SegmentsFromPoints(const std::vector<EnvPoint>& points, int sustainIndex);

// One published segment table; voices that use it hold a count on it.
struct EnvSegmentTable {
  std::vector<EnvSegment> records;
  std::atomic<int> useCount{0};
};

// The segment tables of one envelope editor, newest first.
class EnvSegmentTables {
 public:
  EnvSegmentTables() = default;
  EnvSegmentTables(const EnvSegmentTables&) = delete;
  EnvSegmentTables& operator=(const EnvSegmentTables&) = delete;

  // User-interface thread: makes the table the newest and frees older ones that no voice holds (the
  // two newest stay).
  void Publish(std::vector<EnvSegment> records);
  // Audio thread: the newest table with one more use, or null when none was published.
  EnvSegmentTable* Acquire();
  static void Release(EnvSegmentTable* t) {
    if (t) t->useCount.fetch_sub(1, std::memory_order_acq_rel);
  }
  std::size_t Count() const { return tables_.size(); }
  // Test seam: runs between reading the newest table and counting the use, where a publish may come.
  void (*afterReadHook)(EnvSegmentTables&) = nullptr;

 private:
  std::list<std::unique_ptr<EnvSegmentTable>> tables_;  // user-interface side only
  std::atomic<EnvSegmentTable*> newest_{nullptr};
  // Acquires in progress: between reading newest_ and counting the use a table looks unused, so
  // nothing is freed while one runs.
  std::atomic<int> acquiring_{0};
};

// A runtime module that plays an editor's segment tables.
class SegmentTableUser {
 public:
  virtual ~SegmentTableUser() = default;
  // Before the engine opens: the editor's tables (shared, so they outlive every voice that holds one).
  virtual void BindSegmentTables(std::shared_ptr<EnvSegmentTables> tables) = 0;
};

}  // namespace px
