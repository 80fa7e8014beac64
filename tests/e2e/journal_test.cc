// The rollback journal of the final write, on the real binaries and the sample board: a journal
// left behind is rolled back by the next run (the dry run only shows it), also on a board copied
// since or a file system renumbered; a cut-short one and one that the file no longer matches
// are removed unused, and a rollback that fails ends the run at line 110 with the journal kept.
// Then the faults that show the journal at work: every write-like call from the N-th on failing (a
// dying disk, a full one), SIGKILL at every call of the update, and a power cut at every instant,
// replayed from a trace.  After each, the file is old, new, or old with a journal that the next run
// rolls back, and a clean next run is exact: the sample board's 1843 door entries become 1871,
// never 1899.
#include <sys/stat.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/board_files.h"
#include "e2e/crash_replay.h"
#include "e2e/e2e_util.h"
#include "e2e/strace_util.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::write_file;

// A program with the file its final write protects.
struct Program {
  const char* name;
  const char* binary;
  const char* input;    // standard input
  const char* file;     // the protected file, relative to the board
  const char* journal;  // its journal
  int line;             // the line of the final write
  const char* module;
};
const Program kKorantix{"Korantix",           KORANTIX_BIN, "",        "DISPLAY/VELDOR.BBS",
                        "DISPLAY/VELDOR.JNL", 210,          "VELDOR  "};
const Program kPlovante{"Plovante",     PLOVANTE_BIN,   "3\r\nDISPLAY\\\r\n",
                        "KORANTIX.CFG", "KORANTIX.JNL", 150,
                        "PLOVANTE"};

// The sample board in a scratch directory, with what one and two clean runs make of the
// protected file.
class Board {
 public:
  explicit Board(const Program& program) : program_(program) {
    e2e::copy_sample_board(board_.path());
    if (plovante()) write_file(file(), e2e::config_record(9, "OLD\\"));
    start_ = e2e::snapshot(board_.path());
    old_ = read_file(file());
    expect_clean(run(program_.binary));
    new_ = read_file(file());
    if (!plovante()) {
      expect_clean(run(program_.binary));
      twice_ = read_file(file());
    }
    reset();
  }
  static void expect_clean(const e2e::RunResult& r) { EXPECT_EQ(r.status, 0) << r.out << r.err; }

  bool plovante() const { return &program_ == &kPlovante; }
  const fs::path& dir() const { return board_.path(); }
  fs::path file() const { return board_ / program_.file; }
  fs::path journal() const { return board_ / program_.journal; }
  bool has_journal() const { return fs::exists(journal()); }
  // The board as it was at the start, without any journal.
  void reset() {
    fs::remove(journal());
    for (const auto& [name, bytes] : start_)
      if (bytes != "<dir>") write_file(board_ / name, bytes);
  }
  // The logs taken away, as the daily job takes them after an update was made.
  void delete_logs() {
    for (const char* log : {"ACTIVITY.001", "ACTIVITY.002", "ACTIVITY.003"})
      fs::remove(board_ / log);
  }
  e2e::RunResult run(const std::string& command) {
    e2e::RunOptions opt;
    opt.stdin_bytes = program_.input;
    return e2e::run(command, board_.path(), opt);
  }
  // The program under strace with `options`.
  e2e::RunResult traced(const std::string& options, const std::string& binary = "") {
    return run(e2e::traced_script(io_.path(), options,
                                  "'" + (binary.empty() ? program_.binary : binary) + "'")
                   .string());
  }

  const Program& program_;
  e2e::ScratchDirectory board_, io_;
  std::map<std::string, std::string> start_;
  std::string old_, new_, twice_;
};

// A journal left behind as a kill leaves it: the four lines written, the sync not reached.
void leave_journal(Board& b) {
  const e2e::RunResult r = b.traced("-o /dev/null -e inject=fdatasync:signal=KILL:when=1");
  ASSERT_EQ(r.status, 128 + 9) << r.out << r.err;
  ASSERT_TRUE(b.has_journal());
  ASSERT_EQ(read_file(b.file()), b.new_);
}

// ---- The rollback of a journal left behind ---------------------------------------------------

