// The programs and the shell's job control on a real terminal (tmux): the break signal from the
// first moments of the start-up on, a stop from outside and `fg`, a run in the background of an
// interactive shell, and the terminal's answer to the start-up's cursor query when it comes too
// late.  Each checks the exit status, `stty -a` before and after, the bytes left waiting on
// the terminal for the shell, and the files.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <random>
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
using e2e::expect_terminal_restored;
using e2e::read_file;
using e2e::sh_quote;
using e2e::TmuxTerminal;
using e2e::write_file;
using namespace std::chrono_literals;

using e2e::kNodePrompt;
using e2e::kDirectory;

// A script for the pane that runs `command` and then takes what waits on the terminal's input
// for the shell into the file `leftover` of `ctl`, the terminal's settings kept as the command
// left them; its status is the command's.
fs::path with_leftover_check(const fs::path& ctl, const std::string& command) {
  const fs::path script = ctl / "program.sh";
  // clang-format off
  write_file(script,
             "#!/bin/sh\n" + command + "\n"
             "s=$?\n"
             "saved=$(stty -g)\n"
             "stty -icanon min 0 time 0\n"
             "dd bs=256 count=1 2>/dev/null > " + sh_quote((ctl / "leftover").string()) + "\n"
             "stty \"$saved\"\n"
             "exit $s\n");
  // clang-format on
  fs::permissions(script, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  return script;
}

// A board of one node in `dir` whose log is a sparse file of 64 GiB: a scan that runs far longer
// than any test waits.
void board_with_a_long_scan(const fs::path& dir, const std::string& screen) {
  fs::create_directory(dir / "DISP");
  write_file(dir / "DISP" / "VELDOR.BBS", screen);
  write_file(dir / "KORANTIX.CFG", config_record(1, "DISP\\"));
  write_file(dir / "ACTIVITY.001", "");
  fs::resize_file(dir / "ACTIVITY.001", std::uintmax_t{64} << 30);
}

// The parent process id and the state letter of `pid`, from /proc; state 0 when it is gone.
std::pair<pid_t, char> parent_and_state(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos || paren + 4 >= stat.size()) return {0, 0};
  return {static_cast<pid_t>(std::atoi(stat.c_str() + paren + 4)), stat[paren + 2]};
}

char state_of(pid_t pid) { return parent_and_state(pid).second; }

// The process running `exe` below `ancestor`, waiting for it at most `limit`; 0 when none came.
pid_t find_below(pid_t ancestor, const std::string& exe, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::atoi(name.c_str());
      if (fs::read_symlink(e.path() / "exe", ec) != fs::path(exe) || ec) continue;
      for (pid_t up = parent_and_state(pid).first; up > 1; up = parent_and_state(up).first) {
        if (up == ancestor) return pid;
      }
    }
    std::this_thread::sleep_for(2ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return 0;
}

// Waits until `holds` is true, polling; false after `limit`.
template <typename Condition>
bool wait_for(Condition holds, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// `stty -a` of the terminal of process `pid` (its standard input), read from outside.
std::string stty_of_terminal_of(pid_t pid) {
  std::error_code ec;
  const fs::path tty = fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/0", ec);
  return ec ? "" : e2e::run_captured({"stty", "-a", "-F", tty.string()}).out;
}

class JobControl : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }

  e2e::Launch launch(const std::string& binary) const {
    return e2e::launch_in(dir_.path(), binary);
  }

  // Waits for "Hit any key to return to system" and answers it with a key once the key counts,
  // when the cursor shows after the prompt; whether the prompt came.
  static bool answer_the_key_wait(TmuxTerminal& term) {
    if (!term.wait_text("Hit any key to return to system")) return false;
    const bool waiting = wait_for([&] {
      const e2e::Cursor at = term.cursor();
      return at.visible && at.column == 32;
    });
    term.type("x");
    return waiting;
  }

  static std::string leftover(TmuxTerminal& term) {
    return read_file(term.control_dir() / "leftover");
  }

  e2e::ScratchDirectory dir_;
};

// ---- The break signal during the start-up ------------------------------------------------------

struct StartupBreakCase {
  const char* name;
  const char* syscall;  // delayed at its entry: the question's write or the wait for the answer
  long number;
};

const StartupBreakCase kStartupBreakCases[] = {
    {"WhileTheQuestionIsWritten", "write", SYS_write},
#ifdef SYS_poll
    {"WhileTheAnswerIsAwaited", "poll", SYS_poll},
#endif
};

