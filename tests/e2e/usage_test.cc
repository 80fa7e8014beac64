// The command line: `--help`, `-h`, `/?` and `--version` answer on standard output and end with
// status 0 before the program starts, on a live board whose every file keeps its bytes, on a
// terminal whose screen is not cleared; an unknown option, and a word that is no option, are
// refused the same way with status 2.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/board_files.h"
#include "e2e/e2e_util.h"
#include "e2e/tmux_harness.h"

namespace {

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::write_file;

struct Program {
  const char* name;
  const char* binary;
  const char* usage;  // the lines of its usage text before the first empty one
};
const Program kPrograms[] = {{"KORANTIX", KORANTIX_BIN,
                              "Usage: KORANTIX [-n | --dry-run] [--logs DIR] [--receipt FILE]\n"
                              "       KORANTIX --help | --version\n"},
                             {"PLOVANTE", PLOVANTE_BIN, "Usage: PLOVANTE [--help | --version]\n"}};

class Usage : public ::testing::Test {
 protected:
  void SetUp() override {
    // A live board: the sample board, whose logs a real update would count again.
    fs::copy(fs::path(SAMPLE_DIR) / "board", board_.path(), fs::copy_options::recursive);
  }

  e2e::RunResult run(const Program& p, const std::vector<std::string>& args) {
    return e2e::run(e2e::with_arguments(scripts_.path(), p.binary, args).string(), board_.path());
  }

