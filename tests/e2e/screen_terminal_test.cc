// The terminals a Linux user meets, on real terminals (tmux, and pseudo-terminals of the test's
// own): one that hangs up while a key is awaited, Enter sent as a line feed, TERM=dumb and
// emacs, a resize while an answer is edited, the interrupt keys during a scan, a break signal
// that the caller ignores, a Latin-1 terminal, and one screen write per typed key.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/board_files.h"
#include "e2e/e2e_util.h"
#include "e2e/strace_util.h"
#include "e2e/tmux_harness.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using e2e::config_record;
using e2e::Cursor;
using e2e::read_file;
using e2e::sh_quote;
using e2e::TmuxTerminal;
using e2e::write_file;
using namespace std::chrono_literals;

using e2e::kNodePrompt;
using e2e::kDirPrompt;
using e2e::kDirectory;

// A board whose scan runs far longer than any test waits: one node, a sparse log of 64 GiB.
void long_scan_board(const fs::path& board) {
  fs::create_directory(board / "DISP");
  write_file(board / "DISP" / "VELDOR.BBS", e2e::usage_screen(8));
  write_file(board / "KORANTIX.CFG", config_record(1, "DISP\\"));
  write_file(board / "ACTIVITY.001", "");
  fs::resize_file(board / "ACTIVITY.001", std::uintmax_t{64} << 30);
}

// A pseudo-terminal of the test's own, 80 x 25, with a program on its slave side as the
// controlling terminal of a session of its own: for what tmux cannot do (hang up, pass bytes
// above 127 through unchanged).
class OwnTerminal {
 public:
  OwnTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_name_ = ptsname(master_);
    struct winsize ws {};
    ws.ws_col = 80;
    ws.ws_row = 25;
    ioctl(master_, TIOCSWINSZ, &ws);
  }
  ~OwnTerminal() {
    hang_up();
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool ready() const { return !slave_name_.empty(); }

  /// Starts `binary` in `dir`, standard output to the file `out` of `dir` when `to_file`,
  /// with SIGHUP ignored (as under nohup) and `env` set.
  void start(const std::string& binary, const fs::path& dir, bool to_file,
             const std::vector<std::pair<std::string, std::string>>& env = {}) {
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      const int slave = open(slave_name_.c_str(), O_RDWR);  // the controlling terminal
      if (chdir(dir.c_str()) != 0) _exit(120);
      const int out = to_file ? open("out", O_WRONLY | O_CREAT | O_TRUNC, 0644) : slave;
      const int null_fd = open("/dev/null", O_WRONLY);
      dup2(slave, 0);
      dup2(out, 1);
      dup2(null_fd, 2);
      signal(SIGHUP, SIG_IGN);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
      _exit(121);
    }
  }
  /// Reads what the program shows until `done` holds for it (and what `extra` gives), at
  /// most 10 s; whether it came.
  bool read_until(const std::function<bool(const std::string&)>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done(shown_)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      struct pollfd p {
        master_, POLLIN, 0
      };
      if (poll(&p, 1, 20) > 0) {
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) shown_.append(buf, static_cast<std::size_t>(n));
      }
    }
    return true;
  }
  void send(std::string_view bytes) {
    if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      ADD_FAILURE() << "the keys could not be sent";
    }
  }
  /// Closes the master side: the terminal is gone.
  void hang_up() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  /// The exit status once the program has ended within `limit`, else nothing.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 5s) {
    int wstatus = 0;
    for (const auto stop = std::chrono::steady_clock::now() + limit;
         std::chrono::steady_clock::now() < stop;) {
      if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
        ended_ = true;
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }
  const std::string& shown() const { return shown_; }

 private:
  int master_ = -1;
  std::string slave_name_;
  pid_t pid_ = 0;
  bool ended_ = false;
  std::string shown_;
};

class Terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }
  e2e::Launch launch(const std::string& binary) const {
    return e2e::launch_in(dir_.path(), binary);
  }
  std::string config() const { return read_file(dir_ / "KORANTIX.CFG"); }
  e2e::ScratchDirectory dir_;
};

// ---- A terminal that hangs up ---------------------------------------------------------------

