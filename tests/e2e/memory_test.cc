// KORANTIX and PLOVANTE short of memory.  With the address space limited, in steps of one page
// across the whole range where the start-up runs out of it, a run never aborts: the loader
// refuses to start it (127), or the start-up fails with its one line "Out of memory" (status 1),
// or it runs as always.  And memory running out later in a run (strace makes one allocation
// fail, wherever it falls) ends with 7 "Out of memory" at its line.  Every file of the board is
// compared with how it was and how a normal run leaves it.  The allocator of a sanitizer build
// has its own ways with address space, so these tests are for the plain builds.
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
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
using e2e::write_file;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif
#else
constexpr bool kSanitizer = false;
#endif

const std::set<int> kKorantixLines = {
    1,   2,   3,   4,   5,   6,   9,   11,  12,  13,  18,  20,  30,  40,  50,  60,  61,
    62,  63,  80,  84,  85,  86,  87,  88,  90,  100, 105, 110, 130, 150, 160, 165, 170,
    180, 182, 183, 186, 190, 200, 201, 202, 204, 205, 206, 207, 208, 210, 215, 220};
const std::set<int> kPlovanteLines = {10,   20,   30,   40,   50,   60,   70,   80,   90,
                                      100,  110,  120,  130,  140,  150,  160,  1110, 1120,
                                      1130, 1140, 1150, 1160, 1170, 1180, 1190, 1200};

// The line of a fatal "Out of memory" report that ends `out`, or 0 when it does not end so.
int out_of_memory_line(const std::string& out, const std::string& module) {
  const std::string masked = e2e::mask_address(out);
  const std::string tail = " of module " + module + " at address XXXX:XXXX\r\n";
  const std::string head = "\r\nOut of memory in line ";
  if (!masked.ends_with(tail)) return 0;
  const std::size_t at = masked.rfind(head);
  if (at == std::string::npos) return 0;
  const std::string number =
      masked.substr(at + head.size(), masked.size() - tail.size() - at - head.size());
  return number.find_first_not_of("0123456789") == std::string::npos && !number.empty()
             ? std::stoi(number)
             : 0;
}

struct Program {
  const char* name;
  const char* binary;
  const char* module;
  const char* input;
  const std::set<int>* lines;
};
const Program kKorantix{"Korantix", KORANTIX_BIN, "VELDOR  ", "", &kKorantixLines};
const Program kPlovante{"Plovante", PLOVANTE_BIN, "PLOVANTE", "3\r\nDISP\\\r\n", &kPlovanteLines};

class Memory : public ::testing::TestWithParam<Program> {
 protected:
  void SetUp() override {
    if (kSanitizer) GTEST_SKIP() << "a sanitizer's allocator";
    fs::create_directory(board_ / "DISP");
    write_file(board_ / "KORANTIX.CFG", config_record(1, "DISP\\"));
    write_file(board_ / "ACTIVITY.001",
               record("(MAIL.BAT) upload succes") + record("download succes"));
    write_file(board_ / "DISP" / "VELDOR.BBS", e2e::usage_screen(13));
    before_ = e2e::snapshot(board_.path());
    const e2e::RunResult normal = run(GetParam().binary, {});
    EXPECT_EQ(normal.status, 0) << normal.out;
    normal_out_ = normal.out;
    after_ = e2e::snapshot(board_.path());
    restore();
  }
  void restore() {
    for (const auto& [name, bytes] : e2e::snapshot(board_.path()))
      if (name.ends_with(".JNL")) fs::remove(board_ / name);
    for (const auto& [name, bytes] : before_)
      if (bytes != "<dir>") write_file(board_ / name, bytes);
  }
  e2e::RunResult run(const std::string& binary, e2e::RunOptions opt) {
    opt.stdin_bytes = GetParam().input;
    return e2e::run(binary, board_.path(), opt);
  }
  // Every file is as before the run or as a normal run leaves it, or (made by an open that the
  // shortage stopped) empty.  A journal may stay beside the file it protects when the shortage
  // left no memory even to find it again; the file itself is then as it was.
  void expect_files_whole() {
    const std::map<std::string, std::string> now = e2e::snapshot(board_.path());
    for (const auto& [name, bytes] : now) {
      SCOPED_TRACE(name);
      if (name.ends_with(".JNL")) continue;
      const bool known = before_.count(name) != 0 || after_.count(name) != 0;
      EXPECT_TRUE(known) << "a file no run makes";
      EXPECT_TRUE((before_.count(name) && bytes == before_.at(name)) ||
                  (after_.count(name) && bytes == after_.at(name)) || bytes.empty());
    }
  }
  e2e::RunResult run_limited(rlim_t bytes) {
    e2e::RunOptions opt;
    opt.in_child = [bytes] {
      const struct rlimit none { 0, 0 };
      setrlimit(RLIMIT_CORE, &none);
      const struct rlimit limit { bytes, bytes };
      setrlimit(RLIMIT_AS, &limit);
    };
    return run(GetParam().binary, opt);
  }

