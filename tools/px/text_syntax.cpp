/*
 * Turns readable patch text into statements in two passes: a Lexer scans characters into tokens
 * while tracking line and column, then a Parser groups those tokens into statements, recursing
 * into "{ }" bodies. Line ends outside square brackets and every ';' become the end token "\n", so
 * a bracketed list may span lines while a statement may not. The Parser records each block it
 * closes, so that when the file ends inside a block it can point at the '}' that most likely
 * closed the wrong one. The quoting helpers at the end write text so that the Lexer reads it back
 * as the same single token.
 */
#include "tools/px/text_syntax.h"

#include <cstdio>

namespace px::tool {

// The what() text joins all parts, as in "a.pxt:3:7: message", and the parts are also kept
// separately for callers that report the place themselves.
TextError::TextError(const std::string& f, SourceLoc a, const std::string& m)
    : std::runtime_error(f + ":" + std::to_string(a.line) + ":" + std::to_string(a.column) + ": " + m),
      file(f),
      at(a),
      message(m) {}

namespace {

// '"' counts as a delimiter so that a bare word stops where a quoted string begins.
bool isDelimiter(char c) {
  return c == '=' || c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ';' || c == '"';
}
// '\n' is not a space here because it ends a statement rather than only separating tokens.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

class Lexer {
 public:
  Lexer(const std::string& text, const std::string& file) : s_(text), file_(file) {}

  // Tokens of the whole text; newlines (outside brackets) and ';' become a Word token "\n".
  std::vector<Token> run() {
    std::vector<Token> out;
    int bracketDepth = 0;
    // True at the start of the text and after whitespace; it fills Token::spaceBefore and decides
    // whether '#' starts a comment.
    bool space = true;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (isSpace(c)) {
        advance();
        space = true;
        continue;
      }
      if (c == '\n' || c == ';') {
        // Inside brackets a newline is dropped so that a list can span lines, but ';' ends the
        // statement even inside brackets.
        if (bracketDepth == 0 || c == ';') out.push_back({TokKind::Word, "\n", here(), true});
        advance();
        space = true;
        continue;
      }
      // A '#' glued to earlier characters, as in "a#b", stays part of the word. The comment stops
      // before the newline, so that newline still ends the statement.
      if (c == '#' && space) {
        while (i_ < s_.size() && s_[i_] != '\n') advance();
        continue;
      }
      Token t;
      t.at = here();
      t.spaceBefore = space;
      space = false;
      if (c == '"') {
        t.kind = TokKind::String;
        t.text = readString();
      } else if (c == '-' && i_ + 1 < s_.size() && s_[i_ + 1] == '>') {
        t.kind = TokKind::Arrow;
        t.text = "->";
        advance();
        advance();
      } else if (c == '=' && i_ + 1 < s_.size() && s_[i_ + 1] == '>') {
        throw TextError(file_, t.at, "'=>' is no wire arrow: a wire is written SOURCE -> DESTINATION");
      } else if (isDelimiter(c)) {
        t.text = std::string(1, c);
        t.kind = c == '='   ? TokKind::Equals
                 : c == '{' ? TokKind::LBrace
                 : c == '}' ? TokKind::RBrace
                 : c == '[' ? TokKind::LBracket
                 : c == ']' ? TokKind::RBracket
                            : TokKind::Comma;
        // An unmatched ']' never drives the depth below zero, so later newlines still end
        // statements.
        if (c == '[') ++bracketDepth;
        if (c == ']' && bracketDepth > 0) --bracketDepth;
        advance();
      } else {
        t.kind = TokKind::Word;
        while (i_ < s_.size()) {
          const char d = s_[i_];
          if (isSpace(d) || d == '\n' || isDelimiter(d)) break;
          // Stopping before "->" lets a word glued to an arrow end there, matching the arrow
          // branch above.
          if (d == '-' && i_ + 1 < s_.size() && s_[i_ + 1] == '>') break;
          t.text.push_back(d);
          advance();
        }
      }
      out.push_back(std::move(t));
    }
    // The last statement is ended as if a newline followed it, even when the text has no trailing
    // newline.
    out.push_back({TokKind::Word, "\n", here(), true});
    return out;
  }