struct HangUpCase {
  const char* name;
  const char* program;      // "PLOVANTE" at its first question, "KORANTIX" at its key wait
  bool stdout_to_file;      // standard output to the file "out" of the directory
  const char* waiting_for;  // what the pseudo-terminal shows once the key is awaited
};

const HangUpCase kHangUpCases[] = {
    {"PlovanteQuestion", "PLOVANTE", false, "->? "},
    {"PlovanteQuestionOutputToAFile", "PLOVANTE", true, "->? "},
    {"KorantixKeyWait", "KORANTIX", false, "Hit any key to return to system"},
};

class HangUp : public Terminal, public ::testing::WithParamInterface<HangUpCase> {};

// The program runs on a pseudo-terminal of the test's own with SIGHUP ignored (as under nohup);
// once it waits for a key the master side is closed: the terminal is gone.  The wait ends at
// once, as at the end of a redirected input: status 1, nothing written to the configuration.
TEST_P(HangUp, EndsTheWaitAtOnce) {
  const HangUpCase& c = GetParam();
  const bool korantix = std::string(c.program) == "KORANTIX";
  if (korantix) write_file(dir_ / "KORANTIX.CFG", config_record(1, "NOWHERE\\"));
  OwnTerminal pty;
  ASSERT_TRUE(pty.ready());
  pty.start(korantix ? KORANTIX_BIN : PLOVANTE_BIN, dir_.path(), c.stdout_to_file);
  // What the terminal shows, or what standard output holds when that is a file.
  ASSERT_TRUE(pty.read_until([&](const std::string& shown) {
    return (shown + read_file(dir_ / "out")).find(c.waiting_for) != std::string::npos;
  })) << pty.shown();
  pty.hang_up();
  const std::optional<int> status = pty.wait_exit();
  ASSERT_TRUE(status) << "the program went on waiting for a key of a terminal that is gone";
  EXPECT_EQ(*status, 1);
  if (korantix) {
    EXPECT_EQ(config(), config_record(1, "NOWHERE\\"));
  } else {
    EXPECT_FALSE(fs::exists(dir_ / "KORANTIX.CFG"));
  }
  if (c.stdout_to_file) {
    EXPECT_TRUE(
        e2e::mask_address(read_file(dir_ / "out"))
            .ends_with(kNodePrompt + e2e::fatal_report("Input past end of file", 60, "PLOVANTE")));
  }
}

