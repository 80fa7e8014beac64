// How KORANTIX finds its files on the host: the file itself by its own letters only (a host name
// that merely has the same DOS form is another file, left alone, and the missing file is created
// under its normalised name), a directory on the way also by its DOS form, and a directory
// written with an empty extension ("DISP.\").  And the open itself never waits: a log or display
// file swapped for a FIFO between the lookup and the open (strace holds the open back while the
// test swaps it) is refused with "Path/File access error" at its line instead of hanging.  A log
// that the board makes in other letter case while the count runs, after the count read the
// board directory, is counted and never made a second time under the count's own spelling.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include "e2e/board_files.h"
#include "e2e/e2e_util.h"
#include "e2e/strace_util.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using e2e::config_record;
using e2e::kLine;
using e2e::record;
using e2e::usage_screen;
using e2e::write_file;

const std::string kLog = record("(MAIL.BAT) upload succes") + record("download succes");
const std::string kScreen = usage_screen(13);
const std::string kUpdated = "<updated>";

struct LookupCase {
  const char* name;
  const char* directory;                       // the display directory in KORANTIX.CFG
  std::map<std::string, std::string> files;    // the board before the run (besides the config)
  std::map<std::string, std::string> changed;  // what the run leaves different (kUpdated: the
                                               // file before, or none, with date and figures)
  const char* door;                            // the figures the run writes
  const char* up;
  const char* down;
};

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, FindsTheFileByItsLettersAndTheDirectoryAlsoByItsDosForm) {
  const LookupCase& c = GetParam();
  e2e::ScratchDirectory board;
  write_file(board / "KORANTIX.CFG", config_record(1, c.directory));
  for (const auto& [name, bytes] : c.files) {
    if (bytes == "<dir>") {
      fs::create_directories(board / name);
    } else {
      fs::create_directories((board / name).parent_path());
      write_file(board / name, bytes);
    }
  }
  std::map<std::string, std::string> expected = e2e::snapshot(board.path());
  const std::string date = e2e::today_text();
  const e2e::RunResult r = e2e::run(KORANTIX_BIN, board.path());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(r.out.ends_with("VELDOR.BBS updated....All done\r\n")) << r.out;
  EXPECT_EQ(r.err, "");
  for (const auto& [name, bytes] : c.changed) {
    expected[name] =
        bytes == kUpdated ? e2e::updated_screen(expected[name], date, c.door, c.up, c.down) : bytes;
  }
  EXPECT_EQ(e2e::snapshot(board.path()), expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Names, Lookup,
    ::testing::Values(
        // A host name whose DOS form is VELDOR.BBS is another file: VELDOR.BBS is created.
        LookupCase{"LongNameBesideAMissingDisplayFile", "DISP\\",
                   {{"ACTIVITY.001", kLog}, {"DISP/veldor.bbsold", kScreen}},
                   {{"DISP/VELDOR.BBS", kUpdated}}, "1", "1", "1"},
        // ACTIVITY.0010 is no log of node 1: ACTIVITY.001 is created empty and counts nothing.
        LookupCase{"LongNameBesideAMissingLog", "DISP\\",
                   {{"ACTIVITY.0010", kLog}, {"DISP/VELDOR.BBS", kScreen}},
                   {{"ACTIVITY.001", ""}, {"DISP/VELDOR.BBS", kUpdated}}, "10", "20", "30"},
        // The file differs only in letter case: it is the one found and updated.
        LookupCase{"LowerCaseDisplayFile", "DISP\\",
                   {{"ACTIVITY.001", kLog}, {"DISP/veldor.bbs", kScreen}},
                   {{"DISP/veldor.bbs", kUpdated}}, "11", "21", "31"},
        // A directory written with an empty extension finds the entry without it.
        LookupCase{"DirectoryWithAnEmptyExtension", "DISP.\\",
                   {{"ACTIVITY.001", kLog}, {"DISP/VELDOR.BBS", kScreen}},
                   {{"DISP/VELDOR.BBS", kUpdated}}, "11", "21", "31"},
        // A directory on the way is still found by its DOS form.
        LookupCase{"DirectoryByItsDosForm", "DISPLAY_.FIL\\",
                   {{"ACTIVITY.001", kLog}, {"display_files/VELDOR.BBS", kScreen}},
                   {{"display_files/VELDOR.BBS", kUpdated}}, "11", "21", "31"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
// clang-format on

// ---- A FIFO swapped in between the lookup and the open ------------------------------------

// Waits, for up to 10 s, until the run that `tracer` traces is held back in the open of `path`.
void wait_for_the_open_of(pid_t tracer, const std::string& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    const pid_t run = e2e::tracee_of(tracer);
    if (run != 0 && e2e::path_being_opened(run) == path) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

struct SwapCase {
  const char* name;
  const char* file;  // the file swapped for a FIFO, in the board
  bool present;      // the file is there (read-only) before the run; else it is missing
  int opens_before;  // its opens that fail before the one held back (read/write, write-only)
  int line;          // where the run reports it
};

class FifoSwap : public ::testing::TestWithParam<SwapCase> {};

// Held back at its open for two seconds, the file is swapped for a FIFO: the open, made without
// waiting, finds a FIFO and the run ends with "Path/File access error" at its line at once.  The
// file is read-only and the run unprivileged, so that the open held back is the read-only one,
// which on a FIFO without a writer would wait for ever; a missing file is held back at its
// create, which would wait for a reader.
TEST_P(FifoSwap, TheOpenFindsTheFifoAndRefusesItWithoutWaiting) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  const SwapCase& c = GetParam();
  e2e::ScratchDirectory board, io;
  fs::create_directory(board / "DISP");
  write_file(board / "KORANTIX.CFG", config_record(1, "DISP\\"));
  write_file(board / "ACTIVITY.001", kLog);
  write_file(board / "DISP/VELDOR.BBS", kScreen);
  if (!c.present) fs::remove(board / c.file);
  e2e::hand_to_run_user(board.path());
  if (c.present)
    fs::permissions(board / c.file,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::map<std::string, std::string> expected = e2e::snapshot(board.path());
  if (c.present) expected["ORIGINAL"] = expected[c.file];
  expected[c.file] = "<other>";

  const std::string path = "./" + std::string(c.file);
  const fs::path script = e2e::traced_script(
      io.path(),
      "-o /dev/null -P '" + path +
          "' -e inject=openat:delay_enter=2000000:when=" + std::to_string(c.opens_before + 1),
      // The run is unprivileged: the binary from where that user may execute it.
      "'" + e2e::executable_for(KORANTIX_BIN, true) + "'");
  fs::permissions(io.path(), fs::perms::all);
  bool swapped = false;
  e2e::RunOptions opt;
  opt.in_child = e2e::drop_root;
  opt.limit = std::chrono::milliseconds(15000);
  opt.while_running = [&](pid_t tracer) {
    // Held back in the open of the file (the opens before it are let through at once).
    wait_for_the_open_of(tracer, path);
    if (c.present) fs::rename(board / c.file, board / "ORIGINAL");
    swapped = ::mkfifo((board / c.file).c_str(), 0666) == 0;
  };
  const auto start = std::chrono::steady_clock::now();
  const e2e::RunResult r = e2e::run(script.string(), board.path(), opt);
  ASSERT_TRUE(swapped);
  ASSERT_FALSE(r.timed_out) << "the open waited on the FIFO";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      e2e::mask_address(r.out).ends_with(e2e::fatal_report("Path/File access error", c.line)))
      << r.out;
  EXPECT_EQ(e2e::snapshot(board.path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FifoSwap,
    ::testing::Values(SwapCase{"ReadOnlyLog", "ACTIVITY.001", true, 2, 20},
                      SwapCase{"ReadOnlyDisplayFile", "DISP/VELDOR.BBS", true, 2, 110},
                      SwapCase{"MissingDisplayFileAtItsCreate", "DISP/VELDOR.BBS", false, 0, 110}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- A log made in other letter case while the count runs ---------------------------------

// The board directory is read once, at the open of KORANTIX.CFG.  A log of a later node that
// the board makes under another spelling after that (strace holds the open of the first log back
// while the test makes it) is found before the count would create the log it calls missing: it
// is counted under its own name, and no second spelling is made beside it.
TEST(LogMadeDuringTheCount, IsCountedUnderItsOwnSpellingAndNotMadeAgain) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  e2e::ScratchDirectory board, io;
  fs::create_directory(board / "DISP");
  write_file(board / "KORANTIX.CFG", config_record(2, "DISP\\"));
  write_file(board / "ACTIVITY.001", kLog);
  write_file(board / "DISP/VELDOR.BBS", kScreen);
  const std::string path = "./ACTIVITY.001";
  const fs::path script = e2e::traced_script(
      io.path(), "-o /dev/null -P '" + path + "' -e inject=openat:delay_enter=2000000:when=1",
      "'" KORANTIX_BIN "'");
  bool made = false;
  e2e::RunOptions opt;
  opt.limit = std::chrono::milliseconds(15000);
  opt.while_running = [&](pid_t tracer) {
    wait_for_the_open_of(tracer, path);
    write_file(board / "activity.002", kLog);
    made = true;
  };
  const e2e::RunResult r = e2e::run(script.string(), board.path(), opt);
  ASSERT_TRUE(made);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(e2e::progress_block(2, 2, 2, 2)), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(fs::symlink_status(board / "ACTIVITY.002")));
  EXPECT_EQ(e2e::read_file(board / "activity.002"), kLog);
}
}  // namespace
