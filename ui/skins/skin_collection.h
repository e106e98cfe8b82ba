// The skin collection: every skin of the process (those a patch carries and those found in the skins
// folder), the font cache, and where skins lie on disk. One per plug-in file, shared by its instances
// and counted: the first acquireSkins makes it, the last releaseSkins deletes it with every skin, bitmap
// and font. User-interface thread only (acquire and release may come from any host thread).
//
//   SkinCollection& skins = acquireSkins(DataFolderOf(libraryPath) + "skins/");
//   skins.adoptSkins(document->skins, report);          // the patch's own skins
//   SkinInfo* skin = skins.findSkin(container->skinName);
//   CAnimBitmap* knob = skin->getBitmap("knob_med");    // null: the control stays closed
//   knob->draw(dc, 0, 0, knob->frameWidth, knob->frameHeight, 0, frame * knob->frameHeight);
//   SkinTextStyle label = selectTextStyle(skin, dc, "control_label", platform::kTextCenter);
//   releaseSkins();
#pragma once
#include <functional>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "document/skin_records.h"
#include "ui/platform/fonts.h"

namespace px {

// A font made for a face and size, with its average character size (mean extent of "8" and "M").
struct FontCache {
  std::string face;  // as the skin names it
  int size = 0;
  platform::Font font;  // the face the system draws
  int averageWidth = 0;
  int averageHeight = 0;
};

// Receives the messages raised while skins are adopted at start-up (the application queues them).
using SkinMessageReport = std::function<void(const std::string& text)>;

class SkinCollection {
 public:
  SkinCollection();
  ~SkinCollection();
  SkinCollection(const SkinCollection&) = delete;
  SkinCollection& operator=(const SkinCollection&) = delete;

  // The process collection, or null when nobody holds one.
  static SkinCollection* instance();

  // The skin of that name (ignoring case); a skin folder of that name is taken in when the list has no
  // such skin. Else the fallback ("default", else the first skin) with the message "Can't find skin
  // '%1'. Using %2", once per missing name. Null only when there is no skin at all.
  SkinInfo* findSkin(const std::string& name);
  // The i-th skin of the list (from 0), else findSkin("default").
  SkinInfo* findSkinByIndex(int i);
  // The skin of that name (ignoring case), made (with the fonts of its "global.txt") when absent.
  SkinInfo* getSkinEntry(const std::string& name);

  // Takes the skins a patch carries (the list is emptied): a skin named like one already held (ignoring
  // case) is discarded; bitmaps whose pixels do not fit their size are left out and frame sizes that
  // are not positive replaced by the whole bitmap, each with a message through report (or shown at
  // once without one). On a display of few colours the entries become a bitmap and a mask.
  void adoptSkins(std::vector<SkinInfo*>& skins, const SkinMessageReport& report = {});
  // Adds a skin for every folder in skinsFolder not yet in the list, numbered (index from 1) in name
  // order; the names can then be chosen as a container's skin.
  void scanSkinsFolder();

  const std::vector<SkinInfo*>& skins() const { return skins_; }
  std::vector<std::string> skinNames() const;

  // The folder of a skin's files relative to skinsFolder, with its "/" ("" for "global": the skins
  // folder itself); nothing when the name would lead outside the skins folder.
  static std::optional<std::string> relativeFolderOfSkin(const std::string& skinName);

  // ---- fonts ----
  // The cached font for a face and size (made, and the oldest dropped beyond ten, when absent).
  const FontCache& font(const std::string& face, int size);
  const std::list<FontCache>& fontCache() const { return fonts_; }

  // Where skin folders lie, ending with "/" ("": the current folder).
  std::string skinsFolder;
  // The last skin name reported missing.
  std::string lastMissingSkin;
  // Bits per pixel of the display the skins are prepared for. Our drawing surfaces are 32-bit images;
  // 8 or fewer prepares bitmaps for a palette display (halftone colours, one-bit masks).
  int displayBitsPerPixel = 32;

 private:
  SkinInfo* addSkin(const std::string& name, int index);
  std::vector<SkinInfo*> skins_;     // owned, in load order
  std::list<FontCache> fonts_;       // newest first
  std::set<std::string> notOnDisk_;  // skin names (lower case) that have no folder
};

// Takes a count on the process collection, making it on the first call; a skinsFolder given then
// sets where skins lie (later calls keep the first folder).
SkinCollection& acquireSkins(const std::string& skinsFolder = {});
// Drops a count; the last one deletes the collection.
void releaseSkins();

// Makes a font of a skin face: the generic names "serif", "sans-serif", "cursive", "fantasy" and
// "monospace" stand for Windows faces; size is the character height in pixels.
platform::Font makeSkinFont(const std::string& face, int size);

}  // namespace px
