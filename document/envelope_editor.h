// Ctl_Env_Edit, the envelope editor of "Multistage Env": the points its value text holds, the view
// onto them (span and offset), the point being edited and the sustain point, the three extra
// parameters ("Cur Segment", "Segment Rate", "Segment Level"), the menu commands, the idle repeat of
// the zoom buttons and edge drags, and the segment tables it hands to the envelope and its voices.
// The face (ui/panel) turns the mouse into these operations and draws the points.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "document/self_drawing.h"
#include "engine/envelope_link.h"

namespace px {

class DocumentHost;

class Ctl_Env_Edit : public Ctl_SelfDrawing {
  PX_DECLARE_SERIAL(Ctl_Env_Edit)
 public:
  // What the idle turn repeats.
  enum RepeatMode : int { kRepeatNone = 0, kZoomOut = 1, kZoomIn = 2, kMoveLeft = 3, kMoveRight = 4 };
  static constexpr int ID_DEL_SEGMENT = 34985;
  static constexpr int ID_INS_SEGMENT = 34986;
  static constexpr int ID_SUSTAIN_SEG = 34987;
  static constexpr float kInitialSpan = 3.0f;
  static constexpr float kZoomOutFactor = 1.1f;
  static constexpr float kZoomInFactor = 0.9090909f;
  static constexpr float kLastPointLatestTime = 999.0f;  // how far the last point may be dragged

  Ctl_Env_Edit();
  ~Ctl_Env_Edit() override;

  // Reads the value text into the points (an empty text is replaced by the default one), keeping the
  // edited point by index; then the engine gets the new table.
  void notifyValue(bool byUser) override;
  // Builds the segment table and posts it to the envelope and its voices.
  void pushToRuntime() override;
  // Binds the envelope to this editor's tables and hands it the current one.
  ug_base* createRuntime(PxAudioMaster* master) override;
  void postLoad() override;
  // The repeat of a held zoom button or of a drag at an edge; false (leave the list) for none.
  bool onIdle() override;

  // ---- the points ----
  const std::vector<EnvPoint>& points() const { return points_; }
  // Indexes into points(), -1 for none.
  int currentPoint() const { return current_; }
  int sustainPoint() const { return sustain_; }
  // Makes point i the edited one (-1: none); the extra parameters follow.
  void selectPoint(int i);
  // Moves the edited point: level - dLevel (clamped to -1..1, 0 for the last point), time + dTime
  // kept between its neighbours' times (the first not before 0, the last not after 999 s).
  void moveCurrent(float dTime, float dLevel);
  // Writes the points as the value text of the current patch memory.
  void writeValueText();
  // Publishes the table of the points and tells the envelope and its voices (with a runtime module).
  void buildTable();
  // The menu commands on the edited point (ID_DEL_SEGMENT, ID_INS_SEGMENT, ID_SUSTAIN_SEG).
  void onCommand(int id);
  // The previous point's time (0 before the first) and the next one's (999 s after the last).
  float previousTime(int i) const;
  float nextTime(int i) const;

  // ---- the view ----
  float span = kInitialSpan;  // seconds across the face's width
  float offset = 0.f;         // seconds added before drawing (panning)
  int repeatMode = kRepeatNone;
  float step = 0.f;           // the time of 5 pixels, for the edge repeat
  // Enters or leaves the application's idle list (the repeat runs while in it).
  void startRepeat(int mode);
  void stopRepeat();
  bool repeating() const { return inIdleList_; }

  // The tables handed to the envelope (shared with it and its voices).
  const std::shared_ptr<EnvSegmentTables>& tables() const { return tables_; }

 protected:
  void makeOwnParameters(std::vector<std::unique_ptr<generic_parameter>>& out) override;

 private:
  void readText();
  void notifyPointParameters();
  DocumentHost* documentHost();

  std::vector<EnvPoint> points_;
  int current_ = -1;
  int sustain_ = -1;
  std::shared_ptr<EnvSegmentTables> tables_ = std::make_shared<EnvSegmentTables>();
  bool inIdleList_ = false;
  bool fillingDefault_ = false;
  DocumentHost* host_ = nullptr;
};

}  // namespace px
