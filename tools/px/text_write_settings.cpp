// The top level's own statements: the plug-in's settings, embedded files beside the text and skins.
#include <algorithm>
#include <stdexcept>

#include "document/embedded_files.h"
#include "document/skin_records.h"
#include "tools/px/text_common.h"
#include "tools/px/text_syntax.h"
#include "tools/px/text_writer.h"

namespace px::tool {

// Turns a name into a piece of a file name. Letters, digits, '.', '-', '_' and bytes of 0x80 and
// above are kept, so UTF-8 sequences pass intact, and any other byte becomes '_'. Leading dots are
// stripped. For example "My Skin/1" gives "My_Skin_1", while "..." leaves nothing and gives the
// fallback.
std::string TextWriter::safeName(const std::string& cp1252, const std::string& fallback) {
  std::string out;
  for (char c : u8(cp1252)) {
    const auto u = static_cast<unsigned char>(c);
    out.push_back(std::isalnum(u) || c == '.' || c == '-' || c == '_' || u >= 0x80 ? c : '_');
  }
  while (!out.empty() && out.front() == '.') out.erase(0, 1);
  return out.empty() ? fallback : out;
}

// Writes each setting that differs from a default-constructed PatchSettings, in a fixed order,
// except the id, which is always written.
void TextWriter::settings() {
  const PatchSettings& s = doc_.settings;
  const PatchSettings d;
  auto text = [&](const char* k, const std::string& v, const std::string& dv) {
    if (v != dv) line(0, std::string(k) + " " + qa(v));
  };
  auto flag = [&](const char* k, bool v, bool dv) {
    if (v != dv) line(0, std::string(k) + (v ? " yes" : " no"));
  };
  // Written even when empty: a text without one gets an identifier made up by px build.
  line(0, "id " + qa(s.uniqueIdText));
  text("product", s.productText, d.productText);
  text("vendor", s.vendorText, d.vendorText);
  text("about", s.aboutText, d.aboutText);
  // Bits 1 and 2 are written as words and any other bits as one number, so flags 7 give
  // "plugin-flags instrument stereo 4".
  if (s.pluginFlags != d.pluginFlags) {
    std::string f = "plugin-flags";
    if (s.pluginFlags & 1) f += " instrument";
    if (s.pluginFlags & 2) f += " stereo";
    if (s.pluginFlags & ~3) f += " " + std::to_string(s.pluginFlags & ~3);
    line(0, f);
  }
  if (s.programCount != d.programCount) line(0, "programs " + std::to_string(s.programCount));
  flag("can-mono", s.canMonoSetting, d.canMonoSetting);
  // Both dimensions are written together when either one differs.
  if (s.editorWidth != d.editorWidth || s.editorHeight != d.editorHeight)
    line(0, "editor-size " + std::to_string(s.editorWidth) + " " + std::to_string(s.editorHeight));
  text("editor-text", s.editorText, d.editorText);
  text("editor-text-2", s.editorText2, d.editorText2);
  text("kept-text", s.keptText, d.keptText);
  flag("editor-flag", s.editorFlag1, d.editorFlag1);
  flag("editing-allowed", s.editorEditingAllowed, d.editorEditingAllowed);
  flag("hosted-editor-flag", s.editorPluginFlag, d.editorPluginFlag);
  flag("kept-flag", s.keptFlag, d.keptFlag);
}

// Returns wanted if it is free. Otherwise it tries "-k" before the extension for k = 2, 3 and so
// on until a path is free, and records the result as taken. For example, a taken "s/b.bmp" gives
// "s/b-2.bmp", while "x.files/b" has its only dot before the slash and gives "x.files/b-2".
std::string TextWriter::sidePath(const std::string& wanted) {
  std::string p = wanted;
  for (int k = 2; takenPaths_.count(p); ++k) {
    const auto dot = wanted.find_last_of('.');
    const auto slash = wanted.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
      p = wanted.substr(0, dot) + "-" + std::to_string(k) + wanted.substr(dot);
    else
      p = wanted + "-" + std::to_string(k);
  }
  takenPaths_.insert(p);
  return p;
}

void TextWriter::embedded() {
  // Reserving the text file's own path keeps any side file from taking it.
  takenPaths_.insert(stem_ + ".pxt");
  for (const imbedded_file* f : files_) {
    const std::string n8 = u8(f->name);
    // A stored name is used as its own path only when it is relative and has no backslash, "..",
    // colon, "//", trailing slash or newline, and is not taken yet. Any other name is written with
    // a "from" path under stem.files built by safeName and sidePath.
    bool plain = !n8.empty() && n8.find('\\') == std::string::npos && n8[0] != '/' &&
                 n8.find("..") == std::string::npos && n8.find(':') == std::string::npos &&
                 n8.find("//") == std::string::npos && n8.back() != '/' && n8.find('\n') == std::string::npos &&
                 !takenPaths_.count(n8);
    std::string path;
    if (plain) {
      path = n8;
      takenPaths_.insert(path);
      line(0, "file " + QuoteText(n8));
    } else {
      path = sidePath(stem_ + ".files/" + safeName(f->fileName(), "file"));
      line(0, "file " + QuoteText(n8) + " from " + QuoteText(path));
    }
    // The data goes out as a side file in both cases.
    sideFiles_.push_back({path, f->data});
  }
}

// Writes each skin as a block of bitmaps and fonts. Bitmaps with pixel data are written to side
// files under stem.skins/ and then the skin's safe name.
void TextWriter::skins() {
  for (const SkinInfo* s : doc_.skins) {
    line(0, "skin " + qa(s->name) + " {");
    const std::string folder = stem_ + ".skins/" + safeName(s->name, "skin");
    for (const CAnimBitmap* b : s->bitmaps) {
      // A default bitmap provides the values that each field is compared with.
      const CAnimBitmap d;
      std::string head = "bitmap " + qa(b->name);
      // A file is written only when the pixel count equals width times height, multiplied in 64
      // bits so large sizes cannot overflow. A 4 by 3 bitmap needs exactly 12 pixels.
      const bool hasFile =
          b->width > 0 && b->height > 0 &&
          static_cast<std::int64_t>(b->width) * b->height == static_cast<std::int64_t>(b->pixels.size());
      if (hasFile) {
        const std::string path = sidePath(folder + "/" + safeName(b->name, "bitmap") + ".bmp");
        sideFiles_.push_back({path, EncodeSkinBitmap(b->width, b->height, b->pixels)});
        head += " " + QuoteText(path);
      }
      std::vector<std::string> f;
      // Without a file only all-zero pixels, or none, are accepted, and the dimensions go into a
      // size statement instead.
      if (!hasFile) {
        if (std::any_of(b->pixels.begin(), b->pixels.end(), [](std::uint32_t v) { return v != 0; }))
          throw std::runtime_error("a skin bitmap's pixels do not match its size");
        f.push_back("size " + std::to_string(b->width) + " " + std::to_string(b->height));
      }
      if (b->hasTransparency) f.push_back("transparency yes");
      if (b->segmentCount != d.segmentCount) f.push_back("segments " + std::to_string(b->segmentCount));
      if (b->response != d.response) f.push_back("response " + std::to_string(b->response));
      if (b->handleRange != d.handleRange) f.push_back("handle-range " + std::to_string(b->handleRange));
      if (b->handleStart != d.handleStart) f.push_back("handle-start " + std::to_string(b->handleStart));
      if (!std::equal(b->handleRect, b->handleRect + 4, d.handleRect))
        f.push_back("handle-rect " + std::to_string(b->handleRect[0]) + " " + std::to_string(b->handleRect[1]) + " " +
                    std::to_string(b->handleRect[2]) + " " + std::to_string(b->handleRect[3]));
      if (b->frameWidth != d.frameWidth || b->frameHeight != d.frameHeight)
        f.push_back("frame-size " + std::to_string(b->frameWidth) + " " + std::to_string(b->frameHeight));
      if (b->lastFrame != d.lastFrame) f.push_back("last-frame " + std::to_string(b->lastFrame));
      if (b->kind != d.kind) f.push_back("kind " + std::to_string(b->kind));
      // The class is checked before this bitmap's statement is written, though its side file has
      // already been queued.
      if (b->runtimeClass() != &CAnimBitmap::classInfo) throw std::runtime_error("a skin bitmap of another class");
      // A bitmap with no differing fields takes a one-line statement.
      if (f.empty()) {
        line(1, head);
      } else {
        line(1, head + " {");
        for (const std::string& x : f) line(2, x);
        line(1, "}");
      }
    }
    for (const SkinFontInfo* f : s->fonts)
      line(1, "font " + qa(f->category) + " " + qa(f->face) + " " + std::to_string(f->size) + " " +
                  std::to_string(f->colour));
    line(0, "}");
  }
}

}  // namespace px::tool
