// The formula evaluator: values and errors as tables of cases, variables and their limits, the
// environment prefix, and evaluators that share nothing (also across threads).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "modules/evaluator.h"

using px::Evaluator;
using Error = Evaluator::Error;

namespace {

struct ValueCase {
  const char* text;
  double value;
};

// Each on a fresh evaluator: precedence, the language's habits, numbers, functions and constants.
const ValueCase kValues[] = {
    {"1 + 2 * 3", 7},
    {"(1 + 2) * 3", 9},
    {"10 - 4 - 3", 3},  // left to right
    {"64 / 4 / 2", 8},
    {"7 % 3", 1},
    {"-7 % 3", -1},  // the remainder takes the dividend's sign
    {"7.5 % 2", 1.5},
    {"2^10", 1024},
    {"2^3^2", 8},  // one power per factor; the rest is ignored
    {"-2^2", 4},  // the sign belongs to the number
    {"2^-1", 0.5},
    {"-(3)", -3},
    {"+4", 4},
    {"3 * -2", -6},
    {"1.5", 1.5},
    {".25", 0.25},
    {"5.", 5},
    {"1.2.3", 1.2},  // the number ends where a second point starts
    {"1e5", 1},  // no exponents: "e5" is left over and ignored
    {"2 3", 2},  // text after a complete statement is ignored
    {"4)", 4},
    {" \t 6 \t", 6},
    {"pi", 3.141592653589793},
    {"PI", 3.141592653589793},  // the text is lower-cased first
    {"e", 2.718281828459045},
    {"MAX(2, 3)", 3},
    {"min(2, 3)", 2},
    {"hypot(3, 4)", 5},
    {"sin(pi/2)", 1},
    {"cos(0)", 1},
    {"tan(pi/4)", 1},
    {"asin(1)", 3.141592653589793 / 2},
    {"acos(1)", 0},
    {"atan(1)", 3.141592653589793 / 4},
    {"sinh(1)", std::sinh(1.0)},
    {"cosh(1)", std::cosh(1.0)},
    {"tanh(1)", std::tanh(1.0)},
    {"exp(1)", 2.718281828459045},
    {"log(e)", 1},
    {"log10(1000)", 3},
    {"sqrt(16)", 4},
    {"floor(-2.5)", -3},
    {"ceil(-2.5)", -2},
    {"abs(-2.5)", 2.5},
    {"deg(pi)", 180},
    {"rad(180)", 3.141592653589793},
    {"sgn(0)", 1},
    {"sgn(-0.1)", -1},
    {"max(1, min(5, 3)) * (2 + 1)", 9},
};

TEST(Evaluator, ComputesTheLanguagesValues) {
  for (const ValueCase& c : kValues) {
    Evaluator ev;
    const Evaluator::Result r = ev.evaluate(c.text);
    EXPECT_EQ(r.error, Error::None) << c.text;
    EXPECT_NEAR(r.value, c.value, 1e-12) << c.text;
    EXPECT_FALSE(r.assignment) << c.text;
  }
}

struct ErrorCase {
  const char* text;
  Error error;
  std::size_t position;
  const char* token;
};

const ErrorCase kErrors[] = {
    {"", Error::EmptyExpression, 0, ""},
    {"   ", Error::EmptyExpression, 3, ""},
    {"2 $ 3", Error::Syntax, 2, "$"},
    {"2 +", Error::Syntax, 3, ""},
    {"*2", Error::Syntax, 0, "*"},
    {"--2", Error::Syntax, 1, "-"},
    {"2\n", Error::Syntax, 1, "\n"},
    {"(1 + 2", Error::UnbalancedParenthesis, 6, ""},
    {"max(1, 2", Error::UnbalancedParenthesis, 8, ""},
    {"1/0", Error::DivisionByZero, 1, "/"},
    {"7 % 0", Error::DivisionByZero, 2, "%"},
    {"1 / (2 - 2)", Error::DivisionByZero, 2, "/"},
    {"y", Error::UnknownVariable, 0, "y"},
    {"2 * Qq", Error::UnknownVariable, 4, "qq"},
    {"foo(1)", Error::UnknownFunction, 0, "foo"},
    {"sin(1,2)", Error::WrongArgumentCount, 0, "sin"},
    {"max(1)", Error::WrongArgumentCount, 0, "max"},
    {"max(1,2,3,4)", Error::WrongArgumentCount, 0, "max"},
    {"()", Error::MissingArgument, 1, ")"},
    {"sin()", Error::MissingArgument, 4, ")"},
    {"max(1,)", Error::MissingArgument, 6, ")"},
    {"max(,1)", Error::MissingArgument, 4, ","},
};

TEST(Evaluator, ReportsErrorsWithTheirPlaceAndToken) {
  for (const ErrorCase& c : kErrors) {
    Evaluator ev;
    const Evaluator::Result r = ev.evaluate(c.text);
    EXPECT_EQ(r.error, c.error) << c.text;
    EXPECT_EQ(r.value, 0.0) << c.text;
    EXPECT_EQ(r.errorPosition, c.position) << c.text;
    EXPECT_EQ(r.errorToken, c.token) << c.text;
  }
}

TEST(Evaluator, ErrorTexts) {
  const std::pair<Error, const char*> texts[] = {
      {Error::None, ""},
      {Error::Syntax, "Syntax error"},
      {Error::UnbalancedParenthesis, "Unbalanced parenthesis"},
      {Error::DivisionByZero, "Division by zero"},
      {Error::UnknownVariable, "Unknown variable"},
      {Error::TooManyVariables, "Maximum variables exceeded"},
      {Error::UnknownFunction, "Unrecognised funtion"},
      {Error::WrongArgumentCount, "Wrong number of arguments to funtion"},
      {Error::MissingArgument, "Missing an argument"},
      {Error::EmptyExpression, "Empty expression"},
      {Error::NestedTooDeeply, "Expression nested too deeply"},
  };
  for (const auto& [e, text] : texts) EXPECT_STREQ(Evaluator::errorText(e), text) << static_cast<int>(e);
}

TEST(Evaluator, AssignsReplacesAndDeletesVariables) {
  Evaluator ev;
  EXPECT_EQ(ev.evaluate("y").error, Error::UnknownVariable);
  Evaluator::Result r = ev.evaluate("Y = 1 + 2");
  EXPECT_EQ(r.error, Error::None);
  EXPECT_TRUE(r.assignment);
  EXPECT_EQ(r.value, 3);
  EXPECT_EQ(ev.evaluate("y * 2").value, 6);
  EXPECT_EQ(ev.evaluate("y = y + 1").value, 4);
  EXPECT_EQ(ev.evaluate("y").value, 4);
  // A failed assignment leaves the old value.
  EXPECT_EQ(ev.evaluate("y = 1/0").error, Error::DivisionByZero);
  EXPECT_EQ(ev.evaluate("y").value, 4);
  // Nothing after "=" deletes the variable.
  r = ev.evaluate("y =");
  EXPECT_EQ(r.error, Error::None);
  EXPECT_TRUE(r.assignment);
  EXPECT_EQ(ev.evaluate("y").error, Error::UnknownVariable);
  // Variables are searched before constants.
  ev.evaluate("pi = 3");
  EXPECT_EQ(ev.evaluate("pi").value, 3);
  // "y" followed by anything but "=" is an expression.
  ev.evaluate("y = 2");
  r = ev.evaluate("y + 1");
  EXPECT_FALSE(r.assignment);
  EXPECT_EQ(r.value, 3);
}

TEST(Evaluator, NamesKeepTheirFirstFifteenCharacters) {
  Evaluator ev;
  ASSERT_EQ(ev.evaluate("abcdefghijklmnoXYZ = 5").error, Error::None);
  EXPECT_EQ(ev.evaluate("abcdefghijklmno").value, 5);
  EXPECT_EQ(ev.evaluate("ABCDEFGHIJKLMNOpqr").value, 5);
  EXPECT_EQ(ev.evaluate("abcdefghijklmn").error, Error::UnknownVariable);
}

TEST(Evaluator, HoldsFiftyVariables) {
  Evaluator ev;
  for (std::size_t i = 0; i < Evaluator::kMaxVariables; ++i)
    ASSERT_EQ(ev.evaluate("v" + std::to_string(i) + " = " + std::to_string(i)).error, Error::None) << i;
  const Evaluator::Result full = ev.evaluate("w = 1");
  EXPECT_EQ(full.error, Error::TooManyVariables);
  EXPECT_EQ(full.errorToken, "w");
  EXPECT_FALSE(ev.setVariable("w", 1));
  // A variable that exists can still change, and a deleted one frees its slot.
  EXPECT_EQ(ev.evaluate("v7 = 70").error, Error::None);
  EXPECT_EQ(ev.evaluate("v49").value, 49);
  EXPECT_EQ(ev.evaluate("v7").value, 70);
  ev.evaluate("v3 =");
  EXPECT_EQ(ev.evaluate("w = 1").error, Error::None);
  ev.clearVariables();
  EXPECT_EQ(ev.evaluate("v7").error, Error::UnknownVariable);
  EXPECT_EQ(ev.evaluate("w").error, Error::UnknownVariable);
}

TEST(Evaluator, SetVariableActsLikeAnAssignment) {
  Evaluator ev;
  ASSERT_TRUE(ev.setVariable("X", 2.5));
  EXPECT_EQ(ev.evaluate("x * 2").value, 5);
  ASSERT_TRUE(ev.setVariable("x", -1));
  EXPECT_EQ(ev.evaluate("X").value, -1);
}

TEST(Evaluator, NestingIsBounded) {
  auto nested = [](std::size_t depth) { return std::string(depth, '(') + "1" + std::string(depth, ')'); };
  Evaluator ev;
  EXPECT_EQ(ev.evaluate(nested(Evaluator::kMaxNesting)).value, 1);
  EXPECT_EQ(ev.evaluate(nested(Evaluator::kMaxNesting + 1)).error, Error::NestedTooDeeply);
  EXPECT_EQ(ev.evaluate(std::string(100000, '(')).error, Error::NestedTooDeeply);
  std::string calls;
  for (std::size_t i = 0; i <= Evaluator::kMaxNesting; ++i) calls += "abs(";
  EXPECT_EQ(ev.evaluate(calls).error, Error::NestedTooDeeply);
}

// Only names with the "_px_" prefix reach the environment, and then only variables named PX_...
TEST(Evaluator, ReadsOnlyPrefixedEnvironmentVariables) {
  ASSERT_EQ(setenv("PX_EVAL_GAIN", "2.5", 1), 0);
  ASSERT_EQ(setenv("PX_EVAL_TEXT", "loud", 1), 0);
  ASSERT_EQ(setenv("EVAL_SECRET", "1234", 1), 0);
  ASSERT_EQ(setenv("eval_secret", "1234", 1), 0);
  unsetenv("PX_EVAL_UNSET");
  Evaluator ev;
  EXPECT_EQ(ev.evaluate("_PX_EVAL_GAIN * 2").value, 5);
  EXPECT_EQ(ev.evaluate("_px_eval_gain").value, 2.5);
  EXPECT_EQ(ev.evaluate("_px_eval_text").value, 0);  // set, but not a number
  const Evaluator::Result unset = ev.evaluate("1 + _px_eval_unset");
  EXPECT_EQ(unset.error, Error::UnknownVariable);
  EXPECT_EQ(unset.errorToken, "_px_eval_unset");
  // Without the prefix an underscore name is an ordinary variable.
  EXPECT_EQ(ev.evaluate("_EVAL_SECRET").error, Error::UnknownVariable);
  EXPECT_EQ(ev.evaluate("_eval_secret").error, Error::UnknownVariable);
  EXPECT_EQ(ev.evaluate("_eval_secret = 3").value, 3);
  EXPECT_EQ(ev.evaluate("_eval_secret").value, 3);
  unsetenv("PX_EVAL_GAIN");
  unsetenv("PX_EVAL_TEXT");
  unsetenv("EVAL_SECRET");
  unsetenv("eval_secret");
}

TEST(Evaluator, EvaluatorsShareNoVariables) {
  Evaluator a, b;
  a.evaluate("y = 1");
  EXPECT_EQ(b.evaluate("y").error, Error::UnknownVariable);
  Evaluator c;  // making an evaluator empties no one else's
  EXPECT_EQ(a.evaluate("y").value, 1);
}

// Two threads, each with its own evaluator, set and read "x" as fast as they can; with shared
// variables they would read each other's values.
TEST(Evaluator, EvaluatorsOnTwoThreadsDoNotMeet) {
  auto run = [](double offset, int& wrong) {
    Evaluator ev;
    for (int i = 0; i < 20000; ++i) {
      ev.setVariable("x", offset + i);
      if (ev.evaluate("x * 2").value != 2 * (offset + i)) ++wrong;
    }
  };
  int wrongA = 0, wrongB = 0;
  std::thread a(run, 0.0, std::ref(wrongA));
  std::thread b(run, 1e6, std::ref(wrongB));
  a.join();
  b.join();
  EXPECT_EQ(wrongA, 0);
  EXPECT_EQ(wrongB, 0);
}

}  // namespace
