// Benchmarks of the run-time operations that the activity-log scan runs for every 80-byte
// record: the line start, the record read, the three searches, and the number conversions of the
// progress block and the display-file update.  The raw pread of 80 bytes and memmem are timed
// beside the record read and the searches as their floors.
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "runtime/files/recfile.h"
#include "runtime/frame/frame.h"
#include "runtime/frame/run_context.h"
#include "runtime/values/number_scan.h"
#include "runtime/values/number_text.h"
#include "runtime/values/text.h"
#include "runtime/values/text_ops.h"

namespace {

constexpr std::int16_t kRecordLength = 80;
constexpr int kRecords = 1024;

// Records as a board writes them: log lines of varying length cut into 80-byte records.
constexpr std::string_view kDoorRecord =
    "12-14-26 08:22:11  Node 1  Opening door (MAIL.BAT)\r\n12-14-26 08:23:43  Node 1  Q";
constexpr std::string_view kPlainRecord =
    "12-14-26 08:29:26  Node 1  Sent file NEWUTIL.ZIP, 48211 bytes\r\n12-14-26 08:29:34";
constexpr std::string_view kUploadRecord =
    "ges\r\n12-14-26 08:40:29  Node 1  REP packet upload successful, 3 replies\r\n12-14-2";
constexpr std::string_view kDownloadRecord =
    "12-14-26 08:39:41  Node 1  QWK packet download successful, 130 messages\r\n12-14-2";
static_assert(kDoorRecord.size() == 80 && kPlainRecord.size() == 80 && kUploadRecord.size() == 80 &&
              kDownloadRecord.size() == 80);

// The record loop's five line starts, with no break pending.
void begin_statement_record_loop(benchmark::State& state) {
  rt::RunContext context;  // the state of a run: the frame's, the files', the texts'
  for (auto _ : state) {
    rt::begin_statement(60);
    rt::begin_statement(61);
    rt::begin_statement(62);
    rt::begin_statement(63);
    rt::begin_statement(80);
    benchmark::ClobberMemory();
  }
  state.counters["per_call"] = benchmark::Counter(
      5, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(begin_statement_record_loop);

// One line start with a line number the compiler cannot see.
void begin_statement_one(benchmark::State& state) {
  rt::RunContext context;  // the state of a run: the frame's, the files', the texts'
  std::uint16_t line = 60;
  for (auto _ : state) {
    benchmark::DoNotOptimize(line);
    rt::begin_statement(line);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(begin_statement_one);

// A scratch board directory with a log of kRecords records; the directory name is a valid 8.3
// name, as the record files' drive-letter paths need.
class ScratchLog {
 public:
  ScratchLog() {
    std::string templ = "/tmp/vrbXXXXXX";
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir_ = templ;
    old_ = std::filesystem::current_path();
    std::ofstream out(dir_ / "BENCH.LOG", std::ios::binary);
    const std::string_view records[] = {kDoorRecord, kPlainRecord, kUploadRecord, kDownloadRecord};
    for (int r = 0; r < kRecords; ++r) out << records[r % 4];
    out.close();
    std::filesystem::current_path(dir_);
  }
  ~ScratchLog() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  ScratchLog(const ScratchLog&) = delete;
  ScratchLog& operator=(const ScratchLog&) = delete;

  std::filesystem::path path() const { return dir_ / "BENCH.LOG"; }

 private:
  std::filesystem::path dir_;
  std::filesystem::path old_;
};

// get_record of the next record, as the scan does, from a log in the page cache; the log is
// read again from record 1 after its last record.
void get_record_80(benchmark::State& state) {
  rt::RunContext context;  // the state of a run: the frame's, the files', the texts'
  ScratchLog log;
  rt::TextVar record_text;
  rt::open_random("BENCH.LOG", 1, kRecordLength);
  rt::define_field(1, {{kRecordLength, &record_text}});
  std::int32_t record = 0;
  for (auto _ : state) {
    record = record == kRecords ? 1 : record + 1;
    rt::get_record(1, record);
    benchmark::DoNotOptimize(record_text.view().data());
  }
  rt::close_file({1});
}
BENCHMARK(get_record_80);

// The floor of get_record_80: pread of the same 80 bytes into a buffer.
void pread_80(benchmark::State& state) {
  ScratchLog log;
  const int fd = open(log.path().c_str(), O_RDONLY);
  char buffer[kRecordLength];
  std::int32_t record = 0;
  for (auto _ : state) {
    record = record == kRecords ? 1 : record + 1;
    ssize_t got = pread(fd, buffer, kRecordLength, static_cast<off_t>(record - 1) * kRecordLength);
    benchmark::DoNotOptimize(got);
    benchmark::DoNotOptimize(buffer);
  }
  close(fd);
}
BENCHMARK(pread_80);

// find_text of a match text in an 80-byte record that holds it, and in one that does not.
void find_text_in_record(benchmark::State& state, std::string_view pattern,
                         std::string_view record) {
  std::int16_t found = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(record);
    found = rt::find_text(record, pattern);
    benchmark::DoNotOptimize(found);
  }
  state.SetLabel(found != 0 ? "found" : "absent");
}
BENCHMARK_CAPTURE(find_text_in_record, door_hit, "(MAIL.BAT)", kDoorRecord);
BENCHMARK_CAPTURE(find_text_in_record, door_miss, "(MAIL.BAT)", kPlainRecord);
BENCHMARK_CAPTURE(find_text_in_record, upload_hit, "upload succes", kUploadRecord);
BENCHMARK_CAPTURE(find_text_in_record, upload_miss, "upload succes", kDownloadRecord);
BENCHMARK_CAPTURE(find_text_in_record, download_hit, "download succes", kDownloadRecord);
BENCHMARK_CAPTURE(find_text_in_record, download_miss, "download succes", kPlainRecord);

// The three searches of one record, as lines 61 to 63 run them.
void find_text_three(benchmark::State& state) {
  rt::RunContext context;  // the state of a run: the frame's, the files', the texts'
  const std::string_view records[] = {kDoorRecord, kPlainRecord, kUploadRecord, kDownloadRecord};
  std::size_t r = 0;
  long counts[3] = {0, 0, 0};
  for (auto _ : state) {
    const std::string_view record = records[r++ & 3];
    benchmark::DoNotOptimize(record);
    counts[0] += rt::find_text(record, "(MAIL.BAT)") != 0;
    counts[1] += rt::find_text(record, "upload succes") != 0;
    counts[2] += rt::find_text(record, "download succes") != 0;
  }
  benchmark::DoNotOptimize(counts);
}
BENCHMARK(find_text_three);

// The same three searches with memmem, as the scan benchmark's floor program makes them.
void memmem_three(benchmark::State& state) {
  const std::string_view records[] = {kDoorRecord, kPlainRecord, kUploadRecord, kDownloadRecord};
  constexpr std::string_view patterns[] = {"(MAIL.BAT)", "upload succes", "download succes"};
  std::size_t r = 0;
  long counts[3] = {0, 0, 0};
  for (auto _ : state) {
    const std::string_view record = records[r++ & 3];
    benchmark::DoNotOptimize(record);
    for (int p = 0; p < 3; ++p) {
      counts[p] +=
          memmem(record.data(), record.size(), patterns[p].data(), patterns[p].size()) != nullptr;
    }
  }
  benchmark::DoNotOptimize(counts);
}
BENCHMARK(memmem_three);

// number_text of a figure of the progress block, and of a fraction.
void number_text_of(benchmark::State& state, float x) {
  rt::RunContext context;  // the state of a run: the frame's, the files', the texts'
  for (auto _ : state) {
    benchmark::DoNotOptimize(x);
    rt::Text text = rt::number_text(x);
    benchmark::DoNotOptimize(text.view().data());
  }
}
BENCHMARK_CAPTURE(number_text_of, figure, 12345.0f);
BENCHMARK_CAPTURE(number_text_of, fraction, 1234.567f);
BENCHMARK_CAPTURE(number_text_of, exponent, 1.5e20f);

// scan_number of a figure field of the usage screen, and of an exponent form.
void scan_number_of(benchmark::State& state, std::string_view text) {
  rt::RunContext context;  // the state of a run: the frame's, the files', the texts'
  for (auto _ : state) {
    benchmark::DoNotOptimize(text);
    rt::ScanResult result = rt::scan_number(text, 1, rt::Precision::single);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK_CAPTURE(scan_number_of, figure, " 12345");
BENCHMARK_CAPTURE(scan_number_of, exponent, "1.5E+20");

}  // namespace
