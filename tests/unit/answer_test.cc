// The answer parser: one number or one text out of a finished input line, the lines it
// rejects, and the errors that reject a line with their text.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "runtime/base/error.h"
#include "runtime/console/answer.h"
#include "runtime/values/text.h"
#include "support/case_names.h"
#include "support/text_store_capacity.h"

namespace {

using test_support::PrintTo;

struct NumberCase {
  const char* line;
  // A blank line is not a rejection: it wants 0, so only text that is no number leaves this empty.
  std::optional<float> want;  // empty: rejected without an error
};

// Spaces are dropped even between digits, so "4 2" gives 42, while "1E-50" is too small for a
// float and gives 0 without an error. A lone sign, point or exponent also counts as 0, but a sign
// after the digits, as in "5-", rejects the line.
const NumberCase kNumbers[] = {
    {"", 0.0f},
    {"   ", 0.0f},
    {"3", 3.0f},
    {"  42  ", 42.0f},
    {"4 2", 42.0f},
    {"-7", -7.0f},
    {"3.7", 3.7f},
    {"2.5", 2.5f},
    {"1E3", 1000.0f},
    {"&H10", 16.0f},
    {"3%", 3.0f},
    {"1E-50", 0.0f},
    {"-", 0.0f},
    {".", 0.0f},
    {"E5", 0.0f},
    {"40000", 40000.0f},
    {"abc", std::nullopt},
    {"12abc", std::nullopt},
    {"1,2", std::nullopt},
    {"5-", std::nullopt},
    {"3 x", std::nullopt},
};

// Has to stay in the namespace of NumberCase, where gtest finds it by argument-dependent lookup
// when it prints a parameter.
void PrintTo(const NumberCase& c, std::ostream* os) { test_support::print_bytes(c.line, os); }

class NumberAnswer : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberAnswer, TakesTheOneNumberOrRejects) {
  const NumberCase& c = GetParam();
  const std::optional<float> got = rt::number_answer(c.line);
  // ASSERT rather than EXPECT: it leaves the test on a mismatch, so *c.want below is never read
  // when empty.
  ASSERT_EQ(got.has_value(), c.want.has_value());
  if (got) {
    EXPECT_EQ(*got, *c.want);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, NumberAnswer, ::testing::ValuesIn(kNumbers));

struct ErrorCase {
  const char* line;
  int error;
};

TEST(NumberAnswerErrors, RaisedForTheCallerToReportWithTheirText) {
  // 1E39 lies above the largest float, about 3.4E38; "1.5%" puts a fraction before the suffix that
  // "3%" passes with.
  const ErrorCase cases[] = {{"1E39", rt::err::overflow}, {"1.5%", rt::err::type_mismatch}};
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      rt::number_answer(c.line);
      // Reached only when the call returns; without it a missing error would pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const rt::RunTimeError& e) {
      EXPECT_EQ(e.number, c.error);
    }
  }
}

struct TextCase {
  const char* line;
  std::optional<std::string> want;  // empty: rejected
};

// Quotes protect commas and outer spaces, and the closing one may be missing. After a closing
// quote only spaces may follow. A quote inside unquoted text is an ordinary character.
const TextCase kTexts[] = {
    {"", ""},
    {"    ", ""},
    {"C:\\ZR30\\DISP\\", "C:\\ZR30\\DISP\\"},
    {"  C:\\ZR30\\DISP\\  ", "C:\\ZR30\\DISP\\"},
    {"\"  A,B  \"", "  A,B  "},
    {"  \"  A,B  \"   ", "  A,B  "},
    {"\"AB", "AB"},
    {"\"\"", ""},
    {"A\"B", "A\"B"},
    {"A B  ", "A B"},
    {"A,B", std::nullopt},
    {",", std::nullopt},
    {"\"AB\" C", std::nullopt},
    {"\"AB\",", std::nullopt},
};

void PrintTo(const TextCase& c, std::ostream* os) { test_support::print_bytes(c.line, os); }

class TextAnswer : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextAnswer, TakesTheOneTextOrRejects) {
  const TextCase& c = GetParam();
  const std::optional<rt::Text> got = rt::text_answer(c.line);
  ASSERT_EQ(got.has_value(), c.want.has_value());
  if (got) {
    EXPECT_EQ(got->view(), *c.want);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, TextAnswer, ::testing::ValuesIn(kTexts));

TEST(TextAnswerErrors, FullTextStoreRaisesOutOfStringSpace) {
  // Room for three more than the store already holds, so the four characters of "ABCD" cannot fit,
  // whatever earlier tests left there.
  const rt_test::ScopedTextStoreCapacity full(rt::text_store().used() + 3);
  try {
    rt::text_answer("ABCD");
    ADD_FAILURE() << "no error";
  } catch (const rt::RunTimeError& e) {
    EXPECT_EQ(e.number, rt::err::out_of_string_space);
  }
}

}  // namespace
