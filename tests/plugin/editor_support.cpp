/*
 * Builds the patches, effects and panel probes that the editor tests share. panelPatch makes patch
 * bytes with PatchBuilder, and inProcessHost turns them into a VstHost whose effect comes from
 * CreateEffect in this process; effectOf and editorOf then cast down from the VST handle to the
 * effect and its editor. Recorder keeps its input in static vectors, so the log outlives each
 * panel's deletion; RecorderPanels clears those vectors and installs a panel builder that adds a
 * Recorder for as long as it lives. runPx runs the px tool through the shell, and demoPatch uses
 * it once to build the demo. FaceProbe goes from a module title to the module, then its frame in
 * the panel root, then a cell of its group, then that cell's centre.
 */
#include "editor_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "document/doc_objects.h"
#include "document/patch_builder.h"
#include "document/skin_records.h"
#include "plugin/patchoria_view.h"
#include "support/plugin_files.h"
#include "ui/my_view.h"
#include "ui/panel/module_frame.h"
#include "ui/panel/panel_builder.h"
#include <iterator>

namespace pxtest {

using namespace px;

// One colour for each pixel of the 8 × 8 tile. (0,0) gives rgb(10, 40, 60) and (7,7) gives
// rgb(220, 215, 186), so every channel stays below 256 for x and y in 0..7.
platform::Colour backgroundTile(int x, int y) { return platform::Colour::rgb(x * 30 + 10, y * 25 + 40, (x + y) * 9 + 60); }

std::vector<std::uint8_t> panelPatch(int width, int height, const std::string& aboutText, PanelSkin skin) {
  PatchBuilder b;
  // None adds no skin at all; NoBackground adds a skin named "default" with no bitmaps; Background
  // also gives that skin a one-frame 8 × 8 "background" bitmap.
  if (skin != PanelSkin::None) {
    auto* s = new SkinInfo();
    s->name = "default";
    if (skin == PanelSkin::Background) {
      auto* bg = new CAnimBitmap();
      bg->name = "background";
      bg->width = bg->height = bg->frameWidth = bg->frameHeight = 8;
      bg->lastFrame = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) bg->pixels.push_back(backgroundTile(x, y).toColorRef() << 8);
      s->bitmaps.push_back(bg);
    }
    b.document().skins.push_back(s);
  }
  CContainer* top = b.addContainer("Tone");
  CUG* tone = b.add("1 KHz Tone", top);
  // The tone's output goes to a spare plug on the container's io module, so the patch has an
  // output.
  b.connect(b.plug(tone, "Signal Out"), b.spare(top->ioModule()));
  b.settings().uniqueIdText = "Pnl1";
  b.settings().editorWidth = width;
  b.settings().editorHeight = height;
  b.settings().aboutText = aboutText;
  return b.bytes();
}

std::unique_ptr<VstHost> inProcessHost(const std::vector<std::uint8_t>& patch) {
  // The factory holds patch by reference, so the bytes must still exist whenever VstHost calls it.
  return std::make_unique<VstHost>([&patch](vst2::HostCallback cb) {
    EffectOptions o;
    o.patch = patch;
    return CreateEffect(cb, &o);
  });
}

// The static_cast holds only because every effect made here is a PxVst; editorOf's dynamic_cast
// gives null for any other editor.
PxVst* effectOf(VstHost& host) { return static_cast<PxVst*>(AudioEffect::fromEffect(host.effect())); }

px_vst_editor* editorOf(VstHost& host) { return dynamic_cast<px_vst_editor*>(effectOf(host)->getEditor()); }

// ------------------------------------------------------------------------------------------- Recorder

