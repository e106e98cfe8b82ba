// The formula language of the formula waveshaper: a small calculator for one statement at a time
// (an expression, or an assignment to a named variable), with functions and constants.
//
// The language keeps its long-standing habits, which saved patches rely on: the text is lower-cased
// first ("PI" is the constant pi, "MAX(2,3)" the function max); a sign belongs to the number it stands
// before (-2^2 is 4); one "^" per factor (2^3^2 is 8, the rest is ignored); text after a complete
// statement is ignored; names keep their first 15 characters.
//
// Environment rule: a formula reads the process environment only through names that begin with
// "_px_" (any case, since the text is lower-cased). Such a name reads the environment variable named
// by the rest of the name upper-cased, so "_PX_GAIN" and "_px_gain" both read PX_GAIN (at most
// PX_ and 11 more characters, since names keep 15). No other name reaches the environment, so a
// patch from someone else cannot read a user's secrets into its audio. An unset variable is
// "Unknown variable"; a set one is read as a decimal number (0 when its text is not one).
#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace px {

// Evaluates formula statements; each evaluator owns its variables (use one per thread). Reads the
// environment and allocates an error's token text: not for the audio thread.
class Evaluator {
 public:
  enum class Error : int {
    None = 0,
    Syntax = 1,
    UnbalancedParenthesis = 2,
    DivisionByZero = 3,
    UnknownVariable = 4,
    TooManyVariables = 5,
    UnknownFunction = 6,
    WrongArgumentCount = 7,
    MissingArgument = 8,
    EmptyExpression = 9,
    // Ours: nesting is bounded so that no text can exhaust the stack.
    NestedTooDeeply = 10,
  };

  struct Result {
    Error error = Error::None;
    double value = 0.0;  // 0 when error is not None
    bool assignment = false;  // the text assigned (or deleted, with nothing after "=") a variable
    // Where the error was found: offset in the text and the token there ("" at the end of the text).
    std::size_t errorPosition = 0;
    std::string errorToken;
  };

  static constexpr std::size_t kMaxVariables = 50;
  static constexpr std::size_t kMaxNameLength = 15;
  static constexpr std::size_t kMaxNesting = 256;  // parentheses and function calls inside each other
  static constexpr std::size_t kMaxArguments = 3;
  static constexpr std::string_view kEnvironmentPrefix = "_px_";

  Evaluator() = default;

  Result evaluate(std::string_view text);

  // Sets a variable as "name = value" would (the name lower-cased and cut to 15 characters).
  // False when all slots are taken by other names.
  bool setVariable(std::string_view name, double value);
  // Empties every variable slot.
  void clearVariables();

  // The user-facing text of an error code ("" for None).
  static const char* errorText(Error e);

 private:
  struct Slot {
    std::array<char, kMaxNameLength + 1> name{};  // empty = free
    double value = 0.0;
  };
  std::array<Slot, kMaxVariables> slots_{};

  friend class EvaluatorParser;
  Slot* findSlot(std::string_view name);
  void deleteVariable(std::string_view name);
  bool storeVariable(std::string_view name, double value);
};

}  // namespace px
