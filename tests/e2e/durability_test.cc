// What a run writes reaches the disk before the run says it is done.  KORANTIX syncs
// VELDOR.BBS after its four lines and before "VELDOR.BBS updated....All done"; PLOVANTE syncs
// KORANTIX.CFG before its advice; a file that the run created is synced whole, with its
// directory.  Around the writes stands the file's journal (VELDOR.JNL, KORANTIX.JNL): durable
// before the first write, removed, durably, after the sync.  strace shows the order of the
// calls up to the exit, and a sync that fails is a run-time error at the line of the final
// write, with the file rolled back as it was.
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
using e2e::read_file;
using e2e::write_file;

enum class Program { korantix, plovante };

struct DurabilityCase {
  const char* name;
  Program program;
  bool file_exists;  // VELDOR.BBS (KORANTIX) or KORANTIX.CFG (PLOVANTE) before the run
  std::vector<std::string> calls;  // from the write of the file's journal to the exit
};

class Durability : public ::testing::TestWithParam<DurabilityCase> {
 protected:
  void SetUp() override {
    if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
    fs::create_directory(board_ / "DISP");
    if (korantix()) {
      write_file(board_ / "KORANTIX.CFG", e2e::config_record(1, "DISP\\"));
      write_file(board_ / "ACTIVITY.001", "");
    }
    arrange();
  }
  // The file as it is before a run: there with its old bytes, or not there at all.
  void arrange() {
    fs::remove(file());
    if (GetParam().file_exists)
      write_file(file(), korantix() ? e2e::usage_screen(13) : e2e::config_record(9, "OLD\\"));
    before_ = GetParam().file_exists ? read_file(file()) : "";
  }
  bool korantix() const { return GetParam().program == Program::korantix; }
  fs::path file() const {
    return korantix() ? board_ / "DISP" / "VELDOR.BBS" : board_ / "KORANTIX.CFG";
  }
  // The program's run under strace with `options`.
  e2e::RunResult run(const std::string& options) {
    e2e::RunOptions opt;
    if (!korantix()) opt.stdin_bytes = "3\r\nDISP\\\r\n";
    return e2e::run(e2e::traced_script(io_.path(), options,
                                       korantix() ? "'" KORANTIX_BIN "'" : "'" PLOVANTE_BIN "'")
                        .string(),
                    board_.path(), opt);
  }

  e2e::ScratchDirectory board_, io_;
  std::string before_;
};

// The calls of a trace from the write of the file's journal on, in the terms of the table: the
// journal written, synced, closed and removed, a record written, the syncs, the directory
// opened, synced and closed, the file closed, standard output written (once for a run of
// writes), the exit.
std::vector<std::string> calls_from_the_write(const std::string& trace, const std::string& name) {
  std::vector<std::string> calls;
  std::string fd, dir_fd, journal_fd;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const std::string result = line.substr(line.rfind("= ") + 2);
    if (line.starts_with("openat(") && line.find(name + "\", O_RDWR") != std::string::npos) {
      fd = result;
      continue;
    }
    if (fd.empty()) continue;
    if (line.starts_with("openat(") && line.find(".JNL\", O_RDWR") != std::string::npos) {
      journal_fd = result;
      continue;
    }
    std::string call;
    if (line.starts_with("pwrite64(" + fd + ",")) call = "write record";
    if (line.starts_with("fdatasync(" + fd + ")")) call = "fdatasync";
    if (line.starts_with("fsync(" + fd + ")")) call = "fsync";
    if (line.starts_with("close(" + fd + ")")) {
      call = "close";
      fd = "closed";  // its number may be another file's afterwards
    }
    if (!dir_fd.empty() && line.starts_with("fsync(" + dir_fd + ")")) call = "fsync directory";
    if (!dir_fd.empty() && line.starts_with("close(" + dir_fd + ")")) {
      call = "close directory";
      dir_fd.clear();  // its number may be another file's afterwards
    }
    if (line.starts_with("openat(") && line.find("O_DIRECTORY") != std::string::npos) {
      dir_fd = result;
      call = "open directory";
    }
    if (!journal_fd.empty()) {
      if (line.starts_with("pwrite64(" + journal_fd + ",")) call = "write journal";
      if (line.starts_with("fsync(" + journal_fd + ")")) call = "fsync journal";
      if (line.starts_with("close(" + journal_fd + ")")) {
        call = "close journal";
        journal_fd.clear();
      }
    }
    if (line.starts_with("unlink(") && line.find(".JNL\"") != std::string::npos)
      call = "remove journal";
    if (line.starts_with("write(1,")) call = "output";
    if (line.starts_with("exit_group(")) call = "exit " + line.substr(11, line.find(')') - 11);
    if (call.empty() || (call == "output" && !calls.empty() && calls.back() == "output")) continue;
    if (result.starts_with("-1") && call != "output") call += " failed";
    calls.push_back(call);
  }
  // Only what follows the journal's write.
  while (!calls.empty() && calls.front() != "write journal") calls.erase(calls.begin());
  return calls;
}