  e2e::ScratchDirectory board_;
  e2e::ScratchDirectory scripts_;
};

struct Request {
  std::vector<std::string> args;
  bool version;
};

TEST_F(Usage, HelpAndVersionAnswerWithoutTouchingTheBoard) {
  const Request requests[] = {
      {{"--help"}, false},
      {{"-h"}, false},
      {{"/?"}, false},
      {{"--version"}, true},
      // The first request decides; what follows it is not looked at.
      {{"-h", "extra", "--version"}, false},
      {{"--version", "--help"}, true},
  };
  const auto before = e2e::snapshot(board_.path());
  for (const Program& p : kPrograms) {
    for (const Request& q : requests) {
      SCOPED_TRACE(std::string(p.name) + " " + q.args.front() + " ...");
      const e2e::RunResult r = run(p, q.args);
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      if (q.version) {
        EXPECT_EQ(r.out, std::string(p.name) + " " + VELDOR_VERSION + "\n");
      } else {
        EXPECT_EQ(r.out.rfind(std::string(p.usage) + "\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("KORANTIX.CFG"), std::string::npos);
        EXPECT_NE(r.out.find("Exit status: 0 "), std::string::npos);
        EXPECT_NE(r.out.find("130 break"), std::string::npos);
        EXPECT_NE(r.out.find("; 1 run-time error"), std::string::npos);
        EXPECT_NE(r.out.find("another run under way"), std::string::npos);
        EXPECT_NE(r.out.find("2 unknown option"), std::string::npos);
        EXPECT_NE(r.out.find("Manual: man " + std::string(p.name) + "\n"), std::string::npos);
        EXPECT_EQ(r.out.back(), '\n');
      }
      // Plain text: no escape sequence, no carriage return, no bell.
      EXPECT_EQ(r.out.find_first_of("\x1b\r\x07"), std::string::npos);
      EXPECT_EQ(e2e::snapshot(board_.path()), before);
    }
  }
}

// An argument that is no option of the program is refused before anything is touched: one line
// on standard error naming it, status 2, every byte of the board as it was.  One that begins
// with "-" is an unknown option; any other word (a dash forgotten, a node number or a path a
// board event passes) an unknown argument, since taking it for nothing would run a real update
// and count the logs again the next night.  The first answer or refusal decides.
TEST_F(Usage, UnknownOptionsAndWordsAreRefusedWithoutTouchingTheBoard) {
  struct Refusal {
    const char* name;
    std::vector<std::string> args;
    std::string what;  // the refusal, between the program's name and "; see"
  };
  const Refusal refusals[] = {
      {"short", {"-x"}, "unknown option '-x'"},
      {"mistyped_help", {"--hepl"}, "unknown option '--hepl'"},
      {"upper_case_version", {"-V"}, "unknown option '-V'"},
      {"usage", {"--usage"}, "unknown option '--usage'"},
      {"question_mark", {"-?"}, "unknown option '-?'"},
      {"help_with_a_value", {"--help=all"}, "unknown option '--help=all'"},
      {"three_dashes", {"---"}, "unknown option '---'"},
      {"dash_alone", {"-"}, "unknown option '-'"},
      {"after_the_end_of_options", {"--", "-x"}, "unknown option '-x'"},
      {"before_help", {"-x", "--help"}, "unknown option '-x'"},
      {"control_bytes_shown_as_question_marks", {"-a\nb\x1b"}, "unknown option '-a?b?'"},
      {"dry_run_without_dashes", {"dry-run"}, "unknown argument 'dry-run'"},
      {"short_option_without_its_dash", {"n"}, "unknown argument 'n'"},
      {"dos_switch", {"/n"}, "unknown argument '/n'"},
      {"help_as_a_word", {"help", "/h"}, "unknown argument 'help'"},
      {"node_number_and_path", {"3", "/srv/bbs"}, "unknown argument '3'"},
      {"word_before_help", {"setup", "--help"}, "unknown argument 'setup'"},
      {"empty_word", {""}, "unknown argument ''"},
  };
  const auto before = e2e::snapshot(board_.path());
  for (const Program& p : kPrograms) {
    for (const Refusal& q : refusals) {
      SCOPED_TRACE(std::string(p.name) + " " + q.name);
      const e2e::RunResult r = run(p, q.args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, std::string(p.name) + ": " + q.what + "; see '" + p.name + " --help'\n");
      EXPECT_EQ(e2e::snapshot(board_.path()), before);
    }
    // An answer before the unknown option decides.
    const e2e::RunResult help_first = run(p, {"--help", "-x"});
    EXPECT_EQ(help_first.status, 0);
    EXPECT_EQ(help_first.err, "");
    EXPECT_EQ(help_first.out.rfind("Usage: " + std::string(p.name), 0), 0u);
  }

  // KORANTIX's options with a value; the daily job's questions are no options of KORANTIX's.
  const Refusal korantix_refusals[] = {
      {"logs_without_its_directory", {"--logs"}, "option '--logs' needs a value"},
      {"receipt_without_its_file", {"-n", "--receipt"}, "option '--receipt' needs a value"},
      {"node_count_is_no_option", {"--node-count"}, "unknown option '--node-count'"},
      {"settle_is_no_option", {"--settle", "R"}, "unknown option '--settle'"},
      {"word_after_a_value", {"--logs", "B", "n"}, "unknown argument 'n'"},
  };
  for (const Refusal& q : korantix_refusals) {
    SCOPED_TRACE(q.name);
    const e2e::RunResult r = run(kPrograms[0], q.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "KORANTIX: " + q.what + "; see 'KORANTIX --help'\n");
    EXPECT_EQ(e2e::snapshot(board_.path()), before);
  }
}

// Under strace: asking, or a refused option, opens nothing in the board or on the terminal,
// takes no lock and does not touch the terminal's settings.
TEST_F(Usage, AskingOpensNoFileAndTakesNoLock) {
  if (e2e::run_captured({"strace", "-V"}).status != 0) GTEST_SKIP() << "strace is not installed";
  for (const Program& p : kPrograms) {
    for (const char* request : {"--help", "--version", "--hepl", "dry-run"}) {
      SCOPED_TRACE(std::string(p.name) + " " + request);
      const fs::path trace = scripts_ / "trace";
      const fs::path script = scripts_ / "traced.sh";
      write_file(script, "#!/bin/sh\nASAN_OPTIONS=detect_leaks=0 exec strace -qq -f -o '" +
                             trace.string() + "' -e trace=%file,flock,fcntl,ioctl '" + p.binary +
                             "' " + request + "\n");
      fs::permissions(script, fs::perms::owner_all);
      const auto before = e2e::snapshot(board_.path());
      const e2e::RunResult traced = e2e::run(script.string(), board_.path());
      const std::string asked = request;
      const int expected = asked == "--help" || asked == "--version" ? 0 : 2;
      if (traced.status != expected && read_file(trace).empty())
        GTEST_SKIP() << "strace may not trace here";
      EXPECT_EQ(traced.status, expected);
      EXPECT_EQ(e2e::snapshot(board_.path()), before);
      std::istringstream lines(read_file(trace));
      for (std::string line; std::getline(lines, line);) {
        // Every name reached is an absolute one outside the board (the loader's libraries):
        // no relative name, nothing in the working directory, not the terminal.
        const std::size_t quote = line.find('"');
        if (quote != std::string::npos && line.find("execve(") == std::string::npos) {
          const std::string name = line.substr(quote + 1, line.find('"', quote + 1) - quote - 1);
          EXPECT_TRUE(name.empty() || name.starts_with("/")) << line;  // "": a descriptor
          EXPECT_FALSE(name.starts_with(board_.path().string())) << line;
          EXPECT_FALSE(name.starts_with("/dev/tty")) << line;
        }
        EXPECT_EQ(line.find("flock("), std::string::npos) << line;
        EXPECT_EQ(line.find("F_SETLK"), std::string::npos) << line;
        EXPECT_EQ(line.find("F_OFD_SETLK"), std::string::npos) << line;
        EXPECT_EQ(line.find("TCSETS"), std::string::npos) << line;
        EXPECT_EQ(line.find("chdir("), std::string::npos) << line;
      }
    }
  }
}

// On a terminal the answer, or the refusal, is plain lines below what the screen showed: no
// clear, no cursor move, and the terminal's settings as before.
TEST_F(Usage, OnATerminalTheScreenIsNotCleared) {
  if (!e2e::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* arg;
    int status;
    const char* row3;  // after the program's name and a space
    const char* err;   // likewise
  };
  const Case cases[] = {
      {"--version", 0, VELDOR_VERSION, ""},
      {"--hepl", 2, "", ": unknown option '--hepl'; see '"},
  };
  for (const Program& p : kPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(p.name) + " " + c.arg);
      e2e::ScratchDirectory scripts;
      e2e::TmuxTerminal term;
      e2e::Launch l;
      l.binary = e2e::with_arguments(scripts.path(), p.binary, {c.arg}).string();
      l.dir = board_.path();
      l.before = "printf 'OLD LINE ONE\\nOLD LINE TWO\\n'";
      ASSERT_TRUE(term.start(l));
      ASSERT_TRUE(term.exited_with(c.status));
      const e2e::Screen s = term.screen();
      EXPECT_EQ(s.row(1), "OLD LINE ONE") << s.dump();
      EXPECT_EQ(s.row(2), "OLD LINE TWO") << s.dump();
      if (c.status == 0) {
        EXPECT_EQ(s.row(3), std::string(p.name) + " " + c.row3) << s.dump();
        EXPECT_EQ(term.program_stderr(), "");
      } else {
        EXPECT_EQ(s.row(3), "") << s.dump();
        EXPECT_EQ(term.program_stderr(), std::string(p.name) + c.err + p.name + " --help'\n");
      }
      EXPECT_EQ(term.stty_after(), term.stty_before());
    }
  }
}

}  // namespace

