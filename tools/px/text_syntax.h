// The syntax layer of the readable patch form (.pxt): tokens, statements with optional bodies, and
// errors that carry file, line and column. Knows nothing of patches; text_reader gives statements meaning.
#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace px::tool {

struct SourceLoc {
  int line = 0;
  int column = 0;
};

// A mistake in a text patch: "file:line:column: message".
class TextError : public std::runtime_error {
 public:
  TextError(const std::string& file, SourceLoc at, const std::string& message);
  std::string file;
  SourceLoc at;
  std::string message;
};

enum class TokKind { Word, String, Equals, Arrow, LBrace, RBrace, LBracket, RBracket, Comma };

struct Token {
  TokKind kind = TokKind::Word;
  std::string text;  // UTF-8; a string token's text is unescaped
  SourceLoc at;
  bool spaceBefore = true;  // whitespace (or a line start) precedes it
};

// One statement: its tokens up to the end of the line (or ';'), and the statements of a "{ }" body.
struct Statement {
  std::vector<Token> tokens;
  std::vector<Statement> body;
  bool hasBody = false;
  SourceLoc at;
};

// Parses a whole file into its top-level statements. Throws TextError.
std::vector<Statement> ParseText(const std::string& text, const std::string& fileName);

// How a text is written so that ParseText reads it back as one token of that text: bare when it is a
// plain word, else quoted with escapes.
std::string QuoteText(const std::string& utf8);
std::string QuoteAlways(const std::string& utf8);
// Whether the words of a name written bare (separated by single blanks) read back as the name.
bool NameReadsBare(const std::string& utf8);

}  // namespace px::tool
