// KORANTIX and PLOVANTE when things go wrong around them: a full disk, files and directories the
// system refuses, the break signal at any moment of a scan, a fault (a signal, a full disk, an
// I/O error, a short write) at every system call of the display-file update, a log that the
// board is still writing, and configuration and display files of random bytes.  Each must end
// in the documented run-time error at its line or in the documented result, with VELDOR.BBS
// either wholly as it was or with all four of its lines new.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/board_files.h"
#include "e2e/e2e_util.h"
#include "e2e/strace_util.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using e2e::config_record;
using e2e::fatal_report;
using e2e::prlimit_works;
using e2e::size_limited;
using e2e::updated_screen;
using e2e::strace_works;
using e2e::traced_script;
using e2e::kLine;
using e2e::line_of;
using e2e::record;
using e2e::usage_screen;
using e2e::read_file;
using e2e::write_file;

// What the process `pid` has written to its standard output so far, when that is a file, else
// "" (a pipe would block the reader).  Right after the fork it is still the test's own standard
// output, so callers look for output of the program itself.
std::string stdout_of(pid_t pid) {
  const fs::path out = "/proc/" + std::to_string(pid) + "/fd/1";
  std::error_code ec;
  return fs::is_regular_file(out, ec) ? read_file(out) : std::string();
}

// Waits until `holds` is true, polling; false after `limit`.
template <typename Condition>
bool wait_until(Condition holds,
                std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(board_ / "DISP"); }

  void configure(int nodes, const std::string& dir = "DISP\\") {
    write_file(board_ / "KORANTIX.CFG", config_record(nodes, dir));
  }
  fs::path display_path() const { return board_ / "DISP" / "VELDOR.BBS"; }
  void display(const std::string& bytes) { write_file(display_path(), bytes); }
  std::string display() const { return read_file(display_path()); }
  fs::path log_path(int node) const {
    char name[16];
    std::snprintf(name, sizeof name, "ACTIVITY.%03d", node);
    return board_ / name;
  }
  e2e::RunResult run(e2e::RunOptions opt = {}) {
    date_ = e2e::today_text();
    return e2e::run(KORANTIX_BIN, board_.path(), opt);
  }
  e2e::ScratchDirectory board_;
  std::string date_;
};

// ---- A full disk -------------------------------------------------------------------------

struct DiskFullCase {
  const char* name;
  int lines;     // of the display file
  int extra;     // bytes of a partial line after them
  rlim_t limit;  // file-size limit of the run
};

class DiskFull : public Faults, public ::testing::WithParamInterface<DiskFullCase> {};