// The sample board's screen, one line of 80 bytes replaced.
std::string with_line(std::string screen, int line, const std::string& text) {
  screen.replace(static_cast<std::size_t>(line - 1) * e2e::kLine, e2e::kLine, e2e::record(text));
  return screen;
}

// What the screen should be after the next run.
enum class Outcome {
  rolled_back,    // the new screen: the old figures plus the entries once
  left_as_found,  // what a run makes of the screen as found, with no journal beside it
};

struct RollbackCase {
  const char* name;
  // After a journal was left behind: what else happened before the next run.
  void (*arrange)(Board& b);
  const char* note;  // on standard error of the next run, "" for none
  Outcome outcome;
};

class Rollback : public ::testing::TestWithParam<RollbackCase> {};

TEST_P(Rollback, TheNextRunFindsTheFileAsItWasBeforeTheUnfinishedUpdate) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  Board b(kKorantix);
  leave_journal(b);
  GetParam().arrange(b);
  const std::string found = read_file(b.file());
  std::string expected = b.new_;
  if (GetParam().outcome == Outcome::left_as_found) {
    // The same run on the same screen without the journal tells what the screen must become.
    const std::string journal = read_file(b.journal());
    fs::remove(b.journal());
    const e2e::RunResult alone = b.run(KORANTIX_BIN);
    ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
    expected = read_file(b.file());
    write_file(b.file(), found);
    write_file(b.journal(), journal);
  }
  const e2e::RunResult r = b.run(KORANTIX_BIN);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(b.has_journal());
  EXPECT_EQ(read_file(b.file()), expected);
  if (*GetParam().note == '\0') {
    EXPECT_EQ(r.err, "");
  } else {
    EXPECT_TRUE(r.err.starts_with((fs::canonical(b.dir()) / b.program_.journal).string() + " "))
        << r.err;
    EXPECT_NE(r.err.find(GetParam().note), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

constexpr const char* kDoesNotMatch =
    "/DISPLAY/VELDOR.BBS, which has changed since its update began, and was removed unused.";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Journals, Rollback,
    ::testing::Values(
        RollbackCase{"LeftBehind", [](Board&) {}, "", Outcome::rolled_back},
        // A power cut while the journal was written: the file still old, the journal cut short.
        RollbackCase{"CutShort", [](Board& b) {
                       write_file(b.file(), b.old_);
                       fs::resize_file(b.journal(), fs::file_size(b.journal()) / 2);
                     }, "was cut short before its update began and was removed unused.", Outcome::rolled_back},
        // The screen replaced by the blank design since: its figures, 0, are neither old nor new.
        RollbackCase{"ReplacedByAnotherDesign", [](Board& b) {
                       const fs::path blank = fs::path(SAMPLE_DIR) / ".." / "doc" / "examples" / "VELDOR.BBS";
                       fs::remove(b.file());
                       write_file(b.file(), read_file(blank));
                     }, kDoesNotMatch, Outcome::left_as_found},
        // A figure typed over by hand, in place: the same file, other bytes.
        RollbackCase{"FigureEditedByHand", [](Board& b) {
                       std::string screen = read_file(b.file());
                       screen.replace(6 * e2e::kLine + 47, 6, "  1000");
                       write_file(b.file(), screen);
                     }, kDoesNotMatch, Outcome::left_as_found},
        // A line added at the end, or the last line taken away: a length the update never left.
        RollbackCase{"LineAddedByHand", [](Board& b) {
                       write_file(b.file(), read_file(b.file()) + e2e::record("  Call again!"));
                     }, kDoesNotMatch, Outcome::left_as_found},
        RollbackCase{"LastLineRemovedByHand", [](Board& b) {
                       const std::string screen = read_file(b.file());
                       write_file(b.file(), screen.substr(0, screen.size() - e2e::kLine));
                     }, kDoesNotMatch, Outcome::left_as_found},
        // A line the update does not write edited by hand: the update's lines still hold only
        // its bytes, so they are rolled back and counted again, and the edit stays.
        RollbackCase{"OtherLineEditedByHand", [](Board& b) {
                       write_file(b.file(), with_line(read_file(b.file()), 11, "  Sysop: Hal"));
                       b.new_ = with_line(b.new_, 11, "  Sysop: Hal");
                     }, "", Outcome::rolled_back}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
// clang-format on

// ---- A board copied, or its file system renumbered, after a cut -------------------------------

// The trace of a clean run's transfers to the screen, each call with the path of its
// descriptor: which of the run's pwrite64 and fdatasync calls are the screen's.
struct ScreenCalls {
  std::vector<int> writes;  // the n-th pwrite64 of the run, for each of the screen's writes
  int sync = 0;             // the n-th fdatasync of the run, the screen's
};

ScreenCalls screen_calls(Board& b) {
  const fs::path trace = b.io_ / "screen-trace";
  EXPECT_EQ(b.traced("-y -e trace=pwrite64,fdatasync -o '" + trace.string() + "'").status, 0);
  b.reset();
  ScreenCalls calls;
  std::map<std::string, int> seen;
  std::istringstream lines(read_file(trace));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t paren = line.find('(');
    if (paren == std::string::npos) continue;
    const std::string call = line.substr(0, paren);
    const int nth = ++seen[call];
    if (line.find("/VELDOR.BBS>") == std::string::npos) continue;
    if (call == "pwrite64") calls.writes.push_back(nth);
    if (call == "fdatasync" && calls.sync == 0) calls.sync = nth;
  }
  return calls;
}

// How many of the screen's four updated lines hold their new bytes.
int new_lines(const Board& b, const std::string& screen) {
  int count = 0;
  for (int line : {3, 6, 7, 8})
    count += e2e::line_of(screen, line) == e2e::line_of(b.new_, line) &&
             e2e::line_of(screen, line) != e2e::line_of(b.old_, line);
  return count;
}

// The board directory copied as an admin moves or restores a board: every file anew, so that
// no inode is the one the cut run wrote.
fs::path copied_board(const Board& b, const e2e::ScratchDirectory& to) {
  const fs::path copy = to.path() / "board";
  const e2e::RunResult r =
      e2e::run(e2e::with_arguments(b.io_.path(), "/bin/cp", {"-a", b.dir().string(), copy.string()})
                   .string(),
               to.path());
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat original = {}, copied = {};
  EXPECT_EQ(::stat(b.file().c_str(), &original), 0);
  EXPECT_EQ(::stat((copy / kKorantix.file).c_str(), &copied), 0);
  EXPECT_NE(original.st_ino, copied.st_ino);
  return copy;
}

// The CRC-32 of zip and PNG, worked out here on its own so that the journal a test writes
// checks out with the program's.
std::uint32_t crc32_of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// The journal as the first release wrote it, naming the file by a device and inode: version 1,
// the identity (length, text) before the file name, and the checksum worked out again.
std::string as_first_release_journal(const std::string& journal, const std::string& identity) {
  std::string body = "VELDORJ1";
  body.push_back(static_cast<char>(identity.size() & 0xFF));
  body.push_back(static_cast<char>(identity.size() >> 8));
  body += identity;
  body += journal.substr(8, journal.size() - 8 - 4);
  const std::uint32_t crc = crc32_of(body);
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
  return body;
}

// Where the run is cut: before the screen's n-th write, or before its sync (n = 5).
class CutBetweenTheScreensWrites : public ::testing::TestWithParam<int> {
 protected:
  // Cuts a run of `b` there with SIGKILL; the screen then holds n - 1 new lines and the journal.
  static void cut(Board& b, int n) {
    const ScreenCalls calls = screen_calls(b);
    ASSERT_EQ(calls.writes.size(), 4u);
    ASSERT_GT(calls.sync, 0);
    const std::string inject =
        n <= 4 ? "pwrite64:signal=KILL:when=" +
                     std::to_string(calls.writes[static_cast<std::size_t>(n - 1)])
               : "fdatasync:signal=KILL:when=" + std::to_string(calls.sync);
    const e2e::RunResult r = b.traced("-o /dev/null -e inject=" + inject);
    ASSERT_EQ(r.status, 128 + 9) << r.out << r.err;
    ASSERT_TRUE(b.has_journal());
    ASSERT_EQ(new_lines(b, read_file(b.file())), n - 1);
  }
};

// The board copied with `cp -a` after the cut: the copy's run rolls the screen back from the
// copied journal and is exact, the old figures plus the entries once.
TEST_P(CutBetweenTheScreensWrites, ThenTheBoardCopiedTheCopysNextRunIsExact) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  Board b(kKorantix);
  cut(b, GetParam());
  e2e::ScratchDirectory elsewhere;
  const fs::path copy = copied_board(b, elsewhere);
  const e2e::RunResult r = e2e::run(KORANTIX_BIN, copy);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(copy / kKorantix.file), b.new_);
  EXPECT_FALSE(fs::exists(copy / kKorantix.journal));
}

