// A board that belongs to its own user, run by root (from root's crontab, with sudo): a symbolic
// link that the board's user planted never makes the run write, truncate or create a file outside
// the board.  Such a link is refused with "Path/File access error" at the line that would have
// written through it and one line on standard error that names it; a log reached through one is
// still counted.  The board's user running on its own board, and a sysop's own link in a board
// only its owner can write, work as always, and the daily job started by root runs as the
// board's user.  Every test here runs as root and skips itself otherwise.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "e2e/board_files.h"
#include "e2e/e2e_util.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;

constexpr uid_t kBoardUser = e2e::kUnprivileged;

// The sample board's screen after a run: its figures 1843, 967 and 1520 plus the logs' 28, 17
// and 14.
constexpr const char* kFigures[] = {"1871", "984", "1534"};

std::string user_name(uid_t uid) {
  const passwd* entry = getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

// The line on standard error about the planted link `link`.
std::string refusal_line(const fs::path& link) {
  const std::string user = user_name(kBoardUser);
  return link.string() + " is a symbolic link in a directory that user " + user +
         " can write; run as " + user + ", or remove the link\n";
}

// The date a run wrote, as its first line shows it.
std::string date_of(const std::string& out) {
  const std::string key = "Date screen updated ... ";
  const std::size_t at = out.find(key);
  return at == std::string::npos ? std::string() : out.substr(at + key.size(), 10);
}

// The test's scratch directory, which the board's user may pass through: the board (the sample
// board, that user's), the victims (root's files and directories that a planted link points at),
// and the board software's own display tree.
class PlantedLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run as root in a board of another user";
    fs::permissions(scratch_.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    e2e::copy_sample_board(board());
    fs::create_directories(victims() / "display");
    fs::create_directories(victims() / "empty");
    fs::create_directories(victims() / "batch");
    e2e::write_file(victims() / "screen", e2e::usage_screen(13));
    e2e::write_file(victims() / "config", std::string(300, 'c'));
    e2e::write_file(victims() / "journal", std::string(100, 'j'));
    e2e::write_file(victims() / "display" / "VELDOR.BBS", e2e::usage_screen(13));
    e2e::write_file(victims() / "batch" / "ACTIVITY.001", "kept\n");
  }

  fs::path board() const { return scratch_ / "board"; }
  fs::path victims() const { return scratch_ / "victims"; }
  fs::path sample_screen() const { return fs::path(SAMPLE_DIR) / "board/DISPLAY/VELDOR.BBS"; }

  // Puts a link at `name` in the board to `target`, owned by the board's user as if it had made
  // it, in place of what stood there.
  void plant(const std::string& name, const fs::path& target, uid_t owner = kBoardUser) {
    fs::remove_all(board() / name);
    fs::create_symlink(target, board() / name);
    ASSERT_EQ(lchown((board() / name).c_str(), owner, owner), 0);
  }

  // Every file and directory of the scratch directory outside the board.
  std::map<std::string, std::string> outside_the_board() const {
    std::map<std::string, std::string> files = e2e::snapshot(scratch_.path());
    std::erase_if(files, [](const auto& entry) { return entry.first.starts_with("board"); });
    return files;
  }

  e2e::ScratchDirectory scratch_;
};

// ---- Links planted by the board's user, the run as root ---------------------------------------

enum class Program { korantix, plovante };

struct PlantCase {
  const char* name;
  Program program;
  const char* link;    // where the link is planted, in the board
  const char* target;  // what it points at, in the victims' directory ("new": nothing there)
  int line;            // the line that refuses it; 0 for a name this run does not write
  const char* named;   // the link that the line on standard error names
};

