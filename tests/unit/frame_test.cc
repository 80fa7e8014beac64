// The program frame: the three ends of a program with their output, key wait and exit status,
// the break check at line starts, and the exact form of the fatal report.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/console/console.h"
#include "runtime/console/print.h"
#include "runtime/files/recfile.h"
#include "runtime/frame/frame.h"
#include "runtime/frame/run_context.h"
#include "support/case_names.h"
#include "support/console_fixtures.h"
#include "support/fake_host_files.h"
#include "support/fake_terminal.h"
#include "support/scratch_directory.h"
#include "support/virtual_screen.h"

namespace {

using test_support::PrintTo;

class Frame : public ::testing::Test {
 protected:
  void redirect_output() { term_.stdout_console = false; }
  rt_test::FakeTerminal term_;
  rt_test::ScopedTerminal installed_{term_};
  // A run takes the lock of its working directory: each test a directory of its own.
  test_support::ScratchDirectory scratch_{test_support::ScratchDirectory::Enter::yes};
};

void fails_in_line_6(rt::RunContext&) {
  rt::begin_statement(1);
  rt::print_text("first", true);
  rt::begin_statement(6);
  rt::raise_error(rt::err::illegal_function_call);
}

void ends_normally(rt::RunContext&) {
  rt::begin_statement(1);
  rt::print_text("done", true);
  rt::end_program();
}

void break_before_line_3(rt::RunContext&) {
  rt::begin_statement(2);
  rt::console_write("x");
  std::raise(SIGINT);  // the break key: taken at the next line start, not before
  rt::console_write("y");
  rt::begin_statement(3);
  rt::console_write("never");
  rt::end_program();
}

TEST_F(Frame, NormalEndWritesNothingMoreAndExitsZero) {
  redirect_output();
  EXPECT_EQ(rt::run_program("VELDOR  ", "", &ends_normally), 0);
  EXPECT_EQ(term_.stdout_bytes, "done\r\n");
}

TEST_F(Frame, FatalErrorReportsLineAndModuleAndExitsOne) {
  redirect_output();
  EXPECT_EQ(rt::run_program("VELDOR  ", "", &fails_in_line_6), 1);
  const std::string& out = term_.stdout_bytes;
  // clang-format off
  ASSERT_EQ(out.size(), std::string("first\r\n\r\nIllegal function call in line 6 of module VELDOR   at address 0000:0000\r\n").size());
  EXPECT_TRUE(out.starts_with("first\r\n\r\nIllegal function call in line 6 of module VELDOR   at address "));
  // clang-format on
  EXPECT_EQ(out[out.size() - 7], ':');
  EXPECT_EQ(term_.discards, 0);  // redirected: no key wait
}

TEST_F(Frame, BreakIsTakenAtTheNextLineStartAndExits130) {
  redirect_output();
  EXPECT_EQ(rt::run_program("VELDOR  ", "", &break_before_line_3), 130);
  EXPECT_EQ(term_.stdout_bytes, "xy*Break*");
}

// The caller's own steps between two lines of a run: a break noted in the lines before them is
// taken before they start; while they run the break signal has the caller's action (a break
// there would end the process, as between two runs), and the lines after them watch it again.
struct Between {
  const char* name;
  bool break_before;  // a break noted in the line before the steps
  int status;
  const char* out;
};

const Between kBetween[] = {
    {"NoBreakRunsTheStepsThenTheNextLine", false, 0, "1 steps 2 "},
    {"ABreakBeforeTheStepsIsTakenBeforeThem", true, 130, "1 *Break*"},
};

class BetweenLines : public Frame, public ::testing::WithParamInterface<Between> {};

bool g_break_before = false;
bool g_steps_had_callers_action = false;
bool g_watched_after = false;

bool break_signal_is_default() {
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  return now.sa_handler == SIG_DFL;
}

void steps_between_two_lines(rt::RunContext&) {
  rt::begin_statement(1);
  rt::console_write("1 ");
  if (g_break_before) std::raise(SIGINT);
  rt::between_lines([] {
    g_steps_had_callers_action = break_signal_is_default();
    rt::console_write("steps ");
  });
  g_watched_after = !break_signal_is_default();
  rt::begin_statement(2);
  rt::console_write("2 ");
  rt::end_program();
}

TEST_P(BetweenLines, TheStepsRunWithTheCallersBreakAction) {
  const Between& c = GetParam();
  redirect_output();
  // The break signal as a program started from a terminal finds it, whatever the test's caller
  // left it; given back after.
  struct sigaction callers {};
  sigaction(SIGINT, nullptr, &callers);
  std::signal(SIGINT, SIG_DFL);
  g_break_before = c.break_before;
  g_steps_had_callers_action = g_watched_after = false;
  EXPECT_EQ(rt::run_program("VELDOR  ", "", &steps_between_two_lines), c.status);
  EXPECT_EQ(term_.stdout_bytes, c.out);
  EXPECT_EQ(g_steps_had_callers_action, !c.break_before);
  EXPECT_EQ(g_watched_after, !c.break_before);
  EXPECT_TRUE(break_signal_is_default()) << "the run gives the break signal back";
  sigaction(SIGINT, &callers, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, BetweenLines, ::testing::ValuesIn(kBetween),
                         [](const auto& p) { return std::string(p.param.name); });

// A terminal that cannot be taken over for the run: the start-up failure's text alone on
// standard output, between line ends, with no location and no key wait; the procedure never
// runs, nothing reaches the screen, the terminal and the break key are put back, and the next
// run starts as if none had been refused.
bool g_procedure_ran = false;
void notes_that_it_ran(rt::RunContext&) {
  g_procedure_ran = true;
  rt::begin_statement(1);
  rt::end_program();
}

TEST_F(Frame, RefusedTerminalEndsTheStartWithItsTextAlone) {
  term_.refuse_start = true;
  term_.type("k");  // a key at hand: the refused start must not wait for it
  struct sigaction before {};
  sigaction(SIGINT, nullptr, &before);
  g_procedure_ran = false;
  EXPECT_EQ(rt::run_program("PLOVANTE", "", &notes_that_it_ran), 1);
  EXPECT_FALSE(g_procedure_ran);
  EXPECT_EQ(term_.stdout_bytes, "\r\nError during run-time initialization\r\n");
  EXPECT_EQ(term_.screen_bytes, "");
  EXPECT_EQ(term_.discards, 0);
  EXPECT_EQ(term_.keys.size(), 1u);
  EXPECT_GE(term_.restores, 1);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);

  term_.refuse_start = false;
  term_.stdout_bytes.clear();
  redirect_output();
  EXPECT_EQ(rt::run_program("VELDOR  ", "", &ends_normally), 0);
  EXPECT_EQ(term_.stdout_bytes, "done\r\n");
}

// On the screen: the report after an empty row (the output had ended its line) or "*Break*" at
// the cursor, then the key prompt on the next row, and the cursor below it once a key came.
// The key typed before the end does not answer the prompt.
struct ConsoleEndCase {
  const char* name;
  void (*procedure)(rt::RunContext&);
  int status;
  std::vector<std::string> rows;  // from row 1
  int final_row;
  int discards;  // the key wait's discard is the last; a break discards once before it
};

// clang-format off
const ConsoleEndCase kConsoleEnds[] = {
    {"FatalError", &fails_in_line_6, 1,
     {"first", "", "Illegal function call in line 6 of module PLOVANTE at address XXXX:XXXX", "",
      "Hit any key to return to system", ""},
     6, 1},
    {"Break", &break_before_line_3, 130, {"xy*Break*", "Hit any key to return to system", ""}, 3, 2},
};
// clang-format on

class ConsoleEnd : public Frame, public ::testing::WithParamInterface<ConsoleEndCase> {};

TEST_P(ConsoleEnd, KeyWaitWithAPersonAtTheConsole) {
  const ConsoleEndCase& c = GetParam();
  term_.type("q");  // typed before the end: must not answer the prompt
  term_.keys_after_discard = {'k'};
  term_.discards_before_keys = c.discards;
  EXPECT_EQ(rt::run_program("PLOVANTE", "", c.procedure), c.status);
  rt_test::VirtualScreen screen(80, 25);
  screen.feed(term_.screen_bytes);
  for (std::size_t r = 0; r < c.rows.size(); ++r) {
    SCOPED_TRACE(r + 1);
    std::string row = screen.row(static_cast<int>(r + 1));
    if (row.size() > 9 && row[row.size() - 5] == ':') row.replace(row.size() - 9, 9, "XXXX:XXXX");
    EXPECT_EQ(row, c.rows[r]);
  }
  EXPECT_EQ(screen.cursor_row, c.final_row);
  EXPECT_EQ(screen.cursor_column, 1);
  EXPECT_EQ(term_.discards, c.discards);
  EXPECT_TRUE(term_.keys.empty());
  EXPECT_EQ(term_.stdout_bytes, "");
}

INSTANTIATE_TEST_SUITE_P(Ends, ConsoleEnd, ::testing::ValuesIn(kConsoleEnds),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Frame, NoKeyWaitWhenOnlyInputIsRedirected) {
  term_.stdin_console = false;
  EXPECT_EQ(rt::run_program("PLOVANTE", "", &fails_in_line_6), 1);
  EXPECT_EQ(term_.screen_bytes.find("Hit any key"), std::string::npos);
  EXPECT_NE(term_.screen_bytes.find("Illegal function call"), std::string::npos);
}

// A file whose close fails when the normal end closes it: the report names the last numbered
// line, since the end has no line of its own.
void ends_with_a_file_open(rt::RunContext&) {
  rt::begin_statement(110);
  rt::open_random("KORANTIX.CFG", 1, -1);
  rt::begin_statement(120);
  rt::print_text("open", true);
  rt::end_program();
}

TEST_F(Frame, ErrorWhileTheNormalEndClosesNamesTheLastLine) {
  redirect_output();
  rt_test::FakeHostFileSystem files;
  rt_test::ScopedHostFileSystem installed(files);
  files.add("C:\\ZR30\\KORANTIX.CFG").close_failure = rt::HostFailure::access_refused;
  EXPECT_EQ(rt::run_program("PLOVANTE", "", &ends_with_a_file_open), 1);
  const std::string& out = term_.stdout_bytes;
  EXPECT_TRUE(out.starts_with(
      "open\r\n\r\nPath/File access error in line 120 of module PLOVANTE at address "))
      << out;
  EXPECT_EQ(out.size(),
            std::string("open\r\n\r\nPath/File access error in line 120 of module PLOVANTE at "
                        "address XXXX:XXXX\r\n")
                .size())
      << out;  // one report, nothing after it
  // The end closed the file once, and the run's table let it go then: no second close.
  EXPECT_EQ(std::count(files.log.begin(), files.log.end(), "close"), 1);
}

TEST(FatalReport, ExactForm) {
  EXPECT_EQ(rt::fatal_report_text(76, 110, "VELDOR  ", 0x1F3A045C),
            "\r\nPath not found in line 110 of module VELDOR   at address 1F3A:045C\r\n");
  EXPECT_EQ(rt::fatal_report_text(6, 130, "PLOVANTE", 0x00000001),
            "\r\nOverflow in line 130 of module PLOVANTE at address 0000:0001\r\n");
  EXPECT_EQ(rt::fatal_report_text(200, 5, "PLOVANTE", 0xABCDEF01),
            "\r\nUnprintable error in line 5 of module PLOVANTE at address ABCD:EF01\r\n");
}

}  // namespace
