// The dry run, `KORANTIX --dry-run` or `-n`: the configuration and the logs are read as a run
// reads them and the same progress is printed, then the four lines the run would write into
// VELDOR.BBS instead of writing them.  Every byte of the board stays as it was, nothing is
// created (a missing log reads as empty), no lock is taken, and the status is the one a run
// would have up to its writes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/board_files.h"
#include "e2e/e2e_util.h"
#include "e2e/strace_util.h"

namespace {

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::write_file;

constexpr const char* kHeading =
    "Dry run: VELDOR.BBS is not written.  Its lines 3, 6, 7 and 8 would be:\r\n";
constexpr const char* kClosing = "Dry run....All done\r\n";
constexpr const char* kRealClosing = "VELDOR.BBS updated....All done\r\n";

class DryRun : public ::testing::Test {
 protected:
  e2e::RunResult dry_run(const std::vector<std::string>& args = {"--dry-run"}) {
    return e2e::run(e2e::with_arguments(scripts_.path(), KORANTIX_BIN, args).string(),
                    board_.path());
  }

  e2e::ScratchDirectory board_;
  e2e::ScratchDirectory scripts_;
};

// The line of a usage screen as the dry run shows it: without its line end.
std::string shown(const std::string& line) {
  return line.ends_with("\r\n") ? line.substr(0, line.size() - 2) : line;
}

// On the sample board the dry run prints what a real run on a copy of it prints, up to the
// closing line, and then the four lines that the real run wrote; the board keeps every byte.
TEST_F(DryRun, ShowsWhatARunWritesAndChangesNothing) {
  const std::vector<std::string> spellings[] = {
      {"--dry-run"}, {"-n"}, {"--", "-n"}, {"-n", "--dry-run"}};
  for (const std::vector<std::string>& args : spellings) {
    SCOPED_TRACE("KORANTIX " + args.back());
    e2e::copy_sample_board(board_.path());
    const auto before = e2e::snapshot(board_.path());
    const e2e::RunResult dry = dry_run(args);
    EXPECT_EQ(e2e::snapshot(board_.path()), before);

    e2e::ScratchDirectory real_board;
    e2e::copy_sample_board(real_board.path());
    const e2e::RunResult real = e2e::run(KORANTIX_BIN, real_board.path());
    ASSERT_EQ(real.status, 0) << real.out;
    ASSERT_TRUE(real.out.ends_with(kRealClosing));
    const std::string screen = read_file(real_board / "DISPLAY" / "VELDOR.BBS");
    std::string expected = real.out.substr(0, real.out.size() - std::string(kRealClosing).size());
    expected += kHeading;
    for (int line : {3, 6, 7, 8}) expected += shown(e2e::line_of(screen, line)) + "\r\n";
    expected += kClosing;

    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.err, "");
    EXPECT_EQ(dry.out, expected);
  }
}

