// Enumeration list texts: "Sine,Saw=4,Square" (items, each a name with an optional "=value"; an item without one
// takes the previous value plus one, the first 0) or "range 0,16383" (every integer from the first bound to the
// second). Used by list plugs, list boxes, tab lists, program lists and controller lists.
//
// Ranges are never expanded: lookups are arithmetic and walking one is lazy, so "range 0,2147483647" costs
// nothing until walked. A reversed range ("range 9,2") has no members; its bounds are still reported as written.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parameters/iterator.h"

namespace px {

// One member of an enumeration list.
struct enum_entry {
  std::int32_t value = 0;
  std::string text;
  bool operator==(const enum_entry&) const = default;
};

// True when the text is a range ("range" as its first five characters).
bool isEnumRange(std::string_view list);

// Smallest and largest value. For a range: the two bounds as written (no reordering; with no "," both are the
// first). For an item list: over all items (an empty text is one item of value 0).
struct EnumBounds {
  std::int32_t min;
  std::int32_t max;
};
EnumBounds enumRange(std::string_view list);

// The member text of a value: for a range the value in "%d" form (inside the range or not); for an item list the
// trimmed name of the first item with that value, else empty.
std::string enumText(std::string_view list, std::int32_t value);

// Number of members (0 for a reversed range).
std::int64_t enumCount(std::string_view list);
// The member at a position (0-based), none when out of range.
std::optional<enum_entry> enumAt(std::string_view list, std::int64_t index);
// Position of the first member with that value, -1 when none.
std::int64_t enumIndexOf(std::string_view list, std::int32_t value);
// The members in order, at most `limit` of them: for list boxes and menus, which must not grow without bound.
constexpr std::size_t ENUM_LIST_LIMIT = 4096;
std::vector<enum_entry> enumEntries(std::string_view list, std::size_t limit = ENUM_LIST_LIMIT);

// Walks the members of a list text (a copy is kept, so the parameter may change its list meanwhile). After the
// last member isDone is true and currentItem holds value -999999 and the text "DONE".
class it_enum_list : public GenericIterator<enum_entry> {
 public:
  explicit it_enum_list(std::string list);
  void first() override;
  void next() override;
  bool isDone() override { return done_; }
  enum_entry* currentItem() override { return &entry_; }

 private:
  void finish();

  std::string list_;
  bool range_;
  std::int64_t lo_ = 0, hi_ = 0, value_ = 0;  // range walk; 64-bit so that hi = INT32_MAX ends
  std::size_t pos_ = 0;                        // item walk: start of the next item, npos when none is left
  std::int32_t running_ = -1;
  enum_entry entry_;
  bool done_ = true;
};

}  // namespace px
