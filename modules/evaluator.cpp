/*
 * Parses and evaluates one formula statement by recursive descent: EvaluatorParser reads the text
 * one token at a time (numbers, lower-cased names cut to the kept length, one-character
 * delimiters) and walks statement → expression → term → factor → signed primary → primary, with
 * calls and variables read from primary. Parsing and evaluating happen in the same pass, so each
 * method returns the value of what it consumed. The parser and its Evaluator share the variable
 * slots: assignments store into them and names read from them before the constants. The first
 * error is recorded and every later step returns 0 without doing work, so run() reports only that
 * first error and its token.
 */
#include "modules/evaluator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace px {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kE = 2.718281828459045;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

struct Constant {
  std::string_view name;
  double value;
};
// Looked up only after the variable slots, so a stored variable named "pi" or "e" hides the
// constant.
constexpr Constant kConstants[] = {{"pi", kPi}, {"e", kE}};

using FunctionBody = double (*)(const double* a);
struct Function {
  std::string_view name;
  std::size_t arguments;
  FunctionBody body;
};
// call checks the argument count against `arguments` before running a body, so each body reads
// only the entries it declares.
const Function kFunctions[] = {
    {"sin", 1, [](const double* a) { return std::sin(a[0]); }},
    {"cos", 1, [](const double* a) { return std::cos(a[0]); }},
    {"tan", 1, [](const double* a) { return std::tan(a[0]); }},
    {"asin", 1, [](const double* a) { return std::asin(a[0]); }},
    {"acos", 1, [](const double* a) { return std::acos(a[0]); }},
    {"atan", 1, [](const double* a) { return std::atan(a[0]); }},
    {"sinh", 1, [](const double* a) { return std::sinh(a[0]); }},
    {"cosh", 1, [](const double* a) { return std::cosh(a[0]); }},
    {"tanh", 1, [](const double* a) { return std::tanh(a[0]); }},
    {"exp", 1, [](const double* a) { return std::exp(a[0]); }},
    {"log", 1, [](const double* a) { return std::log(a[0]); }},
    {"log10", 1, [](const double* a) { return std::log10(a[0]); }},
    {"sqrt", 1, [](const double* a) { return std::sqrt(a[0]); }},
    {"floor", 1, [](const double* a) { return std::floor(a[0]); }},
    {"ceil", 1, [](const double* a) { return std::ceil(a[0]); }},
    {"abs", 1, [](const double* a) { return std::fabs(a[0]); }},
    {"hypot", 2, [](const double* a) { return std::hypot(a[0], a[1]); }},
    {"deg", 1, [](const double* a) { return a[0] * kDegreesPerRadian; }},
    {"rad", 1, [](const double* a) { return a[0] * kRadiansPerDegree; }},
    {"sgn", 1, [](const double* a) { return a[0] >= 0 ? 1.0 : -1.0; }},
    {"min", 2, [](const double* a) { return std::min(a[0], a[1]); }},
    {"max", 2, [](const double* a) { return std::max(a[0], a[1]); }},
};

// Linear search by the kept, lower-cased name. Null makes call report UnknownFunction.
const Function* FindFunction(std::string_view name) {
  for (const Function& f : kFunctions)
    if (f.name == name) return &f;
  return nullptr;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameStart(char c) { return IsLetter(c) || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Cuts to the first 15 characters, the same cut the tokenizer applies.
std::string_view KeptName(std::string_view name) {
  return name.substr(0, std::min(name.size(), Evaluator::kMaxNameLength));
}

// Decimal digits with an optional fraction, read as far as they form one number ("1.2.3" is 1.2).
double ReadDecimal(std::string_view digitsAndDots) {
  // Only the first dot and the digits after it belong to the number. For "1.2.3" the dot is found
  // at 1, end moves past "2" to 3, and the number read is "1.2".
  std::size_t end = digitsAndDots.find('.');
  if (end != std::string_view::npos) {
    ++end;
    while (end < digitsAndDots.size() && IsDigit(digitsAndDots[end])) ++end;
  } else {
    end = digitsAndDots.size();
  }
  const std::string_view number = digitsAndDots.substr(0, end);
  // The number here is only a dot, as with "." or the "." left from "..5". from_chars would reject
  // it, so it counts as 0.
  if (number.find_first_not_of('.') == std::string_view::npos) return 0.0;  // "." alone
  double v = 0.0;
  // A digit run too long for a double, such as four hundred digits, is out of range and becomes
  // infinity instead of an error.
  const auto r = std::from_chars(number.data(), number.data() + number.size(), v, std::chars_format::fixed);
  if (r.ec == std::errc::result_out_of_range) return std::numeric_limits<double>::infinity();
  return v;
}

// An environment variable's text as a number: leading blanks skipped, 0 when it is not a number.
double EnvironmentNumber(const char* text) {
  std::string_view s(text);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // from_chars does not accept a leading '+', so it is skipped here. "-3" still parses as
  // negative.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0.0;
  // On invalid input v stays 0, which gives the documented 0 for non-numeric text. Trailing text
  // after a number is ignored, so "12abc" reads as 12.
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec == std::errc::result_out_of_range) return 0.0;
  return v;
}

// End marks the end of the text. It also replaces the current token after a tokenizer failure, so
// every loop stops there.
enum class Kind { End, Number, Name, Delimiter };

struct Token {
  Kind kind = Kind::End;
  std::size_t position = 0;
  std::size_t length = 0;
  double number = 0.0;
  char delimiter = 0;
  // Not zero-terminated: nameLength gives the kept length.
  std::array<char, Evaluator::kMaxNameLength> name{};  // the kept characters, lower-cased
  std::size_t nameLength = 0;
  std::string_view keptName() const { return {name.data(), nameLength}; }
};

}  // namespace

