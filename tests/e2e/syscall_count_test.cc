// The system calls of a KORANTIX scan, counted by strace: every record of a log (the last part
// record included) is read with exactly one read call and nothing else, so a log of N records
// costs N reads plus what the start, the configuration file and the usage screen cost, whatever
// N is and however long its lines are: a line as long as the log takes no more memory.  Skipped
// where strace is missing or may not trace (containers that refuse ptrace).
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "e2e/e2e_util.h"
#include "e2e/strace_util.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;

// Reads beyond one per record that a run may make: the dynamic loader's, the configuration
// file's and the usage screen's, and in a sanitizer build the sanitizer run-time's own (about
// 40, of /proc files).
constexpr long kFixedReads = 64;

const std::set<std::string> kReadCalls = {"read", "pread64", "readv", "preadv", "preadv2"};

long reads_of(const std::map<std::string, long>& calls) {
  long n = 0;
  for (const auto& [name, count] : calls) {
    if (kReadCalls.contains(name)) n += count;
  }
  return n;
}

// A log of activity lines, `records` 80-byte records long, and its door entries.
struct Log {
  std::string bytes;
  long door_entries;
};

// Lines of 78 characters and CR LF, one per record; every fourth holds "(MAIL.BAT)", every
// eighth "upload succes", every sixteenth "download succes".
Log eighty_byte_lines(long records) {
  std::string log;
  for (long r = 0; r < records; ++r) {
    std::string rec = "12-14-26 08:22:11  Node 1  ";
    if (r % 4 == 0) rec += "Opening door (MAIL.BAT) ";
    if (r % 8 == 0) rec += "REP packet upload successful ";
    if (r % 16 == 0) rec += "QWK download successful";
    rec.resize(78, ' ');
    log += rec + "\r\n";
  }
  return {log, (records + 3) / 4};
}

// Lines of 57 bytes with a door entry in bytes 41-50 of each, so that the entries fall across
// record boundaries here and there, cut to end in a part record of 40 bytes.
Log lines_across_records(long records) {
  constexpr std::size_t kLength = 57, kEntryEnd = 50;
  const std::size_t size = static_cast<std::size_t>(records - 1) * 80 + 40;
  std::string line = "12-14-26 08:22:11  Node 1  Opening door (MAIL.BAT)";
  line.resize(kLength - 2, ' ');
  std::string log;
  while (log.size() < size) log += line + "\r\n";
  log.resize(size);
  return {log, static_cast<long>(size / kLength + (size % kLength >= kEntryEnd ? 1 : 0))};
}

// One line without any line end, as long as the log, with a door entry in every record but the
// first, most of them across record boundaries: memory must not grow with the line.
Log one_line_without_a_line_end(long records) {
  std::string log(static_cast<std::size_t>(records) * 80, 'x');
  for (long r = 1; r < records; ++r)
    log.replace(static_cast<std::size_t>(r) * 80 - 4, 10, "(MAIL.BAT)");
  return {log, records > 1 ? 1 : 0};
}

struct LogShape {
  const char* name;
  Log (*make)(long records);
};

class SyscallCount : public ::testing::TestWithParam<LogShape> {
 protected:
  void SetUp() override {
    if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  }

  // The calls of a KORANTIX run over one node whose log is `log`.
  std::map<std::string, long> calls_of_scan(const Log& log) {
    e2e::ScratchDirectory board, tools;
    fs::create_directory(board / "DISP");
    fs::copy_file(fs::path(SAMPLE_DIR) / "board" / "DISPLAY" / "VELDOR.BBS",
                  board / "DISP" / "VELDOR.BBS");
    e2e::write_file(board / "KORANTIX.CFG", e2e::config_record(1, "DISP\\"));
    e2e::write_file(board / "ACTIVITY.001", log.bytes);
    const fs::path trace = tools / "trace";
    const fs::path script =
        e2e::traced_script(tools.path(), "-f -o '" + trace.string() + "'", "'" KORANTIX_BIN "'");
    const e2e::RunResult r = e2e::run(script.string(), board.path());
    expect_clean_run(r, log.door_entries);
    return e2e::count_calls(e2e::read_file(trace));
  }

  // The run ended normally and counted the door entries of the log.
  static void expect_clean_run(const e2e::RunResult& r, long door_entries) {
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Updating VELDOR Door Entries= " + std::to_string(door_entries) + " \r\n"),
              std::string::npos)
        << r.out;
  }
};

TEST_P(SyscallCount, OneReadPerRecordAndNothingElseGrowsWithTheLog) {
  constexpr long kSmall = 1000, kLarge = 5000;
  const std::map<std::string, long> small = calls_of_scan(GetParam().make(kSmall));
  const std::map<std::string, long> large = calls_of_scan(GetParam().make(kLarge));

  for (const auto& [n, calls] : {std::pair{kSmall, &small}, std::pair{kLarge, &large}}) {
    SCOPED_TRACE("records: " + std::to_string(n));
    EXPECT_GE(reads_of(*calls), n) << "a record was not read from the file";
    EXPECT_LE(reads_of(*calls), n + kFixedReads);
  }
  EXPECT_EQ(reads_of(large) - reads_of(small), kLarge - kSmall);

  for (const auto& [name, count] : large) {
    if (kReadCalls.contains(name)) continue;
    const auto it = small.find(name);
    EXPECT_LE(count, it == small.end() ? 0 : it->second) << name << " grows with the log";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Logs, SyscallCount,
    ::testing::Values(LogShape{"EightyByteLines", &eighty_byte_lines},
                      LogShape{"LinesAcrossRecordsAndAPartRecord", &lines_across_records},
                      LogShape{"OneLineWithoutALineEnd", &one_line_without_a_line_end}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
