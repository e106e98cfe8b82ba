// Reading one statement's arguments, and the texts and plug names its tokens spell.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/px/text_common.h"
#include "tools/px/text_syntax.h"

namespace px::tool {

// Reads the arguments of one statement, failing with its file and position.
class Args {
 public:
  Args(const Statement& s, const std::string& file, std::size_t start = 1) : s_(s), file_(file), i_(start) {}

  bool done() const { return i_ >= s_.tokens.size(); }
  const Token* peek() const { return done() ? nullptr : &s_.tokens[i_]; }
  SourceLoc at() const { return done() ? endLoc() : s_.tokens[i_].at; }
  [[noreturn]] void fail(const std::string& msg) const { throw TextError(file_, at(), msg); }
  [[noreturn]] void failAt(SourceLoc a, const std::string& msg) const { throw TextError(file_, a, msg); }

  // A word or a quoted text.
  std::string text(const char* what) {
    if (done() || (s_.tokens[i_].kind != TokKind::Word && s_.tokens[i_].kind != TokKind::String))
      fail(std::string("expected ") + what);
    return s_.tokens[i_++].text;
  }
  std::string word(const char* what) {
    if (done() || s_.tokens[i_].kind != TokKind::Word) fail(std::string("expected ") + what);
    return s_.tokens[i_++].text;
  }
  bool nextIs(const char* w) const { return !done() && s_.tokens[i_].kind == TokKind::Word && s_.tokens[i_].text == w; }
  bool take(const char* w) {
    if (!nextIs(w)) return false;
    ++i_;
    return true;
  }
  bool takeKind(TokKind k) {
    if (done() || s_.tokens[i_].kind != k) return false;
    ++i_;
    return true;
  }
  std::int64_t integer(std::int64_t lo, std::int64_t hi, const char* what) {
    const SourceLoc a = at();
    const std::string t = text(what);
    auto v = ParseInteger(t, lo, hi);
    if (!v)
      failAt(a, std::string("bad number \"") + t + "\": expected " + what + " (a whole number from " +
                    std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return *v;
  }
  std::int32_t int32(const char* what) { return static_cast<std::int32_t>(integer(INT32_MIN, INT32_MAX, what)); }
  double dbl(const char* what) {
    const SourceLoc a = at();
    const std::string t = text(what);
    auto v = ParseDouble(t);
    if (!v) failAt(a, "bad number \"" + t + "\": expected " + what);
    return *v;
  }
  float flt(const char* what) {
    const SourceLoc a = at();
    const std::string t = text(what);
    auto v = ParseFloat(t);
    if (!v) failAt(a, "bad number \"" + t + "\": expected " + what);
    return *v;
  }
  bool yesNo() {
    if (done()) return true;  // a flag alone means yes
    const SourceLoc a = at();
    const std::string t = word("yes or no");
    if (t == "yes" || t == "true" || t == "on") return true;
    if (t == "no" || t == "false" || t == "off") return false;
    failAt(a, "expected yes or no, found \"" + t + "\"");
  }
  void end() const {
    if (!done()) fail("unexpected \"" + s_.tokens[i_].text + "\" at the end of the statement");
  }
  // Items of a "[ ... ]" list (commas optional), as tokens.
  std::vector<Token> list(const char* what) {
    if (!takeKind(TokKind::LBracket)) fail(std::string("expected '[' starting ") + what);
    std::vector<Token> items;
    int depth = 0;
    while (true) {
      if (done()) fail("this list has no closing ']'");
      const Token& t = s_.tokens[i_];
      if (t.kind == TokKind::RBracket) {
        ++i_;
        if (depth-- == 0) return items;
        continue;
      }
      if (t.kind == TokKind::Comma) {
        ++i_;
        continue;
      }
      if (t.kind == TokKind::LBracket) {
        // A nested list becomes one token per item with a "[" marker; only step patterns use it.
        ++i_;
        ++depth;
        items.push_back({TokKind::LBracket, "[", t.at, true});
        continue;
      }
      items.push_back(t);
      ++i_;
    }
  }
  const Statement& statement() const { return s_; }
  std::size_t index() const { return i_; }

 private:
  SourceLoc endLoc() const {
    if (s_.tokens.empty()) return s_.at;
    const Token& t = s_.tokens.back();
    return {t.at.line, t.at.column + static_cast<int>(t.text.size()) + (t.kind == TokKind::String ? 2 : 0)};
  }
  const Statement& s_;
  const std::string& file_;
  std::size_t i_;
};

// The text of tokens [b, e): one quoted text alone, else the tokens as written with single blanks.
std::string JoinTokens(const std::vector<Token>& t, std::size_t b, std::size_t e);

// A plug named in the text: a name and which of the plugs of that name (1 = the first).
struct PlugName {
  std::string name;
  int occurrence = 0;  // 0: not given
  SourceLoc at;
};

// Splits "Name#3" (bare) or a quoted name followed by "#3".
PlugName PlugNameOf(const std::vector<Token>& t, std::size_t b, std::size_t e, const std::string& file);

// A text of the patch (Windows-1252) from UTF-8; a TextError at `at` names a character it cannot hold.
std::string ToPatchText(const std::string& utf8, const std::string& file, SourceLoc at);

}  // namespace px::tool
