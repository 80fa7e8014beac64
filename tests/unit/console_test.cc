// Console output: the fit rule of printed items, line ends in both output modes, clearing, and
// the exact form of the fatal report.
#include <gtest/gtest.h>

#include <string>

#include "runtime/console.h"
#include "runtime/frame.h"
#include "support/console_fixtures.h"
#include "support/virtual_screen.h"

namespace {

using RedirectedConsole = rt_test::RedirectedConsoleTest;

TEST_F(RedirectedConsole, LineEndsAreCrLfAndColumnsCount) {
  rt::print_text("Date screen updated ... ", false);
  EXPECT_EQ(rt::console_column(), 25);
  rt::print_text("05-17-1994", true);
  EXPECT_EQ(written(), "Date screen updated ... 05-17-1994\r\n");
  EXPECT_EQ(rt::console_column(), 1);
}

// The fit rule: an item that would run past column 80 starts a new line, unless the cursor is
// in column 1; an item ending exactly in column 80 fits.
struct FitCase {
  int start_column;
  std::size_t length;
  bool line_end_first;
};
const FitCase kFitCases[] = {{60, 30, true}, {60, 21, false}, {60, 22, true}, {1, 100, false},
                             {77, 5, true},  {80, 1, false},  {81, 1, true}};

class FitRule : public RedirectedConsole, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitRule, LineEndOnlyWhenTheItemWouldRunPastTheLastColumn) {
  const FitCase& c = GetParam();
  rt::console_write(std::string(static_cast<std::size_t>(c.start_column - 1), 'x'));
  forget_written();
  rt::print_text(std::string(c.length, 'y'), false);
  EXPECT_EQ(written().starts_with("\r\n"), c.line_end_first);
}

INSTANTIATE_TEST_SUITE_P(Items, FitRule, ::testing::ValuesIn(kFitCases));

TEST_F(RedirectedConsole, EmptyTextWithLineEnd) {
  rt::print_text("", true);
  rt::console_write("1234567");
  rt::print_text("", true);
  EXPECT_EQ(written(), "\r\n1234567\r\n");
}

TEST_F(RedirectedConsole, HundredCharactersStayOneLine) {
  rt::print_text(std::string(100, 'a'), true);
  EXPECT_EQ(written(), std::string(100, 'a') + "\r\n");
}

// Redirected output goes out a line at a time: the items of a line together with its line end
// in one write, the line under way held back until its end or until console_flush (which the
// frame and console input call before every wait and end).
struct HeldLineCase {
  const char* name;
  void (*print)();
  const char* sent;  // what standard output has received before the flush
  int writes;        // in how many writes
  const char* held;  // what the flush then sends
};

// clang-format off
const HeldLineCase kHeldLineCases[] = {
    {"ItemsOfALineInOneWrite",
     [] { rt::print_text("Updating VELDOR Door Entries=", false); rt::print_number(3.0f, true); },
     "Updating VELDOR Door Entries= 3 \r\n", 1, ""},
    {"LineUnderWayHeld",
     [] { rt::print_text("Date screen updated ... ", false); },
     "", 0, "Date screen updated ... "},
    {"FitRuleLineEndSendsTheLineBeforeIt",
     [] { rt::console_write(std::string(76, 'x')); rt::print_number(250.0f, false); },
     "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n", 1, " 250 "},
    {"EachLineItsOwnWrite",
     [] { rt::print_text("a", true); rt::print_text("", true); rt::print_text("b", false); },
     "a\r\n\r\n", 2, "b"},
    {"LongLineWholeAndInOrder",
     [] { rt::console_write(std::string(1500, 'y')); rt::console_write("z"); rt::console_line_end(); },
     nullptr, -1, ""},
};
// clang-format on

class HeldLine : public RedirectedConsole, public ::testing::WithParamInterface<HeldLineCase> {};