// A journal of the first release names its file by device and inode; one whose device is not
// the file's now (a file system that came back under another device number) is rolled back all
// the same.
TEST_P(CutBetweenTheScreensWrites, ThenTheDeviceRenumberedTheNextRunIsExact) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  Board b(kKorantix);
  cut(b, GetParam());
  struct stat screen {};
  ASSERT_EQ(::stat(b.file().c_str(), &screen), 0);
  const std::string renumbered =
      std::to_string(screen.st_dev + 1) + ":" + std::to_string(screen.st_ino);
  write_file(b.journal(), as_first_release_journal(read_file(b.journal()), renumbered));
  const e2e::RunResult r = b.run(KORANTIX_BIN);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(b.file()), b.new_);
  EXPECT_FALSE(b.has_journal());
}

// A screen edited by hand between the cut and the next run is not given the journal's bytes:
// the journal is removed with its note, and the run counts into the screen as it found it.
TEST_P(CutBetweenTheScreensWrites, ThenTheScreenEditedByHandItIsLeftAsFound) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  Board b(kKorantix);
  cut(b, GetParam());
  std::string edited = read_file(b.file());
  edited.replace(7 * e2e::kLine + 46, 6, "    55");  // the downloads typed over
  write_file(b.file(), edited);
  const std::string journal = read_file(b.journal());
  fs::remove(b.journal());
  ASSERT_EQ(b.run(KORANTIX_BIN).status, 0);
  const std::string expected = read_file(b.file());
  write_file(b.file(), edited);
  write_file(b.journal(), journal);
  const e2e::RunResult r = b.run(KORANTIX_BIN);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string dir = fs::canonical(b.dir()).string();
  EXPECT_EQ(r.err, dir + "/DISPLAY/VELDOR.JNL does not match " + dir + kDoesNotMatch + "\n");
  EXPECT_EQ(read_file(b.file()), expected);
  EXPECT_FALSE(b.has_journal());
}