// clang-format off
const PlantCase kPlantCases[] = {
    {"ScreenToARootFile",              Program::korantix, "DISPLAY/VELDOR.BBS", "screen",  165, "DISPLAY/VELDOR.BBS"},
    {"DanglingLog",                    Program::korantix, "ACTIVITY.001",       "new",     20,  "ACTIVITY.001"},
    {"DanglingConfiguration",          Program::korantix, "KORANTIX.CFG",       "new",     2,   "KORANTIX.CFG"},
    {"ConfigurationToARootFile",       Program::plovante, "KORANTIX.CFG",       "config",  150, "KORANTIX.CFG"},
    {"DisplayDirectoryToARootOne",     Program::korantix, "DISPLAY",            "display", 165, "DISPLAY"},
    {"DisplayDirectoryWithoutScreen",  Program::korantix, "DISPLAY",            "empty",   110, "DISPLAY"},
    {"JournalToARootFile",             Program::korantix, "DISPLAY/VELDOR.JNL", "journal", 0,   "DISPLAY/VELDOR.JNL"},
    {"DanglingJournal",                Program::korantix, "DISPLAY/VELDOR.JNL", "new",     0,   "DISPLAY/VELDOR.JNL"},
    {"BatchDirectoryToARootOne",       Program::korantix, "KORANTIX.BAT",       "batch",   0,   "KORANTIX.BAT"},
};
// clang-format on

class Planted : public PlantedLinks, public ::testing::WithParamInterface<PlantCase> {};