 private:
  SourceLoc here() const { return {line_, col_}; }
  void advance() {
    const unsigned char c = static_cast<unsigned char>(s_[i_]);
    ++i_;
    if (c == '\n') {
      ++line_;
      col_ = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++col_;  // columns count characters, not UTF-8 bytes
    }
  }
  std::string readString() {
    const SourceLoc start = here();
    advance();
    std::string out;
    while (true) {
      // A string must close on its own line; the error points at the opening quote, not at where
      // scanning stopped.
      if (i_ >= s_.size() || s_[i_] == '\n') throw TextError(file_, start, "this text has no closing '\"'");
      const char c = s_[i_];
      if (c == '"') {
        advance();
        return out;
      }
      if (c == '\\') {
        const SourceLoc at = here();
        advance();
        if (i_ >= s_.size()) throw TextError(file_, at, "a '\\' ends the file");
        const char e = s_[i_];
        advance();
        switch (e) {
          case '"':
            out.push_back('"');
            break;
          case '\\':
            out.push_back('\\');
            break;
          case 'n':
            out.push_back('\n');
            break;
          case 't':
            out.push_back('\t');
            break;
          case 'r':
            out.push_back('\r');
            break;
          // Exactly two hex digits are read, upper or lower case: "\x41" gives 4*16+1 = 65, the
          // byte 'A'.
          case 'x': {
            int v = 0;
            for (int k = 0; k < 2; ++k) {
              const char h = i_ < s_.size() ? s_[i_] : '\0';
              int d = h >= '0' && h <= '9'   ? h - '0'
                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                      : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                             : -1;
              if (d < 0) throw TextError(file_, at, "expected two hexadecimal digits after \\x");
              v = v * 16 + d;
              advance();
            }
            // Only ASCII bytes may be escaped; a character from 80 upward is written as its own
            // UTF-8 text.
            if (v >= 0x80)
              throw TextError(file_, at, "\\x escapes stand for bytes below 80; write the character itself");
            out.push_back(static_cast<char>(v));
            break;
          }
          default:
            throw TextError(file_, at, std::string("unknown escape \\") + e + " (known: \\\" \\\\ \\n \\t \\r \\xHH)");
        }
        continue;
      }
      out.push_back(c);
      advance();
    }
  }

  const std::string& s_;
  const std::string& file_;
  std::size_t i_ = 0;
  int line_ = 1, col_ = 1;
};

class Parser {
 public:
  Parser(std::vector<Token> toks, const std::string& file) : t_(std::move(toks)), file_(file) {}

  // Reads statements until the '}' matching a nested body (consuming it and noting its place in
  // lastClose_) or, at top level, until the tokens run out. Blank statements are skipped. A stray
  // '}' at top level, or running out of tokens inside a body, throws.
  std::vector<Statement> statements(bool nested, SourceLoc open) {
    std::vector<Statement> out;
    while (true) {
      if (p_ >= t_.size()) {
        if (nested) unclosed(open);
        return out;
      }
      const Token& t = t_[p_];
      if (isEnd(t)) {
        ++p_;
        continue;
      }
      if (t.kind == TokKind::RBrace) {
        if (!nested) throw TextError(file_, t.at, "a '}' without an opening '{'");
        lastClose_ = t.at;
        ++p_;
        return out;
      }
      out.push_back(statement());
    }
  }

 private:
  static bool isEnd(const Token& t) { return t.kind == TokKind::Word && t.text == "\n"; }