INSTANTIATE_TEST_SUITE_P(Cuts, CutBetweenTheScreensWrites, ::testing::Values(1, 2, 3, 4, 5),
                         [](const auto& param_info) {
                           return param_info.param <= 4
                                      ? "BeforeWrite" + std::to_string(param_info.param)
                                      : std::string("BeforeTheSync");
                         });

// The dry run writes nothing: it shows the lines as they will be after the rollback, and says
// on standard error that a rollback is waiting.
TEST(JournalDryRun, ShowsTheFiguresAfterTheRollbackAndWritesNothing) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  Board b(kKorantix);
  leave_journal(b);
  const std::string screen = read_file(b.file());
  const std::string journal = read_file(b.journal());
  const e2e::RunResult r =
      b.run(e2e::with_arguments(b.io_.path(), KORANTIX_BIN, {"--dry-run"}).string());
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::string door_line = e2e::line_of(b.new_, 6);
  door_line.resize(78);
  EXPECT_NE(r.out.find(door_line + "\r\n"), std::string::npos)
      << r.out;  // 1843 + 28, not 1871 + 28
  EXPECT_EQ(r.err, "KORANTIX: " + fs::canonical(b.file()).string() +
                       " has an unfinished update that the next run rolls back first (" +
                       fs::canonical(b.journal()).string() +
                       "); the dry run shows it as it will be then.\n");
  EXPECT_EQ(read_file(b.file()), screen);
  EXPECT_EQ(read_file(b.journal()), journal);
}

