// The top level's own statements: the plug-in's settings, embedded files and skins.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "document/embedded_files.h"
#include "document/skin_records.h"
#include "tools/px/text_reader.h"

namespace px::tool {

// Tries the statement as a top-level setting and returns false for a keyword it does not know, so
// run puts the statement in the root's body instead. Each accepted setting records its location
// under its keyword, and a repeated keyword replaces the earlier one.
bool TextReader::setting(const Statement& s) {
  const std::string k = keyword(s);
  PatchSettings& st = doc_.settings;
  Args a(s, file_);
  // str and flag read exactly one argument and then require the statement to end there.
  auto str = [&](std::string& field) {
    const SourceLoc at = a.at();
    field = cp(a.text("a text"), at);
    a.end();
  };
  auto flag = [&](bool& field) {
    field = a.yesNo();
    a.end();
  };
  if (k == "id")
    str(st.uniqueIdText);
  else if (k == "product")
    str(st.productText);
  else if (k == "vendor")
    str(st.vendorText);
  else if (k == "about")
    str(st.aboutText);
  else if (k == "editor-text")
    str(st.editorText);
  else if (k == "editor-text-2")
    str(st.editorText2);
  else if (k == "kept-text")
    str(st.keptText);
  else if (k == "can-mono")
    flag(st.canMonoSetting);
  else if (k == "editor-flag")
    flag(st.editorFlag1);
  else if (k == "editing-allowed")
    flag(st.editorEditingAllowed);
  else if (k == "hosted-editor-flag")
    flag(st.editorPluginFlag);
  else if (k == "kept-flag")
    flag(st.keptFlag);
  else if (k == "programs") {
    st.programCount = a.int32("a program count");
    a.end();
  } else if (k == "editor-size") {
    st.editorWidth = a.int32("the editor width");
    st.editorHeight = a.int32("the editor height");
    a.end();
  } else if (k == "plugin-flags") {
    // The flags are ORed together: instrument is bit 1, stereo is bit 2, and any other token is
    // read as a number. Example: "plugin-flags instrument 4" gives 1 | 4 = 5. The loop runs until
    // done, so no end() check is needed.
    std::int32_t f = 0;
    while (!a.done()) {
      if (a.take("instrument"))
        f |= 1;
      else if (a.take("stereo"))
        f |= 2;
      else
        f |= a.int32("instrument, stereo or a number");
    }
    st.pluginFlags = f;
  } else {
    return false;
  }
  map_.settings[k] = s.at;
  return true;
}

// Reads a whole file that sits beside the text, as bytes. It refuses an empty path, a leading '/'
// and any path containing "..", even inside a name such as "a..b". With an empty folder_ the
// relative path is opened as given.
std::vector<std::uint8_t> TextReader::readSide(const std::string& rel, SourceLoc at, const char* what) {
  if (rel.empty() || rel[0] == '/' || rel.find("..") != std::string::npos)
    fail(at, std::string("the ") + what + " path \"" + rel + "\" must be relative to the text's folder (no \"..\")");
  const std::string path = folder_.empty() ? rel : folder_ + "/" + rel;
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(at, std::string("cannot read the ") + what + " \"" + path + "\"");
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void TextReader::embeddedFile(const Statement& s) {
  Args a(s, file_);
  const SourceLoc at = a.at();
  const std::string name = a.text("the file's name");
  std::string from = name;
  if (a.take("from")) from = a.text("the path of the file beside the text");
  a.end();
  // Duplicates are found by comparing converted names.
  for (imbedded_file* f : doc_.filesToEmbed)
    if (f->name == cp(name, at)) fail(at, "duplicate embedded file \"" + name + "\"");
  // The file record joins the document before its data is read, so if readSide throws,
  // ReadPatchText's cleanup deletes it along with the rest.
  auto* f = new imbedded_file();
  doc_.filesToEmbed.push_back(f);
  f->name = cp(name, at);
  f->data = readSide(from, at, "embedded file");
}

void TextReader::skin(const Statement& s) {
  Args a(s, file_);
  const SourceLoc at = a.at();
  // The skin is owned by doc_.skins from the start, for the same reason: a failure in its body
  // leaves it where the cleanup frees it.
  auto* info = new SkinInfo();
  doc_.skins.push_back(info);
  info->name = cp(a.text("the skin's name"), at);
  a.end();
  for (const Statement& b : s.body) {
    Args x(b, file_);
    const std::string k = keyword(b);
    if (k == "font") {
      auto* f = new SkinFontInfo();
      info->fonts.push_back(f);
      SourceLoc p = x.at();
      f->category = cp(x.text("the font category"), p);
      p = x.at();
      f->face = cp(x.text("the font face"), p);
      f->size = x.int32("the font size");
      f->colour = x.int32("the font colour");
      x.end();
    } else if (k == "bitmap") {
      auto* bm = new CAnimBitmap();
      info->bitmaps.push_back(bm);
      SourceLoc p = x.at();
      bm->name = cp(x.text("the bitmap's name"), p);
      // The bitmap file is optional; without it, a size statement in the body gives the dimensions
      // and a zeroed pixel buffer.
      if (!x.done()) {
        p = x.at();
        const std::string rel = x.text("the bitmap file beside the text");
        std::string err;
        if (!DecodeSkinBitmap(readSide(rel, p, "skin bitmap"), bm->width, bm->height, bm->pixels, err))
          fail(p, "the skin bitmap \"" + rel + "\" cannot be read: " + err);
      }
      x.end();
      // Body fields are applied after decoding, so a size field there replaces the decoded pixels
      // with zeros.
      for (const Statement& f : b.body) bitmapField(*bm, f);
    } else {
      fail(b.at, "expected font or bitmap in a skin, found \"" + k + "\"");
    }
  }
}

void TextReader::bitmapField(CAnimBitmap& b, const Statement& s) {
  Args a(s, file_);
  const std::string k = keyword(s);
  if (k == "size") {
    b.width = a.int32("the width");
    b.height = a.int32("the height");
    // Negative sizes count as 0 for the buffer, so "size -3 5" gives an empty buffer while width
    // stays -3.
    b.pixels.assign(static_cast<std::size_t>(std::max(0, b.width)) * static_cast<std::size_t>(std::max(0, b.height)),
                    0);
  } else if (k == "transparency")
    b.hasTransparency = a.yesNo();
  else if (k == "segments")
    b.segmentCount = a.int32("a number");
  else if (k == "response")
    b.response = a.int32("a number");
  else if (k == "handle-range")
    b.handleRange = a.int32("a number");
  else if (k == "handle-start")
    b.handleStart = a.int32("a number");
  else if (k == "handle-rect")
    for (auto& v : b.handleRect) v = a.int32("a coordinate");
  else if (k == "frame-size") {
    b.frameWidth = a.int32("the frame width");
    b.frameHeight = a.int32("the frame height");
  } else if (k == "last-frame")
    b.lastFrame = a.int32("a number");
  else if (k == "kind")
    b.kind = a.int32("a number");
  else
    fail(s.at, "unknown bitmap setting \"" + k + "\"" + SuggestText(k, KeywordsOf(kSkinBitmapBody)));
  a.end();
}

}  // namespace px::tool