class StartupBreak : public JobControl, public ::testing::WithParamInterface<StartupBreakCase> {};

// The break signal arrives while the start-up asks the terminal where its cursor is (held there
// by a delay at the entry of the system call): the question is answered and taken, and the
// break ends the program at its first line with the terminal as it was.
TEST_P(StartupBreak, InsideTheCursorQueryIsTakenAtTheFirstLine) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  const StartupBreakCase& c = GetParam();
  TmuxTerminal term;
  const std::string options = std::string("-e trace=") + c.syscall + " -e inject=" + c.syscall +
                              ":delay_enter=600000:when=1";
  const fs::path script =
      with_leftover_check(term.control_dir(), e2e::traced_command(options, sh_quote(PLOVANTE_BIN)));
  ASSERT_TRUE(term.start(launch(script.string())));
  const pid_t program = find_below(term.program_pid(), PLOVANTE_BIN);
  ASSERT_GT(program, 0);
  const fs::path syscall = "/proc/" + std::to_string(program) + "/syscall";
  ASSERT_TRUE(wait_for([&] {
    return state_of(program) == 't' && std::atol(read_file(syscall).c_str()) == c.number;
  })) << read_file(syscall);
  ASSERT_EQ(kill(program, SIGINT), 0);
  ASSERT_TRUE(term.wait_text("*Break*"));
  ASSERT_TRUE(answer_the_key_wait(term));
  ASSERT_TRUE(term.exited_with(130));
  expect_terminal_restored(term);
  EXPECT_EQ(leftover(term), "");
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