// A rollback that fails ends the run at line 110 with the journal kept and nothing counted into
// the screen; a clean run after it rolls back and is exact.
struct FailedRollbackCase {
  const char* name;
  const char* inject;
  const char* report;
};

class FailedRollback : public ::testing::TestWithParam<FailedRollbackCase> {};

TEST_P(FailedRollback, EndsAtLine110WithTheJournalKept) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  Board b(kKorantix);
  leave_journal(b);
  const std::string journal = read_file(b.journal());
  const e2e::RunResult r = b.traced(std::string("-o /dev/null -e inject=") + GetParam().inject);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(e2e::mask_address(r.out).ends_with(e2e::fatal_report(GetParam().report, 110)))
      << r.out;
  EXPECT_EQ(read_file(b.journal()), journal);
  const std::string screen = read_file(b.file());
  EXPECT_TRUE(screen == b.new_ || screen == b.old_);  // as left, or rolled back but for the removal
  const e2e::RunResult again = b.run(KORANTIX_BIN);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(read_file(b.file()), b.new_);
  EXPECT_FALSE(b.has_journal());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedRollback,
    ::testing::Values(
        FailedRollbackCase{"WriteIoError", "pwrite64:error=EIO:when=1", "Device I/O error"},
        FailedRollbackCase{"WriteNoSpace", "pwrite64:error=ENOSPC:when=1", "Disk full"},
        FailedRollbackCase{"SyncIoError", "fdatasync:error=EIO:when=1", "Device I/O error"},
        FailedRollbackCase{"RemovalRefused", "unlink:error=EACCES:when=1", "Path/File access error"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
// clang-format on

// ---- Faults during the update ----------------------------------------------------------------

// The names of the write-like calls of `trace`, in order.
std::vector<std::string> write_like_calls(const std::string& trace) {
  std::vector<std::string> calls;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t paren = line.find('(');
    if (paren != std::string::npos && line[0] != '-' && line[0] != '+')
      calls.push_back(line.substr(0, paren));
  }
  return calls;
}

// After a faulty run of `b`'s program that ended with `r`: the file is old, or new with status 0,
// or has its journal; then the next run is exact.
void expect_whole_and_the_next_run_exact(Board& b, const e2e::RunResult& r, bool killed) {
  const std::string now = read_file(b.file());
  if (r.status == 0) {
    EXPECT_EQ(now, b.new_);
    EXPECT_FALSE(b.has_journal());
  } else {
    EXPECT_EQ(r.status, killed ? 128 + 9 : 1) << r.out << r.err;
    EXPECT_TRUE(now == b.old_ || b.has_journal() || (killed && now == b.new_)) << r.out;
    if (!killed) {
      const std::string report = e2e::mask_address(r.out);
      EXPECT_TRUE(
          report.ends_with(e2e::fatal_report("Disk full", b.program_.line, b.program_.module)) ||
          report.ends_with(
              e2e::fatal_report("Device I/O error", b.program_.line, b.program_.module)))
          << r.out;
    }
  }
  // The update was made when the file is new and no journal takes it back: the logs go, as the
  // daily job takes them after a made update.
  if (!b.plovante() && now == b.new_ && !b.has_journal()) b.delete_logs();
  const e2e::RunResult again = b.run(b.program_.binary);
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_EQ(read_file(b.file()), b.new_) << "after a run that ended with status " << r.status;
  EXPECT_FALSE(b.has_journal());
}

struct PersistentFaultCase {
  const Program* program;
  const char* fault;
  const char* write_action;  // for pwrite64
  const char* other_action;  // for the syncs, truncates and removals
  friend void PrintTo(const PersistentFaultCase& c, std::ostream* os) {
    *os << c.program->name << c.fault;
  }
};

class PersistentFault : public ::testing::TestWithParam<PersistentFaultCase> {};

// Every write-like call from the N-th on fails, for every N: a disk that is dying or full for
// good.  The rollback after the failure fails too, and the journal stays for the next run.
TEST_P(PersistentFault, FromEveryCallOnLeavesTheFileWholeAndTheNextRunExact) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  const PersistentFaultCase& c = GetParam();
  Board b(*c.program);
  const fs::path trace = b.io_ / "trace";
  const std::string kinds = "-e trace=pwrite64,ftruncate,fsync,fdatasync,unlink ";
  ASSERT_EQ(b.traced(kinds + "-o '" + trace.string() + "'").status, 0);
  b.reset();
  const std::vector<std::string> calls = write_like_calls(read_file(trace));
  ASSERT_GE(calls.size(), 5u);
  for (std::size_t n = 0; n < calls.size(); ++n) {
    SCOPED_TRACE("from call " + std::to_string(n + 1) + " (" + calls[n] + ") on");
    // Each kind of call from its first one at or after the N-th.
    std::map<std::string, int> first;
    std::map<std::string, int> seen;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const int nth = ++seen[calls[i]];
      if (i >= n && !first.contains(calls[i])) first[calls[i]] = nth;
    }
    std::string injects;
    for (const auto& [call, nth] : first)
      injects += " -e inject=" + call + ":" +
                 (call == "pwrite64" ? c.write_action : c.other_action) +
                 ":when=" + std::to_string(nth) + "+";
    const e2e::RunResult r = b.traced(kinds + "-o /dev/null" + injects);
    expect_whole_and_the_next_run_exact(b, r, false);
    b.reset();
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Disks, PersistentFault,
    ::testing::Values(
        PersistentFaultCase{&kKorantix, "IoError", "error=EIO", "error=EIO"},
        PersistentFaultCase{&kKorantix, "NoSpace", "error=ENOSPC", "error=ENOSPC"},
        // Writes that claim one byte of what they were given (never more, as a kernel never
        // claims more than it was asked), on a disk whose syncs find no room.
        PersistentFaultCase{&kKorantix, "ShortWrites", "retval=1", "error=ENOSPC"},
        PersistentFaultCase{&kPlovante, "IoError", "error=EIO", "error=EIO"},
        PersistentFaultCase{&kPlovante, "NoSpace", "error=ENOSPC", "error=ENOSPC"},
        PersistentFaultCase{&kPlovante, "ShortWrites", "retval=1", "error=ENOSPC"}),
    [](const auto& param_info) {
      return std::string(param_info.param.program->name) + param_info.param.fault;
    });
