// Signals around a run: a reader of standard output that went away (SIGPIPE), a file-size limit
// (SIGXFSZ), both with the signal at its default action as the caller hands it over, and the
// signals from outside whose default action ends the process, during PLOVANTE's dialogue on a
// real terminal: the terminal is put back and the program dies of the signal; a signal that
// the caller ignores stays ignored; and such a signal with the output to a file, which then
// holds everything printed before it.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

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
using e2e::read_file;
using e2e::write_file;
using namespace std::chrono_literals;

const std::string kPlovanteAnswers = "3\r\nC:\\ZR30\\DISP\\\r\n";

std::string sample_display(const fs::path& board) {
  return read_file(board / "DISPLAY" / "VELDOR.BBS");
}

// ---- A reader that went away -----------------------------------------------------------------

// How standard output loses its reader.
enum class Reader {
  gone_before,  // the pipe's read end is closed before the program starts
  head_10,      // `program | head -c 10` in a shell without pipefail
};

struct ReaderCase {
  const char* name;
  Reader reader;
};

const ReaderCase kReaderCases[] = {
    {"ClosedBeforeTheStart", Reader::gone_before},
    {"HeadOfTenBytes", Reader::head_10},
};

// Runs `binary` in `dir` with SIGPIPE at its default action and standard output a pipe whose
// reader goes away as `reader` says; the program's own status.
e2e::RunResult run_without_reader(const std::string& binary, const fs::path& dir, Reader reader,
                                  const std::string& answers) {
  e2e::RunOptions opt;
  opt.stdin_bytes = answers;
  if (reader == Reader::gone_before) {
    opt.in_child = [] {
      signal(SIGPIPE, SIG_DFL);
      int fds[2];
      if (pipe(fds) != 0) _exit(123);
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
    };
    return e2e::run(binary, dir, opt);
  }
  e2e::ScratchDirectory io;
  // Named by its program: the run may execute a copy that is made once per name.
  const fs::path script = io / ("head-" + fs::path(binary).filename().string() + ".sh");
  write_file(script,
             "#!/bin/bash\n"
             "'" +
                 binary +
                 "' | head -c 10 > /dev/null\n"
                 "exit ${PIPESTATUS[0]}\n");
  fs::permissions(script, fs::perms::owner_all);
  opt.in_child = [] { signal(SIGPIPE, SIG_DFL); };
  return e2e::run(script.string(), dir, opt);
}

class ReaderGone : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderGone, KorantixUpdatesTheDisplayFileAndEndsNormally) {
  e2e::ScratchDirectory normal, piped;
  e2e::copy_sample_board(normal.path());
  e2e::copy_sample_board(piped.path());
  const std::string before = sample_display(piped.path());
  ASSERT_EQ(e2e::run(KORANTIX_BIN, normal.path()).status, 0);
  const e2e::RunResult r = run_without_reader(KORANTIX_BIN, piped.path(), GetParam().reader, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(r.signaled);
  EXPECT_NE(sample_display(piped.path()), before);
  EXPECT_EQ(sample_display(piped.path()), sample_display(normal.path()));
  for (const char* log : {"ACTIVITY.001", "ACTIVITY.002", "ACTIVITY.003", "KORANTIX.CFG"}) {
    EXPECT_EQ(read_file(piped / log), read_file(normal / log)) << log;
  }
}

TEST_P(ReaderGone, PlovanteStoresTheAnswersAndEndsNormally) {
  e2e::ScratchDirectory dir;
  const e2e::RunResult r =
      run_without_reader(PLOVANTE_BIN, dir.path(), GetParam().reader, kPlovanteAnswers);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(dir / "KORANTIX.CFG"), config_record(3, "C:\\ZR30\\DISP\\"));
}

