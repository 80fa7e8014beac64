// Console output: line ends in both output modes, the columns they count, clearing, and the
// output area of the screen.
#include <gtest/gtest.h>

#include <string>

#include "runtime/console/console.h"
#include "runtime/console/print.h"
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

// Redirected output is held back and goes out a group of lines at a time: everything printed
// since the last console_flush (which the program calls at the end of a group, the frame and
// console input before every wait and end) in one write, and more than the buffer holds in
// pieces, in order.
struct HeldOutputCase {
  const char* name;
  void (*print)();
  std::string sent;  // what standard output has received before the flush
  int writes;        // in how many writes
  std::string held;  // what the flush then sends, in one write
};

// clang-format off
const HeldOutputCase kHeldOutputCases[] = {
    {"ItemsOfALineHeld",
     [] { rt::print_text("Updating VELDOR Door Entries=", false); rt::print_number(3.0f, true); },
     "", 0, "Updating VELDOR Door Entries= 3 \r\n"},
    {"LineUnderWayHeld",
     [] { rt::print_text("Date screen updated ... ", false); },
     "", 0, "Date screen updated ... "},
    {"LinesOfAGroupTogether",
     [] { rt::print_text("a", true); rt::print_text("", true); rt::print_text("b", false); },
     "", 0, "a\r\n\r\nb"},
    {"FitRuleLineEndHeldWithTheItem",
     [] { rt::console_write(std::string(76, 'x')); rt::print_number(250.0f, false); },
     "", 0, std::string(76, 'x') + "\r\n 250 "},
    {"LineEndBeyondAFullBufferGoesOutAfterIt",
     [] { rt::print_text(std::string(4095, 'v'), true); },
     std::string(4095, 'v'), 1, "\r\n"},
    {"ItemBeyondTheRoomLeftGoesOutAfterTheHeldLine",
     [] { rt::console_write(std::string(4000, 'x')); rt::print_text(std::string(200, 'y'), false); },
     std::string(4000, 'x') + "\r\n", 1, std::string(200, 'y')},
    {"MoreThanTheBufferInOrder",
     [] { rt::console_write(std::string(3000, 'y')); rt::console_write(std::string(5000, 'z'));
          rt::console_write("w"); rt::console_line_end(); },
     std::string(3000, 'y') + std::string(5000, 'z'), 2, "w\r\n"},
};
// clang-format on

class HeldOutput : public RedirectedConsole,
                   public ::testing::WithParamInterface<HeldOutputCase> {};

TEST_P(HeldOutput, RedirectedOutputGoesOutAGroupAtATime) {
  const HeldOutputCase& c = GetParam();
  c.print();
  EXPECT_EQ(term_.stdout_bytes, c.sent);
  EXPECT_EQ(term_.stdout_writes, c.writes);
  rt::console_flush();
  EXPECT_EQ(term_.stdout_bytes, c.sent + c.held);
  EXPECT_EQ(term_.stdout_writes, c.writes + 1);
  rt::console_flush();  // nothing held any more
  EXPECT_EQ(term_.stdout_writes, c.writes + 1);
}

INSTANTIATE_TEST_SUITE_P(Groups, HeldOutput, ::testing::ValuesIn(kHeldOutputCases),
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
