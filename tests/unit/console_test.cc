// Console output: line ends in both output modes, the columns they count, clearing, and the
// output area of the screen.
#include <gtest/gtest.h>

#include <string>

#include "runtime/console/console.h"
#include "runtime/frame/frame.h"
#include "support/case_names.h"
#include "support/console_fixtures.h"
#include "support/virtual_screen.h"

namespace {

using test_support::PrintTo;

using RedirectedConsole = rt_test::RedirectedConsoleTest;

TEST_F(RedirectedConsole, LineEndsAreCrLfAndColumnsCount) {
  rt::print_text("Date screen updated ... ", false);
  EXPECT_EQ(rt::console_column(), 25);
  rt::print_text("05-17-1994", true);
  EXPECT_EQ(written(), "Date screen updated ... 05-17-1994\r\n");
  EXPECT_EQ(rt::console_column(), 1);
}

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

using ScreenConsole = rt_test::ScreenConsoleTest;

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