// clang-format on

class Killed : public ::testing::TestWithParam<const Program*> {};

// SIGKILL at every system call on the protected file, its journal or their directory.
TEST_P(Killed, AtEveryCallLeavesTheFileWholeAndTheNextRunExact) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  Board b(*GetParam());
  const fs::path trace = b.io_ / "trace";
  const fs::path dir = b.file().parent_path();
  const std::string rel = fs::path(b.program_.file).parent_path().string();
  std::string paths;
  for (const std::string& p :
       {b.file().string(), b.journal().string(), dir.string(), dir.string() + "/",
        "./" + std::string(b.program_.file), "./" + std::string(b.program_.journal),
        "./" + rel + (rel.empty() ? "" : "/")})
    paths += " -P '" + p + "'";
  ASSERT_EQ(b.traced(paths + " -o '" + trace.string() + "'").status, 0);
  b.reset();
  const std::vector<std::string> calls = write_like_calls(read_file(trace));
  ASSERT_GE(calls.size(), 10u);
  std::map<std::string, int> seen;
  for (const std::string& call : calls) {
    const int nth = ++seen[call];
    SCOPED_TRACE(call + " #" + std::to_string(nth));
    const e2e::RunResult r = b.traced(paths + " -o /dev/null -e inject=" + call +
                                      ":signal=KILL:when=" + std::to_string(nth));
    expect_whole_and_the_next_run_exact(b, r, true);
    b.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, Killed, ::testing::Values(&kKorantix, &kPlovante),
                         [](const auto& param_info) {
                           return std::string(param_info.param->name);
                         });

// ---- A power cut -------------------------------------------------------------------------------

struct PowerCutCase {
  const char* name;
  e2e::CrashReplay::Cut cut;
};

using Inodes = e2e::CrashReplay::Inodes;