TEST_P(HeldLine, RedirectedOutputGoesOutALineAtATime) {
  const HeldLineCase& c = GetParam();
  c.print();
  if (c.sent != nullptr) {
    EXPECT_EQ(term_.stdout_bytes, c.sent);
    EXPECT_EQ(term_.stdout_writes, c.writes);
  } else {
    EXPECT_EQ(term_.stdout_bytes, std::string(1500, 'y') + "z\r\n");
  }
  const std::string before = term_.stdout_bytes;
  rt::console_flush();
  EXPECT_EQ(term_.stdout_bytes, before + c.held);
  const int writes = term_.stdout_writes;
  rt::console_flush();  // nothing held any more
  EXPECT_EQ(term_.stdout_writes, writes);
}

INSTANTIATE_TEST_SUITE_P(Lines, HeldLine, ::testing::ValuesIn(kHeldLineCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(RedirectedConsole, ClearScreenWritesNothingToStandardOutput) {
  rt::console_write("abc");
  rt::clear_screen();
  EXPECT_EQ(written(), "abc");
  EXPECT_EQ(rt::console_column(), 4);
  EXPECT_NE(term_.screen_bytes.find("\x1b[2J"), std::string::npos);
}

TEST(FatalReport, ExactForm) {
  EXPECT_EQ(rt::fatal_report_text(76, 110, "VELDOR  ", 0x1F3A045C),
            "\r\nPath not found in line 110 of module VELDOR   at address 1F3A:045C\r\n");
  EXPECT_EQ(rt::fatal_report_text(6, 130, "PLOVANTE", 0x00000001),
            "\r\nOverflow in line 130 of module PLOVANTE at address 0000:0001\r\n");
  EXPECT_EQ(rt::fatal_report_text(200, 5, "PLOVANTE", 0xABCDEF01),
            "\r\nUnprintable error in line 5 of module PLOVANTE at address ABCD:EF01\r\n");
}

using ScreenConsole = rt_test::ScreenConsoleTest;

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

TEST_F(ScreenConsole, EmptyTextWithLineEndGivesAnEmptyRowOnlyFromColumnOne) {
  rt::print_text("", true);
  rt::console_write("1234567");
  rt::print_text("", true);
  rt::print_text("next", true);
  EXPECT_EQ(screen().row(1), "");
  EXPECT_EQ(screen().row(2), "1234567");
  EXPECT_EQ(screen().row(3), "next");
  EXPECT_EQ(rt::console().row, 4);
}

TEST_F(ScreenConsole, LastColumnLeavesAPendingMove) {
  rt::console_write(std::string(80, 'a'));
  EXPECT_EQ(rt::console().row, 1);
  EXPECT_EQ(rt::console().column, 81);
  rt::console_write("b");
  EXPECT_EQ(rt::console().row, 2);
  EXPECT_EQ(rt::console().column, 2);
}

TEST_F(ScreenConsole, OutputAreaScrollsAndTheBottomRowIsKept) {
  rt::screen_bottom_row("bottom");
  for (int i = 1; i <= 24; ++i) rt::print_text("line " + std::to_string(i), true);
  EXPECT_EQ(rt::console().row, 24);
  EXPECT_EQ(rt::console().column, 1);
  // The line end after the 24th line scrolled rows 1 to 24: the first line has left the screen,
  // row 24 is blank for the next one, and the bottom row has stayed as it was.
  rt_test::VirtualScreen v = screen();
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(v.row(r), "line " + std::to_string(r + 1));
  EXPECT_EQ(v.row(24), "");
  EXPECT_EQ(v.row(25), "bottom");
  rt::console_move_cursor(25, 1);  // a cursor on the bottom row goes to the last row of the area
  term_.screen_bytes.clear();
  rt::console_line_end();
  EXPECT_EQ(rt::console().row, 24);
  EXPECT_EQ(term_.screen_bytes.find("\x1b[25"), std::string::npos);
}

}  // namespace