// One evaluation: the text, read lower-cased, the current token and the evaluator whose variables it
// uses. The first error ends it: every step returns at once once `failed_` is set.
class EvaluatorParser {
 public:
  // Holds a view of the text, so the text must outlive this parser, and a reference to the
  // evaluator whose slots it reads and writes.
  EvaluatorParser(Evaluator& owner, std::string_view text) : owner_(owner), text_(text) {}

  Evaluator::Result run() {
    Evaluator::Result r;
    // Reads one token ahead. Every parse method starts with tok_ holding its first token and
    // leaves tok_ on the first token it did not consume.
    next();
    // Only blanks, or nothing at all. If the first character is unknown, its Syntax error has
    // already been recorded and is kept instead.
    if (!failed_ && tok_.kind == Kind::End) fail(Evaluator::Error::EmptyExpression, tok_);
    if (!failed_) r.value = statement(r.assignment);
    // The value is forced to 0 and the assignment flag cleared. So "x = 1/0" reports
    // DivisionByZero, stores nothing and does not say it assigned.
    if (failed_) {
      r.error = failure_;
      r.value = 0.0;
      r.assignment = false;
      r.errorPosition = failedAt_.position;
      // Rebuilt from the original text in lower case. At the end of the text the token length is
      // 0, so the token is "".
      for (std::size_t i = 0; i < failedAt_.length; ++i) r.errorToken.push_back(Lower(text_[failedAt_.position + i]));
    }
    return r;
  }

 private:
  // Keeps only the first error. It returns 0 so callers can write `return fail(...)`.
  double fail(Evaluator::Error e, const Token& at) {
    if (!failed_) {
      failed_ = true;
      failure_ = e;
      failedAt_ = at;
    }
    return 0.0;
  }

  bool isDelimiter(char c) const { return tok_.kind == Kind::Delimiter && tok_.delimiter == c; }

