// Console output: the fit rule of printed items, line ends in both output modes, clearing, and
// the exact form of the fatal report.
#include <gtest/gtest.h>

#include "fake_terminal.h"
#include "runtime/console.h"
#include "runtime/frame.h"

namespace {

class RedirectedConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    term_.stdout_console = false;
    term_.stdin_console = false;
    rt::set_terminal(&term_);
    rt::console_start();
  }
  void TearDown() override { rt::set_terminal(nullptr); }
  rt_test::FakeTerminal term_;
};

TEST_F(RedirectedConsole, LineEndsAreCrLfAndColumnsCount) {
  rt::print_text("Date screen updated ... ", false);
  EXPECT_EQ(rt::console_column(), 25);
  rt::print_text("05-17-1994", true);
  EXPECT_EQ(term_.stdout_bytes, "Date screen updated ... 05-17-1994\r\n");
  EXPECT_EQ(rt::console_column(), 1);
}

// The fit rule: an item that would run past column 80 starts a new line, unless the cursor is
// in column 1; an item ending exactly in column 80 fits.
struct FitCase {
  int start_column;
  std::size_t length;
  bool line_end_first;
};
class FitRule : public RedirectedConsole, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FitRule, LineEndOnlyWhenTheItemWouldRunPastTheLastColumn) {
  const FitCase& c = GetParam();
  rt::console_write(std::string(static_cast<std::size_t>(c.start_column - 1), 'x'));
  term_.stdout_bytes.clear();
  rt::print_text(std::string(c.length, 'y'), false);
  EXPECT_EQ(term_.stdout_bytes.starts_with("\r\n"), c.line_end_first);
}

INSTANTIATE_TEST_SUITE_P(Items, FitRule,
                         ::testing::Values(FitCase{60, 30, true}, FitCase{60, 21, false},
                                           FitCase{60, 22, true}, FitCase{1, 100, false},
                                           FitCase{77, 5, true}, FitCase{80, 1, false},
                                           FitCase{81, 1, true}));

TEST_F(RedirectedConsole, EmptyTextWithLineEnd) {
  rt::print_text("", true);
  rt::console_write("1234567");
  rt::print_text("", true);
  EXPECT_EQ(term_.stdout_bytes, "\r\n1234567\r\n");
}

TEST_F(RedirectedConsole, HundredCharactersStayOneLine) {
  rt::print_text(std::string(100, 'a'), true);
  EXPECT_EQ(term_.stdout_bytes, std::string(100, 'a') + "\r\n");
}

TEST_F(RedirectedConsole, ClearScreenWritesNothingToStandardOutput) {
  rt::console_write("abc");
  rt::clear_screen();
  EXPECT_EQ(term_.stdout_bytes, "abc");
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

class ScreenConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::set_terminal(&term_);
    rt::console_start();
    rt::clear_screen();
  }
  void TearDown() override { rt::set_terminal(nullptr); }
  rt_test::FakeTerminal term_;
};

TEST_F(ScreenConsole, LastColumnLeavesAPendingMove) {
  rt::console_write(std::string(80, 'a'));
  EXPECT_EQ(rt::console().row, 1);
  EXPECT_EQ(rt::console().column, 81);
  rt::console_write("b");
  EXPECT_EQ(rt::console().row, 2);
  EXPECT_EQ(rt::console().column, 2);
}

TEST_F(ScreenConsole, OutputAreaScrollsAndTheBottomRowIsKept) {
  for (int i = 0; i < 24; ++i) rt::print_text("line", true);
  EXPECT_EQ(rt::console().row, 24);
  EXPECT_NE(term_.screen_bytes.find("\x1b[1;24r"), std::string::npos);
  term_.screen_bytes.clear();
  rt::console().row = 25;  // a cursor on the bottom row goes to the last row of the area
  rt::console_line_end();
  EXPECT_EQ(rt::console().row, 24);
  EXPECT_EQ(term_.screen_bytes.find("\x1b[25"), std::string::npos);
}

}  // namespace
