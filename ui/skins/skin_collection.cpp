/*
 * Keeps the process-wide list of skins and a small cache of measured fonts. acquireSkins and
 * releaseSkins count the users of one shared SkinCollection, creating it on the first acquire and
 * deleting it when the count drops back to zero; they also hook the panel-skin lookup and the
 * skin-name provider in and out with it. Skins join the list from a scan of the skins folder, from
 * adoptSkins, or when findSkin or getSkinEntry is asked for a name not yet known. findSkin falls
 * back to "default" or the first skin and warns about a missing name. Fonts are made and measured
 * through the collection's cache when one exists, otherwise directly.
 */
#include "ui/skins/skin_collection.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>

#include "base/message_sink.h"
#include "document/doc_objects.h"
#include "ui/my_view.h"
#include "ui/platform/fonts.h"
#include "ui/skins/skin_files.h"
#include "ui/skins/skin_pixels.h"

namespace px {
namespace {

std::mutex gLock;  // guards the count; the collection itself is used on the user-interface thread
SkinCollection* gInstance = nullptr;
// The number of acquires not yet released.
int gUsers = 0;

std::string lower(const std::string& s) {
  std::string r = s;
  // The unsigned char cast keeps tolower defined for bytes above 127.
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) {
  // The size comparison skips the copies when the lengths differ.
  return a.size() == b.size() && lower(a) == lower(b);
}

// The panel of a container draws with the skin the container names.
SkinInfo* panelSkin(CContainer* container) {
  SkinCollection* skins = SkinCollection::instance();
  return skins && container ? skins->findSkin(container->skinName) : nullptr;
}

// The choices of a container's "Skin" setting: the skins of the process in list order.
std::vector<std::string> skinChoices() {
  SkinCollection* skins = SkinCollection::instance();
  // With no skins, the setting offers "default" alone.
  if (!skins || skins->skins().empty()) return {"default"};
  return skins->skinNames();
}

bool isFolder(const std::string& path) {
  std::error_code ec;
  // An empty path means the current directory; errors count as not a folder.
  return std::filesystem::is_directory(path.empty() ? std::string(".") : path, ec);
}

}  // namespace

SkinCollection::SkinCollection() = default;

SkinCollection::~SkinCollection() {
  // The collection owns its SkinInfo objects.
  for (SkinInfo* s : skins_) delete s;
}

SkinCollection* SkinCollection::instance() {
  std::lock_guard<std::mutex> g(gLock);
  return gInstance;
}

SkinCollection& acquireSkins(const std::string& skinsFolder) {
  std::lock_guard<std::mutex> g(gLock);
  if (!gInstance) {
    gInstance = new SkinCollection();
    // The hooks are installed once, together with the instance.
    setPanelSkinLookup(&panelSkin);
    SetSkinNamesProvider(&skinChoices);
  }
  // The first non-empty folder is kept. It gets forward slashes and a trailing slash, for example
  // "C:\skins" becomes "C:/skins/".
  if (!skinsFolder.empty() && gInstance->skinsFolder.empty()) {
    std::string f = skinsFolder;
    std::replace(f.begin(), f.end(), '\\', '/');
    if (f.back() != '/') f += '/';
    gInstance->skinsFolder = f;
  }
  ++gUsers;
  return *gInstance;
}

void releaseSkins() {
  SkinCollection* dying = nullptr;
  {
    std::lock_guard<std::mutex> g(gLock);
    // A release without an acquire does nothing.
    if (gUsers == 0 || --gUsers > 0) return;
    dying = gInstance;
    gInstance = nullptr;
    setPanelSkinLookup(nullptr);
    SetSkinNamesProvider(nullptr);
  }
  // Deleted after the lock is let go.
  delete dying;
}

std::optional<std::string> SkinCollection::relativeFolderOfSkin(const std::string& skinName) {
  // "global" maps to the skins folder itself, a name that is not inside the folder maps to
  // nothing, and any other name maps to "name/".
  if (equalIgnoringCase(skinName, "global")) return std::string();
  if (!isNameInsideFolder(skinName)) return std::nullopt;
  return skinName + "/";
}

SkinInfo* SkinCollection::addSkin(const std::string& name, int index) {
  auto* s = new SkinInfo();
  s->name = name;
  s->index = index;
  s->collection = this;
  // The skin's own settings, else those of the skin "default".
  std::optional<std::string> settings;
  // The skin's own global.txt, else that of the skin "default".
  if (isNameInsideFolder(name)) settings = findSkinFile(skinsFolder, name + "/global.txt");
  if (!settings) settings = findSkinFile(skinsFolder, "default/global.txt");
  if (settings)
    if (std::optional<std::string> text = readTextFile(*settings)) readSkinSettings(*text, s->fonts);
  skins_.push_back(s);
  return s;
}

SkinInfo* SkinCollection::findSkin(const std::string& name) {
  SkinInfo* fallback = nullptr;
  for (SkinInfo* s : skins_) {
    if (equalIgnoringCase(s->name, name)) return s;
    // The first skin in the list is the fallback until one named "default" is seen.
    if (!fallback || (equalIgnoringCase(s->name, "default") && !equalIgnoringCase(fallback->name, "default")))
      fallback = s;
  }
  // A skin folder of that name joins the list when first asked for.
  // Panels ask at every paint, so a name once looked for in vain is not looked for again.
  auto onDisk = [&](const std::string& n) -> SkinInfo* {
    const std::string key = lower(n);
    // Names never found are remembered, lower-cased, for the lifetime of the collection.
    if (notOnDisk_.count(key)) return nullptr;
    const std::optional<std::string> rel = relativeFolderOfSkin(n);
    const std::optional<std::string> folder = !rel           ? std::nullopt
                                              : rel->empty() ? std::optional<std::string>(skinsFolder)
                                                             : findSkinFile(skinsFolder, *rel);
    // Skins found on disk here join the list with index 0.
    if (folder && isFolder(*folder)) return addSkin(n, 0);
    notOnDisk_.insert(key);
    return nullptr;
  };
  if (!name.empty())
    if (SkinInfo* s = onDisk(name)) return s;
  // "default" is looked for on disk only when the list holds no skin of that name.
  if (!fallback || !equalIgnoringCase(fallback->name, "default"))
    if (SkinInfo* d = onDisk("default")) fallback = d;
  if (!fallback) return nullptr;
  // Only the last missing name is remembered, so panels alternating between two missing skins warn
  // on every switch.
  if (!equalIgnoringCase(name, lastMissingSkin)) {
    ShowUserMessage(FormatText("Can't find skin '%s'. Using %s", name.c_str(), fallback->name.c_str()),
                    MessageKind::Warning);
    lastMissingSkin = name;
  }
  return fallback;
}

SkinInfo* SkinCollection::findSkinByIndex(int i) {
  // An index out of range falls back to the lookup of "default".
  if (i >= 0 && static_cast<std::size_t>(i) < skins_.size()) return skins_[static_cast<std::size_t>(i)];
  return findSkin("default");
}

SkinInfo* SkinCollection::getSkinEntry(const std::string& name) {
  for (SkinInfo* s : skins_)
    if (equalIgnoringCase(s->name, name)) return s;
  // An unknown name gets a new entry instead of a fallback.
  return addSkin(name, 0);
}

std::vector<std::string> SkinCollection::skinNames() const {
  std::vector<std::string> names;
  for (const SkinInfo* s : skins_) names.push_back(s->name);
  return names;
}

// Takes ownership of every pointer in list and leaves it empty. Skins whose names are already
// known are deleted, and bitmaps whose sizes do not fit are dropped.
void SkinCollection::adoptSkins(std::vector<SkinInfo*>& list, const SkinMessageReport& report) {
  auto say = [&](const std::string& text) {
    if (report)
      report(text);
    else
      ShowUserMessage(text, MessageKind::Warning);
  };
  std::vector<SkinInfo*> incoming;
  incoming.swap(list);
  for (SkinInfo* s : incoming) {
    if (!s) continue;
    const bool known = std::any_of(skins_.begin(), skins_.end(),
                                   [&](const SkinInfo* k) { return equalIgnoringCase(k->name, s->name); });
    if (known) {
      delete s;
      continue;
    }
    std::vector<CAnimBitmap*> kept;
    for (CAnimBitmap* b : s->bitmaps) {
      if (!b) continue;
      // Zero or negative sizes give 0 expected pixels. The product is computed in size_t.
      const std::size_t n =
          b->width > 0 && b->height > 0 ? static_cast<std::size_t>(b->width) * static_cast<std::size_t>(b->height) : 0;
      // For example, a 4 x 3 bitmap is kept with 12 pixels and dropped with 11.
      if (b->width < 0 || b->height < 0 || b->pixels.size() != n) {
        say(FormatText("The skin '%s' carries the bitmap '%s' with %zu pixels for %d x %d; it is left out.",
                       s->name.c_str(), b->name.c_str(), b->pixels.size(), b->width, b->height));
        delete b;
        continue;
      }
      if (b->frameWidth <= 0 || b->frameHeight <= 0) {
        say(
            FormatText("The skin '%s' bitmap '%s' has the frame size %d x %d; the whole bitmap is taken as one "
                       "frame.",
                       s->name.c_str(), b->name.c_str(), b->frameWidth, b->frameHeight));
        b->frameWidth = b->width;
        b->frameHeight = b->height;
        // The whole bitmap becomes a single frame.
        b->lastFrame = 0;
      }
      skinpixels::prepareStoredBitmap(*b, displayBitsPerPixel);
      kept.push_back(b);
    }
    s->bitmaps = std::move(kept);
    std::erase(s->fonts, nullptr);
    s->collection = this;
    skins_.push_back(s);
  }
}

// Adds each subfolder not yet in the list. Folders are sorted case-insensitively, with a
// case-sensitive tie-break, and each gets its sorted position plus 1 as its index. A directory
// error ends the scan quietly.
void SkinCollection::scanSkinsFolder() {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<std::string> folders;
  for (fs::directory_iterator it(skinsFolder.empty() ? fs::path(".") : fs::path(skinsFolder), ec), end;
       !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    if (it->is_directory(e2)) folders.push_back(it->path().filename().string());
  }
  std::sort(folders.begin(), folders.end(), [](const std::string& a, const std::string& b) {
    const std::string la = lower(a), lb = lower(b);
    return la != lb ? la < lb : a < b;
  });
  for (std::size_t i = 0; i < folders.size(); ++i) {
    const bool known = std::any_of(skins_.begin(), skins_.end(),
                                   [&](const SkinInfo* k) { return equalIgnoringCase(k->name, folders[i]); });
    if (!known) addSkin(folders[i], static_cast<int>(i) + 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Fonts

platform::Font makeSkinFont(const std::string& face, int size) {
  // Generic family names are replaced by fixed face names; any other face passes through.
  static constexpr struct {
    const char* generic;
    const char* windowsFace;
  } kGeneric[] = {{"serif", "Times New Roman"},
                  {"sans-serif", "Arial"},
                  {"cursive", "Zapf-Chancery"},
                  {"fantasy", "Western"},
                  {"monospace", "Courier New"}};
  platform::Font f;
  f.face = face;
  for (const auto& g : kGeneric)
    if (equalIgnoringCase(face, g.generic)) f.face = g.windowsFace;
  f.size = size;
  return f;
}

const FontCache& SkinCollection::font(const std::string& face, int size) {
  for (const FontCache& c : fonts_)
    if (c.face == face && c.size == size) return c;
  // Past 10 entries, the oldest at the back is removed before the new one goes to the front, so
  // the cache holds at most 11.
  if (fonts_.size() > 10) fonts_.pop_back();
  FontCache c;
  c.face = face;
  c.size = size;
  c.font = makeSkinFont(face, size);
  const platform::Size eight = platform::measureText(c.font, "8");
  const platform::Size em = platform::measureText(c.font, "M");
  // The average of the '8' and 'M' sizes, for example widths of 7 and 11 give 9.
  c.averageWidth = (eight.width + em.width) / 2;
  c.averageHeight = (eight.height + em.height) / 2;
  fonts_.push_front(std::move(c));
  return fonts_.front();
}

const SkinFontInfo& SkinInfo::getFontInfo(const std::string& category) const {
  for (const SkinFontInfo* f : fonts)
    if (f && f->category == category) return *f;
  // A shared default (System, 12, white) for categories the skin does not define.
  static const SkinFontInfo kDefault = [] {
    SkinFontInfo d;
    d.face = "System";
    d.size = 12;
    d.colour = 0xFFFFFF;
    return d;
  }();
  return kDefault;
}

platform::Font SkinInfo::getFont(const std::string& category) const {
  const SkinFontInfo& info = getFontInfo(category);
  // The skin's own collection, else the shared one; with neither, the font is made without the
  // cache.
  SkinCollection* owner = collection ? collection : SkinCollection::instance();
  return owner ? owner->font(info.face, info.size).font : makeSkinFont(info.face, info.size);
}

platform::Size SkinFontInfo::getCharSize() const {
  // The same measurement as font(), cached through the shared collection when one exists.
  if (SkinCollection* owner = SkinCollection::instance()) {
    const FontCache& c = owner->font(face, size);
    return {c.averageWidth, c.averageHeight};
  }
  const platform::Font f = makeSkinFont(face, size);
  const platform::Size eight = platform::measureText(f, "8");
  const platform::Size em = platform::measureText(f, "M");
  return {(eight.width + em.width) / 2, (eight.height + em.height) / 2};
}

}  // namespace px
