// The statement keywords of the readable patch form and where each may stand. The reader takes a statement
// "NAME = VALUE" for a plug value unless NAME starts with a keyword of its place; the writer quotes a plug name
// whose first word is a keyword of any place where plug values stand. One table keeps the two in step.
#pragma once
#include <string>
#include <vector>

namespace px::tool {

// Where a statement stands; flags, as a keyword may stand in several places.
enum KeywordPlace : unsigned {
  kTopLevel = 1u << 0,          // settings, embedded files and skins, beside the main container's body
  kContainerBody = 1u << 1,     // the main container's statements are at the top level
  kModuleBody = 1u << 2,        // IO modules' too
  kPanelObjectBody = 1u << 3,   // panel objects and control-group members
  kSkinBitmapBody = 1u << 4,
};

// Places where a plug value statement may stand.
constexpr unsigned kPlugValuePlaces = kTopLevel | kContainerBody | kModuleBody;

// Whether `word` is a keyword of any of `places`.
bool IsKeyword(const std::string& word, unsigned places);
// The keywords of any of `places`, in the table's order.
std::vector<std::string> KeywordsOf(unsigned places);

}  // namespace px::tool