// Wherever the limit cuts the four lines, the run reports "Disk full" at line 210, where they
// are written together, and the file is byte for byte as it was, its length included.
TEST_P(DiskFull, ReportsDiskFullAtLine210AndLeavesTheFileAsItWas) {
  if (!prlimit_works()) GTEST_SKIP() << "prlimit is missing";
  const DiskFullCase& c = GetParam();
  configure(1);
  write_file(log_path(1), record("(MAIL.BAT) upload succes download succes"));
  const std::string before =
      usage_screen(c.lines) + std::string(static_cast<std::size_t>(c.extra), 'x');
  display(before);
  e2e::ScratchDirectory io;
  const e2e::RunResult r =
      e2e::run(size_limited(io.path(), c.limit, KORANTIX_BIN).string(), board_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(e2e::mask_address(r.out).ends_with(fatal_report("Disk full", 210))) << r.out;
  EXPECT_EQ(display(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DiskFull,
    ::testing::Values(
        // Five lines: record 3 lies in the file, record 6 begins where the limit is.
        DiskFullCase{"RecordSixAtTheLimit", 5, 0, 5 * 80},
        // Six lines and half a seventh: record 7 has room for 40 of its 80 bytes.
        DiskFullCase{"HalfOfRecordSeven", 6, 40, 6 * 80 + 40},
        // A long file and a limit inside it: record 3 fits under the limit, record 6 does not.
        DiskFullCase{"LimitInsideTheFile", 13, 0, 300},
        // Eight lines short of their end: record 8 has no room at all.
        DiskFullCase{"RecordEightAtTheLimit", 7, 0, 7 * 80},
        // The limit inside the figure of line 7: a figure cut there would be neither old nor new.
        DiskFullCase{"InsideTheUploadFigure", 6, 50, 6 * 80 + 48}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The full disk stops the journal, which holds the old and the new lines and so is larger than
// the room left: the trace shows the journal's write stopping short, not one write to the
// display file, the journal removed again, and the display file's descriptor closed before the
// report is written.
TEST_F(Faults, DiskFullStopsTheJournalBeforeTheFileIsTouched) {
  if (!strace_works() || !prlimit_works())
    GTEST_SKIP() << "strace or prlimit is missing, or may not trace here";
  configure(1);
  display(usage_screen(5));
  e2e::ScratchDirectory io;
  const fs::path trace = io / "trace";
  const fs::path script = traced_script(
      io.path(), "-e trace=openat,close,write,pwrite64,unlink -o '" + trace.string() + "'",
      "prlimit --fsize=400:400 '" KORANTIX_BIN "'");
  e2e::RunOptions opt;
  opt.in_child = [] { signal(SIGXFSZ, SIG_IGN); };
  const e2e::RunResult r = e2e::run(script.string(), board_.path(), opt);
  ASSERT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(e2e::mask_address(r.out).ends_with(fatal_report("Disk full", 210))) << r.out;
  EXPECT_EQ(display(), usage_screen(5));
  EXPECT_FALSE(fs::exists(board_ / "DISP" / "VELDOR.JNL"));
  const std::string log = read_file(trace);
  auto fd_of = [&log](const std::string& opened) {
    const std::size_t open = log.find(opened);
    if (open == std::string::npos) return std::string("?");
    const std::size_t eq = log.find("= ", open);
    return log.substr(eq + 2, log.find('\n', eq) - eq - 2);
  };
  const std::string fd = fd_of("VELDOR.BBS\", O_RDWR");
  const std::string journal = fd_of("VELDOR.JNL\", O_RDWR");
  const std::size_t journal_write = log.find("pwrite64(" + journal + ", ");
  const std::size_t removal = log.find("unlink(\"./DISP/VELDOR.JNL\")", journal_write);
  const std::size_t close = log.find("close(" + fd + ")", journal_write);
  const std::size_t report_write = log.find("write(1, \"Disk full");
  ASSERT_NE(journal_write, std::string::npos) << log;
  EXPECT_NE(log.find(") = 400", journal_write), std::string::npos) << log;  // up to the limit
  EXPECT_EQ(log.find("pwrite64(" + fd + ", "), std::string::npos) << log;
  EXPECT_LT(removal, close) << log;
  EXPECT_LT(close, report_write) << log;
  EXPECT_NE(report_write, std::string::npos) << log;
}

// PLOVANTE on a full disk: the configuration record does not fit, "Disk full" at line 150, and
// the file it created stays empty.
TEST_F(Faults, PlovanteOnAFullDiskReportsDiskFullAtLine150) {
  if (!prlimit_works()) GTEST_SKIP() << "prlimit is missing";
  e2e::RunOptions opt;
  opt.stdin_bytes = "3\r\nC:\\ZR30\\DISP\\\r\n";
  e2e::ScratchDirectory io;
  const e2e::RunResult r =
      e2e::run(size_limited(io.path(), 0, PLOVANTE_BIN).string(), board_.path(), opt);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(e2e::mask_address(r.out).ends_with(fatal_report("Disk full", 150, "PLOVANTE")))
      << r.out;
  ASSERT_TRUE(fs::exists(board_ / "KORANTIX.CFG"));
  EXPECT_EQ(fs::file_size(board_ / "KORANTIX.CFG"), 0u);
}

// ---- Files and directories the system refuses ----------------------------------------------

struct RefusalCase {
  const char* name;
  void (*arrange)(const fs::path& board);  // after everything is open to everyone
  int line;
  const char* text;
};

class Refusals : public Faults, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, EndWithTheDocumentedErrorAtItsLine) {
  const RefusalCase& c = GetParam();
  configure(1);
  write_file(log_path(1), record("(MAIL.BAT)"));
  const std::string before = usage_screen(13);
  display(before);
  e2e::open_to_everyone(board_.path());
  c.arrange(board_.path());
  e2e::RunOptions opt;
  opt.in_child = e2e::drop_root;  // meet the permissions as an ordinary user would
  const e2e::RunResult r = run(opt);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(e2e::mask_address(r.out).ends_with(fatal_report(c.text, c.line))) << r.out;
  chmod((board_ / "DISP").c_str(), 0777);
  if (fs::is_regular_file(display_path())) {
    EXPECT_EQ(display(), before);
  }
  if (fs::is_regular_file(log_path(1))) {
    EXPECT_EQ(read_file(log_path(1)), record("(MAIL.BAT)"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Refusals,
    ::testing::Values(RefusalCase{"ReadOnlyDisplayFile",
                                  [](const fs::path& b) {
                                    chmod((b / "DISP" / "VELDOR.BBS").c_str(), 0444);
                                  },
                                  165, "Path/File access error"},
                      RefusalCase{"DisplayFileIsADirectory",
                                  [](const fs::path& b) {
                                    fs::remove(b / "DISP" / "VELDOR.BBS");
                                    fs::create_directory(b / "DISP" / "VELDOR.BBS");
                                  },
                                  110, "Path/File access error"},
                      RefusalCase{"DisplayDirectoryWithoutSearchPermission",
                                  [](const fs::path& b) { chmod((b / "DISP").c_str(), 0666); }, 110,
                                  "Path/File access error"},
                      RefusalCase{"DisplayDirectoryReadOnlyWithoutTheFile",
                                  [](const fs::path& b) {
                                    fs::remove(b / "DISP" / "VELDOR.BBS");
                                    chmod((b / "DISP").c_str(), 0555);
                                  },
                                  110, "Path/File access error"},
                      RefusalCase{"LogIsADirectory",
                                  [](const fs::path& b) {
                                    fs::remove(b / "ACTIVITY.001");
                                    fs::create_directory(b / "ACTIVITY.001");
                                  },
                                  20, "Path/File access error"},
                      RefusalCase{"ConfigurationIsADirectory",
                                  [](const fs::path& b) {
                                    fs::remove(b / "KORANTIX.CFG");
                                    fs::create_directory(b / "KORANTIX.CFG");
                                  },
                                  2, "Path/File access error"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- The break at any moment -----------------------------------------------------------------

// SIGINT at random moments of a long scan (a fixed seed): every run ends with "*Break*" as the
// last output and status 130, and the display file is untouched, as after any failure during
// the node passes.  The moments begin once the banner is out: before the first line the frame
// does not watch the break key yet.
TEST_F(Faults, BreakAtRandomMomentsOfAScan) {
  configure(1);
  {
    write_file(log_path(1), record("(MAIL.BAT)"));
    fs::resize_file(log_path(1), 80ull << 22);  // 4 million records, sparse
  }
  const std::string before = usage_screen(13);
  display(before);
  std::mt19937 rng(19940517);
  // The banner is out (and the file read is the run's own standard output, not the test's,
  // which the child still has right after the fork).
  auto banner_out = [](pid_t pid) {
    const std::string out = stdout_of(pid);
    return out.starts_with("Date screen updated ... ") && out.find("\r\n") != std::string::npos;
  };
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const auto delay = std::chrono::microseconds(rng() % 150000);
    e2e::RunOptions opt;
    opt.while_running = [&](pid_t pid) {
      wait_until([&] { return banner_out(pid); });
      std::this_thread::sleep_for(delay);
      kill(pid, SIGINT);
    };
    const e2e::RunResult r = run(opt);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 130);
    EXPECT_TRUE(r.out.ends_with("*Break*")) << r.out;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(display(), before);
  }
}

// ---- A fault at every system call of the display-file update ---------------------------------

// The fault that strace puts on one system call of the update.
struct CallFault {
  const char* name;
  const char* inject;        // strace's inject action for the call
  bool writes_only = false;  // only for the writes of the file
};

// The board of the update: the display file there before the run, or none (the open creates
// it, and its directory is synced with it).
struct UpdateBoard {
  const char* name;
  bool display_exists;
};

struct UpdateFaultCase {
  CallFault fault;
  UpdateBoard board;
  friend void PrintTo(const UpdateFaultCase& c, std::ostream* os) {
    *os << c.fault.name << c.board.name;
  }
};

class UpdateFault : public Faults, public ::testing::WithParamInterface<UpdateFaultCase> {
 protected:
  void arrange() {
    configure(1);
    write_file(log_path(1), kLog);
    if (GetParam().board.display_exists) {
      display(usage_screen(13));
    } else {
      fs::remove(display_path());
    }
  }
  // The display file after `runs` runs of this board, the last on `date`: the old figures (10,
  // 20, 30, or none in a file the open made) plus one for each run.
  std::string after_runs(int runs, const std::string& date) const {
    const bool existed = GetParam().board.display_exists;
    const std::string before = existed ? usage_screen(13) : std::string();
    auto figure = [&](int old) { return std::to_string((existed ? old : 0) + runs); };
    return updated_screen(before, date, figure(10), figure(20), figure(30));
  }
  // The log of node 1: one door entry, one upload and one download.
  const std::string kLog = record("(MAIL.BAT) upload succes") + record("download succes");
};

// The fault on each system call that touches VELDOR.BBS or its directory, in turn (the lookups,
// the open, the lock, each read and write of a record, the sync, the close).  Whatever it does,
// the run ends with the file either wholly as it was (a failure, a break or a signal before the
// final write) or with all four lines new and status 0; then a clean run, after the logs were
// deleted as the scheduled job deletes them after status 0, leaves the old figures plus exactly
// one run's counts.
TEST_P(UpdateFault, LeavesTheFileWhollyOldOrWhollyNewAndARerunCountsOnce) {
  if (!strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  const UpdateFaultCase& c = GetParam();
  e2e::ScratchDirectory io;
  const fs::path trace = io / "trace";
  const std::string paths = "-P '" + display_path().string() + "' -P ./DISP/VELDOR.BBS -P '" +
                            (board_ / "DISP").string() + "' -P ./DISP/";

  // The calls of a run without a fault.
  arrange();
  const e2e::RunResult normal = e2e::run(
      traced_script(io.path(), paths + " -o '" + trace.string() + "'", "'" KORANTIX_BIN "'")
          .string(),
      board_.path());
  ASSERT_EQ(normal.status, 0) << normal.out;
  const std::string date = display().substr(2 * kLine + 43, 10);
  ASSERT_EQ(display(), after_runs(1, date));
  std::vector<std::string> calls;
  std::istringstream lines(read_file(trace));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t paren = line.find('(');
    if (paren != std::string::npos && line[0] != '-' && line[0] != '+')
      calls.push_back(line.substr(0, paren));
  }
  ASSERT_GE(calls.size(), 11u);  // at least the open, four reads, four writes, a sync, the close

  std::map<std::string, int> seen;
  int injected = 0;
  for (const std::string& call : calls) {
    const int nth = ++seen[call];
    if (c.fault.writes_only && call != "pwrite64") continue;
    ++injected;
    SCOPED_TRACE(call + " #" + std::to_string(nth));
    arrange();
    const std::string before = fs::exists(display_path()) ? display() : "<none>";
    const e2e::RunResult r =
        e2e::run(traced_script(io.path(),
                               paths + " -o /dev/null -e inject=" + call + ":" + c.fault.inject +
                                   ":when=" + std::to_string(nth),
                               "'" KORANTIX_BIN "'")
                     .string(),
                 board_.path());
    const std::string got = fs::exists(display_path()) ? display() : "<none>";
    if (r.status == 0) {
      EXPECT_EQ(got, after_runs(1, date));
      EXPECT_TRUE(r.out.ends_with("VELDOR.BBS updated....All done\r\n")) << r.out;
      fs::remove(log_path(1));  // KORANTIX && rm ACTIVITY...
    } else {
      // The file the open created, if it got that far, stays, empty.
      EXPECT_TRUE(got == before || (before == "<none>" && got.empty())) << r.status << r.out;
      EXPECT_TRUE(r.status == 1 || r.status == 130 || r.status == 143) << r.status << r.out;
    }

    const e2e::RunResult again = e2e::run(KORANTIX_BIN, board_.path());
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(display(), after_runs(1, display().substr(2 * kLine + 43, 10)))
        << "after a run that ended with status " << r.status;
  }
  EXPECT_GT(injected, 0);
}

// clang-format off
const CallFault kCallFaults[] = {
    {"Break", "signal=SIGINT"},
    {"Terminated", "signal=SIGTERM"},
    {"NoSpace", "error=ENOSPC"},
    {"IoError", "error=EIO"},
    // The write claims 40 of its 80 bytes and writes none of them.
    {"ShortWrite", "retval=40", true},
};
const UpdateBoard kUpdateBoards[] = {{"Existing", true}, {"Created", false}};
// clang-format on

std::vector<UpdateFaultCase> update_fault_cases() {
  std::vector<UpdateFaultCase> cases;
  for (const CallFault& fault : kCallFaults)
    for (const UpdateBoard& board : kUpdateBoards) cases.push_back({fault, board});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryCall, UpdateFault, ::testing::ValuesIn(update_fault_cases()),
                         [](const auto& param_info) {
                           return std::string(param_info.param.fault.name) +
                                  param_info.param.board.name;
                         });

// ---- A log the board is still writing ------------------------------------------------------

// While KORANTIX scans node 1, another process appends "download succes" records to its log.
// The count was taken once, at line 30, so the scan counts exactly the records there before:
// no download at all, the door entries of the original records, and nothing else changes; the
// appended records are all in the log afterwards.  The log is a thousand records with door
// entries followed by a million empty ones (sparse), so that the scan is still under way when
// the appending begins, which the test makes sure of.
TEST_F(Faults, LogAppendedDuringTheScanCountsTheRecordsOfItsStart) {
  configure(1);
  constexpr int kWritten = 1000;
  constexpr std::uintmax_t kRecords = 1u << 20;
  std::string head;
  for (int i = 0; i < kWritten; ++i)
    head += record(i % 10 == 0 ? "08:00 Running door (MAIL.BAT)" : "08:00 logged on");
  write_file(log_path(1), head);
  fs::resize_file(log_path(1), kRecords * kLine);
  const std::string before = usage_screen(13);
  display(before);
  const std::string appended = record("09:00 QWK download successful");

  pid_t appender = -1;
  bool appended_while_scanning = false;
  e2e::RunOptions opt;
  opt.while_running = [&](pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    auto log_open = [&] {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(proc + "/fd", ec)) {
        if (fs::read_symlink(e.path(), ec) == log_path(1)) return true;
      }
      return false;
    };
    auto bytes_read = [&] {
      std::istringstream s(read_file(proc + "/io"));
      std::string key;
      long long value = 0;
      s >> key >> value;  // "rchar: N"
      return value;
    };
    ASSERT_TRUE(wait_until(log_open));
    const long long at_open = bytes_read();
    ASSERT_TRUE(wait_until([&] { return bytes_read() >= at_open + 10 * kLine; }));  // past line 30
    appender = fork();
    if (appender == 0) {
      const int fd = open(log_path(1).c_str(), O_WRONLY | O_APPEND);
      for (;;) {
        if (write(fd, appended.data(), appended.size()) != static_cast<ssize_t>(appended.size()))
          _exit(1);
        poll(nullptr, 0, 1);
      }
    }
    ASSERT_TRUE(wait_until([&] { return fs::file_size(log_path(1)) > kRecords * kLine; }));
    appended_while_scanning = log_open();
  };
  const e2e::RunResult r = run(opt);
  ASSERT_GT(appender, 0);
  kill(appender, SIGKILL);
  waitpid(appender, nullptr, 0);

  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(appended_while_scanning) << "the scan was over before the first record was appended";
  EXPECT_NE(r.out.find("Updating VELDOR Door Entries= " + std::to_string(kWritten / 10) +
                       " \r\n"
                       "Updating Packet Uploads     = 0 \r\n"
                       "Updating Packet Downloads   = 0 \r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(display(),
            updated_screen(before, date_, std::to_string(10 + kWritten / 10), "20", "30"));
  const std::string after = read_file(log_path(1));
  ASSERT_EQ((after.size() - kRecords * kLine) % kLine, 0u);
  EXPECT_EQ(after.substr(0, head.size()), head);
  EXPECT_EQ(after.find_first_not_of('\0', head.size()), kRecords * kLine);
  for (std::size_t at = kRecords * kLine; at < after.size(); at += kLine)
    ASSERT_EQ(after.substr(at, kLine), appended);
}

// ---- Random configuration and display files -------------------------------------------------

// Every text a run-time error of these programs can show.
const std::set<std::string> kErrorTexts = {
    "Illegal function call",  "Overflow",          "Out of memory",    "Type mismatch",
    "Out of string space",    "Device fault",      "FIELD overflow",   "Bad file name or number",
    "Bad file mode",          "File already open", "Device I/O error", "Disk full",
    "Input past end of file", "Bad record number", "Bad file name",    "Too many files",
    "Device unavailable",     "Permission denied", "Disk not ready",   "Disk-media error",
    "Path/File access error", "Path not found"};

const std::set<int> kKorantixLines = {
    1,   2,   3,   4,   5,   6,   9,   11,  12,  13,  18,  20,  30,  40,  50,  60,  61,
    62,  63,  80,  84,  85,  86,  87,  88,  90,  100, 105, 110, 130, 150, 160, 165, 170,
    180, 182, 183, 186, 190, 200, 201, 202, 204, 205, 206, 207, 208, 210, 215, 220};

// How a run ended: "" and 0 for a normal end, else the error's text and its line.
struct End {
  std::string text;
  int line = 0;
};

// A run ended normally, or with one fatal report of a documented error at a line of KORANTIX;
// never a signal, a hang, another status or anything on standard error.
End check_end(const e2e::RunResult& r) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.status == 0 || r.status == 1) << "status " << r.status;
  if (r.status == 0) {
    EXPECT_TRUE(r.out.ends_with("VELDOR.BBS updated....All done\r\n")) << r.out;
    return {};
  }
  const std::string out = e2e::mask_address(r.out);
  const std::string tail = " of module VELDOR   at address XXXX:XXXX\r\n";
  EXPECT_TRUE(out.ends_with(tail)) << out;
  const std::size_t start = out.rfind("\r\n", out.size() - tail.size()) + 2;
  const std::string body = out.substr(start, out.size() - tail.size() - start);
  const std::size_t in = body.rfind(" in line ");
  if (in == std::string::npos) {
    ADD_FAILURE() << "no fatal report: " << out;
    return {"?", 0};
  }
  const End end{body.substr(0, in), std::stoi(body.substr(in + 9))};
  EXPECT_TRUE(kErrorTexts.contains(end.text)) << body;
  EXPECT_TRUE(kKorantixLines.contains(end.line)) << body;
  return end;
}

// 128 random bytes as KORANTIX.CFG (fixed seed); half of them get a small node count, and half
// a space after a short directory of name characters, so that runs reach the scan and the
// display-file update too.
TEST_F(Faults, RandomConfigurationFilesEndInDocumentedWays) {
  std::mt19937 rng(1234);
  const std::string kNameChars = "ABCDZabz019_-.\\/:*?\"<>|+,;=[] ~!#$%&'()@^`{}\x01\x7f\xe9";
  std::map<std::string, int> ends;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    e2e::ScratchDirectory board;
    fs::create_directory(board / "DISP");
    write_file(board / "DISP" / "VELDOR.BBS", usage_screen(13));
    std::string cfg(128, '\0');
    for (char& b : cfg) b = static_cast<char>(rng());
    if (rng() % 2 == 0) {
      const int nodes = static_cast<int>(rng() % 12) - 2;
      cfg[0] = static_cast<char>(nodes & 0xFF);
      cfg[1] = static_cast<char>(nodes >> 8 & 0xFF);
    }
    if (rng() % 2 == 0) {
      const std::size_t length = rng() % 20;
      for (std::size_t i = 0; i < length; ++i) cfg[2 + i] = kNameChars[rng() % kNameChars.size()];
      cfg[2 + length] = ' ';
      if (rng() % 3 == 0) cfg.replace(2, 6, "DISP\\ ");
    }
    // A directory that would lead out of the scratch directory (absolute, another drive, "..")
    // is replaced by the empty one: the runs must not touch files elsewhere.
    const std::string dir =
        cfg.substr(2, cfg.find(' ', 2) == std::string::npos ? 0 : cfg.find(' ', 2) - 2);
    if (dir.find(':') != std::string::npos || dir.find("..") != std::string::npos ||
        (!dir.empty() && (dir[0] == '\\' || dir[0] == '/'))) {
      cfg[2] = ' ';
    }
    write_file(board / "KORANTIX.CFG", cfg);
    e2e::RunOptions opt;
    opt.limit = std::chrono::milliseconds(10000);
    const e2e::RunResult r = e2e::run(KORANTIX_BIN, board.path(), opt);
    ++ends[check_end(r).text];
    EXPECT_EQ(read_file(board / "KORANTIX.CFG"), cfg);
  }
  EXPECT_GE(ends.size(), 3u) << "the random files reached too few different ends";
}

// Random display files (fixed seed): random bytes of random length, the figure fields often
// filled from the characters of numbers.  A run ends normally or with error 6 or 13 at one of
// the lines that read a figure; no byte outside the date and figure columns changes, and a run
// that fails leaves the file byte for byte as it was.
TEST_F(Faults, RandomDisplayFilesEndInDocumentedWays) {
  configure(1);
  write_file(log_path(1), record("(MAIL.BAT) upload succes") + record("download succes"));
  std::mt19937 rng(4321);
  const std::string kNumberChars = "0123456789 .+-eEdD%&!#H\t";
  // The columns (0-based, per line) that the update may change.
  const std::map<int, std::pair<int, int>> kTouched = {
      {3, {43, 53}}, {6, {47, 54}}, {7, {46, 53}}, {8, {45, 52}}};
  std::map<std::string, int> ends;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::string before(rng() % 1200, '\0');
    for (char& b : before) b = static_cast<char>(rng());
    for (const auto& [line, span] : kTouched) {
      if (line == 3 || rng() % 4 == 0) continue;
      for (int col = span.first; col < span.second; ++col) {
        const std::size_t at = static_cast<std::size_t>((line - 1) * kLine + col);
        if (at < before.size()) before[at] = kNumberChars[rng() % kNumberChars.size()];
      }
    }
    display(before);
    const e2e::RunResult r = run();
    const End end = check_end(r);
    ++ends[end.text];
    if (r.status == 1) {
      EXPECT_TRUE(end.text == "Overflow" || end.text == "Type mismatch") << end.text;
      EXPECT_TRUE(end.line == 180 || end.line == 200 || end.line == 206) << end.line;
    }
    const std::string after = display();
    EXPECT_GE(after.size(), before.size());
    for (std::size_t at = 0; at < after.size(); ++at) {
      const int line = static_cast<int>(at / kLine) + 1;
      const int col = static_cast<int>(at % kLine);
      const auto touched = kTouched.find(line);
      if (touched != kTouched.end() && col >= touched->second.first && col < touched->second.second)
        continue;
      const char old = at < before.size() ? before[at] : '\0';
      ASSERT_EQ(after[at], old) << "byte " << at << " changed";
    }
    if (r.status == 0) {
      EXPECT_EQ(line_of(after, 3).substr(43, 10), date_);
      EXPECT_GE(after.size(), 8u * kLine);
    } else {
      EXPECT_EQ(after, before);
    }
  }
  EXPECT_GE(ends.size(), 2u) << "the random files reached too few different ends";
}

}  // namespace
