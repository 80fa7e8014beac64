// Printed items: texts and numbers under the fit rule, in redirected output and on the screen,
// and the number item with its space.
#include "runtime/console/print.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

#include "runtime/base/error.h"
#include "runtime/console/console.h"
#include "runtime/values/text.h"
#include "support/console_fixtures.h"
#include "support/text_store_capacity.h"
#include "support/virtual_screen.h"

namespace {

using RedirectedConsole = rt_test::RedirectedConsoleTest;
using ScreenConsole = rt_test::ScreenConsoleTest;

// The fit rule: an item that would run past column 80 starts a new line, unless the cursor is
// in column 1; an item ending exactly in column 80 fits.
struct FitCase {
  int start_column;
  std::size_t length;
  bool line_end_first;
};
const FitCase kFitCases[] = {{60, 30, true}, {60, 21, false}, {60, 22, true}, {1, 100, false},
                             {77, 5, true},  {80, 1, false},  {81, 1, true}};

void PrintTo(const FitCase& c, std::ostream* os) {
  *os << c.length << " characters from column " << c.start_column;
}

class FitRule : public RedirectedConsole, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitRule, LineEndOnlyWhenTheItemWouldRunPastTheLastColumn) {
  const FitCase& c = GetParam();
  rt::console_write(std::string(static_cast<std::size_t>(c.start_column - 1), 'x'));
  forget_written();
  rt::print_text(std::string(c.length, 'y'), false);
  EXPECT_EQ(written().starts_with("\r\n"), c.line_end_first);
}

INSTANTIATE_TEST_SUITE_P(Items, FitRule, ::testing::ValuesIn(kFitCases));

// The same rule on the screen, where the column is the cursor's (81 while a move is pending):
// the item starts on row 2 when a line end came first, and runs on from the cursor otherwise,
// wrapping at the last column.
class ScreenFitRule : public ScreenConsole, public ::testing::WithParamInterface<FitCase> {};

TEST_P(ScreenFitRule, ItemStartsOnTheNextRowOnlyWhenItWouldRunPastTheLastColumn) {
  const FitCase& c = GetParam();
  const std::string before(static_cast<std::size_t>(c.start_column - 1), 'x');
  const std::string item(c.length, 'y');
  rt::console_write(before);
  rt::print_text(item, false);
  const std::string rows = screen().row(1) + "|" + screen().row(2);
  if (c.line_end_first) {
    EXPECT_EQ(rows, before + "|" + item);
  } else {
    const std::string all = before + item;
    EXPECT_EQ(rows, all.substr(0, 80) + "|" + (all.size() > 80 ? all.substr(80) : ""));
  }
  const int end = static_cast<int>(c.line_end_first ? c.length : before.size() + c.length);
  EXPECT_EQ(rt::console().row, end > 80 ? 2 : c.line_end_first ? 2 : 1);
  EXPECT_EQ(rt::console().column, end > 80 ? end - 80 + 1 : end + 1);
}

INSTANTIATE_TEST_SUITE_P(Items, ScreenFitRule, ::testing::ValuesIn(kFitCases));

using PrintNumber = rt_test::RedirectedConsoleTest;

TEST_F(PrintNumber, TwoSpacesAroundTheNodeNumber) {
  rt::print_text("Reading  Veldor information from Node: ", false);
  rt::print_number(1.0f, false);
  rt::print_text(" and updating counts.", true);
  EXPECT_EQ(written(), "Reading  Veldor information from Node:  1  and updating counts.\r\n");
}

TEST_F(PrintNumber, TrailingSpaceStandsBeforeTheLineEnd) {
  rt::print_text("Updating VELDOR Door Entries=", false);
  rt::print_number(3.0f, true);
  rt::print_number(-2.5f, true);
  rt::print_number(12345678.0f, false);
  EXPECT_EQ(written(), "Updating VELDOR Door Entries= 3 \r\n-2.5 \r\n 1.234568E+07 ");
}

TEST_F(PrintNumber, TheItemIsNeverSplit) {
  rt::console_write(std::string(76, 'x'));  // next column 77: the 5 characters do not fit
  forget_written();
  rt::print_number(250.0f, false);
  EXPECT_EQ(written(), "\r\n 250 ");
  rt::console_write(std::string(71, 'x'));  // from column 6 back to column 77
  forget_written();
  rt::print_number(25.0f, false);  // 4 characters end exactly in column 80
  EXPECT_EQ(written(), " 25 ");
}

TEST_F(PrintNumber, FullTextStoreWritesNothing) {
  const rt_test::ScopedTextStoreCapacity full(rt::text_store().used() + 1);
  try {
    rt::print_number(3.0f, true);
    ADD_FAILURE() << "no error";
  } catch (const rt::RunTimeError& e) {
    EXPECT_EQ(e.number, rt::err::out_of_string_space);
  }
  EXPECT_EQ(written(), "");
}

}  // namespace