  e2e::ScratchDirectory board_;
  std::map<std::string, std::string> before_, after_;
  std::string normal_out_;
};

// The address space swept a page at a time from where the loader can start the program to where
// it runs as always.  The two ends are found by halving first.
TEST_P(Memory, AnAddressSpaceLimitAcrossTheStartUpNeverAborts) {
  constexpr rlim_t kPage = 4096;
  auto started = [&](rlim_t bytes) {
    const e2e::RunResult r = run_limited(bytes);
    restore();
    return r.status != 127 && r.status != 121;
  };
  auto ran = [&](rlim_t bytes) {
    const e2e::RunResult r = run_limited(bytes);
    restore();
    return r.status == 0;
  };
  // The least limit (in pages) for which `holds`, between `low` (false) and `high` (true).
  auto least = [](rlim_t low, rlim_t high, auto holds) {
    while (high - low > 1) {
      const rlim_t middle = (low + high) / 2;
      (holds(middle * kPage) ? high : low) = middle;
    }
    return high;
  };
  const rlim_t top = (256u << 20) / kPage;
  ASSERT_TRUE(ran(top * kPage)) << "the program does not run in 256 MiB";
  const rlim_t first_start = least(256, top, started);
  const rlim_t first_run = least(first_start - 1, top, ran);
  int startup_failures = 0, runs = 0, loader = 0;
  for (rlim_t pages = first_start - 16; pages <= first_run + 16; ++pages) {
    SCOPED_TRACE("address space " + std::to_string(pages * kPage));
    const e2e::RunResult r = run_limited(pages * kPage);
    ASSERT_FALSE(r.signaled) << "status " << r.status << ": " << r.err;
    ASSERT_FALSE(r.timed_out);
    if (r.status == 127) {
      ++loader;  // the loader could not map the program; nothing of it ran
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(e2e::snapshot(board_.path()), before_);
    } else if (r.status == 1 && r.out == "\r\nOut of memory\r\n") {
      ++startup_failures;
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(e2e::snapshot(board_.path()), before_);
    } else if (r.status == 1) {
      EXPECT_TRUE(GetParam().lines->count(out_of_memory_line(r.out, GetParam().module))) << r.out;
      expect_files_whole();
    } else {
      ++runs;
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.out, normal_out_);
      EXPECT_EQ(e2e::snapshot(board_.path()), after_);
    }
    restore();
  }
  EXPECT_GT(loader, 0);
  EXPECT_GT(startup_failures, 0);
  EXPECT_GT(runs, 0);
}

// The calls to mmap of a run (every allocation is one when glibc's allocator is told to map
// each block and its heap cannot grow), counted from a plain run: how many the loader had made
// when the program itself began (its first open, the board's lock), and how many the whole run
// makes.
struct MapCount {
  int at_start = 0;
  int total = 0;
};

constexpr const char* kMapEveryBlock = "MALLOC_MMAP_THRESHOLD_=0\nexport MALLOC_MMAP_THRESHOLD_\n";

// A script in `dir` that runs the program under strace with `options`, every block of the
// allocator mapped and its heap unable to grow.
fs::path without_heap(const fs::path& dir, const std::string& options) {
  return e2e::traced_script(dir, "-e inject=brk:retval=0 " + options,
                            std::string("'") + Memory::GetParam().binary + "'", kMapEveryBlock);
}

