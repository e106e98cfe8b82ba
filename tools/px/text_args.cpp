/*
 * Turns ranges of statement tokens into texts and plug names, and converts UTF-8 text to the
 * patch's Windows-1252 encoding. PlugNameOf builds on JoinTokens for names that are not quoted.
 * ToPatchText reports the first character that cannot be stored.
 */
#include "tools/px/text_args.h"

#include "document/archive.h"

namespace px::tool {

std::string JoinTokens(const std::vector<Token>& t, std::size_t b, std::size_t e) {
  // A single quoted string is returned exactly as written, without any spacing rules applied.
  if (e == b + 1 && t[b].kind == TokKind::String) return t[b].text;
  std::string out;
  for (std::size_t i = b; i < e; ++i) {
    // A blank goes in only where the source had space, so Gain, Left with space between them
    // becomes "Gain Left".
    if (i > b && t[i].spaceBefore) out.push_back(' ');
    out += t[i].text;
  }
  return out;
}

PlugName PlugNameOf(const std::vector<Token>& t, std::size_t b, std::size_t e, const std::string& file) {
  PlugName p;
  p.at = t[b].at;
  // A quoted name followed directly by a word like "#3", with no space between, sets the
  // occurrence to 3. The number must be from 1 to 100000, otherwise it is an error.
  if (e > b + 1 && t[e - 1].kind == TokKind::Word && !t[e - 1].spaceBefore && t[e - 1].text.size() > 1 &&
      t[e - 1].text[0] == '#' && t[e - 2].kind == TokKind::String) {
    auto k = ParseInteger(t[e - 1].text.substr(1), 1, 100000);
    if (!k) throw TextError(file, t[e - 1].at, "expected a plug number after '#'");
    p.occurrence = static_cast<int>(*k);
    p.name = t[b].text;
    return p;
  }
  p.name = JoinTokens(t, b, e);
  // For a name that is not quoted, the text is split at the last '#' only when a valid number
  // follows it. "Osc#2" becomes Osc and 2, while "#2" alone and a single quoted "A#2" are kept
  // whole.
  if (!(e == b + 1 && t[b].kind == TokKind::String)) {
    const auto hash = p.name.find_last_of('#');
    if (hash != std::string::npos && hash > 0 && hash + 1 < p.name.size()) {
      if (auto k = ParseInteger(p.name.substr(hash + 1), 1, 100000)) {
        p.occurrence = static_cast<int>(*k);
        p.name.resize(hash);
      }
    }
  }
  return p;
}

std::string ToPatchText(const std::string& utf8, const std::string& file, SourceLoc at) {
  const std::string cp = Cp1252FromUtf8(utf8);
  // If the text does not come back the same after a round trip, some character cannot be stored in
  // the patch.
  if (Utf8FromCp1252(cp) != utf8) {
    // Find the first character Windows-1252 cannot hold, for the message.
    for (std::size_t i = 0; i < utf8.size();) {
      std::size_t len = 1;
      const auto b = static_cast<unsigned char>(utf8[i]);
      // Works out the sequence length from the lead byte so each character is tested on its own.
      if (b >= 0xF0)
        len = 4;
      else if (b >= 0xE0)
        len = 3;
      else if (b >= 0xC0)
        len = 2;
      const std::string ch = utf8.substr(i, len);
      if (Utf8FromCp1252(Cp1252FromUtf8(ch)) != ch)
        throw TextError(file, at,
                        "the character \"" + ch + "\" cannot be stored in a patch (patch texts are Windows-1252)");
      i += len;
    }
    // Reached when every character on its own survives the round trip.
    throw TextError(file, at, "this text is not valid UTF-8");
  }
  return cp;
}

}  // namespace px::tool