class PowerCut : public ::testing::TestWithParam<std::tuple<const Program*, PowerCutCase, Inodes>> {
};

// One update traced, and the disk as a power cut at each instant may leave it, over the files
// there or written anew (the board copied or restored after the cut); the next run on each
// reads the old figures or the new ones, never a mix, and leaves no journal.  KORANTIX's
// journal (old and new bytes of four lines, over 512 bytes) is itself torn in the last variant;
// PLOVANTE's (one record) lies within one sector and is never torn.
TEST_P(PowerCut, AtEveryInstantTheNextRunReadsOldOrNewFigures) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  const auto& [program, cut, inodes] = GetParam();
  Board b(*program);
  const fs::path trace = b.io_ / "trace";
  ASSERT_EQ(b.traced(std::string(e2e::kCrashTraceOptions) + " -o '" + trace.string() + "'").status,
            0);
  std::map<std::string, std::string> start;
  for (const auto& [name, bytes] : b.start_)
    if (bytes != "<dir>") start[name] = bytes;
  const e2e::CrashReplay replay(b.dir(), start, read_file(trace));
  ASSERT_GE(replay.steps(), 8u);  // the journal's create, write, syncs, four records, ...
  int states = 0, journals = 0, discarded = 0;
  for (std::size_t step = 0; step <= replay.steps(); ++step) {
    const std::optional<std::map<std::string, std::string>> state = replay.state(step, cut.cut);
    if (!state) continue;
    SCOPED_TRACE("cut before " + replay.describe(step));
    ++states;
    // After the last call the run has printed its closing line: the update was promised
    // durable, and the disk holds it whatever the cut kept.
    if (step == replay.steps()) {
      EXPECT_EQ(state->at(b.program_.file), b.new_);
      EXPECT_FALSE(state->contains(b.program_.journal));
    }
    b.reset();
    replay.materialise(b.dir(), *state, inodes);
    journals += b.has_journal();
    const e2e::RunResult r = b.run(b.program_.binary);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    discarded += r.err.find("was cut short before its update began") != std::string::npos;
    const std::string after = read_file(b.file());
    EXPECT_TRUE(after == b.new_ || (!b.plovante() && after == b.twice_)) << after;
    EXPECT_FALSE(b.has_journal());
  }
  EXPECT_GT(states, 0);
  EXPECT_GT(journals, 0);
  // The journal's own write torn: it is recognised and discarded, never applied.
  if (cut.cut == e2e::CrashReplay::Cut::torn_write) {
    EXPECT_GT(discarded, 0);
  }
}

constexpr PowerCutCase kCutsOfEveryRun[] = {
    {"EverythingBefore", e2e::CrashReplay::Cut::everything_before},
    {"OnlyWhatWasSynced", e2e::CrashReplay::Cut::only_synced},
    {"NamesOnlyUpToTheLastSync", e2e::CrashReplay::Cut::names_as_synced},
    {"NamesWithoutTheData", e2e::CrashReplay::Cut::names_without_data},
};

std::string power_cut_name(
    const ::testing::TestParamInfo<std::tuple<const Program*, PowerCutCase, Inodes>>& info) {
  return std::string(std::get<1>(info.param).name) +
         (std::get<2>(info.param) == Inodes::kept ? "" : "ThenCopied");
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, PowerCut,
    ::testing::Combine(::testing::Values(&kKorantix),
                       ::testing::Values(kCutsOfEveryRun[0], kCutsOfEveryRun[1], kCutsOfEveryRun[2],
                                         kCutsOfEveryRun[3],
                                         PowerCutCase{"TornAtASectorEnd",
                                                      e2e::CrashReplay::Cut::torn_write}),
                       ::testing::Values(Inodes::kept, Inodes::new_ones)),
    power_cut_name);

INSTANTIATE_TEST_SUITE_P(PlovanteCuts, PowerCut,
                         ::testing::Combine(::testing::Values(&kPlovante),
                                            ::testing::ValuesIn(kCutsOfEveryRun),
                                            ::testing::Values(Inodes::kept, Inodes::new_ones)),
                         power_cut_name);

}  // namespace