  void next() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
    tok_ = Token{};
    tok_.position = pos_;
    if (pos_ >= text_.size()) return;
    const char c = Lower(text_[pos_]);
    std::size_t end = pos_;
    // A run of digits and dots is consumed as a single token, so for "1.2.3" the ".3" that
    // ReadDecimal ignores is dropped, not read again.
    if (IsDigit(c) || c == '.') {
      while (end < text_.size() && (IsDigit(text_[end]) || text_[end] == '.')) ++end;
      tok_.kind = Kind::Number;
      tok_.number = ReadDecimal(text_.substr(pos_, end - pos_));
    } else if (IsNameStart(c)) {
      // Characters past the kept length are consumed but not stored, so two long names that differ
      // only after the 15th character are the same name.
      for (; end < text_.size() && IsNameChar(text_[end]); ++end)
        if (tok_.nameLength < tok_.name.size()) tok_.name[tok_.nameLength++] = Lower(text_[end]);
      tok_.kind = Kind::Name;
    } else if (std::string_view("%()*+,-/=^").find(c) != std::string_view::npos) {
      end = pos_ + 1;
      tok_.kind = Kind::Delimiter;
      tok_.delimiter = c;
    } else {
      tok_.length = 1;  // an unknown character, reported as itself
      fail(Evaluator::Error::Syntax, tok_);
      // Replaced by an End token so every caller's loop stops. failedAt_ already holds the
      // character's position.
      tok_ = Token{};
      return;
    }
    tok_.length = end - pos_;
    pos_ = end;
  }

  double statement(bool& assignment) {
    if (tok_.kind == Kind::Name) {
      const Token nameTok = tok_;
      // The position just after the name. Restoring it with nameTok puts the tokenizer back
      // exactly where it stood after reading the name.
      const std::size_t resume = pos_;
      next();
      if (failed_) return 0.0;
      if (isDelimiter('=')) {
        assignment = true;
        next();
        if (failed_) return 0.0;
        if (tok_.kind == Kind::End) {
          // "name =" with nothing after it deletes the variable. A name that is not stored is
          // ignored, and the statement still counts as an assignment.
          owner_.deleteVariable(nameTok.keptName());
          return 0.0;
        }
        const double v = expression();
        if (failed_) return 0.0;
        // Stored only after the whole expression succeeded, so a failed right-hand side never
        // changes the variable.
        if (!owner_.storeVariable(nameTok.keptName(), v)) return fail(Evaluator::Error::TooManyVariables, nameTok);
        return v;
      }
      pos_ = resume;  // not an assignment: read the name again as the start of an expression
      tok_ = nameTok;
    }
    return expression();
  }

  double expression() {
    double v = term();
    // Left-associative: 1-2-3 is (1-2)-3 = -4.
    while (!failed_ && (isDelimiter('+') || isDelimiter('-'))) {
      const char op = tok_.delimiter;
      next();
      if (failed_) return 0.0;
      const double t = term();
      v = op == '+' ? v + t : v - t;
    }
    return failed_ ? 0.0 : v;
  }

  double term() {
    double v = factor();
    while (!failed_ && (isDelimiter('*') || isDelimiter('/') || isDelimiter('%'))) {
      const Token op = tok_;
      next();
      if (failed_) return 0.0;
      const double f = factor();
      if (failed_) return 0.0;
      if (op.delimiter == '*') {
        v *= f;
      } else {
        // Checked for '/' and '%' alike. The error points at the operator token, so "5 % 0"
        // reports "%".
        if (f == 0.0) return fail(Evaluator::Error::DivisionByZero, op);
        v = op.delimiter == '/' ? v / f : std::fmod(v, f);
      }
    }
    return failed_ ? 0.0 : v;
  }

  // The sign binds to the primary, and a factor takes one power only: -2^2 is 4, 2^3^2 is 8.
  double factor() {
    const double v = signedPrimary();
    // A second '^' is not consumed here, and no loop above accepts it, so the statement ends
    // before it and the rest is ignored.
    if (failed_ || !isDelimiter('^')) return v;
    next();
    if (failed_) return 0.0;
    const double e = signedPrimary();
    return failed_ ? 0.0 : std::pow(v, e);
  }

  double signedPrimary() {
    double sign = 1.0;
    // Takes at most one sign. In "--2" the second '-' reaches primary, which reports a Syntax
    // error.
    if (isDelimiter('+') || isDelimiter('-')) {
      if (tok_.delimiter == '-') sign = -1.0;
      next();
      if (failed_) return 0.0;
    }
    return sign * primary();
  }

  double primary() {
    if (isDelimiter('(')) {
      if (!enter()) return 0.0;
      next();
      if (failed_) return 0.0;
      // "()" is reported as a missing argument, not as a syntax error.
      if (isDelimiter(')')) return fail(Evaluator::Error::MissingArgument, tok_);
      const double v = expression();
      if (failed_) return 0.0;
      if (!isDelimiter(')')) return fail(Evaluator::Error::UnbalancedParenthesis, tok_);
      next();
      // Depth falls only on a successful close, so the depth counts the open nesting.
      --depth_;
      return v;
    }
    if (tok_.kind == Kind::Number) {
      const double v = tok_.number;
      // A tokenizer failure on the following token is left for the caller's failed_ check.
      next();
      return v;
    }
    if (tok_.kind == Kind::Name) {
      const Token nameTok = tok_;
      next();
      if (failed_) return 0.0;
      // A name is a call only when '(' follows it, so "sin" alone is looked up as a variable and
      // fails as unknown unless one is stored.
      return isDelimiter('(') ? call(nameTok) : variable(nameTok);
    }
    return fail(Evaluator::Error::Syntax, tok_);
  }

  double call(const Token& nameTok) {
    const Function* f = FindFunction(nameTok.keptName());
    if (!f) return fail(Evaluator::Error::UnknownFunction, nameTok);
    if (!enter()) return 0.0;
    next();
    if (failed_) return 0.0;
    // Zero-filled, and never written past its size: a comma after the third argument fails before
    // n could reach 4.
    double args[Evaluator::kMaxArguments] = {};
    std::size_t n = 0;
    for (;;) {
      if (isDelimiter(',') || isDelimiter(')')) return fail(Evaluator::Error::MissingArgument, tok_);
      args[n++] = expression();
      if (failed_) return 0.0;
      if (!isDelimiter(',')) break;
      if (n == Evaluator::kMaxArguments) return fail(Evaluator::Error::WrongArgumentCount, nameTok);
      next();
      if (failed_) return 0.0;
    }
    if (!isDelimiter(')')) return fail(Evaluator::Error::UnbalancedParenthesis, tok_);
    // Checked after the closing parenthesis, so "min(1)" reports WrongArgumentCount and "min(1,2"
    // reports UnbalancedParenthesis.
    if (n != f->arguments) return fail(Evaluator::Error::WrongArgumentCount, nameTok);
    next();
    --depth_;
    return f->body(args);
  }

  double variable(const Token& nameTok) {
    const std::string_view name = nameTok.keptName();
    if (name.starts_with(Evaluator::kEnvironmentPrefix)) {
      std::array<char, Evaluator::kMaxNameLength> envName{};  // the name without its "_", and a 0
      // Skips only the leading "_", so "_px_gain" becomes "PX_GAIN". At most 14 characters are
      // written into 15 zeroed bytes, so the text stays terminated.
      for (std::size_t i = 1; i < name.size(); ++i) envName[i - 1] = Upper(name[i]);
      const char* value = std::getenv(envName.data());
      if (!value) return fail(Evaluator::Error::UnknownVariable, nameTok);
      return EnvironmentNumber(value);
    }
    // Variables come before constants.
    if (const Evaluator::Slot* s = owner_.findSlot(name)) return s->value;
    for (const Constant& c : kConstants)
      if (c.name == name) return c.value;
    return fail(Evaluator::Error::UnknownVariable, nameTok);
  }

  bool enter() {
    // Counted before the check, so the 257th open parenthesis or call fails.
    if (++depth_ <= Evaluator::kMaxNesting) return true;
    fail(Evaluator::Error::NestedTooDeeply, tok_);
    return false;
  }

  Evaluator& owner_;
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  Token tok_;
  bool failed_ = false;
  Evaluator::Error failure_ = Evaluator::Error::None;
  Token failedAt_;
};