// Standard output that refuses every write (/dev/full): a run whose only work was its output
// (the usage, the version, a dry run) names the write error on standard error
// and fails with status 1, the board untouched; a run that made its update keeps status 0, the
// update made (the logs are then counted and may be deleted), and says its output was lost.
struct LostOutputCase {
  const char* name;
  const Program* program;
  std::vector<std::string> args;
  std::string answers;  // standard input; empty: /dev/null
  int status;
  bool changed;  // the run made its update
};

void PrintTo(const LostOutputCase& c, std::ostream* os) { *os << c.name; }

class LostOutput : public Usage, public ::testing::WithParamInterface<LostOutputCase> {};

TEST_P(LostOutput, TheWriteErrorIsNamedAndTheStatusSaysWhetherTheWorkWasDone) {
  const LostOutputCase& c = GetParam();
  const std::map<std::string, std::string> before = e2e::snapshot(board_.path());
  e2e::RunOptions opt;
  opt.stdin_bytes = c.answers;
  opt.in_child = [] {
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0 || dup2(full, STDOUT_FILENO) < 0) _exit(123);
  };
  const e2e::RunResult r = e2e::run(
      e2e::with_arguments(scripts_.path(), c.program->binary, c.args).string(), board_.path(), opt);
  ASSERT_NE(r.status, 123) << "no /dev/full here";
  EXPECT_EQ(r.status, c.status);
  const std::string error =
      std::string(c.program->name) + ": write error on standard output: No space left on device";
  EXPECT_EQ(r.err,
            error + (c.changed ? "; the run's work was done, only its output was lost\n" : "\n"));
  if (c.changed) {
    EXPECT_NE(e2e::snapshot(board_.path()), before);
  } else {
    EXPECT_EQ(e2e::snapshot(board_.path()), before);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    DevFull, LostOutput,
    ::testing::Values(
        LostOutputCase{"KorantixVersion",  &kPrograms[0], {"--version"},    "", 1, false},
        LostOutputCase{"KorantixHelp",     &kPrograms[0], {"--help"},       "", 1, false},
        LostOutputCase{"KorantixDryRun",   &kPrograms[0], {"-n"},           "", 1, false},
        LostOutputCase{"KorantixUpdate",   &kPrograms[0], {},               "", 0, true},
        LostOutputCase{"PlovanteVersion",  &kPrograms[1], {"--version"},    "", 1, false},
        LostOutputCase{"PlovanteDialogue", &kPrograms[1], {},  "4\r\nDISPLAY\\\r\n", 0, true}),
    [](const auto& p) { return std::string(p.param.name); });
// clang-format on
