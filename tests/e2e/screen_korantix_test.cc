// KORANTIX on a real terminal: the screen under tmux after runs that scroll, wrap, fail and are
// broken off, the key wait, and the terminal put back as it was after every end.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "e2e/board_files.h"
#include "e2e/e2e_util.h"
#include "e2e/tmux_harness.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

using e2e::Cursor;
using e2e::TmuxTerminal;
using namespace std::chrono_literals;

// Shell commands that write a marked text on every row of the screen, the bottom row included,
// so that a test can see which rows the program blanked.
std::string fill_screen(int height) {
  return "i=1; while [ $i -le " + std::to_string(height) +
         " ]; do printf '\\033[%d;1HOLD SCREEN ROW %d' $i $i; i=$((i+1)); done";
}

class ScreenKorantix : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    std::filesystem::create_directory(board_ / "DISP");
    std::string screen;
    for (int n = 1; n <= 8; ++n) screen += std::string(78, ' ') + "\r\n";
    e2e::write_file(board_ / "DISP" / "VELDOR.BBS", screen);
  }

  void configure(int nodes, const std::string& dir = "DISP\\") {
    e2e::write_file(board_ / "KORANTIX.CFG", e2e::config_record(nodes, dir));
  }

  e2e::Launch launch() const { return e2e::launch_in(board_.path(), KORANTIX_BIN); }

  // After every end: the terminal settings as before the program, the cursor shown, and on
  // standard error nothing, or the line of the run-time error that ended the run.
  static void expect_terminal_restored(TmuxTerminal& term, const std::string& error_line = "") {
    e2e::expect_terminal_restored(term);
    EXPECT_EQ(term.program_stderr(), error_line);
  }

  // The line on standard error after the display directory NOPE\ was not found.
  std::string nope_not_found() const {
    return "KORANTIX: line 110: " + std::filesystem::canonical(board_.path()).string() +
           "/NOPE: No such file or directory (76, Path not found)\n";
  }

  // Waits for the key wait, proves that it waits, ends it with `key` and checks the end.
  static void answer_key_wait(TmuxTerminal& term, int prompt_row, const std::string& key,
                              int expected_status) {
    ASSERT_TRUE(term.wait_row(prompt_row, "Hit any key to return to system"));
    ASSERT_TRUE(term.wait_cursor(32, prompt_row));
    EXPECT_TRUE(term.still_running_after(300ms)) << "the key wait did not wait";
    term.send_bytes(key);
    ASSERT_TRUE(term.exited_with(expected_status));
    // The key is not echoed; the line end after it leaves the cursor below the prompt.
    EXPECT_EQ(term.screen().row(prompt_row), "Hit any key to return to system");
    EXPECT_EQ(term.cursor(), (Cursor{1, prompt_row + 1, true}));
  }

  e2e::ScratchDirectory board_;
};

// clear_screen blanks every row, the bottom row too; the output area (rows 1 to height - 1)
// scrolls when a line end falls on its last row, and the bottom row never scrolls.  The screen
// stays as the output left it, cursor on the row after the last line.
struct ScrollCase {
  const char* name;
  int width, height;
  int nodes;
};

class ScreenScrolling : public ScreenKorantix, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(ScreenScrolling, OutputAreaScrollsAndTheBottomRowStaysBlank) {
  const ScrollCase& c = GetParam();
  configure(c.nodes);
  e2e::write_file(board_ / "ACTIVITY.001", e2e::record("(MAIL.BAT) upload successful") +
                                               e2e::record("upload successful") +
                                               e2e::record("download successful"));
  TmuxTerminal term(c.width, c.height);
  e2e::Launch l = launch();
  l.before = fill_screen(c.height);
  const std::string day_before = e2e::today_text();
  ASSERT_TRUE(term.start(l));
  ASSERT_TRUE(term.exited_with(0, 20s));
  const std::string day_after = e2e::today_text();

