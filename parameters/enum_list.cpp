/*
 * Parses enum lists such as "Low=1,High=5,Max", which gives 1, 5 and 6, into value and name pairs.
 * A text that starts with "range" is instead read as every integer between two bounds. nextItem
 * cuts one comma-separated item and advance gives its value, so each query walks the text from the
 * start through forEachItem and stops at its answer. it_enum_list does the same walk one step per
 * call, keeping its position and running value between calls.
 */
#include "parameters/enum_list.h"

#include <algorithm>

#include "parameters/value_text.h"

namespace px {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

struct Item {
  std::string_view name;  // trimmed
  bool hasValue;
  std::int32_t value;
};

// Takes the item starting at pos and moves pos to the next one (kNone when no item is left). A text always has a
// first item, even an empty one; a "," at the very end starts none.
bool nextItem(std::string_view list, std::size_t& pos, Item& out) {
  // pos 0 on an empty text passes this test, so "" yields one item with an empty name.
  if (pos == kNone || pos > list.size()) return false;
  const std::size_t comma = list.find(',', pos);
  const std::string_view raw = list.substr(pos, comma == kNone ? kNone : comma - pos);
  // For "a,b," the walk gives "a", then "b", and then stops, because the trailing comma starts no
  // item.
  pos = (comma == kNone || comma + 1 == list.size()) ? kNone : comma + 1;
  // An "=" in the first position belongs to the name.
  const std::size_t eq = raw.size() > 1 ? raw.find('=', 1) : kNone;
  out.name = trimText(raw.substr(0, eq));
  out.hasValue = eq != kNone;
  out.value = out.hasValue ? parseInt32(raw.substr(eq + 1)) : 0;
  return true;
}

// Running value of an item list: +1 per item (wrapping like a 32-bit register), replaced by an explicit value.
std::int32_t advance(std::int32_t running, const Item& item) {
  if (item.hasValue) return item.value;
  // Adding through unsigned keeps the wrap defined: after 2147483647 comes -2147483648.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(running) + 1u);
}

// Walks an item list; f(value, name) returns false to stop.
template <class F>
void forEachItem(std::string_view list, F&& f) {
  std::size_t pos = 0;
  // Starting at -1 makes a first item without a value 0; in "a,b=5,c" the values are 0, 5 and 6.
  std::int32_t running = -1;
  Item item;
  while (nextItem(list, pos, item)) {
    running = advance(running, item);
    if (!f(running, item.name)) return;
  }
}

struct RangeBounds {
  // Kept as 64-bit, so hi - lo + 1 and lo - 1 cannot overflow for any two 32-bit bounds.
  std::int64_t lo, hi;
};
RangeBounds rangeBounds(std::string_view list) {
  // The low bound is read from just after "range" and the high bound from after the first comma;
  // with no comma the range holds a single value.
  const std::int32_t lo = parseInt32(list.substr(5));
  const std::size_t comma = list.find(',');
  const std::int32_t hi = comma == kNone ? lo : parseInt32(list.substr(comma + 1));
  return {lo, hi};
}

}  // namespace

bool isEnumRange(std::string_view list) { return list.substr(0, 5) == "range"; }

EnumBounds enumRange(std::string_view list) {
  if (isEnumRange(list)) {
    const RangeBounds r = rangeBounds(list);
    return {static_cast<std::int32_t>(r.lo), static_cast<std::int32_t>(r.hi)};
  }
  // The walk always yields at least one item, so these starting bounds are always replaced.
  EnumBounds b{99999999, -99999999};
  forEachItem(list, [&](std::int32_t v, std::string_view) {
    b.max = std::max(b.max, v);
    b.min = std::min(b.min, v);
    return true;
  });
  return b;
}

std::string enumText(std::string_view list, std::int32_t value) {
  if (isEnumRange(list)) return formatInt(value);
  std::string text;
  forEachItem(list, [&](std::int32_t v, std::string_view name) {
    // With duplicate values the first matching item gives the name; when nothing matches, the text
    // stays empty.
    if (v != value) return true;
    text.assign(name);
    return false;
  });
  return text;
}

std::int64_t enumCount(std::string_view list) {
  if (isEnumRange(list)) {
    const RangeBounds r = rangeBounds(list);
    // A reversed range, with hi below lo, counts 0 entries.
    return r.hi < r.lo ? 0 : r.hi - r.lo + 1;
  }
  std::int64_t n = 0;
  forEachItem(list, [&](std::int32_t, std::string_view) {
    ++n;
    return true;
  });
  return n;
}

std::optional<enum_entry> enumAt(std::string_view list, std::int64_t index) {
  if (index < 0) return std::nullopt;
  if (isEnumRange(list)) {
    const RangeBounds r = rangeBounds(list);
    if (index > r.hi - r.lo) return std::nullopt;
    const auto v = static_cast<std::int32_t>(r.lo + index);
    return enum_entry{v, formatInt(v)};
  }
  std::optional<enum_entry> found;
  std::int64_t i = 0;
  forEachItem(list, [&](std::int32_t v, std::string_view name) {
    // index counts positions in the list, not values.
    if (i++ != index) return true;
    found = enum_entry{v, std::string(name)};
    return false;
  });
  return found;
}

std::int64_t enumIndexOf(std::string_view list, std::int32_t value) {
  if (isEnumRange(list)) {
    const RangeBounds r = rangeBounds(list);
    // The index is the offset from lo: in a range from 3 to 7, the value 5 is at index 2.
    return (value < r.lo || value > r.hi) ? -1 : value - r.lo;
  }
  std::int64_t i = 0, found = -1;
  forEachItem(list, [&](std::int32_t v, std::string_view) {
    if (v == value) {
      found = i;
      return false;
    }
    ++i;
    return true;
  });
  return found;
}

std::vector<enum_entry> enumEntries(std::string_view list, std::size_t limit) {
  std::vector<enum_entry> out;
  it_enum_list it{std::string(list)};
  // limit caps the number of entries copied; a limit of 0 returns an empty vector.
  for (it.first(); !it.isDone() && out.size() < limit; it.next()) out.push_back(*it.currentItem());
  return out;
}

it_enum_list::it_enum_list(std::string list) : list_(std::move(list)), range_(isEnumRange(list_)) {
  if (range_) {
    const RangeBounds r = rangeBounds(list_);
    lo_ = r.lo;
    hi_ = r.hi;
  }
  // The iterator starts finished, so first() must be called before an entry is read.
  finish();
}

void it_enum_list::finish() {
  done_ = true;
  entry_.value = -999999;
  entry_.text = "DONE";
}

void it_enum_list::first() {
  done_ = false;
  if (range_) {
    // One below lo, so the pre-increment in next yields lo first; a reversed range finishes at
    // once.
    value_ = lo_ - 1;
  } else {
    pos_ = 0;
    running_ = -1;
  }
  next();
}

void it_enum_list::next() {
  // Once finished, next does nothing until first restarts the walk.
  if (done_) return;
  if (range_) {
    if (++value_ > hi_) return finish();
    entry_.value = static_cast<std::int32_t>(value_);
    entry_.text = formatInt(value_);
    return;
  }
  Item item;
  if (!nextItem(list_, pos_, item)) return finish();
  running_ = advance(running_, item);
  entry_.value = running_;
  entry_.text.assign(item.name);
}

}  // namespace px