namespace {
// Log coordinates are written as "x,y", so a press at 10,20 logs "down 10,20".
std::string at(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
}  // namespace

Recorder::Recorder(platform::Rect r, platform::Colour c) : colour(c) {
  rect = r;
  // alive counts the Recorders that exist, so tests can check that closing the editor deleted the
  // panel's Recorder.
  flags |= VF_OWNED | VF_TOOL_TIP;
  ++alive;
}

Recorder::~Recorder() { --alive; }

void Recorder::drawSelf(platform::Canvas& dc) {
  // The drawing thread is recorded before anything is painted.
  drawThreads.push_back(std::this_thread::get_id());
  dc.fillRect(getClientRect(), colour);
  CPaintObject::drawSelf(dc);
}

void Recorder::createWindow() {
  CPaintObject::createWindow();
  // Only now is it in the editor's tree, whose interface state holds the sink.
  becomeKeyboardSink();
}

void Recorder::handleLButtonDown(unsigned flags, int x, int y) {
  log.push_back("down " + at(x, y));
  // The press captures the mouse, so moves and the release that come outside the box still reach
  // the Recorder; the release lets the capture go.
  setCapture();
}

void Recorder::handleLButtonUp(unsigned flags, int x, int y) {
  log.push_back("up " + at(x, y));
  releaseCapture();
}

void Recorder::handleMouseMove(unsigned flags, int x, int y) { log.push_back("move " + at(x, y)); }

void Recorder::handleKeyDown(int key, int repeat, unsigned flags) { log.push_back("key " + std::to_string(key)); }

void Recorder::handleChar(int ch, int repeat, unsigned flags) { log.push_back("char " + std::to_string(ch)); }

// ------------------------------------------------------------------------------------ RecorderPanels

namespace {
// Installed as the panel builder: the usual panel root plus one red Recorder at
// RecorderPanels::box, with a tool tip long enough to wrap. built counts the panels made.
CVisualOb* recorderPanel(CContainer* container, CVisualOb* view) {
  CVisualOb* panel = BuildPanelRoot(container, view);
  auto* r = new Recorder(RecorderPanels::box, platform::Colour::rgb(200, 40, 40));
  r->tip = "A long tool tip that has to wrap onto more than one line of the tip box";
  panel->addChild(r);
  ++RecorderPanels::built;
  return panel;
}
}  // namespace

// The statics are reset so each RecorderPanels starts from empty logs and a zero count. The
// builder is process-wide and the destructor sets it back to null, so only one instance should
// live at a time.
RecorderPanels::RecorderPanels(platform::Rect r) {
  box = r;
  built = 0;
  Recorder::log.clear();
  Recorder::drawThreads.clear();
  setPanelBuilder(&recorderPanel);
}

RecorderPanels::~RecorderPanels() { setPanelBuilder(nullptr); }

namespace {
// Single-quotes a word for the shell, turning each ' into '\'' ; for example it's becomes
// 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
}  // namespace

// Standard output is thrown away and standard input comes from /dev/null. Standard error goes to a
// file in the temporary folder and is read back. exitCode is -1 when the tool did not exit
// normally.
ToolRun runPx(const std::vector<std::string>& args) {
  TempFolder folder;
  const std::string errFile = folder.file("stderr.txt");
  std::string cmd = quoted(PX_TOOL_PATH);
  for (const std::string& a : args) cmd += " " + quoted(a);
  cmd += " >/dev/null 2>" + quoted(errFile) + " </dev/null";
  ToolRun r;
  const int status = std::system(cmd.c_str());
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(errFile);
  std::stringstream ss;
  ss << in.rdbuf();
  r.err = ss.str();
  return r;
}

const std::vector<std::uint8_t>& demoPatch() {
  // The static local is built once per process. If the build fails, a test failure is recorded and
  // the bytes are whatever the output file holds, which may be none.
  static const std::vector<std::uint8_t> bytes = [] {
    TempFolder folder;
    const std::string out = folder.file("demo.dat");
    const ToolRun r = runPx({"build", std::string(PX_SOURCE_DIR) + "/examples/demo.pxt", "-o", out});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::ifstream in(out, std::ios::binary);
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

CUG* FaceProbe::module(const std::string& title) {
  CContainer* top = effectOf(host)->app.topContainer();
  if (!top) return nullptr;
  // The first module with that title wins; the result is null when there is no top container or no
  // module matches.
  for (CUG* m : top->modules())
    if (m->title == title) return m;
  return nullptr;
}

CVisualOb* FaceProbe::frame(const std::string& title) {
  auto* root = dynamic_cast<CPanelRoot*>(editorOf(host)->view().rootChild());
  CUG* m = module(title);
  // Null when the root is not a CPanelRoot or the module is missing.
  return root && m ? root->visualOf(m) : nullptr;
}

CVisualOb* FaceProbe::row(const std::string& title, int index) {
  auto* f = dynamic_cast<Ctl_Wnd*>(frame(title));
  // Null when there is no Ctl_Wnd frame, no group, or the index is past the last cell.
  if (!f || !f->group() || index >= static_cast<int>(f->group()->cells().size())) return nullptr;
  return f->group()->cells()[static_cast<std::size_t>(index)].child;
}

platform::Point FaceProbe::centre(const std::string& title, int index) {
  CVisualOb* w = row(title, index);
  // {-1, -1} marks a missing row.
  if (!w) return {-1, -1};
  CVisualOb* root = editorOf(host)->view().rootChild();
  const platform::Size s = w->getRect().size();
  // The widget's own centre is converted into the root's coordinates, which are the coordinates
  // the xdotool moves use.
  return w->convertPoint({s.width / 2, s.height / 2}, root);
}

::testing::AssertionResult SameImage(const platform::Image& a, const platform::Image& b) {
  // compareImages gets a tolerance of 3 channel steps. The failure message tells a size mismatch
  // apart from pixel differences.
  const platform::ImageDiff d = platform::compareImages(a, b, 3);
  if (d.matches()) return ::testing::AssertionSuccess();
  if (!d.sameSize)
    return ::testing::AssertionFailure() << "sizes differ: " << a.width() << "x" << a.height() << " and "
                                         << b.width() << "x" << b.height();
  return ::testing::AssertionFailure() << d.pixelsOverTolerance << " pixels differ, the first at " << d.firstOver.x
                                       << "," << d.firstOver.y << " (largest channel difference "
                                       << d.maxChannelDiff << ")";
}

}  // namespace pxtest
