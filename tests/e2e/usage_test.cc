// Usage and version requests: `--help`, `-h`, `/?` and `--version` answer on standard output
// and end with status 0 before the program starts, on a live board whose every file keeps its
// bytes, on a terminal whose screen is not cleared; any other argument is ignored.
#include <sys/stat.h>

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

// A shell script that runs `binary` with `args`, so that a run can be given arguments.
fs::path with_arguments(const fs::path& dir, const std::string& binary,
                        const std::vector<std::string>& args) {
  std::string line = "exec ";
  line += e2e::sh_quote(binary);
  for (const std::string& a : args) {
    line += ' ';
    line += e2e::sh_quote(a);
  }
  const fs::path script = dir / "run.sh";
  line += "\n";
  write_file(script, std::string("#!/bin/sh\n").append(line));
  fs::permissions(script, fs::perms::owner_all);
  return script;
}

struct Program {
  const char* name;
  const char* binary;
};
const Program kPrograms[] = {{"KORANTIX", KORANTIX_BIN}, {"PLOVANTE", PLOVANTE_BIN}};

class Usage : public ::testing::Test {
 protected:
  void SetUp() override {
    // A live board: the sample board, whose logs a real update would count again.
    fs::copy(fs::path(SAMPLE_DIR) / "board", board_.path(), fs::copy_options::recursive);
  }

  e2e::RunResult run(const Program& p, const std::vector<std::string>& args) {
    return e2e::run(with_arguments(scripts_.path(), p.binary, args).string(), board_.path());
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
      // The first request decides; arguments around it are ignored.
      {{"extra", "-h", "--version"}, false},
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
        EXPECT_EQ(r.out.rfind("Usage: " + std::string(p.name) + " [--help | --version]\n\n", 0), 0u)
            << r.out;
        EXPECT_NE(r.out.find("KORANTIX.CFG"), std::string::npos);
        EXPECT_NE(r.out.find("Exit status: 0 "), std::string::npos);
        EXPECT_NE(r.out.find("130 break"), std::string::npos);
        EXPECT_NE(r.out.find("Manual: man " + std::string(p.name) + "\n"), std::string::npos);
        EXPECT_EQ(r.out.back(), '\n');
      }
      // Plain text: no escape sequence, no carriage return, no bell.
      EXPECT_EQ(r.out.find_first_of("\x1b\r\x07"), std::string::npos);
      EXPECT_EQ(e2e::snapshot(board_.path()), before);
    }
  }
}

TEST_F(Usage, OtherArgumentsAreIgnored) {
  const std::string shown_before = read_file(board_ / "DISPLAY" / "VELDOR.BBS");
  const e2e::RunResult r = run(kPrograms[0], {"-v", "help", "--helpme", "/h"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Node:  3  "), std::string::npos) << r.out;
  EXPECT_NE(read_file(board_ / "DISPLAY" / "VELDOR.BBS"), shown_before);

  e2e::RunOptions opt;
  opt.stdin_bytes = "2\rDISP\\\r";
  const e2e::RunResult c = e2e::run(
      with_arguments(scripts_.path(), PLOVANTE_BIN, {"--verbose"}).string(), board_.path(), opt);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(read_file(board_ / "KORANTIX.CFG"), e2e::config_record(2, "DISP\\"));
}

// Under strace: asking opens nothing in the board or on the terminal, takes no lock and does
// not touch the terminal's settings.
TEST_F(Usage, AskingOpensNoFileAndTakesNoLock) {
  if (e2e::run_captured({"strace", "-V"}).status != 0) GTEST_SKIP() << "strace is not installed";
  for (const Program& p : kPrograms) {
    for (const char* request : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(p.name) + " " + request);
      const fs::path trace = scripts_ / "trace";
      const fs::path script = scripts_ / "traced.sh";
      write_file(script, "#!/bin/sh\nASAN_OPTIONS=detect_leaks=0 exec strace -qq -f -o '" +
                             trace.string() + "' -e trace=%file,flock,fcntl,ioctl '" + p.binary +
                             "' " + request + "\n");
      fs::permissions(script, fs::perms::owner_all);
      const auto before = e2e::snapshot(board_.path());
      const e2e::RunResult traced = e2e::run(script.string(), board_.path());
      if (traced.status != 0 && read_file(trace).empty())
        GTEST_SKIP() << "strace may not trace here";
      EXPECT_EQ(traced.status, 0);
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

// On a terminal the answer is plain lines below what the screen showed: no clear, no cursor
// move, and the terminal's settings as before.
TEST_F(Usage, OnATerminalTheScreenIsNotCleared) {
  if (!e2e::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    e2e::ScratchDirectory scripts;
    e2e::TmuxTerminal term;
    e2e::Launch l;
    l.binary = with_arguments(scripts.path(), p.binary, {"--version"}).string();
    l.dir = board_.path();
    l.before = "printf 'OLD LINE ONE\\nOLD LINE TWO\\n'";
    ASSERT_TRUE(term.start(l));
    ASSERT_TRUE(term.exited_with(0));
    const e2e::Screen s = term.screen();
    EXPECT_EQ(s.row(1), "OLD LINE ONE") << s.dump();
    EXPECT_EQ(s.row(2), "OLD LINE TWO") << s.dump();
    EXPECT_EQ(s.row(3), std::string(p.name) + " " + VELDOR_VERSION) << s.dump();
    EXPECT_EQ(term.stty_after(), term.stty_before());
    EXPECT_EQ(term.program_stderr(), "");
  }
}

}  // namespace
