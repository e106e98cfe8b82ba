// The process skin collection: counting, finding skins and their fallback, skin folders, the skins a
// patch carries (from the stream to the panel), fonts and the font cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/application.h"
#include "document/doc_objects.h"
#include "document/document.h"
#include "document/patch_builder.h"
#include "parameters/generic_parameter.h"
#include "skins_support.h"
#include "ui/platform/canvas.h"
#include "ui/skins/skin_background.h"
#include "visual_tree_support.h"

namespace px {
namespace {

using platform::Canvas;
using platform::Colour;
using platform::Image;
using skinstest::colourful;
using skinstest::HeldSkins;
using skinstest::makeBitmap;
using skinstest::makeTransparentBitmap;
using skinstest::Messages;
using skinstest::SkinFolder;

// Builds a heap-allocated skin with only its name and bitmaps set. The tests hand these pointers
// to adoptSkins or to a patch document, and adoption empties the vector it is given.
SkinInfo* newSkin(const std::string& name, std::vector<CAnimBitmap*> bitmaps = {}) {
  auto* s = new SkinInfo();
  s->name = name;
  s->bitmaps = std::move(bitmaps);
  return s;
}

// Builds a heap-allocated font record for one category. The colour goes in unchanged as an int; a
// later test reads it back through getFontInfo.
SkinFontInfo* newFont(const std::string& category, const std::string& face, int size, int colour) {
  auto* f = new SkinFontInfo();
  f->category = category;
  f->face = face;
  f->size = size;
  f->colour = colour;
  return f;
}

// Gives the collection's names in its own order, so a whole listing can be compared with one
// vector.
std::vector<std::string> namesOf(const SkinCollection& c) { return c.skinNames(); }

// The process-wide collection must be absent when this starts, so no earlier test may leave one
// held. Acquisitions are counted: the object lives until the releases match them, and it keeps its
// contents until then.
TEST(SkinCollectionCount, OneCollectionPerProcessUntilTheLastRelease) {
  ASSERT_EQ(SkinCollection::instance(), nullptr);
  SkinCollection& a = acquireSkins("/opt/vst/My Synth\\skins");
  SkinCollection& b = acquireSkins("/elsewhere/");
  EXPECT_EQ(&a, &b);
  // Only the first acquisition sets the folder. "/opt/vst/My Synth\\skins" comes back as
  // "/opt/vst/My Synth/skins/", with the backslash turned into a slash and a trailing slash added.
  // The second folder, "/elsewhere/", is ignored.
  EXPECT_EQ(a.skinsFolder, "/opt/vst/My Synth/skins/");  // the first folder stays
  // Making an entry here lets the test see that the first release kept the collection with its
  // contents.
  a.getSkinEntry("kept");
  releaseSkins();
  ASSERT_EQ(SkinCollection::instance(), &a);
  EXPECT_EQ(namesOf(a), std::vector<std::string>{"kept"});
  releaseSkins();
  EXPECT_EQ(SkinCollection::instance(), nullptr);
  // A release with no collection held is a no-op. The acquisition that follows starts empty and
  // has no folder.
  releaseSkins();  // one release too many changes nothing
  SkinCollection& fresh = acquireSkins();
  EXPECT_TRUE(fresh.skins().empty());
  EXPECT_EQ(fresh.skinsFolder, "");
  releaseSkins();
  EXPECT_EQ(SkinCollection::instance(), nullptr);
}

// The members are built in declaration order, so the folder exists before HeldSkins takes its
// root. They are destroyed in reverse, so the skins go before the folder.
class SkinCollectionTest : public ::testing::Test {
 protected:
  SkinFolder folder;
  Messages messages;
  HeldSkins skins{folder.root()};
};

// Lookup ignores case, and a miss returns "default". A message is added only when the missing name
// differs from the last missing one, compared without case. "chrome" gives 1 message and "Chrome"
// still 1. "metal" gives 2, and then "chrome" gives 3, because the last miss was "metal".
TEST_F(SkinCollectionTest, SkinsAreFoundIgnoringCaseAndMissingOnesFallBackWithOneMessage) {
  std::vector<SkinInfo*> list{newSkin("alpha"), newSkin("default"), newSkin("Beta")};
  skins->adoptSkins(list);
  struct Step {
    const char* asked;
    const char* found;
    int messagesAfter;
  };
  const Step steps[] = {
      {"ALPHA", "alpha", 0},    {"Default", "default", 0}, {"beta", "Beta", 0},      {"chrome", "default", 1},
      {"Chrome", "default", 1}, {"metal", "default", 2},   {"chrome", "default", 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.asked);
    SkinInfo* got = skins->findSkin(s.asked);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->name, s.found);
    EXPECT_EQ(static_cast<int>(messages.texts.size()), s.messagesAfter);
  }
  // The first miss's text names both the asked skin and the one used instead.
  EXPECT_EQ(messages.texts[0], "Can't find skin 'chrome'. Using default");
  EXPECT_EQ(skins->lastMissingSkin, "chrome");