Evaluator::Result Evaluator::evaluate(std::string_view text) { return EvaluatorParser(*this, text).run(); }

Evaluator::Slot* Evaluator::findSlot(std::string_view name) {
  // Free slots start with a 0 byte. The stored name is a zero-terminated string compared with the
  // view.
  for (Slot& s : slots_)
    if (s.name[0] != '\0' && name == s.name.data()) return &s;
  return nullptr;
}

void Evaluator::deleteVariable(std::string_view name) {
  if (Slot* s = findSlot(name)) s->name[0] = '\0';
}

// Replacing a variable keeps its slot: only which slot holds it differs from deleting and storing.
bool Evaluator::storeVariable(std::string_view name, double value) {
  Slot* s = findSlot(name);
  // Reuses the slot of an existing name first, otherwise takes the first free slot. False only
  // when every slot holds another name.
  for (std::size_t i = 0; !s && i < slots_.size(); ++i)
    if (slots_[i].name[0] == '\0') s = &slots_[i];
  if (!s) return false;
  name = KeptName(name);
  // After KeptName the name has at most 15 characters, so the terminator at index 15 still fits
  // the 16-byte array.
  name.copy(s->name.data(), name.size());
  s->name[name.size()] = '\0';
  s->value = value;
  return true;
}

bool Evaluator::setVariable(std::string_view name, double value) {
  name = KeptName(name);
  // Lower-cased like the tokenizer's names, so a variable set here is found by formulas written in
  // any case.
  std::array<char, kMaxNameLength> lower{};
  for (std::size_t i = 0; i < name.size(); ++i) lower[i] = Lower(name[i]);
  return storeVariable(std::string_view(lower.data(), name.size()), value);
}

void Evaluator::clearVariables() {
  for (Slot& s : slots_) s.name[0] = '\0';
}

const char* Evaluator::errorText(Error e) {
  switch (e) {
    case Error::None: return "";
    case Error::Syntax: return "Syntax error";
    case Error::UnbalancedParenthesis: return "Unbalanced parenthesis";
    case Error::DivisionByZero: return "Division by zero";
    case Error::UnknownVariable: return "Unknown variable";
    case Error::TooManyVariables: return "Maximum variables exceeded";
    case Error::UnknownFunction: return "Unrecognised funtion";
    case Error::WrongArgumentCount: return "Wrong number of arguments to funtion";
    case Error::MissingArgument: return "Missing an argument";
    case Error::EmptyExpression: return "Empty expression";
    case Error::NestedTooDeeply: return "Expression nested too deeply";
  }
  return "";
}

}  // namespace px