INSTANTIATE_TEST_SUITE_P(Pipes, ReaderGone, ::testing::ValuesIn(kReaderCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- A file-size limit, SIGXFSZ not ignored by the caller ------------------------------------

TEST(FileSizeLimit, KorantixReportsDiskFullAtTheRecordThatCrossesIt) {
  if (!e2e::prlimit_works()) GTEST_SKIP() << "prlimit is missing";
  e2e::ScratchDirectory board, io;
  fs::create_directory(board / "DISP");
  write_file(board / "KORANTIX.CFG", config_record(1, "DISP\\"));
  write_file(board / "ACTIVITY.001", e2e::record("(MAIL.BAT) upload succes download succes"));
  // Five lines: record 3 lies inside the file, record 6 begins exactly at the limit.
  const std::string before = e2e::usage_screen(5);
  write_file(board / "DISP" / "VELDOR.BBS", before);
  e2e::RunOptions opt;
  opt.in_child = [] { signal(SIGXFSZ, SIG_DFL); };
  const fs::path script =
      e2e::size_limited(io.path(), 5 * e2e::kLine, KORANTIX_BIN, e2e::LimitSignal::left);
  const e2e::RunResult r = e2e::run(script.string(), board.path(), opt);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(e2e::mask_address(r.out).ends_with(e2e::fatal_report("Disk full", 210, "VELDOR  ")))
      << r.out;
  // Record 3, the date, went in before record 6 crossed the limit, and was put back.
  EXPECT_EQ(read_file(board / "DISP" / "VELDOR.BBS"), before);
  EXPECT_EQ(read_file(board / "ACTIVITY.001"),
            e2e::record("(MAIL.BAT) upload succes download succes"));
}

TEST(FileSizeLimit, PlovanteReportsDiskFullAtLine150) {
  if (!e2e::prlimit_works()) GTEST_SKIP() << "prlimit is missing";
  e2e::ScratchDirectory dir, io;
  e2e::RunOptions opt;
  opt.stdin_bytes = kPlovanteAnswers;
  opt.in_child = [] { signal(SIGXFSZ, SIG_DFL); };
  const e2e::RunResult r =
      e2e::run(e2e::size_limited(io.path(), 0, PLOVANTE_BIN, e2e::LimitSignal::left).string(),
               dir.path(), opt);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(e2e::mask_address(r.out).ends_with(e2e::fatal_report("Disk full", 150, "PLOVANTE")))
      << r.out;
  ASSERT_TRUE(fs::exists(dir / "KORANTIX.CFG"));
  EXPECT_EQ(fs::file_size(dir / "KORANTIX.CFG"), 0u);
}

// ---- Signals from outside during the dialogue ------------------------------------------------

class DialogueSignal : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    if (!e2e::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }
  e2e::Launch launch() const { return e2e::launch_in(dir_.path(), PLOVANTE_BIN); }
  e2e::ScratchDirectory dir_;
};

TEST_P(DialogueSignal, PutsTheTerminalBackAndDiesOfTheSignal) {
  const int sig = GetParam();
  e2e::TmuxTerminal term;
  ASSERT_TRUE(term.start(launch()));
  ASSERT_TRUE(term.wait_cursor(56, 5));
  term.type("12");
  ASSERT_TRUE(term.wait_cursor(58, 5));
  const pid_t pid = term.program_pid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, sig), 0);
  ASSERT_TRUE(term.exited_with(128 + sig));
  e2e::expect_terminal_restored(term);
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

const int kEndingSignals[] = {SIGALRM, SIGUSR1, SIGUSR2, SIGPROF, SIGVTALRM, SIGIO, SIGTERM};

INSTANTIATE_TEST_SUITE_P(Signals, DialogueSignal, ::testing::ValuesIn(kEndingSignals),
                         [](const auto& param_info) {
                           return std::string(sigabbrev_np(param_info.param));
                         });