  // Out-of-range indices, 3 past the end or -1, return "default" rather than null.
  EXPECT_EQ(skins->findSkinByIndex(0)->name, "alpha");
  EXPECT_EQ(skins->findSkinByIndex(2)->name, "Beta");
  EXPECT_EQ(skins->findSkinByIndex(3)->name, "default");
  EXPECT_EQ(skins->findSkinByIndex(-1)->name, "default");
}

// An empty collection returns null without a message. Once skins exist but none is named
// "default", a miss falls back to the first adopted skin, and the message names that skin.
TEST_F(SkinCollectionTest, WithoutDefaultTheFirstSkinServesAndWithoutSkinsNothing) {
  EXPECT_EQ(skins->findSkin("anything"), nullptr);
  EXPECT_TRUE(messages.texts.empty());
  std::vector<SkinInfo*> list{newSkin("alpha"), newSkin("beta")};
  skins->adoptSkins(list);
  EXPECT_EQ(skins->findSkin("gamma")->name, "alpha");
  EXPECT_EQ(messages.texts, std::vector<std::string>{"Can't find skin 'gamma'. Using alpha"});
}

TEST_F(SkinCollectionTest, SkinFoldersJoinWhenAskedForOrScanned) {
  folder.text("Metal/global.txt", "FONT_CATEGORY tty\nfont-size 9\n");
  folder.text("default/global.txt", "FONT_CATEGORY control_label\nfont-size 13\n");
  folder.text("plastic/readme.txt", "no settings of its own");
  folder.text("Amber/global.txt", "");

  // Asking for a skin that is not yet known joins its folder on demand, matched without case. The
  // name is kept as it was asked ("metal", not "Metal"), and no message is raised.
  SkinInfo* metal = skins->findSkin("metal");
  ASSERT_NE(metal, nullptr);
  EXPECT_EQ(metal->name, "metal");
  EXPECT_EQ(metal->index, 0);
  EXPECT_EQ(metal->getFontInfo("tty").size, 9);
  EXPECT_TRUE(messages.texts.empty()) << messages.all();

  // Scanning adds only the folders not yet joined, so "metal" keeps its first place and its index
  // 0.
  skins->scanSkinsFolder();
  EXPECT_EQ(namesOf(*skins), (std::vector<std::string>{"metal", "Amber", "default", "plastic"}));
  // Indices are given by the collection and need not match positions in skinNames(): "plastic",
  // fourth in the list, has index 4.
  EXPECT_EQ(skins->findSkin("amber")->index, 1);
  EXPECT_EQ(skins->findSkin("default")->index, 2);
  EXPECT_EQ(skins->findSkin("plastic")->index, 4);
  // A skin without settings takes those of "default".
  EXPECT_EQ(skins->findSkin("plastic")->getFontInfo("control_label").size, 13);
  // A second scan finds nothing new, so the count stays at four.
  skins->scanSkinsFolder();
  EXPECT_EQ(skins->skins().size(), 4u);

  // "global" is the skins folder itself.
  SkinInfo* global = skins->findSkin("global");
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global->name, "global");
  EXPECT_TRUE(messages.texts.empty()) << messages.all();

  // The editor's "default" entry is made when absent and found when present.
  EXPECT_EQ(skins->getSkinEntry("DEFAULT"), skins->findSkin("default"));
  // An entry made for an unknown name grows the list by one and points back to this collection.
  const std::size_t before = skins->skins().size();
  SkinInfo* made = skins->getSkinEntry("fresh");
  EXPECT_EQ(skins->skins().size(), before + 1);
  EXPECT_EQ(made->collection, &*skins);
}

