/*
 * Builds the fixtures that the header declares: a parameter that records its writes, skin bitmaps
 * painted in code whose every pixel follows a formula, and an offscreen editor whose panel draws
 * with the skin "default". The bitmap makers paint through skinstest::makeBitmap and then set the
 * frame geometry fields on the result. SkinnedEditor creates the container and the skin before it
 * creates the editor, and starts with a plain panel and background. buildPanel swaps that plain
 * panel for the real panel root and drops the background. SamePicture writes both images under the
 * test temporary directory before it compares them, so a failure leaves files to inspect.
 */
#include "panel_support.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "document/doc_objects.h"
#include "document/skin_records.h"
#include "parameters/value_text.h"

namespace px::paneltest {

// Every write is recorded, even one that repeats the current text, but observers are told only
// when the text actually changes.
void FakeParam::setValueText(const std::string& t) {
  writes.push_back(t);
  if (t == value_) return;
  value_ = t;
  notifyValueChanged();
}

// Unlike setValueText, this records nothing and does not skip an unchanged text; it always
// notifies through the host path.
void FakeParam::setFromOutside(const std::string& t) {
  value_ = t;
  notifyValueChangedByHost();
}

void FakeParam::setValueNormalised(float x) {
  if (type_ == PT_DOUBLE) {
    writes.push_back("n=" + formatFixed(x));
    const std::string t = formatFixed(x * 10.0);
    if (t == value_) return;
    value_ = t;
    notifyValueChanged();
    return;
  }
  generic_parameter::setValueNormalised(x);
}

double FakeParam::getValueNormalised() const { return generic_parameter::getValueNormalised(); }

// Each channel mixes the frame with x or y modulo 256, so neighbouring frames differ: pixel (0, 0)
// is rgb(0, 40, 0) in frame 0 and rgb(37, 51, 3) in frame 1.
Colour stripColour(int x, int y, int frame) {
  return Colour::rgb((frame * 37 + x * 5) % 256, (frame * 11 + y * 7 + 40) % 256, (x * y + frame * 3) % 256);
}

// Frames are stacked vertically in one image of width by frameHeight * frames; row y belongs to
// frame y / frameHeight at row y % frameHeight, so stripColour predicts any pixel, e.g. with
// 40-row frames row 85 is row 5 of frame 2.
CAnimBitmap* stripBitmap(const std::string& name, int width, int frameHeight, int frames, int kind, int response) {
  CAnimBitmap* b = skinstest::makeBitmap(name, width, frameHeight * frames, [&](int x, int y) {
    return stripColour(x, y % frameHeight, y / frameHeight);
  });
  b->frameWidth = width;
  b->frameHeight = frameHeight;
  // lastFrame is the index of the final frame, one less than the count.
  b->lastFrame = frames - 1;
  b->kind = kind;
  b->response = response;
  return b;
}

CAnimBitmap* sliderBitmap(const std::string& name, int width, int height, int handleWidth, int handleHeight,
                          bool horizontal, int handleStart, int handleRange) {
  // The background, and the handle beside it (right of it for a horizontal slider, below for a vertical one).
  const int bw = horizontal ? width + handleWidth : width;
  // The image grows by the handle along the slider's axis only: hslider_med, 80 x 16 with a 10 x
  // 14 handle, becomes 90 x 16.
  const int bh = horizontal ? height : height + handleHeight;
  CAnimBitmap* b = skinstest::makeBitmap(name, bw, bh, [&](int x, int y) {
    const bool handle = horizontal ? x >= width : y >= height;
    return handle ? Colour::rgb(250, 200 - x, 20 + y) : Colour::rgb(20 + x % 50, 30 + y % 60, 90);
  });
  b->frameWidth = width;
  b->frameHeight = height;
  b->lastFrame = 0;
  b->kind = 0;
  b->response = horizontal ? 1 : 0;
  b->handleStart = handleStart;
  b->handleRange = handleRange;
  // handleRect holds left, top, right, bottom within the image, centred across the axis: for
  // hslider_med it is (80, 1, 90, 15), since (16 - 14) / 2 = 1.
  if (horizontal) {
    b->handleRect[0] = width;
    b->handleRect[1] = (height - handleHeight) / 2;
  } else {
    b->handleRect[0] = (width - handleWidth) / 2;
    b->handleRect[1] = height;
  }
  b->handleRect[2] = b->handleRect[0] + handleWidth;
  b->handleRect[3] = b->handleRect[1] + handleHeight;
  return b;
}

// Two frames of height rows, the lit one on top (y < height) and the unlit one below; the segment
// size is kept in handleRange and the start in handleStart.
CAnimBitmap* barBitmap(const std::string& name, int width, int height, int segmentCount, int segment, int start) {
  CAnimBitmap* b = skinstest::makeBitmap(name, width, 2 * height, [&](int x, int y) {
    return y < height ? Colour::rgb(40, 230, 60 + y % 100) : Colour::rgb(30, 40 + (y - height) % 100, 35);
  });
  b->frameWidth = width;
  b->frameHeight = height;
  b->lastFrame = 1;
  b->kind = 3;
  b->segmentCount = segmentCount;
  b->handleRange = segment;
  b->handleStart = start;
  return b;
}

// Order matters: the container and skin exist before the editor is made over the container, and
// the plain background bitmap is in the skin before SkinPanelBackground is created for the panel.
SkinnedEditor::SkinnedEditor(platform::Size size) {
  container_ = builder_.addContainer("Panel");
  skin_ = skins_->getSkinEntry("default");
  // A plain background, so that every pixel of a picture is known.
  CAnimBitmap* bg = skinstest::makeBitmap("background", 8, 8, [](int, int) { return kBackground; });
  skin_->bitmaps.push_back(bg);
  editor_ = std::make_unique<testing::Editor>(size, container_);
  background_ = std::make_unique<SkinPanelBackground>(editor_->panel);
  // The panel keeps only a raw pointer; background_ owns the object until buildPanel drops it.
  editor_->panel->background = background_.get();
}

// Resetting editor_ here destroys it before background_, which, as the later member, would
// otherwise be destroyed first while the panel still points at it.
SkinnedEditor::~SkinnedEditor() { editor_.reset(); }

void SkinnedEditor::addBitmap(CAnimBitmap* b) { skin_->bitmaps.push_back(b); }

void SkinnedEditor::addStandardBitmaps() {
  // Knobs and the rotary switch are multi-frame strips with response 3; the two-frame buttons,
  // LED, arrows and drop-down use response 2.
  addBitmap(stripBitmap("knob_med", 40, 40, 16, 1, 3));
  addBitmap(stripBitmap("knob_sm", 24, 24, 16, 1, 3));
  addBitmap(stripBitmap("button", 20, 20, 2, 1, 2));
  addBitmap(stripBitmap("button_sm", 14, 14, 2, 1, 2));
  addBitmap(stripBitmap("led", 10, 10, 2, 1, 2));
  addBitmap(stripBitmap("switch_rotary", 30, 30, 72, 1, 3));
  addBitmap(stripBitmap("arrow_left", 12, 12, 2, 1, 2));
  addBitmap(stripBitmap("arrow_right", 12, 12, 2, 1, 2));
  addBitmap(stripBitmap("drop_down", 12, 12, 2, 1, 2));
  addBitmap(sliderBitmap("hslider_med", 80, 16, 10, 14, true, 0, 70));
  addBitmap(sliderBitmap("vslider_med", 16, 80, 14, 10, false, 0, 70));
  addBitmap(barBitmap("bar_graph1", 10, 100, 9, 10, 1));
  // The group box frame: a 9 x 9 first frame and the edge strips beside and below it.
  CAnimBitmap* lines = skinstest::makeBitmap("lines", 18, 18, [](int x, int y) { return Colour::rgb(x * 13, y * 13, 200); });
  lines->frameWidth = lines->frameHeight = 9;
  lines->lastFrame = 0;
  lines->segmentCount = 2;
  addBitmap(lines);
}

CPanelRoot* SkinnedEditor::buildPanel() {
  testing::Editor& e = *editor_;
  // The old panel is detached from the view before it is deleted, so the view never holds a
  // deleted child; then the real root is attached and given the view's rectangle again.
  CVisualOb* old = e.panel;
  e.view.setRootChild(nullptr);
  delete old;
  CPanelRoot* root = buildPanelRoot(container_);
  e.view.setRootChild(root);
  e.view.setRect(e.view.rect);
  e.panel = root;
  // The plain background served the deleted panel, so it is dropped with it.
  background_.reset();
  return root;
}

const platform::Image& SkinnedEditor::render() {
  editor_->win.render();
  return editor_->win.image();
}

::testing::AssertionResult SamePicture(const platform::Image& drawn, const platform::Image& expected,
                                       const std::string& name, int tolerance) {
  // Both pictures are written even when they match, so the files of the last run are always there
  // to inspect.
  const std::string dir = ::testing::TempDir() + "panel_snapshots/";
  std::filesystem::create_directories(dir);
  platform::Image a = drawn, b = expected;
  a.writePng(dir + name + ".png");
  b.writePng(dir + name + "_expected.png");
  const platform::ImageDiff d = platform::compareImages(drawn, expected, tolerance);
  if (d.matches()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << ": " << d.pixelsOverTolerance << " pixels differ by up to "
                                       << d.maxChannelDiff << ", the first at (" << d.firstOver.x << ", "
                                       << d.firstOver.y << "); see " << dir << name << ".png";
}

void chooseMenuItem(platform::OffscreenWindow& win, std::size_t level, int index) {
  ASSERT_TRUE(win.menuOpen());
  const platform::Rect r = win.menu()->itemRect(level, index);
  // Clicks the centre of the item's rectangle, moving the mouse there first.
  const platform::Point p{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  win.mouseMove(p);
  win.mouseDown(p);
  win.mouseUp(p);
}

void typeText(platform::OffscreenWindow& win, const std::string& text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Letters send their upper-case code as the key code, digits their own code, anything else 0,
    // while the character itself always goes as the second argument: "a1!" sends (65, 'a'), (49,
    // '1'), (0, '!').
    const int vk = std::isalpha(u) ? std::toupper(u) : std::isdigit(u) ? u : 0;
    win.keyDown(vk, u);
    win.keyUp(vk);
  }
}

platform::Image crop(const platform::Image& img, platform::Rect r) { return img.copy(r); }

}  // namespace px::paneltest
