/*
 * Keeps one table that pairs each statement keyword with the KeywordPlace bits where it may stand,
 * and answers two questions from it: whether a word is a keyword of a place mask, and which words
 * belong to a mask, in table order. A keyword matches a query when any of its place bits overlaps
 * the mask. A word given several places therefore counts in each of them, while the table still
 * lists it once.
 */
#include "tools/px/text_keywords.h"

#include <algorithm>
#include <iterator>

namespace px::tool {

namespace {

// One table entry: the keyword's text and the OR of the KeywordPlace bits where it may open a
// statement.
struct Keyword {
  const char* word;
  unsigned places;
};

// Entries shared with panel objects add kPanelObjectBody to this. For example, "class" carries
// 2|4|8 = 14, so it counts in container, module and panel object bodies but not at the top level.
constexpr unsigned kObject = kContainerBody | kModuleBody;  // what containers share with modules

// Order here only matters to KeywordsOf, which returns words in this order. Each word appears
// once, with all of its places ORed together ("panel-rect" is both a module and a panel object
// keyword).
constexpr Keyword kKeywords[] = {
    // The plug-in's settings, embedded files and skins.
    {"id", kTopLevel},
    {"product", kTopLevel},
    {"vendor", kTopLevel},
    {"about", kTopLevel},
    {"editor-text", kTopLevel},
    {"editor-text-2", kTopLevel},
    {"kept-text", kTopLevel},
    {"can-mono", kTopLevel},
    {"editor-flag", kTopLevel},
    {"editing-allowed", kTopLevel},
    {"hosted-editor-flag", kTopLevel},
    {"kept-flag", kTopLevel},
    {"programs", kTopLevel},
    {"editor-size", kTopLevel},
    {"plugin-flags", kTopLevel},
    {"file", kTopLevel},
    {"skin", kTopLevel},
    // Children of a container and its boundary.
    {"module", kContainerBody},
    {"container", kContainerBody},
    {"panel", kContainerBody},
    {"io", kContainerBody},
    {"input", kContainerBody},
    {"output", kContainerBody},
    // Every object: its type and class; modules and containers: their look and plugs.
    {"class", kObject | kPanelObjectBody},
    {"type", kObject | kPanelObjectBody},
    {"title", kObject | kPanelObjectBody},
    {"muted", kObject},
    {"rect", kObject},
    {"plugs", kObject},
    {"plug", kObject},
    {"rename", kObject},
    {"user-plug", kObject},
    {"wire-order", kObject},
    // A container's windows and programs.
    {"panel-window", kContainerBody},
    {"structure-window", kContainerBody},
    {"panel-scroll", kContainerBody},
    {"structure-scroll", kContainerBody},
    {"open-views", kContainerBody},
    {"panel-skin", kContainerBody},
    {"program", kContainerBody},
    {"program-count", kContainerBody},
    {"current-program", kContainerBody},
    // Panel controls, sequencers, keyboards, libraries and hosted plug-ins.
    {"control-id", kModuleBody},
    {"value", kModuleBody},
    {"values", kModuleBody},
    {"panel-rect", kModuleBody | kPanelObjectBody},
    {"hint", kModuleBody},
    {"tempo", kModuleBody},
    {"song-mode", kModuleBody},
    {"song", kModuleBody},
    {"current-pattern", kModuleBody},
    {"pattern", kModuleBody},
    {"pattern-count", kModuleBody},
    {"setting", kModuleBody},
    {"library", kModuleBody},
    {"plugin-file", kModuleBody},
    {"plugin-id", kModuleBody},
    {"chunks", kModuleBody},
    {"parameter-count", kModuleBody},
    {"plugin-program", kModuleBody},
    {"bank-chunk", kModuleBody},
    {"preset", kModuleBody},
    {"preset-count", kModuleBody},
    {"controllers", kModuleBody},
    // Panel objects.
    {"tabs", kPanelObjectBody},
    {"tab-member", kPanelObjectBody},
    {"target", kPanelObjectBody},
    {"scroll-bars", kPanelObjectBody},
    {"object-type", kPanelObjectBody},
    {"connect", kPanelObjectBody},
    {"member", kPanelObjectBody},
    // A skin bitmap's settings.
    {"size", kSkinBitmapBody},
    {"transparency", kSkinBitmapBody},
    {"segments", kSkinBitmapBody},
    {"response", kSkinBitmapBody},
    {"handle-range", kSkinBitmapBody},
    {"handle-start", kSkinBitmapBody},
    {"handle-rect", kSkinBitmapBody},
    {"frame-size", kSkinBitmapBody},
    {"last-frame", kSkinBitmapBody},
    {"kind", kSkinBitmapBody},
};

}  // namespace

// The place test runs before the text compare, so a word that is in the table but not in any asked
// place is not a keyword there. IsKeyword("tempo", kContainerBody) is false because "tempo" has
// only kModuleBody.
bool IsKeyword(const std::string& word, unsigned places) {
  return std::any_of(std::begin(kKeywords), std::end(kKeywords),
                     [&](const Keyword& k) { return (k.places & places) && word == k.word; });
}

// A mask of zero matches no entry and gives an empty list. A word whose places overlap the mask
// more than once is still pushed only once, because the table holds it once.
std::vector<std::string> KeywordsOf(unsigned places) {
  std::vector<std::string> out;
  for (const Keyword& k : kKeywords)
    if (k.places & places) out.push_back(k.word);
  return out;
}

}  // namespace px::tool