// Adoption moves every pointer out of the list and drops a skin whose name is already known,
// ignoring case ("metal" after "Metal"). A bitmap whose pixel count is not width × height is left
// out. A bitmap with a zero frame size is kept but reset. All three problems go to the callback,
// not to the message sink.
TEST_F(SkinCollectionTest, AdoptionDropsDuplicatesAndRefusesBadBitmaps) {
  CAnimBitmap* good = makeBitmap("knob", 2, 2, colourful);
  CAnimBitmap* overfull = makeBitmap("overfull", 2, 2, colourful);
  // A 2 × 2 bitmap needs 4 entries; this one has 5.
  overfull->pixels.push_back(0);  // 5 entries for 2 x 2
  CAnimBitmap* short_ = makeBitmap("short", 3, 3, colourful);
  // A 3 × 3 bitmap needs 9 entries; only 4 remain.
  short_->pixels.resize(4);
  CAnimBitmap* frameless = makeBitmap("frameless", 4, 8, colourful);
  // With a zero frame height, adoption takes the whole 4 × 8 bitmap as one frame and sets
  // lastFrame to 0.
  frameless->frameHeight = 0;
  frameless->lastFrame = 7;
  std::vector<SkinInfo*> list{newSkin("Metal", {good, overfull, short_, frameless}), newSkin("metal"),
                              newSkin("Plastic")};
  std::vector<std::string> reported;
  skins->adoptSkins(list, [&](const std::string& t) { reported.push_back(t); });
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(namesOf(*skins), (std::vector<std::string>{"Metal", "Plastic"}));
  SkinInfo* metal = skins->findSkin("metal");
  EXPECT_EQ(metal->bitmaps, (std::vector<CAnimBitmap*>{good, frameless}));
  EXPECT_EQ(metal->collection, &*skins);
  EXPECT_EQ(frameless->frameWidth, 4);
  EXPECT_EQ(frameless->frameHeight, 8);
  EXPECT_EQ(frameless->lastFrame, 0);
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_EQ(reported[0], "The skin 'Metal' carries the bitmap 'overfull' with 5 pixels for 2 x 2; it is left out.");
  EXPECT_NE(reported[1].find("'short' with 4 pixels for 3 x 3"), std::string::npos);
  EXPECT_NE(reported[2].find("frame size 4 x 0"), std::string::npos);
  EXPECT_TRUE(messages.texts.empty());  // reported, not shown

  // A later patch with a skin of a known name: discarded, the first stays.
  std::vector<SkinInfo*> later{newSkin("PLASTIC", {makeBitmap("x", 1, 1, colourful)})};
  // The same applies across adoptions: "PLASTIC" is dropped and its bitmap never reaches the
  // stored "Plastic".
  skins->adoptSkins(later);
  EXPECT_EQ(skins->skins().size(), 2u);
  EXPECT_TRUE(skins->findSkin("plastic")->bitmaps.empty());
}