INSTANTIATE_TEST_SUITE_P(Delays, StartupBreak, ::testing::ValuesIn(kStartupBreakCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The terminal's Ctrl-C during a run reaches the whole foreground group: a shell loop over
// boards and KORANTIX in it.  The program answers it as always ("*Break*", the key wait, the
// terminal put back) and then ends by the signal itself, so that the shell, which got the
// break too, stops the loop there instead of starting the next board's run; the shell then
// ends by the same signal, status 130.
TEST_F(JobControl, ABreakStopsTheShellLoopThatRanTheProgram) {
  board_with_a_long_scan(dir_.path(), e2e::usage_screen(13));
  TmuxTerminal term;
  const fs::path ran = term.control_dir() / "ran";
  const fs::path loop = term.control_dir() / "boards.sh";
  write_file(loop, "#!/bin/bash\nfor board in 1 2; do\n  " + sh_quote(KORANTIX_BIN) +
                       "\n  echo \"$board $?\" >> " + sh_quote(ran.string()) + "\ndone\n");
  fs::permissions(loop, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  ASSERT_TRUE(term.start(launch(loop.string())));
  const pid_t shell = term.program_pid();
  const pid_t program = find_below(shell, KORANTIX_BIN);
  ASSERT_GT(program, 0);
  ASSERT_TRUE(term.wait_text("Date screen updated ... "));
  ASSERT_EQ(kill(shell, SIGINT), 0);
  ASSERT_EQ(kill(program, SIGINT), 0);
  ASSERT_TRUE(answer_the_key_wait(term));
  ASSERT_TRUE(term.exited_with(130));
  EXPECT_FALSE(fs::exists(ran)) << read_file(ran);
  expect_terminal_restored(term);
}

// Break signals at random moments of the first milliseconds of many runs, one terminal for all:
// each run ends with status 130 (by the break, or by the signal itself while the program was
// still being loaded and had touched nothing), never with a changed terminal, never with a
// break lost and the dialogue still waiting, and never with the cursor report left behind.
TEST_F(JobControl, BreaksAtRandomMomentsOfTheStartUp) {
  constexpr int kRuns = 100;
  TmuxTerminal term;
  const fs::path ctl = term.control_dir();
  auto file = [&](const char* what, int i) {
    return ctl / (std::string(what) + "." + std::to_string(i));
  };
  auto q = [&](const char* what) { return sh_quote((ctl / what).string()); };
  // clang-format off
  const std::string script =
      "#!/bin/sh\n"
      "i=0\n"
      "while [ $i -lt " + std::to_string(kRuns) + " ]; do\n"
      "  stty -a > " + q("before") + ".$i\n"
      "  sh -c 'echo $$ > \"$1\".new && mv \"$1\".new \"$1\" && exec \"$2\"' sh " + q("pid") + ".$i " +
      sh_quote(PLOVANTE_BIN) + " > " + q("out") + ".$i\n"
      "  s=$?\n"
      "  stty -a > " + q("after") + ".$i\n"
      "  saved=$(stty -g); stty -icanon min 0 time 0\n"
      "  dd bs=256 count=1 2>/dev/null > " + q("leftover") + ".$i\n"
      "  stty \"$saved\"\n"
      "  echo $s > " + q("status") + ".$i.new && mv " + q("status") + ".$i.new " + q("status") + ".$i\n"
      "  i=$((i+1))\n"
      "done\n";
  // clang-format on
  write_file(ctl / "runs.sh", script);
  fs::permissions(ctl / "runs.sh",
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  ASSERT_TRUE(term.start(launch((ctl / "runs.sh").string())));
  std::mt19937 random(12);
  std::uniform_int_distribution<int> moment_us(0, 6000);
  int breaks = 0;
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    ASSERT_TRUE(wait_for([&] { return fs::exists(file("pid", i)); }));
    const pid_t pid = std::atoi(read_file(file("pid", i)).c_str());
    std::this_thread::sleep_for(std::chrono::microseconds(moment_us(random)));
    kill(pid, SIGINT);
    ASSERT_TRUE(wait_for([&] { return fs::exists(file("status", i)); }, 5s))
        << "the break was lost";
    EXPECT_EQ(std::atoi(read_file(file("status", i)).c_str()), 130);
    EXPECT_EQ(read_file(file("after", i)), read_file(file("before", i)));
    EXPECT_EQ(read_file(file("leftover", i)), "");
    const std::string out = read_file(file("out", i));
    if (out.ends_with("*Break*")) {
      ++breaks;
    } else {
      EXPECT_EQ(out, "");
    }
  }
  EXPECT_TRUE(fs::is_empty(dir_.path()));
  RecordProperty("breaks", breaks);
}

// ---- Stopped and continued from outside --------------------------------------------------------

// The pane runs an interactive shell with job control; commands are typed into it.
class InteractiveShell : public JobControl {
 protected:
  ::testing::AssertionResult start_shell(TmuxTerminal& term, const std::string& shell = "bash") {
    const fs::path script = term.control_dir() / "shell.sh";
    const std::string options = shell == "bash" ? " --norc --noprofile -i" : " -i";
    write_file(script,
               "#!/bin/sh\nPS1='$ ' HISTFILE=/dev/null ENV= exec " + shell + options + "\n");
    fs::permissions(script, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    if (auto r = term.start(launch(script.string())); !r) return r;
    shell_ = term.program_pid();
    if (shell_ <= 0) return ::testing::AssertionFailure() << "no shell";
    return ::testing::AssertionSuccess();
  }
  // Types `command` and Enter into the shell and waits for the file `done` of the control
  // directory, which the command line makes last.
  ::testing::AssertionResult run_line(TmuxTerminal& term, const std::string& command,
                                      const std::string& done) {
    const fs::path flag = term.control_dir() / done;
    term.type(command + "; : > " + sh_quote(flag.string()) + "\r");
    if (!wait_for([&] { return fs::exists(flag); }))
      return ::testing::AssertionFailure() << "no " << done;
    return ::testing::AssertionSuccess();
  }
  static std::string ctl(TmuxTerminal& term, const char* name) {
    return sh_quote((term.control_dir() / name).string());
  }

  pid_t shell_ = 0;
};

bool have_shell(const std::string& name) {
  return access(("/bin/" + name).c_str(), X_OK) == 0 ||
         access(("/usr/bin/" + name).c_str(), X_OK) == 0;
}
bool have_bash() { return have_shell("bash"); }

struct StopCase {
  const char* name;
  const char* shell;
  int signal;
  // The shell leaves the terminal's settings alone while it reads its commands (bash's line
  // editor has its own), so that they can be checked while the program is stopped.
  bool settings_seen_while_stopped;
};

const StopCase kStopCases[] = {
    {"BashTstp", "bash", SIGTSTP, false},
    {"BashStop", "bash", SIGSTOP, false},
    {"DashTstp", "dash", SIGTSTP, true},
    {"DashStop", "dash", SIGSTOP, false},
};

class StopAndFg : public InteractiveShell, public ::testing::WithParamInterface<StopCase> {};

// PLOVANTE stopped in the middle of its dialogue by a signal from outside, then `fg`: the
// terminal has its old settings while the program is stopped by SIGTSTP, the program's again
// once it goes on, so the answers are typed and stored as in any dialogue.
TEST_P(StopAndFg, TheDialogueIsFinishedAfterFg) {
  const StopCase& c = GetParam();
  if (!have_shell(c.shell)) GTEST_SKIP() << c.shell << " is missing";
  TmuxTerminal term;
  ASSERT_TRUE(start_shell(term, c.shell));
  ASSERT_TRUE(run_line(term, "stty -a > " + ctl(term, "before"), "ready"));
  // One job of a shell and the program, so that its stop and `fg` do not run on the line.
  term.type("sh -c " +
            sh_quote(sh_quote(PLOVANTE_BIN) + "; echo $? > " + ctl(term, "status") +
                     "; stty -a > " + ctl(term, "after")) +
            "\r");
  ASSERT_TRUE(term.wait_cursor(56, 5));
  const pid_t program = find_below(shell_, PLOVANTE_BIN);
  ASSERT_GT(program, 0);
  term.type("1");
  ASSERT_TRUE(term.wait_cursor(57, 5));
  const std::string raw = stty_of_terminal_of(program);
  EXPECT_NE(raw, read_file(term.control_dir() / "before"));
  ASSERT_EQ(kill(-getpgid(program), c.signal), 0);  // to the job, as `kill -s ... %1` sends it
  ASSERT_TRUE(wait_for([&] { return state_of(program) == 'T'; }));
  if (c.settings_seen_while_stopped) {
    EXPECT_TRUE(wait_for([&] { return term.cursor().visible; }, 2s));
    EXPECT_EQ(stty_of_terminal_of(program), read_file(term.control_dir() / "before"));
  }
  // A line feed ends the line under any settings: after SIGSTOP the shell reads under the
  // program's own when it leaves them alone.
  term.type("fg\n");
  ASSERT_TRUE(wait_for([&] { return state_of(program) != 'T'; }));
  ASSERT_TRUE(wait_for([&] { return stty_of_terminal_of(program) == raw; }, 2s));
  term.type("2\r");
  ASSERT_TRUE(term.wait_cursor(29, 9));
  // The shell may have written over the row meanwhile ("fg" names the job).
  EXPECT_TRUE(term.screen().row(5).starts_with(kNodePrompt + "12"));
  term.type(kDirectory + "\r");
  ASSERT_TRUE(wait_for([&] { return fs::exists(term.control_dir() / "after"); }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(read_file(term.control_dir() / "status"), "0\n");
  EXPECT_EQ(read_file(term.control_dir() / "after"), read_file(term.control_dir() / "before"));
  EXPECT_EQ(read_file(dir_ / "KORANTIX.CFG"), config_record(12, kDirectory));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopAndFg, ::testing::ValuesIn(kStopCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// After the stop and `fg` the screen is drawn again from what the program has shown: the
// shell's lines are gone from it, the answer under way and the cursor stand where they were.
TEST_F(InteractiveShell, ContinuedDialogueRepaintsTheScreen) {
  if (!have_bash()) GTEST_SKIP() << "bash is missing";
  TmuxTerminal term;
  ASSERT_TRUE(start_shell(term));
  term.type(sh_quote(PLOVANTE_BIN) + "\r");
  ASSERT_TRUE(term.wait_cursor(56, 5));
  const pid_t program = find_below(shell_, PLOVANTE_BIN);
  ASSERT_GT(program, 0);
  term.type("12");
  ASSERT_TRUE(term.wait_cursor(58, 5));
  ASSERT_EQ(kill(-getpgid(program), SIGTSTP), 0);
  ASSERT_TRUE(wait_for([&] { return state_of(program) == 'T'; }));
  term.type("fg\r");
  ASSERT_TRUE(term.wait_until(
      [&](const e2e::Screen& s) {
        return !s.contains("Stopped") && term.cursor() == e2e::Cursor{58, 5, true};
      },
      "the screen drawn again"));
  const e2e::Screen s = term.screen();
  std::vector<std::string> want(25);
  want[0] = "  Veldor Usage Scrren Update [ KORANTIX.EXE ] Configuration Program";
  want[3] = "Enter how many nodes running Veldor";
  want[4] = kNodePrompt + "12";
  EXPECT_EQ(s.rows, want) << s.dump();
  term.type("\r" + kDirectory + "\r");
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir_ / "KORANTIX.CFG"); }));
  ASSERT_TRUE(term.wait_text("your activity logs."));
  EXPECT_EQ(read_file(dir_ / "KORANTIX.CFG"), config_record(12, kDirectory));
}

// Ctrl-Z during a scan suspends the run with the terminal given back; after `fg` Ctrl-C breaks
// it at the next line.
TEST_F(InteractiveShell, CtrlZSuspendsAScanAndCtrlCBreaksIt) {
  // dash leaves the terminal's settings alone while it reads its commands.
  if (!have_shell("dash")) GTEST_SKIP() << "dash is missing";
  board_with_a_long_scan(dir_.path(), e2e::usage_screen(8));
  TmuxTerminal term;
  ASSERT_TRUE(start_shell(term, "dash"));
  ASSERT_TRUE(run_line(term, "stty -a > " + ctl(term, "before"), "ready"));
  term.type(sh_quote(KORANTIX_BIN) + "\r");
  ASSERT_TRUE(term.wait_text("Date screen updated ... "));
  const pid_t program = find_below(shell_, KORANTIX_BIN);
  ASSERT_GT(program, 0);
  term.send_bytes("\x1a");
  ASSERT_TRUE(wait_for([&] { return state_of(program) == 'T'; }));
  EXPECT_EQ(stty_of_terminal_of(program), read_file(term.control_dir() / "before"));
  term.type("fg\r");
  ASSERT_TRUE(wait_for([&] { return state_of(program) != 'T'; }));
  ASSERT_TRUE(term.wait_text("Date screen updated ... "));
  term.send_bytes("\x03");
  ASSERT_TRUE(term.wait_text("Hit any key to return to system"));
  ASSERT_TRUE(wait_for([&] {
    const e2e::Cursor at = term.cursor();
    return at.visible && at.column == 32;
  }));
  term.type("q");
  ASSERT_TRUE(wait_for([&] { return state_of(program) == 0 || state_of(program) == 'Z'; }));
  // The status of `fg` is the program's.
  ASSERT_TRUE(run_line(term, "echo $? > " + ctl(term, "status"), "done"));
  EXPECT_EQ(read_file(term.control_dir() / "status"), "130\n");
  EXPECT_EQ(read_file(dir_ / "DISP" / "VELDOR.BBS"), e2e::usage_screen(8));
}

// ---- A run in the background
// ---------------------------------------------------------------------

struct BackgroundCase {
  const char* name;
  const char* program;  // "KORANTIX" or "PLOVANTE"
  bool output_to_file;  // standard output to the file `out` of the board, else the terminal
};

const BackgroundCase kBackgroundCases[] = {
    {"KorantixToAFile", "KORANTIX", true},
    {"KorantixToTheTerminal", "KORANTIX", false},
    {"PlovanteToAFile", "PLOVANTE", true},
};

class Background : public InteractiveShell, public ::testing::WithParamInterface<BackgroundCase> {};

// Started with `&` from an interactive shell, with `stty tostop` on: the run leaves the
// terminal alone, never stops, and does its work as without a person at the console.
TEST_P(Background, FinishesWithoutStoppingOrTouchingTheTerminal) {
  if (!have_bash()) GTEST_SKIP() << "bash is missing";
  const BackgroundCase& c = GetParam();
  const bool korantix = std::string(c.program) == "KORANTIX";
  const std::string binary = korantix ? KORANTIX_BIN : PLOVANTE_BIN;
  e2e::ScratchDirectory normal;
  e2e::copy_sample_board(dir_.path());
  e2e::copy_sample_board(normal.path());
  const std::map<std::string, std::string> before_files = e2e::snapshot(dir_.path());
  TmuxTerminal term;
  ASSERT_TRUE(start_shell(term));
  ASSERT_TRUE(run_line(term, "stty tostop; stty -a > " + ctl(term, "before"), "ready"));
  term.type("(" + sh_quote(binary) + (c.output_to_file ? " > out" : "") + "; echo $? > " +
            ctl(term, "status") + ") &\r");
  ASSERT_TRUE(wait_for([&] { return fs::exists(term.control_dir() / "status"); }, 10s))
      << "the run did not finish; the screen:\n"
      << term.screen().dump();
  std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(run_line(term, "stty -a > " + ctl(term, "after"), "done"));
  EXPECT_EQ(read_file(term.control_dir() / "after"), read_file(term.control_dir() / "before"));
  EXPECT_NE(read_file(term.control_dir() / "before").find(" tostop"), std::string::npos);
  std::map<std::string, std::string> after_files = e2e::snapshot(dir_.path());
  const std::string out = after_files["out"];
  after_files.erase("out");
  if (korantix) {
    EXPECT_EQ(read_file(term.control_dir() / "status"), "0\n");
    const e2e::RunResult want = e2e::run(KORANTIX_BIN, normal.path());
    ASSERT_EQ(want.status, 0);
    EXPECT_EQ(after_files, e2e::snapshot(normal.path()));
    if (c.output_to_file) {
      EXPECT_EQ(out, want.out);
    } else {
      EXPECT_TRUE(term.screen().contains("VELDOR.BBS updated....All done")) << term.screen().dump();
    }
  } else {
    // No keyboard: the input has ended at the first question.
    EXPECT_EQ(read_file(term.control_dir() / "status"), "1\n");
    EXPECT_EQ(after_files, before_files);
    EXPECT_TRUE(e2e::mask_address(out).ends_with(
        kNodePrompt +
        "\r\nInput past end of file in line 60 of module PLOVANTE at address XXXX:XXXX\r\n"))
        << out;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, Background, ::testing::ValuesIn(kBackgroundCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- A cursor report that comes too late
// -----------------------------------------------------------

#ifdef SYS_poll
struct LateReportCase {
  const char* name;
  const char* program;    // "KORANTIX" or "PLOVANTE"
  bool stdin_redirected;  // standard input a file (answers for PLOVANTE, else empty)
};

const LateReportCase kLateReportCases[] = {
    {"PlovanteDialogue", "PLOVANTE", false},
    {"PlovanteAnswersFromAFile", "PLOVANTE", true},
    {"KorantixOnTheTerminal", "KORANTIX", false},
    {"KorantixInputRedirected", "KORANTIX", true},
};

class LateReport : public JobControl, public ::testing::WithParamInterface<LateReportCase> {};

// The wait for the answer to the start-up's cursor query is made to end as if it had timed out
// (its first poll returns 0); the answer waits on the terminal all the same.  It is never taken
// for keys and never left for the shell.
TEST_P(LateReport, IsConsumedAndNeverLeftForTheShell) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  const LateReportCase& c = GetParam();
  const bool korantix = std::string(c.program) == "KORANTIX";
  if (korantix) e2e::copy_sample_board(dir_.path());
  e2e::ScratchDirectory normal;
  e2e::copy_sample_board(normal.path());
  TmuxTerminal term;
  const fs::path answers = term.control_dir() / "answers";
  write_file(answers, korantix ? "" : "3\r\n" + kDirectory + "\r\n");
  std::string command = e2e::traced_command("-e trace=poll -e inject=poll:retval=0:when=1",
                                            sh_quote(korantix ? KORANTIX_BIN : PLOVANTE_BIN));
  if (c.stdin_redirected) command += " < " + sh_quote(answers.string());
  ASSERT_TRUE(term.start(launch(with_leftover_check(term.control_dir(), command).string())));
  if (!korantix && !c.stdin_redirected) {
    ASSERT_TRUE(term.wait_cursor(56, 5));
    term.type("3\r");
    ASSERT_TRUE(term.wait_cursor(29, 9));
    EXPECT_EQ(term.screen().row(5), kNodePrompt + "3");
    term.type(kDirectory + "\r");
  }
  ASSERT_TRUE(term.exited_with(0));
  expect_terminal_restored(term);
  EXPECT_EQ(leftover(term), "");
  if (korantix) {
    ASSERT_EQ(e2e::run(KORANTIX_BIN, normal.path()).status, 0);
    EXPECT_EQ(e2e::snapshot(dir_.path()), e2e::snapshot(normal.path()));
    EXPECT_TRUE(term.screen().contains("VELDOR.BBS updated....All done")) << term.screen().dump();
  } else {
    EXPECT_EQ(read_file(dir_ / "KORANTIX.CFG"), config_record(3, kDirectory));
    EXPECT_EQ(term.screen().row(5), kNodePrompt + "3");
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, LateReport, ::testing::ValuesIn(kLateReportCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });
#endif

}  // namespace