// Nothing is created: missing logs read as empty, a missing usage screen as 80 zero bytes per
// line (shown as blanks), a missing configuration as the empty file a run would create.
TEST_F(DryRun, CreatesNothing) {
  write_file(board_ / "KORANTIX.CFG", e2e::config_record(2, "DISP\\"));
  fs::create_directory(board_ / "DISP");
  const auto before = e2e::snapshot(board_.path());
  const e2e::RunResult r = dry_run({"-n"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(e2e::snapshot(board_.path()), before);
  const std::string date = e2e::today_text();
  std::string line3(80, ' '), line6(80, ' '), line7(80, ' '), line8(80, ' ');
  line3.replace(43, 10, date);
  line6[48] = '0';
  line7[47] = '0';
  line8[46] = '0';
  EXPECT_EQ(r.out, "Date screen updated ... " + date + "\r\n" + e2e::progress_block(1, 0, 0, 0) +
                       e2e::progress_block(2, 0, 0, 0) + kHeading + line3 + "\r\n" + line6 +
                       "\r\n" + line7 + "\r\n" + line8 + "\r\n" + kClosing);

  fs::remove(board_ / "KORANTIX.CFG");
  const auto without = e2e::snapshot(board_.path());
  const e2e::RunResult none = dry_run({"-n"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(e2e::mask_address(none.out), e2e::fatal_report("Illegal function call", 6));
  EXPECT_EQ(e2e::snapshot(board_.path()), without);
}

// The failures a run would meet before its writes end the dry run the same way: the same
// report at the same line, status 1, the board unchanged.
TEST_F(DryRun, FailsWhereARunWould) {
  struct Failure {
    const char* name;
    std::string directory;                      // in the configuration
    std::function<void(const fs::path&)> make;  // the rest of the board
    const char* text;
    int line;
    bool as_user = false;  // run as an unprivileged user (refused permissions)
  };
  const Failure failures[] = {
      {"missing_display_directory", "NOSUCH\\", [](const fs::path&) {}, "Path not found", 110},
      {"log_is_a_directory", "DISP\\",
       [](const fs::path& b) {
         fs::create_directory(b / "DISP");
         fs::create_directory(b / "ACTIVITY.001");
       },
       "Path/File access error", 20},
      {"figure_with_a_type_suffix", "DISP\\",
       [](const fs::path& b) {
         fs::create_directory(b / "DISP");
         std::string screen = e2e::usage_screen(8);
         screen.replace(5 * e2e::kLine + 47, 7, " 1.5%  ");
         write_file(b / "DISP" / "VELDOR.BBS", screen);
       },
       "Type mismatch", 180},
      // The log the run would create cannot be created there.
      {"missing_log_in_a_board_not_writable", "DISP\\",
       [](const fs::path& b) {
         fs::create_directory(b / "DISP");
         write_file(b / "DISP" / "VELDOR.BBS", e2e::usage_screen(8));
         e2e::open_to_everyone(b);
         fs::permissions(b, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
       },
       "Path/File access error", 20, true},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    e2e::ScratchDirectory board;
    write_file(board / "KORANTIX.CFG", e2e::config_record(1, f.directory));
    f.make(board.path());
    const auto before = e2e::snapshot(board.path());
    e2e::RunOptions opt;
    if (f.as_user) opt.in_child = e2e::drop_root;
    const e2e::RunResult r =
        e2e::run(e2e::with_arguments(scripts_.path(), e2e::executable_for(KORANTIX_BIN, f.as_user),
                                     {"--dry-run"})
                     .string(),
                 board.path(), opt);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(e2e::mask_address(r.out).ends_with(e2e::fatal_report(f.text, f.line))) << r.out;
    EXPECT_EQ(e2e::snapshot(board.path()), before);
  }
}

// The dry run goes on while another run holds the board, and under strace it takes no lock and
// opens every file for reading only, never creating one.
TEST_F(DryRun, TakesNoLockAndOpensForReadingOnly) {
  e2e::copy_sample_board(board_.path());
  fs::remove(board_ / "ACTIVITY.002");
  const int held = open(board_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const e2e::RunResult r = dry_run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with(kClosing)) << r.out;
  close(held);

  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing, or may not trace here";
  const fs::path trace = scripts_ / "trace";
  const e2e::RunResult traced = e2e::run(
      e2e::traced_script(scripts_.path(), "-f -o '" + trace.string() + "' -e trace=%file,flock",
                         std::string(KORANTIX_BIN) + " --dry-run")
          .string(),
      board_.path());
  EXPECT_EQ(traced.status, 0);
  EXPECT_FALSE(fs::exists(board_ / "ACTIVITY.002"));
  std::istringstream lines(read_file(trace));
  int board_opens = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find("flock("), std::string::npos) << line;
    for (const char* call : {"creat(", "mkdir(", "unlink", "rename", "truncate", "chmod"})
      EXPECT_EQ(line.find(call), std::string::npos) << line;
    if (line.find("open") == std::string::npos || line.find("execve(") != std::string::npos)
      continue;
    const std::size_t quote = line.find('"');
    const std::string name = line.substr(quote + 1, line.find('"', quote + 1) - quote - 1);
    if (name.starts_with("/") && !name.starts_with(board_.path().string())) continue;
    ++board_opens;
    EXPECT_NE(line.find("O_RDONLY"), std::string::npos) << line;
    EXPECT_EQ(line.find("O_CREAT"), std::string::npos) << line;
  }
  // The configuration, logs 1 and 3 and the usage screen at least; the missing log 2 tried.
  EXPECT_GE(board_opens, 5);
}

}  // namespace

// Logs of nodes above the node count are not counted: each gets one line on standard error,
// by its name on the disk and in the order of the nodes, in the dry run and in the run alike;
// names that only look like logs get none.
TEST_F(DryRun, LogsAboveTheNodeCountAreNamedInTheDryRunAndTheRun) {
  e2e::copy_sample_board(board_.path());  // 3 nodes
  write_file(board_ / "activity.010", "(MAIL.BAT)\n");
  write_file(board_ / "ACTIVITY.004", "(MAIL.BAT)\n");
  for (const char* not_a_log : {"ACTIVITY.000", "ACTIVITY.04", "ACTIVITY.4X1", "ACTIVITY.0041"})
    write_file(board_ / not_a_log, "(MAIL.BAT)\n");
  const std::string dir = fs::canonical(board_.path()).string();
  const std::string notes =
      "KORANTIX: " + dir + "/ACTIVITY.004 lies above the node count 3: not counted\n" +
      "KORANTIX: " + dir + "/activity.010 lies above the node count 3: not counted\n";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dry-run"}, std::vector<std::string>{}}) {
    SCOPED_TRACE(args.empty() ? "the run" : "the dry run");
    const e2e::RunResult r = dry_run(args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.err, notes);
    EXPECT_EQ(r.out.find("Node:  4"), std::string::npos) << r.out;
  }
  EXPECT_EQ(read_file(board_ / "ACTIVITY.004"), "(MAIL.BAT)\n");
}