  std::vector<std::string> lines = {"Date screen updated ... " + day_before};
  for (int node = 1; node <= c.nodes; ++node) {
    for (std::string& row : e2e::progress_rows(node, 1, 2, 1)) lines.push_back(row);
  }
  lines.push_back("VELDOR.BBS updated....All done");
  const int area = c.height - 1;
  // After the last line end the cursor stands on the row below the last line, at most on the
  // last row of the output area; the rows above it hold the last lines.
  const int cursor_row = std::min(static_cast<int>(lines.size()) + 1, area);
  std::vector<std::string> expected(lines.end() - (cursor_row - 1), lines.end());
  expected.resize(static_cast<std::size_t>(c.height));

  e2e::Screen screen = term.screen();
  if (screen.row(1) == "Date screen updated ... " + day_after) expected[0] = screen.row(1);
  EXPECT_EQ(screen.rows, expected) << screen.dump();
  EXPECT_EQ(term.cursor(), (Cursor{1, cursor_row, true}));
  expect_terminal_restored(term);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenScrolling,
                         ::testing::Values(ScrollCase{"OneNodeStandardScreen", 80, 25, 1},
                                           ScrollCase{"TwelveNodesScrollPastThe24Rows", 80, 25, 12},
                                           ScrollCase{"FiveNodesFitA30RowScreen", 100, 30, 5},
                                           ScrollCase{"TwelveNodesScrollA30RowScreen", 100, 30,
                                                      12}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// On a narrow screen a text wraps at the screen's own last column, the fit rule moves a number
// item that does not fit to the next row, and a line that ends exactly in the last column gets
// one line end, not two.
TEST_F(ScreenKorantix, NarrowScreenWrapsAndFitsItemsToItsOwnWidth) {
  configure(1);
  TmuxTerminal term(30, 12);
  ASSERT_TRUE(term.start(launch()));
  ASSERT_TRUE(term.exited_with(0));
  // Rows 1 to 3 (the banner, its date and the start of the block) have scrolled away.
  const std::vector<std::string> expected = {"om Node:  1",
                                             " and updating counts.",
                                             "Updating VELDOR Door Entries=",
                                             " 0",
                                             "Updating Packet Uploads     =",
                                             " 0",
                                             "Updating Packet Downloads   =",
                                             " 0",
                                             "------------------------------",
                                             "VELDOR.BBS updated....All done",
                                             "",
                                             ""};
  EXPECT_EQ(term.screen().rows, expected) << term.screen().dump();
  EXPECT_EQ(term.cursor(), (Cursor{1, 11, true}));
  expect_terminal_restored(term);
}

// Characters are written light grey on black.
TEST_F(ScreenKorantix, OutputIsLightGreyOnBlack) {
  configure(1);
  TmuxTerminal term;
  ASSERT_TRUE(term.start(launch()));
  ASSERT_TRUE(term.wait_exit());
  std::string escapes = term.screen_with_escapes();
  const std::string colours = "\x1b[37m\x1b[40m";
  ASSERT_TRUE(escapes.starts_with(colours + "Date screen updated ... ")) << escapes;
  EXPECT_EQ(escapes.find('\x1b', colours.size()), std::string::npos) << escapes;
}

// The fatal report at the cursor, after an empty row; then the key wait, ended by one key of
// any kind, which is not echoed.  A key typed before the error does not answer it.
struct KeyCase {
  const char* name;
  std::string key;
};

class ScreenFatalKeyWait : public ScreenKorantix, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ScreenFatalKeyWait, ReportThenOneKeyEndsTheWait) {
  configure(1, "NOPE\\");
  TmuxTerminal term;
  e2e::Launch l = launch();
  l.typed_ahead = "y";
  ASSERT_TRUE(term.start(l));
  ASSERT_TRUE(term.wait_text("Path not found"));
  answer_key_wait(term, 10, GetParam().key, 1);
  e2e::Screen screen = term.screen();
  for (int r = 2; r <= 6; ++r)
    EXPECT_EQ(screen.row(r), e2e::progress_rows(1, 0, 0, 0)[static_cast<std::size_t>(r - 2)]);
  EXPECT_EQ(screen.row(7), "");
  EXPECT_EQ(e2e::mask_address(screen.row(8)),
            "Path not found in line 110 of module VELDOR   at address XXXX:XXXX");
  EXPECT_EQ(screen.row(9), "");
  expect_terminal_restored(term, nope_not_found());
}

INSTANTIATE_TEST_SUITE_P(Keys, ScreenFatalKeyWait,
                         ::testing::Values(KeyCase{"Letter", "x"}, KeyCase{"Enter", "\r"},
                                           KeyCase{"UpArrow", "\x1b[A"}, KeyCase{"F1", "\x1bOP"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// With standard input or standard output redirected nobody is asked for a key: the program
// ends at once after the report.
struct RedirectCase {
  const char* name;
  bool stdin_redirected;
  bool stdout_redirected;
};

class ScreenNoKeyWait : public ScreenKorantix,
                        public ::testing::WithParamInterface<RedirectCase> {};

TEST_P(ScreenNoKeyWait, ReportWithoutPromptWhenRedirected) {
  const RedirectCase& c = GetParam();
  configure(1, "NOPE\\");
  TmuxTerminal term;
  e2e::Launch l = launch();
  const std::string out_file = (term.control_dir() / "out").string();
  if (c.stdin_redirected) l.stdin_from = "/dev/null";
  if (c.stdout_redirected) l.stdout_to = out_file;
  l.before = fill_screen(25);
  ASSERT_TRUE(term.start(l));
  ASSERT_TRUE(term.exited_with(1)) << "the program waited";
  e2e::Screen screen = term.screen();
  EXPECT_FALSE(screen.contains("Hit any key")) << screen.dump();
  const std::string report = "Path not found in line 110 of module VELDOR   at address XXXX:XXXX";
  if (c.stdout_redirected) {
    // The report goes with the output into the file; the screen was only cleared.
    const std::string out = e2e::mask_address(e2e::read_file(out_file));
    EXPECT_TRUE(out.ends_with("------------------------------\r\n\r\n" + report + "\r\n")) << out;
    EXPECT_EQ(screen.rows, std::vector<std::string>(25)) << screen.dump();
    EXPECT_EQ(term.cursor(), (Cursor{1, 1, true}));
  } else {
    EXPECT_EQ(e2e::mask_address(screen.row(8)), report) << screen.dump();
    EXPECT_EQ(screen.row(9), "");
    EXPECT_EQ(term.cursor(), (Cursor{1, 9, true}));
  }
  expect_terminal_restored(term, nope_not_found());
}

INSTANTIATE_TEST_SUITE_P(Redirections, ScreenNoKeyWait,
                         ::testing::Values(RedirectCase{"StandardInput", true, false},
                                           RedirectCase{"StandardOutput", false, true},
                                           RedirectCase{"Both", true, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The break signal during a long scan ends the run at the next line: "*Break*" at the cursor,
// the key wait, exit status 130.
TEST_F(ScreenKorantix, BreakDuringAScan) {
  configure(1);
  // A sparse log of 64 GiB: hundreds of millions of records, far more than the test waits for.
  e2e::write_file(board_ / "ACTIVITY.001", "");
  std::filesystem::resize_file(board_ / "ACTIVITY.001", std::uintmax_t{64} << 30);
  TmuxTerminal term;
  ASSERT_TRUE(term.start(launch()));
  ASSERT_TRUE(term.wait_text("Date screen updated ... "));
  ASSERT_TRUE(term.still_running_after(100ms));
  EXPECT_FALSE(term.cursor().visible) << "the cursor shows while nobody is asked anything";
  ASSERT_TRUE(term.interrupt());
  ASSERT_TRUE(term.wait_row(2, "*Break*"));
  answer_key_wait(term, 3, "z", 130);
  expect_terminal_restored(term);
}

// A display file that another run holds: the counts are on the screen, the run puts the
// terminal back without asking for a key, its one line goes to standard error, status 1, and
// the display file is untouched.
TEST_F(ScreenKorantix, HeldDisplayFileEndsWithoutTheKeyWait) {
  configure(1);
  e2e::write_file(board_ / "ACTIVITY.001", e2e::record("(MAIL.BAT)"));
  const std::filesystem::path display = board_ / "DISP" / "VELDOR.BBS";
  const std::string before = e2e::read_file(display);
  const int held = open(display.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  TmuxTerminal term;
  ASSERT_TRUE(term.start(launch()));
  const ::testing::AssertionResult ended = term.exited_with(1);
  close(held);
  ASSERT_TRUE(ended);
  EXPECT_EQ(term.program_stderr(), "Another run is under way in " +
                                       std::filesystem::canonical(display).string() +
                                       "; nothing was done.\n");
  const e2e::Screen screen = term.screen();
  EXPECT_TRUE(screen.row(1).starts_with("Date screen updated ... ")) << screen.dump();
  const std::vector<std::string> rows = e2e::progress_rows(1, 1, 0, 0);
  for (std::size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(screen.row(static_cast<int>(i) + 2), rows[i]) << screen.dump();
  for (int row = 7; row <= 25; ++row) EXPECT_EQ(screen.row(row), "") << screen.dump();
  EXPECT_EQ(term.cursor(), (Cursor{1, 7, true}));
  e2e::expect_terminal_restored(term);
  EXPECT_EQ(e2e::read_file(display), before);
}

// The signals that end a program from outside put the terminal back before it dies of them.
TEST_F(ScreenKorantix, TerminationSignalDuringAScanRestoresTheTerminal) {
  configure(1);
  e2e::write_file(board_ / "ACTIVITY.001", "");
  std::filesystem::resize_file(board_ / "ACTIVITY.001", std::uintmax_t{64} << 30);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    TmuxTerminal term;
    e2e::Launch l = launch();
    l.before = "ulimit -c 0";  // SIGQUIT would dump core
    ASSERT_TRUE(term.start(l));
    ASSERT_TRUE(term.wait_text("Date screen updated ... "));
    const pid_t pid = term.program_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, sig), 0);
    ASSERT_TRUE(term.exited_with(128 + sig));
    e2e::expect_terminal_restored(term);
  }
}

// A terminal that never answers the cursor position query: the start goes on after a short
// wait.  A pseudo-terminal of the test's own that never writes a byte to the program.
TEST_F(ScreenKorantix, TerminalThatNeverAnswersDoesNotHangTheStart) {
  configure(1);
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave_name = ptsname(master);
  struct winsize ws {};
  ws.ws_col = 80;
  ws.ws_row = 25;
  ioctl(master, TIOCSWINSZ, &ws);

  const auto started = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    setenv("TERM", "xterm", 1);  // a terminal that takes the query, whatever TERM the test has
    int slave = open(slave_name.c_str(), O_RDWR);  // the session's controlling terminal
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(null_fd, 2);
    if (chdir(board_.path().c_str()) != 0) _exit(120);
    execl(KORANTIX_BIN, KORANTIX_BIN, static_cast<char*>(nullptr));
    _exit(121);
  }
  ASSERT_GT(pid, 0);
  std::string screen;
  int wstatus = 0;
  bool ended = false;
  while (std::chrono::steady_clock::now() - started < 10s) {
    struct pollfd p {
      master, POLLIN, 0
    };
    if (poll(&p, 1, 20) > 0) {
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) screen.append(buf, static_cast<std::size_t>(n));
    }
    if (waitpid(pid, &wstatus, WNOHANG) == pid) {
      ended = true;
      break;
    }
  }
  const auto took = std::chrono::steady_clock::now() - started;
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &wstatus, 0);
  }
  close(master);
  ASSERT_TRUE(ended) << "the start hung on the cursor query";
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  EXPECT_LT(took, 5s);
  EXPECT_NE(screen.find("\x1b[6n"), std::string::npos);
  EXPECT_NE(screen.find("VELDOR.BBS updated....All done"), std::string::npos);
}

}  // namespace