INSTANTIATE_TEST_SUITE_P(Waits, HangUp, ::testing::ValuesIn(kHangUpCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- Enter as a line feed ---------------------------------------------------------------------

struct LineEndCase {
  const char* name;
  std::string first, second;  // the keys of the two answers, Enter included
};

const LineEndCase kLineEndCases[] = {
    {"LineFeed", "3\n", kDirectory + "\n"},
    {"KeypadEnterAsTmuxSendsIt", "3\n", kDirectory + "\n"},
    {"CarriageReturnLineFeed", "3\r\n", kDirectory + "\r\n"},
};

class LineEnd : public Terminal, public ::testing::WithParamInterface<LineEndCase> {};

TEST_P(LineEnd, EndsTheAnswer) {
  const LineEndCase& c = GetParam();
  TmuxTerminal term;
  ASSERT_TRUE(term.start(launch(PLOVANTE_BIN)));
  ASSERT_TRUE(term.wait_cursor(56, 5));
  if (std::string(c.name) == "KeypadEnterAsTmuxSendsIt") {
    term.type("3");
    term.keys({"KPEnter"});
  } else {
    term.send_bytes(c.first);
  }
  ASSERT_TRUE(term.wait_cursor(29, 9));
  EXPECT_EQ(term.screen().row(5), kNodePrompt + "3");
  term.send_bytes(c.second);
  ASSERT_TRUE(term.exited_with(0));
  EXPECT_EQ(term.screen().row(9), kDirPrompt + kDirectory);
  EXPECT_EQ(config(), config_record(3, kDirectory));
  e2e::expect_terminal_restored(term);
}

INSTANTIATE_TEST_SUITE_P(Keys, LineEnd, ::testing::ValuesIn(kLineEndCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- Terminals that cannot address the cursor ---------------------------------------------

class PlainTerminal : public Terminal, public ::testing::WithParamInterface<const char*> {};

// Not one escape sequence reaches the terminal: the dialogue is text and line ends, and the
// line editor echoes as it goes, Backspace as BS, blank, BS.
TEST_P(PlainTerminal, GetsTextAndLineEndsOnly) {
  TmuxTerminal term;
  e2e::Launch l = launch(PLOVANTE_BIN);
  l.before = std::string("export TERM=") + GetParam();
  ASSERT_TRUE(term.start(l));
  ASSERT_TRUE(term.wait_text("->?"));
  term.type("34");
  term.send_bytes("\x7f");
  term.type("\r");
  ASSERT_TRUE(term.wait_text("   ->?"));
  term.type(kDirectory + "\r");
  ASSERT_TRUE(term.exited_with(0));
  const std::string raw = term.raw_output();
  EXPECT_EQ(raw.find('\x1b'), std::string::npos) << raw;
  // Line ends as the program sends them, CR LF, which the terminal's output settings turn
  // into CR CR LF.
  EXPECT_NE(raw.find("Veldor\r\r\n" + kNodePrompt + "34\b \b\r\r\n\r\r\n\r\r\n"), std::string::npos)
      << raw;
  EXPECT_NE(raw.find(kDirPrompt + kDirectory + "\r\r\n"), std::string::npos) << raw;
  EXPECT_EQ(config(), config_record(3, kDirectory));
  EXPECT_EQ(term.stty_after(), term.stty_before());
}

INSTANTIATE_TEST_SUITE_P(Types, PlainTerminal, ::testing::Values("dumb", "emacs"),
                         [](const auto& param_info) { return std::string(param_info.param); });

// ---- A resize while an answer is edited ---------------------------------------------------

// A size of the terminal, and where the cursor waits once the line is laid out for it.
struct Size {
  int width, height;
  Cursor cursor;
};

struct ResizeCase {
  const char* name;
  std::vector<Size> sizes;        // the terminal's sizes in turn
  int first_row;                  // the row the rows below begin with
  std::vector<std::string> rows;  // rows from `first_row` on, at the last size
};

const std::string kLong = std::string(30, 'a') + std::string(30, 'b');

// The whole dialogue up to the answer, as the reference screen of 80 x 25 shows it, the answer
// on one row: what a terminal that shrank and grew again must show once more.
const std::vector<std::string> kWholeDialogue = {
    e2e::kBanner,       "", "", "Enter how many nodes running Veldor",
    kNodePrompt + "3",  "", "", "Enter the PATH for where you keep your display files",
    kDirPrompt + kLong, "",
};

// clang-format off
const ResizeCase kResizeCases[] = {
    {"NarrowerWrapsTheLineAgain", {{60, 20, Cursor{29, 10, true}}},
     9, {kDirPrompt + kLong.substr(0, 32), kLong.substr(32)}},
    {"WiderTakesItOnOneRow", {{100, 30, Cursor{89, 9, true}}},
     9, {kDirPrompt + kLong, ""}},
    // Narrower than the prompt: the line begins on the next row, and none of the screen's text
    // is lost for the wider terminal after it.
    {"NarrowerThanThePromptThenWiderShowsItAllAgain",
     {{20, 25, Cursor{1, 13, true}}, {132, 25, Cursor{89, 9, true}}},
     1, kWholeDialogue},
    // Too low for the rows above the prompt: they come back when the terminal is high again.
    {"LowerThenHigherShowsTheRowsAboveAgain",
     {{40, 6, Cursor{9, 5, true}}, {132, 25, Cursor{89, 9, true}}},
     1, kWholeDialogue},
};
// clang-format on

class Resize : public Terminal, public ::testing::WithParamInterface<ResizeCase> {};

TEST_P(Resize, LaysTheLineOutForTheNewSize) {
  const ResizeCase& c = GetParam();
  TmuxTerminal term;
  ASSERT_TRUE(term.start(launch(PLOVANTE_BIN)));
  ASSERT_TRUE(term.wait_cursor(56, 5));
  term.type("3\r");
  ASSERT_TRUE(term.wait_cursor(29, 9));
  term.type(kLong);
  ASSERT_TRUE(term.wait_cursor(9, 10));
  for (const Size& size : c.sizes) {
    term.resize(size.width, size.height);
    ASSERT_TRUE(term.wait_cursor(size.cursor.column, size.cursor.row))
        << size.width << " x " << size.height;
  }
  const e2e::Screen s = term.screen();
  EXPECT_EQ(s.row(5), kNodePrompt + "3") << s.dump();
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    EXPECT_EQ(s.row(c.first_row + static_cast<int>(i)), c.rows[i]) << s.dump();
  }
  term.type("\r");
  ASSERT_TRUE(term.exited_with(0));
  EXPECT_EQ(config(), config_record(3, kLong));
  // The settings as before, but for the size, which the resize changed.
  auto without_size = [](const std::string& stty) { return stty.substr(stty.find('\n')); };
  EXPECT_EQ(without_size(term.stty_after()), without_size(term.stty_before()));
  EXPECT_TRUE(term.cursor().visible);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Resize, ::testing::ValuesIn(kResizeCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- The interrupt keys during a scan -------------------------------------------------------

struct ScanKeyCase {
  const char* name;
  std::string key;
  int status;
};

const ScanKeyCase kScanKeyCases[] = {
    {"CtrlCBreaks", "\x03", 130},
    {"CtrlBackslashQuits", "\x1c", 128 + SIGQUIT},
};

class ScanKey : public Terminal, public ::testing::WithParamInterface<ScanKeyCase> {};

TEST_P(ScanKey, EndsTheRunWithTheTerminalPutBack) {
  const ScanKeyCase& c = GetParam();
  long_scan_board(dir_.path());
  TmuxTerminal term;
  e2e::Launch l = launch(KORANTIX_BIN);
  // The keys' signals go to the whole foreground group, the pane's shell too: it takes them
  // with a trap (the program starts with them at their defaults) and records the status.
  l.before = "ulimit -c 0; trap : INT QUIT";
  ASSERT_TRUE(term.start(l));
  ASSERT_TRUE(term.wait_text("Date screen updated ... "));
  term.send_bytes(c.key);
  if (c.status == 130) {
    ASSERT_TRUE(term.wait_row(2, "*Break*"));
    ASSERT_TRUE(term.wait_cursor(32, 3));
    term.type("z");
  }
  ASSERT_TRUE(term.exited_with(c.status));
  e2e::expect_terminal_restored(term);
}

INSTANTIATE_TEST_SUITE_P(Keys, ScanKey, ::testing::ValuesIn(kScanKeyCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- A break signal that the caller ignores -------------------------------------------------

struct IgnoredBreakCase {
  const char* name;
  std::string keys;  // typed after the ignored signal
  int status;
};

const IgnoredBreakCase kIgnoredBreakCases[] = {
    {"SignalDoesNothing", "3\r" + kDirectory + "\r", 0},
    {"CtrlCStillBreaks", "\x03", 130},
};

class IgnoredBreak : public Terminal, public ::testing::WithParamInterface<IgnoredBreakCase> {};

// SIGINT ignored as a script's background job has it: the signal sent while the question waits
// would be taken at once by a watch armed for it; ignored, it leaves the dialogue to finish.
TEST_P(IgnoredBreak, SignalStaysIgnored) {
  const IgnoredBreakCase& c = GetParam();
  TmuxTerminal term;
  e2e::Launch l = launch(PLOVANTE_BIN);
  l.before = "trap '' INT";
  ASSERT_TRUE(term.start(l));
  ASSERT_TRUE(term.wait_cursor(56, 5));
  ASSERT_TRUE(term.interrupt());
  term.send_bytes(c.keys);
  if (c.status == 130) {
    ASSERT_TRUE(term.wait_row(6, "Hit any key to return to system"));
    ASSERT_TRUE(term.wait_cursor(32, 6));
    term.type("q");
  }
  ASSERT_TRUE(term.exited_with(c.status));
  EXPECT_EQ(fs::exists(dir_ / "KORANTIX.CFG"), c.status == 0);
  e2e::expect_terminal_restored(term);
}

INSTANTIATE_TEST_SUITE_P(Ways, IgnoredBreak, ::testing::ValuesIn(kIgnoredBreakCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- A Latin-1 terminal -------------------------------------------------------------------

// The keys come as Latin-1 bytes and the echo goes out in Latin-1: é is stored as its code
// page byte, and Ctrl-A, whose face the set lacks, shows as its ASCII stand-in.
TEST_F(Terminal, Latin1KeysAndGlyphs) {
  e2e::ScratchDirectory locales;
  const std::string name = "en_US.ISO-8859-1";
  const e2e::Captured made = e2e::run_captured(
      {"localedef", "-i", "en_US", "-f", "ISO-8859-1", (locales / name).string()});
  if (!fs::exists(locales / name / "LC_CTYPE"))
    GTEST_SKIP() << "no Latin-1 locale can be made here (localedef and its sources missing)";
  (void)made;
  OwnTerminal pty;
  ASSERT_TRUE(pty.ready());
  pty.start(PLOVANTE_BIN, dir_.path(), false,
            {{"LOCPATH", locales.path().string()}, {"LC_ALL", name}, {"TERM", "xterm"}});
  ASSERT_TRUE(
      pty.read_until([](const std::string& s) { return s.ends_with("->? \x1b[4 q\x1b[?25h"); }));
  pty.send("3\r");
  ASSERT_TRUE(
      pty.read_until([](const std::string& s) { return s.ends_with("   ->? \x1b[4 q\x1b[?25h"); }));
  const std::size_t before = pty.shown().size();
  pty.send(
      "AB\xe9"
      "CD\x01/");
  ASSERT_TRUE(pty.read_until([&](const std::string& s) {
    return s.size() > before && s.find("/", before) != std::string::npos &&
           s.ends_with("\x1b[?25h");
  })) << pty.shown();
  pty.send("\r");
  ASSERT_EQ(pty.wait_exit(), 0);
  const std::string echo = pty.shown().substr(before);
  EXPECT_NE(echo.find("AB\xe9"
                      "CDo/"),
            std::string::npos)
      << echo;
  EXPECT_EQ(echo.find('\xe2'), std::string::npos) << echo;  // no UTF-8 glyph
  EXPECT_EQ(config(), config_record(3,
                                    "AB\x82"
                                    "CD\x01/"));
}

// ---- One write per typed key ----------------------------------------------------------------

// Under strace: between the read of one key and the read of the next the program writes to the
// terminal once, the echo, the cursor and its shape in one piece.
TEST_F(Terminal, OneWritePerTypedKey) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  TmuxTerminal term;
  const fs::path trace = term.control_dir() / "trace";
  const std::string command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" '" +
                              e2e::find_strace() + "' -qq -o " + sh_quote(trace.string()) +
                              " -e trace=read,write -- " + sh_quote(PLOVANTE_BIN);
  const fs::path script = term.control_dir() / "traced.sh";
  write_file(script, "#!/bin/sh\n" + command + "\n");
  fs::permissions(script, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  ASSERT_TRUE(term.start(launch(script.string())));
  ASSERT_TRUE(term.wait_cursor(56, 5));
  int column = 56;
  for (const char* key : {"1", "2", "\x1b[D", "\x7f", "3"}) {
    term.send_bytes(key);
    column +=
        std::string(key) == "1" || std::string(key) == "2" || std::string(key) == "3" ? 1 : -1;
    ASSERT_TRUE(term.wait_cursor(column, 5)) << key;
  }
  term.type("\r\r");
  ASSERT_TRUE(term.exited_with(0));
  // The key reads of the dialogue's first line and the writes between them.
  std::istringstream lines(read_file(trace));
  std::vector<int> writes_after_key;
  bool in_line = true;
  bool typing = false;  // the reads before the question are the terminal's cursor report
  for (std::string line; std::getline(lines, line) && in_line;) {
    if (!typing) {
      typing = line.starts_with("write(1, \"you want to read");
      continue;
    }
    if (line.starts_with("read(0, ")) {
      if (line.find("\"\\r\"") != std::string::npos) in_line = false;
      writes_after_key.push_back(0);
    } else if (line.starts_with("write(1, ") && !writes_after_key.empty()) {
      ++writes_after_key.back();
    }
  }
  // 1, 2, the three bytes of Left, Backspace, 3: a key of several bytes writes after its last.
  ASSERT_EQ(writes_after_key.size(), 8u)
      << ::testing::PrintToString(writes_after_key) << read_file(trace);
  EXPECT_EQ(writes_after_key, (std::vector<int>{1, 1, 0, 0, 1, 1, 1, 0})) << read_file(trace);
}

}  // namespace