// The link is refused at its line with the line on standard error, or, for a name the run does
// not use, the run ends as always or refuses it in the same way; either way every victim keeps
// its bytes and nothing new appears outside the board.
TEST_P(Planted, NothingOutsideTheBoardIsWrittenOrCreated) {
  const PlantCase& c = GetParam();
  plant(c.link, victims() / c.target);
  e2e::hand_to_run_user(board());
  const std::map<std::string, std::string> before = outside_the_board();

  e2e::RunOptions opt;
  const bool plovante = c.program == Program::plovante;
  if (plovante) opt.stdin_bytes = "3\r\nDISPLAY\\\r\n";
  const e2e::RunResult r = e2e::run(plovante ? PLOVANTE_BIN : KORANTIX_BIN, board(), opt);

  EXPECT_EQ(outside_the_board(), before);
  const std::string refusal = refusal_line(fs::canonical(board()) / c.named);
  const std::string report =
      e2e::fatal_report("Path/File access error", c.line, plovante ? "PLOVANTE" : "VELDOR  ");
  if (c.line == 0 && r.status == 0) {
    EXPECT_TRUE(r.out.ends_with("VELDOR.BBS updated....All done\r\n")) << r.out;
    // A planted journal is no journal of this screen: the link is removed unused, and named.
    const std::string unused = (fs::canonical(board()) / c.named).string() +
                               " was cut short before its update began and was removed unused.\n";
    EXPECT_TRUE(r.err.empty() || r.err == unused) << r.err;
    return;
  }
  EXPECT_EQ(r.status, 1);
  // The link's line, then the line of the run-time error that names the link, not its target.
  ASSERT_TRUE(r.err.starts_with(refusal)) << r.err;
  const std::string error_line = r.err.substr(refusal.size());
  if (c.line != 0) {
    EXPECT_TRUE(e2e::is_error_line(error_line, plovante ? "PLOVANTE" : "KORANTIX",
                                   "Path/File access error", c.line))
        << error_line;
    // The link itself, or the file reached through a directory link.
    const std::string link = fs::canonical(board()).string() + "/" + c.named;
    EXPECT_TRUE(error_line.find(link + ": ") != std::string::npos ||
                error_line.find(link + "/") != std::string::npos)
        << error_line;
    EXPECT_NE(error_line.find(": Too many levels of symbolic links (75, "), std::string::npos)
        << error_line;
    EXPECT_TRUE(e2e::mask_address(r.out).ends_with(report)) << r.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Links, Planted, ::testing::ValuesIn(kPlantCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Reading is not writing: a log that the board's user linked to a file elsewhere is counted.
TEST_F(PlantedLinks, ALogReachedThroughALinkIsCounted) {
  fs::rename(board() / "ACTIVITY.001", victims() / "log");
  plant("ACTIVITY.001", victims() / "log");
  e2e::hand_to_run_user(board());
  const std::map<std::string, std::string> before = outside_the_board();
  const e2e::RunResult r = e2e::run(KORANTIX_BIN, board());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e2e::read_file(board() / "DISPLAY/VELDOR.BBS"),
            e2e::updated_screen(e2e::read_file(sample_screen()), date_of(r.out), kFigures[0],
                                kFigures[1], kFigures[2]));
  EXPECT_EQ(outside_the_board(), before);
}

// A link out of the board to a device or a FIFO is refused as any such log is, without a word
// about links, and nothing is written to it.
TEST_F(PlantedLinks, ALogLinkedToAFifoIsRefusedAsAFifoIs) {
  ASSERT_EQ(mkfifo((victims() / "fifo").c_str(), 0666), 0);
  plant("ACTIVITY.001", victims() / "fifo");
  e2e::hand_to_run_user(board());
  e2e::RunOptions opt;
  opt.limit = std::chrono::milliseconds(10000);
  const e2e::RunResult r = e2e::run(KORANTIX_BIN, board(), opt);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(e2e::mask_address(r.out).ends_with(e2e::fatal_report("Path/File access error", 20)))
      << r.out;
  EXPECT_TRUE(e2e::is_error_line(r.err, "KORANTIX", "Path/File access error", 20)) << r.err;
  EXPECT_EQ(r.err.find("symbolic link"), std::string::npos) << r.err;
}

// ---- The links of a board's own user, run by that user -----------------------------------

struct OwnCase {
  const char* name;
  uid_t owner;  // of the board, the software's display tree and the link
  bool linked;  // the board's VELDOR.BBS is a link into the software's display tree
};

// clang-format off
const OwnCase kOwnCases[] = {
    {"BoardRunByItsUser",                kBoardUser, false},
    {"SysopsScreenLinkRunByItsOwner",    kBoardUser, true},
    {"RootsBoardWithRootsLinkRunAsRoot", 0,          true},
};
// clang-format on

class OwnLinks : public PlantedLinks, public ::testing::WithParamInterface<OwnCase> {};

// The run updates the screen, through the link where there is one, as always.
TEST_P(OwnLinks, TheScreenIsUpdatedAsAlways) {
  const OwnCase& c = GetParam();
  const fs::path software = scratch_ / "software";
  fs::create_directories(software / "DISPLAY");
  fs::copy_file(sample_screen(), software / "DISPLAY/VELDOR.BBS");
  if (c.linked) plant("DISPLAY/VELDOR.BBS", software / "DISPLAY/VELDOR.BBS", c.owner);
  if (c.owner != 0) {
    e2e::hand_to_run_user(board());
    e2e::hand_to_run_user(software);
  }
  e2e::RunOptions opt;
  if (c.owner != 0) opt.in_child = e2e::drop_root;
  const e2e::RunResult r = e2e::run(KORANTIX_BIN, board(), opt);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const fs::path screen =
      c.linked ? software / "DISPLAY/VELDOR.BBS" : board() / "DISPLAY/VELDOR.BBS";
  EXPECT_EQ(e2e::read_file(screen),
            e2e::updated_screen(e2e::read_file(sample_screen()), date_of(r.out), kFigures[0],
                                kFigures[1], kFigures[2]));
}

INSTANTIATE_TEST_SUITE_P(Links, OwnLinks, ::testing::ValuesIn(kOwnCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- The daily job started by root ---------------------------------------------------------

class DailyAsRoot : public PlantedLinks {
 protected:
  // The daily job where the board's user may run it.
  void SetUp() override {
    PlantedLinks::SetUp();
    if (IsSkipped()) return;
    fs::create_directory(bin());
    fs::copy_file(DAILY_JOB, bin() / "korantix-daily");
    for (const fs::path& p : {bin(), bin() / "korantix-daily"})
      fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  }

  fs::path bin() const { return scratch_ / "bin"; }

  e2e::RunResult run_daily() {
    return e2e::run(
        e2e::with_arguments(io_.path(), (bin() / "korantix-daily").string(), {board().string()})
            .string(),
        io_.path());
  }

  e2e::ScratchDirectory io_;
};

// The job acts as the board's user for all of it: the usage screen it creates is that user's,
// and the logs counted are gone.
TEST_F(DailyAsRoot, RunsAsTheBoardsUser) {
  fs::remove(board() / "DISPLAY/VELDOR.BBS");
  e2e::hand_to_run_user(board());
  const e2e::RunResult r = run_daily();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  struct stat st {};
  ASSERT_EQ(stat((board() / "DISPLAY/VELDOR.BBS").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kBoardUser);
  EXPECT_EQ(st.st_size, 640);
  EXPECT_FALSE(fs::exists(board() / "ACTIVITY.001"));
  EXPECT_NE(r.out.find("korantix-daily: deleted ACTIVITY.001 ACTIVITY.002 ACTIVITY.003"),
            std::string::npos)
      << r.out;
}

// Links planted in the board lead the job nowhere the board's user could not write itself: the
// root file behind the screen's link stays as it was, and the run fails as that user's would.
TEST_F(DailyAsRoot, PlantedLinksLeadNowhere) {
  plant("DISPLAY/VELDOR.BBS", victims() / "screen");
  e2e::hand_to_run_user(board());
  const std::map<std::string, std::string> before = outside_the_board();
  const e2e::RunResult r = run_daily();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(outside_the_board(), before);
  EXPECT_NE(r.err.find("korantix-daily: KORANTIX ended with status 1"), std::string::npos) << r.err;
  // The logs taken aside wait in the batch for the next night.
  EXPECT_TRUE(fs::exists(board() / "KORANTIX.BAT/ACTIVITY.001"));
}

// A batch directory that the board's user made a link is no batch: the job takes nothing into
// it and moves nothing out of the board.
TEST_F(DailyAsRoot, APlantedBatchLinkIsRefused) {
  plant("KORANTIX.BAT", victims() / "batch");
  e2e::hand_to_run_user(board());
  const std::map<std::string, std::string> before = outside_the_board();
  const e2e::RunResult r = run_daily();
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_EQ(outside_the_board(), before);
  EXPECT_NE(r.err.find("KORANTIX.BAT is no directory; move it away"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(board() / "ACTIVITY.001"));
}

}  // namespace

// Root running the programs by hand in a board another user owns: every file they make there
// (the configuration, a missing node's log) belongs to the board directory's owner and group,
// so that the board, and a later run as its owner, can go on writing it.
TEST_F(PlantedLinks, WhatRootMakesInTheBoardBelongsToItsOwner) {
  fs::remove(board() / "KORANTIX.CFG");
  e2e::hand_to_run_user(board());
  e2e::RunOptions answers;
  answers.stdin_bytes = "4\r\nDISPLAY\\\r\n";
  ASSERT_EQ(e2e::run(PLOVANTE_BIN, board(), answers).status, 0);
  const e2e::RunResult r = e2e::run(KORANTIX_BIN, board());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  for (const char* made : {"KORANTIX.CFG", "ACTIVITY.004"}) {
    struct stat st {};
    ASSERT_EQ(lstat((board() / made).c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_uid, kBoardUser) << made;
    EXPECT_EQ(st.st_gid, kBoardUser) << made;
  }
  // The board's owner runs on where root left off.
  e2e::RunOptions as_owner;
  as_owner.in_child = e2e::drop_root;
  answers.in_child = e2e::drop_root;
  EXPECT_EQ(e2e::run(PLOVANTE_BIN, board(), answers).status, 0);
  const e2e::RunResult again = e2e::run(KORANTIX_BIN, board(), as_owner);
  EXPECT_EQ(again.status, 0) << again.out << again.err;
}
