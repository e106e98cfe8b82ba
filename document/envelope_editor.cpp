/*
 * An envelope editor control whose value is text holding points and a sustain index. readText
 * parses that text into points_ and sustain_, keeping current_ (the selected point, or -1) in
 * range. Commands and the three own parameters edit points_ and write the text back. buildTable
 * publishes segments built from the points into tables_ and messages each runtime clone. Held zoom
 * and move actions run on the host's idle list: documentHost caches the host, startRepeat adds the
 * control, and stopRepeat or the destructor removes it.
 */
#include "document/envelope_editor.h"

#include <algorithm>
#include <cmath>

#include "document/doc_parameters.h"
#include "document/document.h"
#include "engine/ug_base.h"
#include "parameters/value_text.h"

namespace px {

PX_IMPLEMENT_SERIAL(Ctl_Env_Edit, Ctl_SelfDrawing, 1, false)

namespace {
constexpr float kLevelVoltsPerUnit = 10.f;  // levels are shown and typed in volts
const char* const kCurSegment = "Cur Segment";
const char* const kSegmentRate = "Segment Rate";
const char* const kSegmentLevel = "Segment Level";
}  // namespace

Ctl_Env_Edit::Ctl_Env_Edit() {
  setValueType(CVT_TEXT);
  readText();
}

Ctl_Env_Edit::~Ctl_Env_Edit() {
  // The host's idle list holds this object's pointer, so it must be taken out before the control
  // goes.
  if (inIdleList_ && host_) host_->docRemoveFromIdleList(this);
}

DocumentHost* Ctl_Env_Edit::documentHost() {
  // The host is taken from the document on first use and cached. It stays null while there is no
  // document.
  if (!host_)
    if (CPatchoriaDocBase* doc = getDocument()) host_ = doc->host;
  return host_;
}

void Ctl_Env_Edit::readText() {
  const int keep = current_;
  ParseEnvelopeText(getValueText(-1), points_, sustain_);
  // The selection survives a reparse only while its index exists. Selected point 4 with 3 points
  // now parsed gives -1.
  current_ = keep >= 0 && keep < static_cast<int>(points_.size()) ? keep : -1;
}

void Ctl_Env_Edit::postLoad() {
  Ctl_SelfDrawing::postLoad();
  readText();
}

void Ctl_Env_Edit::notifyValue(bool byUser) {
  // fillingDefault_ stops the nested notify from filling again. That nested call reads the text,
  // so the outer call returns when text is now present.
  if (getValueText(-1).empty() && !fillingDefault_) {
    // Storing the default notifies again, with the text to read.
    fillingDefault_ = true;
    setValueFromText(-1, std::string(kDefaultEnvelopeText), byUser ? Origin::User : Origin::Engine);
    fillingDefault_ = false;
    if (!getValueText(-1).empty()) return;
  }
  readText();
  Ctl_SelfDrawing::notifyValue(byUser);
  // A user change was pushed by the base; a patch change or a host's text needs the table as well.
  if (!byUser) buildTable();
  notifyPointParameters();
  notify(NT_DISPLAY_DATA, 0);
}

void Ctl_Env_Edit::pushToRuntime() { buildTable(); }

ug_base* Ctl_Env_Edit::createRuntime(PxAudioMaster* master) {
  ug_base* rt = Ctl_SelfDrawing::createRuntime(master);
  documentHost();
  // Only runtimes that use segment tables get them. The table is built at once, so a new runtime
  // starts with the current points.
  if (auto* user = dynamic_cast<SegmentTableUser*>(rt)) {
    user->BindSegmentTables(tables_);
    buildTable();
  }
  return rt;
}

void Ctl_Env_Edit::buildTable() {
  if (!runtime) return;
  tables_->Publish(SegmentsFromPoints(points_, sustain_));
  for (ug_base* m = runtime; m; m = m->NextClone()) m->SendUiMessage(UIN_ENVELOPE_SEGMENTS, 0);
}

void Ctl_Env_Edit::writeValueText() { setValueFromText(-1, FormatEnvelopeText(points_, sustain_)); }

float Ctl_Env_Edit::previousTime(int i) const {
  // The time of point i-1, 0 for the first point. i equal to the count gives the last point's
  // time.
  return i > 0 && i <= static_cast<int>(points_.size()) ? points_[static_cast<std::size_t>(i - 1)].time : 0.f;
}

float Ctl_Env_Edit::nextTime(int i) const {
  // The time of point i+1, or kLastPointLatestTime for the last point.
  return i >= 0 && i + 1 < static_cast<int>(points_.size()) ? points_[static_cast<std::size_t>(i + 1)].time
                                                            : kLastPointLatestTime;
}

void Ctl_Env_Edit::selectPoint(int i) {
  if (i < -1 || i >= static_cast<int>(points_.size())) i = -1;
  if (i == current_) return;
  current_ = i;
  notifyPointParameters();
}

void Ctl_Env_Edit::moveCurrent(float dTime, float dLevel) {
  if (current_ < 0 || current_ >= static_cast<int>(points_.size())) return;
  EnvPoint& p = points_[static_cast<std::size_t>(current_)];
  const bool last = current_ + 1 == static_cast<int>(points_.size());
  // The last point is held at level 0. dLevel is subtracted: level 0.5 with dLevel 0.7 becomes
  // -0.2, clamped to [-1,1].
  p.level = last ? 0.f : std::clamp(p.level - dLevel, -1.f, 1.f);
  // Time stays between its neighbours, the previous one taking priority. Previous 1.0, next 2.0,
  // time 1.8, dTime 0.5 gives 2.0.
  p.time = std::max(std::min(p.time + dTime, nextTime(current_)), previousTime(current_));
  notifyPointParameters();
}

void Ctl_Env_Edit::onCommand(int id) {
  if (current_ < 0 || current_ >= static_cast<int>(points_.size())) return;
  const auto at = static_cast<std::size_t>(current_);
  switch (id) {
    case ID_DEL_SEGMENT:
      if (current_ + 1 == static_cast<int>(points_.size())) return;  // the last point ends the envelope
      points_.erase(points_.begin() + current_);
      // Deleting the sustain point clears sustain. A later sustain shifts down: sustain 3 becomes
      // 2 after deleting point 1.
      if (sustain_ == current_) sustain_ = -1;
      else if (sustain_ > current_) --sustain_;
      current_ = -1;
      break;
    case ID_INS_SEGMENT: {
      const float prevLevel = current_ > 0 ? points_[at - 1].level : 0.f;
      // The new point goes before the current one, halfway to the previous point (or time 0 and
      // level 0). From (1.0,0.2) to (2.0,0.6) it inserts (1.5,0.4).
      const EnvPoint half{(previousTime(current_) + points_[at].time) * 0.5f, (prevLevel + points_[at].level) * 0.5f};
      points_.insert(points_.begin() + current_, half);
      if (sustain_ >= current_) ++sustain_;
      ++current_;  // the edited point stays the same point
      break;
    }
    case ID_SUSTAIN_SEG: sustain_ = sustain_ == current_ ? -1 : current_; break;
    default: return;
  }
  // The change is kept in the patch at once (and so reaches the envelope).
  writeValueText();
  notifyPointParameters();
  notify(NT_DISPLAY_DATA, 0);
}

void Ctl_Env_Edit::startRepeat(int mode) {
  repeatMode = mode;
  // Without a host only the mode is set, so onIdle is never called.
  if (inIdleList_ || !documentHost()) return;
  inIdleList_ = true;
  host_->docAddToIdleList(this);
}

void Ctl_Env_Edit::stopRepeat() {
  repeatMode = kRepeatNone;
  if (!inIdleList_) return;
  inIdleList_ = false;
  if (host_) host_->docRemoveFromIdleList(this);
}

bool Ctl_Env_Edit::onIdle() {
  const bool havePoint = current_ >= 0 && current_ < static_cast<int>(points_.size());
  switch (repeatMode) {
    case kZoomOut: span *= kZoomOutFactor; break;
    case kZoomIn: span *= kZoomInFactor; break;
    case kMoveLeft:
    case kMoveRight: {
      if (!havePoint) break;
      EnvPoint& p = points_[static_cast<std::size_t>(current_)];
      // a is the step cut short by the neighbour. Time 1.0, previous 0.95, step 0.1 gives -0.05,
      // and at the neighbour it is 0.
      const float a = repeatMode == kMoveLeft ? std::max(p.time - step, previousTime(current_)) - p.time
                                              : std::min(p.time + step, nextTime(current_)) - p.time;
      if ((repeatMode == kMoveLeft && a < 0.f) || (repeatMode == kMoveRight && a > 0.f)) {
        // The view follows the point, so that it stays under the pointer at the edge.
        offset -= a;
        p.time += a;
        buildTable();
        notifyPointParameters();
      }
      break;
    }
    // With no repeat mode, inIdleList_ is cleared and false is returned without a display notify.
    default: inIdleList_ = false; return false;
  }
  notify(NT_DISPLAY_DATA, 0);
  return true;
}

void Ctl_Env_Edit::notifyPointParameters() {
  for (const char* name : {kCurSegment, kSegmentRate, kSegmentLevel})
    if (generic_parameter* p = madeOwnParameter(name)) p->notifyValueChanged();
}

void Ctl_Env_Edit::makeOwnParameters(std::vector<std::unique_ptr<generic_parameter>>& out) {
  Ctl_SelfDrawing::makeOwnParameters(out);
  auto valid = [this] { return current_ >= 0 && current_ < static_cast<int>(points_.size()); };
  out.push_back(std::make_unique<parameter_cug_xtra>(
      kCurSegment, PT_ENUM, [this] { return formatInt(current_); },
      [this](const std::string& t) {
        // selectPoint turns any out-of-range number into -1.
        selectPoint(parseInt32(t));
        notify(NT_DISPLAY_DATA, 0);
      },
      [] { return std::string("range -1,999"); }));
  out.push_back(std::make_unique<parameter_cug_xtra>(
      kSegmentRate, PT_DOUBLE,
      [this, valid] {
        // Rate is shown as the time since the previous point, not the absolute time.
        return valid() ? formatFixed(points_[static_cast<std::size_t>(current_)].time - previousTime(current_))
                       : std::string();
      },
      [this, valid](const std::string& t) {
        if (!valid()) return;
        // Typing 0.5 with the previous point at 1.0 aims at 1.5. moveCurrent then clamps it to the
        // neighbours before the text is written.
        const float wanted = previousTime(current_) + static_cast<float>(parseNumber(t));
        moveCurrent(wanted - points_[static_cast<std::size_t>(current_)].time, 0.f);
        writeValueText();
      }));
  out.push_back(std::make_unique<parameter_cug_xtra>(
      kSegmentLevel, PT_DOUBLE,
      [this, valid] {
        // Levels are shown in volts, so a level of 0.5 shows as 5.
        return valid() ? formatFixed(points_[static_cast<std::size_t>(current_)].level * kLevelVoltsPerUnit)
                       : std::string();
      },
      [this, valid](const std::string& t) {
        if (!valid()) return;
        const float wanted = static_cast<float>(parseNumber(t)) / kLevelVoltsPerUnit;
        // Passing current minus wanted makes moveCurrent's subtraction land on wanted, clamped.
        // Typing 5 gives 0.5.
        moveCurrent(0.f, points_[static_cast<std::size_t>(current_)].level - wanted);
        writeValueText();
      }));
}

}  // namespace px