TEST_F(SkinCollectionTest, StoredEntriesFollowTheDisplayDepth) {
  // The transparency of each column: 0, 110, 111, 255. The two middle values sit on either side of
  // the point where the 8-bit case starts masking.
  auto transparency = [](int x, int) { return x == 0 ? 0 : x == 1 ? 110 : x == 2 ? 111 : 255; };
  auto glass = [&] { return makeTransparentBitmap("glass", 4, 1, colourful, transparency); };
  struct Case {
    int bits;
    bool keepsArray;
    std::vector<std::uint8_t> mask;
  };
  // At 32 and 16 bits, the transparency array and pixels stay as stored. At 15 bits, transparency
  // is dropped but the pixels are untouched. At 8 bits, a mask {0,0,1,1} is built and the pixels
  // are rewritten.
  const Case cases[] = {{32, true, {}}, {16, true, {}}, {15, false, {}}, {8, false, {0, 0, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    skins->displayBitsPerPixel = c.bits;
    CAnimBitmap* b = glass();
    const std::vector<std::uint32_t> stored = b->pixels;
    // Each case needs its own name; otherwise adoption would discard it as a duplicate of the case
    // before.
    std::vector<SkinInfo*> list{newSkin("depth" + std::to_string(c.bits), {b})};
    skins->adoptSkins(list);
    EXPECT_EQ(b->hasTransparency, c.keepsArray);
    EXPECT_EQ(b->mask, c.mask);
    if (c.bits > 8) {
      EXPECT_EQ(b->pixels, stored);
    } else {
      // At 8 bits the masked pixel is zeroed. An opaque pixel's three colour bytes, above the low
      // transparency byte, become multiples of 51.
      EXPECT_EQ(b->pixels[2], 0u);
      for (int shift : {8, 16, 24}) EXPECT_EQ(((b->pixels[0] >> shift) & 0xFF) % 51, 0u);
    }
  }
}

// A patch carrying two skins (and a duplicate of one), made with the patch builder.
std::vector<std::uint8_t> patchWithSkins(bool badFrames = false) {
  // A 6 × 12 knob holds two 6 × 6 frames with per-pixel transparency. With badFrames the frame
  // height is 0, which adoption reports. The "CHROME" twin is stored in the patch but dropped on
  // adoption, so three skins load and two are adopted.
  PatchBuilder builder;
  builder.addContainer("Synth")->skinName = "Chrome";
  CAnimBitmap* knob =
      makeTransparentBitmap("knob_med", 6, 12, colourful, [](int x, int y) { return (x * 50 + y * 20) % 256; });
  knob->frameWidth = 6;
  knob->frameHeight = badFrames ? 0 : 6;
  knob->lastFrame = 1;
  // Non-default values, so that reading response back proves it passed through the stream.
  knob->kind = 1;
  knob->response = 3;
  SkinInfo* chrome = newSkin("Chrome", {knob, makeBitmap("background", 5, 3, colourful)});
  chrome->fonts.push_back(newFont("control_label", "serif", 15, 0x00FF00));
  SkinInfo* twin = newSkin("CHROME", {makeBitmap("knob_med", 1, 1, colourful)});
  builder.document().skins = {chrome, twin, newSkin("default")};
  return builder.bytes();
}

TEST_F(SkinCollectionTest, SkinsCarriedInAPatchLoadAndDraw) {
  PatchBuilder registryHolder;  // the loader needs the process registry
  CPatchoriaDocBase doc;
  ASSERT_TRUE(doc.loadPatchBytes(patchWithSkins())) << messages.all();
  // The document keeps all three skins, the duplicate included; only adoption removes it.
  ASSERT_EQ(doc.skins.size(), 3u);
  skins->adoptSkins(doc.skins);
  EXPECT_TRUE(doc.skins.empty());
  EXPECT_EQ(namesOf(*skins), (std::vector<std::string>{"Chrome", "default"}));

  SkinInfo* chrome = skins->findSkin("chrome");
  CAnimBitmap* knob = chrome->getBitmap("knob_med");
  ASSERT_NE(knob, nullptr);
  EXPECT_TRUE(knob->hasTransparency);
  EXPECT_EQ(knob->lastFrame, 1);
  EXPECT_EQ(knob->response, 3);
  EXPECT_EQ(chrome->getFontInfo("control_label").face, "serif");
  // getFontInfo returns the stored face "serif", while getFont maps it to "Times New Roman" at the
  // stored size 15.
  EXPECT_EQ(chrome->getFont("control_label").face, "Times New Roman");
  EXPECT_EQ(chrome->getFont("control_label").size, 15);
  EXPECT_TRUE(messages.texts.empty()) << messages.all();  // nothing was looked for on disk

  // The second frame, over a pattern, by the transparency formula.
  Image img = skinstest::patternImage(8, 8);
  Image want = img;
  {
    Canvas dc(img);
    // The source y equals frameHeight (6), which selects the second frame; it is drawn at (1, 1).
    knob->draw(dc, 1, 1, knob->frameWidth, knob->frameHeight, 0, knob->frameHeight);
  }
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      // Row y of the second frame is row y + 6 of the bitmap, so transparency and colour are both
      // taken at y + 6. A t of 0 gives the bitmap colour and 255 gives the destination. Otherwise
      // the result is c·(256−t)/256 + d·t/256; for t = 128 that is about half of each.
      const int t = (x * 50 + (y + 6) * 20) % 256;
      const Colour c = colourful(x, y + 6);
      const Colour d = skinstest::at(want, x + 1, y + 1);
      const Colour r = t == 0 ? c
                       : t == 255
                           ? d
                           : Colour::rgb(c.r * (256 - t) / 256 + d.r * t / 256, c.g * (256 - t) / 256 + d.g * t / 256,
                                         c.b * (256 - t) / 256 + d.b * t / 256);
      want.setPixel(x + 1, y + 1, r.toPixel());
    }
  EXPECT_TRUE(platform::compareImages(img, want, 0).matches());
}

// Inside a patch stream, a miscounted bitmap fails the whole load, and the document keeps no
// skins. adoptSkins, by contrast, only leaves the bad bitmap out.
TEST_F(SkinCollectionTest, PatchWithAMisCountedSkinBitmapIsRefused) {
  PatchBuilder builder;
  CAnimBitmap* bad = makeBitmap("knob", 2, 2, colourful);
  bad->pixels.push_back(0x11223300);
  builder.document().skins = {newSkin("Chrome", {bad})};
  const std::vector<std::uint8_t> bytes = builder.bytes();
  CPatchoriaDocBase doc;
  EXPECT_FALSE(doc.loadPatchBytes(bytes));
  EXPECT_TRUE(messages.contains("bitmap of 2 x 2 with 5 pixels")) << messages.all();
  EXPECT_TRUE(doc.skins.empty());
}

// The first application creates the collection and adopts its patch's skins. Messages raised while
// loading wait for an idle turn. A second application shares the same collection, and its skins
// are dropped by name. The collection outlives the second application and goes with the first.
TEST(SkinCollectionApplication, StartUpAdoptsThePatchSkinsAndQueuesItsMessages) {
  ASSERT_EQ(SkinCollection::instance(), nullptr);
  Messages shown;
  {
    CPatchoriaAppVST first;
    first.patchOverride = patchWithSkins(true);
    std::vector<std::string> queued;
    first.messageSink = [&](const std::string& t, MessageKind) { queued.push_back(t); };
    ASSERT_TRUE(first.startUp()) << shown.all();
    SkinCollection* skins = SkinCollection::instance();
    ASSERT_NE(skins, nullptr);
    EXPECT_EQ(namesOf(*skins), (std::vector<std::string>{"Chrome", "default"}));
    EXPECT_NE(skins->findSkin("Chrome")->getBitmap("knob_med"), nullptr);
    // Raised while loading: shown at the next idle turn.
    EXPECT_TRUE(queued.empty());
    first.idle();
    ASSERT_EQ(queued.size(), 1u);
    // This is the frame report from the badFrames knob, delivered through the application's sink,
    // not the fixture's.
    EXPECT_NE(queued[0].find("frame size 6 x 0"), std::string::npos);
    {
      CPatchoriaAppVST second;
      second.patchOverride = patchWithSkins();
      ASSERT_TRUE(second.startUp());
      EXPECT_EQ(SkinCollection::instance(), skins);
      EXPECT_EQ(skins->skins().size(), 2u);  // the second patch's skins are known by name already
    }
    EXPECT_EQ(SkinCollection::instance(), skins);
  }
  EXPECT_EQ(SkinCollection::instance(), nullptr);
}

// Font categories match exactly, including case. Every unknown category gets one shared default
// record: System, size 12, white.
TEST_F(SkinCollectionTest, FontInfoFontsAndTheFontCache) {
  SkinInfo* skin = newSkin("fonts");
  skin->fonts.push_back(newFont("tty", "Liberation Mono", 11, 0x123456));
  skin->fonts.push_back(newFont("mono", "monospace", 10, 0));
  std::vector<SkinInfo*> list{skin};
  skins->adoptSkins(list);

  EXPECT_EQ(skin->getFontInfo("tty").face, "Liberation Mono");
  // Categories are matched exactly; others get the shared default.
  const SkinFontInfo& other = skin->getFontInfo("TTY");
  EXPECT_EQ(other.category, "");
  EXPECT_EQ(other.face, "System");
  EXPECT_EQ(other.size, 12);
  EXPECT_EQ(other.colour, 0xFFFFFF);
  // Both "TTY" and "nothing" return the same object, not a copy each.
  EXPECT_EQ(&other, &skin->getFontInfo("nothing"));
  // The face "monospace" is mapped to "Courier New" when a font is made.
  EXPECT_EQ(skin->getFont("mono").face, "Courier New");

  // The average character: the mean extent of "8" and "M".
  const platform::Font mono{"Liberation Mono", 11};
  const platform::Size eight = platform::measureText(mono, "8"), em = platform::measureText(mono, "M");
  const platform::Size avg = skin->getFontInfo("tty").getCharSize();
  // The mean of the two extents uses integer division in both width and height.
  EXPECT_EQ(avg, (platform::Size{(eight.width + em.width) / 2, (eight.height + em.height) / 2}));
  EXPECT_GT(avg.width, 3);

  // The cache: one entry per face and size, newest first, the oldest dropped beyond ten.
  const std::size_t start = skins->fontCache().size();
  skin->getFont("tty");
  EXPECT_EQ(skins->fontCache().size(), start);
  // Sizes 20 to 34 are fifteen fonts, but the cache ends with eleven entries, sizes 34 down to 24.
  for (int size = 20; size < 35; ++size) skins->font("Arial", size);
  EXPECT_EQ(skins->fontCache().size(), 11u);
  EXPECT_EQ(skins->fontCache().front().size, 34);
  EXPECT_EQ(skins->fontCache().back().size, 24);
  // The cache runs 34, 33, 32, 31, 30 from the front, so size 30 sits at position 4. The hit
  // neither adds an entry nor moves this one to the front.
  const FontCache& again = skins->font("Arial", 30);
  EXPECT_EQ(&again, &*std::next(skins->fontCache().begin(), 4));
  EXPECT_EQ(skins->fontCache().size(), 11u);
}

// A response of 0 tiles the 7 × 5 background over the 40 × 30 panel. A response of 1 draws it once
// at the top left, and the rest looks like a panel with no skin background.
TEST_F(SkinCollectionTest, PanelDrawsTheBackgroundOfItsContainersSkin) {
  auto tile = [](int x, int y) { return Colour::rgb(x * 40, y * 60, 128); };
  CAnimBitmap* tiled = makeBitmap("background", 7, 5, tile);
  tiled->response = 0;
  CAnimBitmap* once = makeBitmap("background", 7, 5, tile);
  once->response = 1;
  std::vector<SkinInfo*> list{newSkin("Tiles", {tiled}), newSkin("Once", {once}), newSkin("default")};
  skins->adoptSkins(list);

  PatchBuilder builder;
  CContainer* container = builder.addContainer("Panel");
  for (const char* skinName : {"tiles", "once"}) {
    SCOPED_TRACE(skinName);
    container->skinName = skinName;
    // This is a second editor without the skin background. Its picture gives the expected pixels
    // outside the single copy.
    testing::Editor plain({40, 30}, container);
    plain.open();
    testing::Editor ed({40, 30}, container);
    SkinPanelBackground background(ed.panel);
    ed.panel->background = &background;
    ed.open();
    ASSERT_EQ(ed.panel->getSkin(), skins->findSkin(skinName));
    const Image& got = ed.win.image();
    const Image& bare = plain.win.image();
    const bool tiles = std::string(skinName) == "tiles";
    int wrong = 0;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        // For example, at (9, 6) the tiled panel shows tile(2, 1), while "once" shows the bare
        // panel's pixel.
        const Colour want = tiles || (x < 7 && y < 5) ? tile(x % 7, y % 5) : bare.colourAt(x, y);
        wrong += got.colourAt(x, y) != want;
      }
    EXPECT_EQ(wrong, 0);
  }
  EXPECT_TRUE(messages.texts.empty()) << messages.all();
}