// One allocation after another made to fail, from the first of the program to the last of the
// run: strace fails its mmap and the allocator's fallback mmap after it.  Every run ends as
// always, or with the start-up failure "Out of memory" before the first line, or with 7 "Out of
// memory" at one of the program's lines; never with an abort, and its files are whole.
TEST_P(Memory, RunningOutAtAnyAllocationIsOutOfMemoryAtItsLine) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  e2e::ScratchDirectory io;
  const fs::path trace = io / "trace";
  const fs::path plain =
      without_heap(io.path(), "-e trace=brk,mmap,openat -o '" + trace.string() + "'");
  const e2e::RunResult normal = run(plain.string(), {});
  ASSERT_EQ(normal.status, 0) << normal.out << normal.err;
  restore();
  MapCount count;
  std::istringstream lines(e2e::read_file(trace));
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("mmap(")) ++count.total;
    if (line.starts_with("openat(AT_FDCWD, \".\",") && count.at_start == 0)
      count.at_start = count.total;
  }
  ASSERT_GT(count.at_start, 0);
  ASSERT_GT(count.total, count.at_start);

  int reports = 0, startup_failures = 0;
  for (int failing = count.at_start + 1; failing <= count.total; ++failing) {
    SCOPED_TRACE("mmap " + std::to_string(failing) + " of " + std::to_string(count.total));
    const fs::path script =
        without_heap(io.path(), "-o /dev/null -e trace=brk,mmap -e inject=mmap:error=ENOMEM:when=" +
                                    std::to_string(failing) + ".." + std::to_string(failing + 1));
    const e2e::RunResult r = run(script.string(), {});
    ASSERT_FALSE(r.signaled) << "status " << r.status << ": " << r.err;
    ASSERT_FALSE(r.timed_out);
    if (r.status == 1 && r.out == "\r\nOut of memory\r\n") {
      ++startup_failures;
      EXPECT_EQ(e2e::snapshot(board_.path()), before_);
    } else if (r.status == 1) {
      const int line = out_of_memory_line(r.out, GetParam().module);
      EXPECT_TRUE(GetParam().lines->count(line)) << r.out;
      ++reports;
    } else {
      EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    EXPECT_EQ(r.err, "");
    expect_files_whole();
    restore();
  }
  EXPECT_GT(startup_failures, 0);
  EXPECT_GT(reports, 0);
}

// The address space of `pid` in bytes, from /proc (0 when it cannot be had).
rlim_t address_space_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string key; status >> key;) {
    if (key == "VmSize:") {
      rlim_t kib = 0;
      status >> kib;
      return kib * 1024;
    }
  }
  return 0;
}

// The address space full for good in the middle of a run: held back at the open of the
// configuration file, the run gets its limit lowered to what it already has, so that nothing
// more can be mapped at all (again every block mapped, the heap unable to grow).  The first
// allocation that fails gives back the reserve that the run set aside at its start, and with
// it the run has room for the exception and the report: 7 "Out of memory" at the line,
// status 1.
TEST_P(Memory, TheAddressSpaceFullForGoodInTheRunIsOutOfMemoryAtItsLine) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  e2e::ScratchDirectory io;
  const fs::path trace = io / "trace";
  const fs::path plain = without_heap(io.path(), "-e trace=brk,openat -o '" + trace.string() + "'");
  ASSERT_EQ(run(plain.string(), {}).status, 0);
  restore();
  int opens = 0;
  std::istringstream lines(e2e::read_file(trace));
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("openat(")) continue;
    ++opens;
    if (line.find("KORANTIX.CFG") != std::string::npos) break;
  }
  const fs::path script = without_heap(
      io.path(), "-o /dev/null -e trace=brk,openat -e inject=openat:delay_enter=1000000:when=" +
                     std::to_string(opens));
  bool limited = false;
  e2e::RunOptions opt;
  opt.while_running = [&](pid_t tracer) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      const pid_t pid = e2e::tracee_of(tracer);
      if (pid != 0 && e2e::path_being_opened(pid).ends_with("KORANTIX.CFG")) {  // held back
        const rlim_t now = address_space_of(pid);
        const struct rlimit full { now, now };
        limited = now > 0 && prlimit(pid, RLIMIT_AS, &full, nullptr) == 0;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  const e2e::RunResult r = run(script.string(), opt);
  ASSERT_TRUE(limited);
  ASSERT_FALSE(r.signaled) << "status " << r.status << ": " << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(GetParam().lines->count(out_of_memory_line(r.out, GetParam().module))) << r.out;
  EXPECT_EQ(r.err, "");
  expect_files_whole();
}

INSTANTIATE_TEST_SUITE_P(Programs, Memory, ::testing::Values(kKorantix, kPlovante),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
