#include "engine/envelope_link.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace px {

namespace {
// A decimal number as "%f" writes it, whatever the process's locale; 0 when it does not parse.
float ParseNumber(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '+')) s.remove_prefix(1);
  float v = 0.f;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return std::isfinite(v) ? v : 0.f;
}
}  // namespace

void ParseEnvelopeText(std::string_view text, std::vector<EnvPoint>& points, int& sustainIndex) {
  points.clear();
  sustainIndex = -1;
  std::string_view rest = text.empty() ? kDefaultEnvelopeText : text;
  for (;;) {
    const std::size_t open = rest.find('(');
    const std::size_t comma = rest.find(',');
    const std::size_t close = rest.find(')');
    if (close == std::string_view::npos || close == 0) break;
    if (open == std::string_view::npos || comma == std::string_view::npos || !(open < comma && comma < close)) break;
    const float t = ParseNumber(rest.substr(open + 1, comma - open - 1));
    const float lv = ParseNumber(rest.substr(comma + 1, close - comma - 1));
    points.push_back(EnvPoint{t, lv});
    if (rest.front() == 'S') sustainIndex = static_cast<int>(points.size()) - 1;
    rest.remove_prefix(close + 1);
  }
}

std::string FormatEnvelopeText(const std::vector<EnvPoint>& points, int sustainIndex) {
  std::string s;
  char pair[96];
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (static_cast<int>(i) == sustainIndex) s += 'S';
    std::snprintf(pair, sizeof pair, "(%f,%f)", static_cast<double>(points[i].time), static_cast<double>(points[i].level));
    s += pair;
  }
  return s;
}

std::vector<EnvSegment> SegmentsFromPoints(const std::vector<EnvPoint>& points, int sustainIndex) {
  std::vector<EnvSegment> r;
  r.reserve(points.size() + 1);
  float prevTime = 0.f;
  float prevLevel = 0.f;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const EnvPoint& p = points[i];
    const float slope = std::fabs(p.level - prevLevel) / std::max(std::fabs(p.time - prevTime), 0.0001f);
    r.push_back(EnvSegment{p.level, slope, static_cast<int>(i) == sustainIndex ? kEnvSustain : kEnvOrdinary});
    prevTime = p.time;
    prevLevel = p.level;
  }
  if (!r.empty()) r.back().kind = kEnvLast;
  r.push_back(EnvSegment{0.f, 10.f, kEnvLast});
  return r;
}

void EnvSegmentTables::Publish(std::vector<EnvSegment> records) {
  // An acquire in progress may hold a pointer to a table it has not counted yet, so nothing is freed
  // while one runs. One that starts after this check reads the newest table, which stays (both sides
  // are sequentially consistent, so one of them sees the other).
  if (tables_.size() > 2 && acquiring_.load(std::memory_order_seq_cst) == 0) {
    for (auto it = std::next(tables_.begin(), 2); it != tables_.end();) {
      if ((*it)->useCount.load(std::memory_order_acquire) == 0)
        it = tables_.erase(it);
      else
        ++it;
    }
  }
  auto t = std::make_unique<EnvSegmentTable>();
  t->records = std::move(records);
  if (t->records.empty()) t->records.push_back(EnvSegment{0.f, 10.f, kEnvLast});
  newest_.store(t.get(), std::memory_order_seq_cst);
  tables_.push_front(std::move(t));
}

EnvSegmentTable* EnvSegmentTables::Acquire() {
  acquiring_.fetch_add(1, std::memory_order_seq_cst);
  EnvSegmentTable* t = newest_.load(std::memory_order_seq_cst);
  if (afterReadHook) afterReadHook(*this);
  if (t) t->useCount.fetch_add(1, std::memory_order_acq_rel);
  acquiring_.fetch_sub(1, std::memory_order_seq_cst);
  return t;
}

}  // namespace px