TEST_P(Durability, TheSyncComesBeforeTheLastWordAndTheExit) {
  const fs::path trace = io_ / "trace";
  const e2e::RunResult r =
      run("-e trace=openat,pwrite64,fsync,fdatasync,unlink,close,write,exit_group -o '" +
          trace.string() + "'");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(calls_from_the_write(read_file(trace), korantix() ? "VELDOR.BBS" : "KORANTIX.CFG"),
            GetParam().calls);
}

// A sync that fails with an I/O error, or for want of room, is reported at the line of the final
// write; the file reads as it did before the run (the one the open created stays, empty).
TEST_P(Durability, AFailedSyncIsReportedAndTheFileIsRolledBack) {
  const int line = korantix() ? 210 : 150;
  const char* module = korantix() ? "VELDOR  " : "PLOVANTE";
  // The file's own sync: a created file's comes after those of its journal and the directory.
  const std::string sync = GetParam().file_exists ? "fdatasync" : "fsync";
  const std::string when = GetParam().file_exists ? ":when=1" : ":when=3";
  for (const auto& [error, text] :
       {std::pair{"EIO", "Device I/O error"}, std::pair{"ENOSPC", "Disk full"}}) {
    SCOPED_TRACE(error);
    arrange();
    const e2e::RunResult r = run("-o /dev/null -e inject=" + sync + ":error=" + error + when);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(e2e::mask_address(r.out).ends_with(e2e::fatal_report(text, line, module))) << r.out;
    EXPECT_EQ(read_file(file()), before_);
    EXPECT_FALSE(fs::exists(fs::path(file()).replace_extension(".JNL")));
  }
}

const std::vector<std::string> kRecords(4, "write record");

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::vector<std::string> kDirectorySync = {"open directory", "fsync directory",
                                                 "close directory"};
const std::vector<std::string> kWholeSync = std::vector<std::string>{"fsync"} + kDirectorySync;
// The journal beside the file, durable with its directory entry before the first record.
const std::vector<std::string> kJournal =
    std::vector<std::string>{"write journal", "fsync journal"} + kDirectorySync +
    std::vector<std::string>{"close journal"};
// Its removal after the sync, durable too.
const std::vector<std::string> kRemoval =
    std::vector<std::string>{"remove journal"} + kDirectorySync;

// PLOVANTE's end: the file closed, the advice, then the display directory looked up for its
// VELDOR.BBS, which reads only (here the listing of DISP, which holds none).
const std::vector<std::string> kAdviceThenLookup = {"close", "output", "open directory",
                                                    "close directory", "exit 0"};

INSTANTIATE_TEST_SUITE_P(
    Programs, Durability,
    ::testing::Values(
        DurabilityCase{"KorantixExistingDisplayFile", Program::korantix, true,
                       kJournal + kRecords + std::vector<std::string>{"fdatasync"} + kRemoval +
                           std::vector<std::string>{"output", "close", "exit 0"}},
        DurabilityCase{"KorantixCreatedDisplayFile", Program::korantix, false,
                       kJournal + kRecords + kWholeSync + kRemoval +
                           std::vector<std::string>{"output", "close", "exit 0"}},
        DurabilityCase{"PlovanteExistingConfiguration", Program::plovante, true,
                       kJournal + std::vector<std::string>{"write record", "fdatasync"} + kRemoval +
                           kAdviceThenLookup},
        DurabilityCase{"PlovanteCreatedConfiguration", Program::plovante, false,
                       kJournal + std::vector<std::string>{"write record"} + kWholeSync + kRemoval +
                           kAdviceThenLookup}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