  // A '}' stops the statement without being consumed, so statements() sees it and "a { b }" closes
  // on one line. After a body's '}', any tokens left on that line begin the next statement.
  Statement statement() {
    Statement s;
    s.at = t_[p_].at;
    while (p_ < t_.size()) {
      const Token& t = t_[p_];
      if (isEnd(t) || t.kind == TokKind::RBrace) break;
      if (t.kind == TokKind::LBrace) {
        const SourceLoc brace = t.at;
        ++p_;
        s.hasBody = true;
        s.body = statements(true, brace);
        // A block is recorded only after its body has returned, so inner blocks come before outer
        // ones in closed_.
        closed_.push_back({s.at, brace, lastClose_});
        break;
      }
      s.tokens.push_back(t);
      ++p_;
    }
    return s;
  }

  // A block that was closed: where its statement, its '{' and the '}' taken for its end stand.
  struct Block {
    SourceLoc statement, open, close;
  };

  // The file ended inside the block opened at `open`. The '}' that is missing usually belongs to a
  // block further in: the first one whose '}' stands to the left of its statement (it closed an outer
  // block) is named instead.
  [[noreturn]] void unclosed(SourceLoc open) const {
    const Block* guess = nullptr;
    for (const Block& b : closed_) {
      const bool after = b.open.line > open.line || (b.open.line == open.line && b.open.column > open.column);
      // Candidates are blocks opened after `open` whose '}' stands on a later line and left of
      // their statement's column; for example, a block headed at column 5 closed by a '}' at
      // column 1 probably took an outer block's '}'.
      if (!after || b.close.line == b.open.line || b.close.column >= b.statement.column) continue;
      // Of the candidates, the one opened earliest is named.
      if (!guess || b.open.line < guess->open.line) guess = &b;
    }
    if (!guess) throw TextError(file_, open, "this '{' has no closing '}'");
    throw TextError(file_, guess->open,
                    "this '{' has no closing '}' (the '}' on line " + std::to_string(guess->close.line) +
                        " is taken as its end, which leaves the '{' of line " + std::to_string(open.line) + " open)");
  }

  std::vector<Token> t_;
  const std::string& file_;
  std::size_t p_ = 0;
  SourceLoc lastClose_;
  std::vector<Block> closed_;
};

// True when the Lexer reads s back as one Word of the same text: not empty, no leading '#' (which
// after a space starts a comment), and no whitespace, newline, delimiter, control character, DEL
// or "->".
bool plainWord(const std::string& s) {
  if (s.empty() || s[0] == '#') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (isSpace(c) || c == '\n' || isDelimiter(c) || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    if (c == '-' && i + 1 < s.size() && s[i + 1] == '>') return false;
  }
  return true;
}

}  // namespace

// The whole text is lexed before parsing starts; a TextError from either stage reaches the caller.
std::vector<Statement> ParseText(const std::string& text, const std::string& fileName) {
  Lexer lx(text, fileName);
  Parser ps(lx.run(), fileName);
  return ps.statements(false, {});
}

// Escapes mirror readString: '"' and '\' get a backslash, newline, tab and CR use their letters,
// other control bytes and DEL become \xHH (byte 01 gives "\x01"). Bytes from 80 up are copied
// unchanged, so UTF-8 survives and no \x escape above 7F is ever written.
std::string QuoteAlways(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", u);
      out += buf;
    } else {
      out.push_back(c);
    }
  }
  return out + "\"";
}

std::string QuoteText(const std::string& s) { return plainWord(s) ? s : QuoteAlways(s); }

// Each word between single blanks must be a plain word. Leading or trailing blanks fail, and two
// blanks in a row yield an empty word, which fails because the Lexer would merge them: "Osc 1"
// reads bare, "Osc  1" does not.
bool NameReadsBare(const std::string& s) {
  if (s.empty() || s.front() == ' ' || s.back() == ' ') return false;
  std::size_t start = 0;
  while (start <= s.size()) {
    const auto sp = s.find(' ', start);
    const std::string word = s.substr(start, sp == std::string::npos ? std::string::npos : sp - start);
    if (!plainWord(word)) return false;
    if (sp == std::string::npos) break;
    start = sp + 1;
  }
  return true;
}

}  // namespace px::tool