// The container's "Skin" parameter lists the collection's names in order, and its value is the
// index of the current skin. "Wood" is "2", and setting "0" switches the container to "Chrome".
TEST_F(SkinCollectionTest, AContainerChoosesAmongTheProcessSkins) {
  std::vector<SkinInfo*> list{newSkin("Chrome"), newSkin("default"), newSkin("Wood")};
  skins->adoptSkins(list);
  PatchBuilder builder;
  CContainer* container = builder.addContainer("Panel");
  container->skinName = "Wood";
  const auto& own = container->ownParameters();
  auto it = std::find_if(own.begin(), own.end(), [](const auto& p) { return p->getName() == "Skin"; });
  ASSERT_NE(it, own.end());
  generic_parameter& skin = **it;
  EXPECT_EQ(skin.getEnumList(), "Chrome,default,Wood");
  EXPECT_EQ(skin.getValueText(), "2");
  skin.setValueText("0");
  EXPECT_EQ(container->skinName, "Chrome");

  testing::Editor ed({20, 20}, container);
  EXPECT_EQ(ed.panel->getSkin(), skins->findSkin("chrome"));
  // The open editor's panel follows the parameter change without being rebuilt.
  skin.setValueText("2");
  EXPECT_EQ(ed.panel->getSkin(), skins->findSkin("wood"));
}

}  // namespace
}  // namespace px