TEST_F(DialogueSignal, RealTimeSignalPutsTheTerminalBack) {
  e2e::TmuxTerminal term;
  ASSERT_TRUE(term.start(launch()));
  ASSERT_TRUE(term.wait_cursor(56, 5));
  ASSERT_EQ(kill(term.program_pid(), SIGRTMIN + 3), 0);
  ASSERT_TRUE(term.exited_with(128 + SIGRTMIN + 3));
  EXPECT_EQ(term.stty_after(), term.stty_before());
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

// A signal that the caller ignores is no reason to end: the dialogue goes on and is finished.
TEST_F(DialogueSignal, SignalIgnoredByTheCallerStaysIgnored) {
  e2e::TmuxTerminal term;
  e2e::Launch l = launch();
  l.before = "trap '' USR1 ALRM";
  ASSERT_TRUE(term.start(l));
  ASSERT_TRUE(term.wait_cursor(56, 5));
  ASSERT_EQ(kill(term.program_pid(), SIGUSR1), 0);
  ASSERT_EQ(kill(term.program_pid(), SIGALRM), 0);
  EXPECT_TRUE(term.still_running_after(200ms));
  term.type("3\r");
  ASSERT_TRUE(term.wait_cursor(29, 9));
  term.type("C:\\ZR30\\DISP\\\r");
  ASSERT_TRUE(term.exited_with(0));
  EXPECT_EQ(term.stty_after(), term.stty_before());
  EXPECT_EQ(read_file(dir_ / "KORANTIX.CFG"), config_record(3, "C:\\ZR30\\DISP\\"));
}

// ---- A signal that ends a run whose output goes to a file ---------------------------------

// The run's standard output a file, its answers from a file, the terminal its screen, and
// SIGTERM sent by the tracer as the run first touches `file` of the board: the output that the
// run had printed by then is in the file, whether it had gone out already (a node's progress
// block, at the end of the block) or was still held back (the echo of an answer, written out by
// the handler that puts the terminal back), and the run dies of the signal.
struct SignalledCase {
  const char* name;
  const char* binary;
  const char* answers;
  const char* file;   // the file of the board whose first use brings the signal
  const char* until;  // the normal run's output up to the end of this text
};

const SignalledCase kSignalledCases[] = {
    {"KorantixBeforeTheNextLog", KORANTIX_BIN, "", "ACTIVITY.002",
     "Updating Packet Downloads   = 0 \r\n------------------------------\r\n"},
    {"PlovanteBeforeTheConfigurationIsOpened", PLOVANTE_BIN, "3\r\nC:\\ZR30\\DISP\\\r\n",
     "KORANTIX.CFG", "->? C:\\ZR30\\DISP\\\r\n"},
};

class SignalledRun : public ::testing::TestWithParam<SignalledCase> {
 protected:
  void SetUp() override {
    if (!e2e::tmux_available()) GTEST_SKIP() << "tmux is not installed";
    if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  }
  e2e::ScratchDirectory dir_;
};

TEST_P(SignalledRun, LeavesWhatWasPrintedInTheFile) {
  const SignalledCase& c = GetParam();
  e2e::ScratchDirectory normal, io;
  for (const fs::path& board : {dir_.path(), normal.path()}) {
    fs::create_directory(board / "DISP");
    write_file(board / "DISP" / "VELDOR.BBS", e2e::usage_screen(8));
    write_file(board / "KORANTIX.CFG", config_record(2, "DISP\\"));
    write_file(board / "ACTIVITY.001", "");
    write_file(board / "ACTIVITY.002", "");
  }
  write_file(io / "answers", c.answers);
  e2e::RunOptions opt;
  opt.stdin_bytes = c.answers;
  const e2e::RunResult whole = e2e::run(c.binary, normal.path(), opt);
  ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
  const std::size_t end = whole.out.find(c.until);
  ASSERT_NE(end, std::string::npos) << whole.out;

  const fs::path script =
      e2e::traced_script(io.path(),
                         "-o /dev/null -P '" + (fs::canonical(dir_.path()) / c.file).string() +
                             "' -e inject=all:signal=SIGTERM:when=1",
                         std::string("'") + c.binary + "'");
  e2e::TmuxTerminal term;
  e2e::Launch l = e2e::launch_in(dir_.path(), script.string());
  l.stdin_from = (io / "answers").string();
  l.stdout_to = (io / "out").string();
  ASSERT_TRUE(term.start(l));
  ASSERT_TRUE(term.exited_with(128 + SIGTERM));
  EXPECT_EQ(read_file(io / "out"), whole.out.substr(0, end + std::string(c.until).size()));
  EXPECT_EQ(term.stty_after(), term.stty_before());
}

INSTANTIATE_TEST_SUITE_P(Runs, SignalledRun, ::testing::ValuesIn(kSignalledCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
