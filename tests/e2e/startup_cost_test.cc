// What a short run costs the system beside its records, counted by strace on the real binaries:
// the system calls of each further node (a bound for every kind of call, and for all of them),
// a run with neither screen nor keyboard that leaves every ending signal alone, and console
// output to a pipe that reaches it before the program waits for an answer.  The counts are
// skipped where strace is missing or may not trace.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "e2e/board_files.h"
#include "e2e/e2e_util.h"
#include "e2e/strace_util.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;

// The kinds of system call a node may cost, by the names strace gives them on this host, and
// how many of each one more node may add at most: the open of its log with the check of what
// was opened (one status call, whose length the scan's length at line 30 is), the read of its
// one record, the close, and its progress block, five lines in one write.  Whatever is not
// listed may not grow with the nodes at all: the board directory is read once for the lookups
// of every log, none of which needs a status call of its own; the working directory is asked
// for once per run, and the descriptor's status flags are the open's own.
struct CallKind {
  const char* name;
  std::set<std::string> calls;
  long per_node;
};

// clang-format off
const CallKind kCallKinds[] = {
    {"status",   {"stat", "fstat", "lstat", "newfstatat", "statx", "fstatat64"}, 1},
    {"open",     {"open", "openat", "openat2"},                                  1},
    {"read",     {"read", "pread64", "readv", "preadv", "preadv2"},              1},
    {"close",    {"close"},                                                      1},
    {"write",    {"write", "writev", "pwrite64"},                                1},
};
// clang-format on
constexpr long kCallsPerNode = 5;

class StartupCost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  }

  // The calls of a KORANTIX run over `nodes` nodes whose logs hold one door entry each, its
  // output to a file.
  static std::map<std::string, long> calls_of_run(int nodes) {
    e2e::ScratchDirectory board, tools;
    fs::create_directory(board / "DISP");
    e2e::write_file(board / "DISP" / "VELDOR.BBS", e2e::usage_screen(13));
    e2e::write_file(board / "KORANTIX.CFG", e2e::config_record(nodes, "DISP\\"));
    for (int n = 1; n <= nodes; ++n) {
      char name[16];
      std::snprintf(name, sizeof name, "ACTIVITY.%03d", n);
      e2e::write_file(board / name, e2e::record("08:00 Running door (MAIL.BAT)"));
    }
    const fs::path trace = tools / "trace";
    const fs::path script =
        e2e::traced_script(tools.path(), "-f -o '" + trace.string() + "'", "'" KORANTIX_BIN "'");
    const e2e::RunResult r = e2e::run(script.string(), board.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(e2e::progress_block(nodes, nodes, 0, 0)), std::string::npos) << r.out;
    return e2e::count_calls(e2e::read_file(trace));
  }

  static long sum_of(const std::map<std::string, long>& calls, const std::set<std::string>& names) {
    long n = 0;
    for (const auto& [name, count] : calls)
      if (names.empty() || names.contains(name)) n += count;
    return n;
  }
};

TEST_F(StartupCost, EachNodeCostsAFewSystemCalls) {
  constexpr int kFew = 2, kMany = 12;
  const std::map<std::string, long> few = calls_of_run(kFew);
  const std::map<std::string, long> many = calls_of_run(kMany);
  constexpr long kNodes = kMany - kFew;

  std::set<std::string> listed;
  for (const CallKind& kind : kCallKinds) {
    SCOPED_TRACE(kind.name);
    listed.insert(kind.calls.begin(), kind.calls.end());
    EXPECT_LE(sum_of(many, kind.calls) - sum_of(few, kind.calls), kind.per_node * kNodes);
  }
  EXPECT_LE(sum_of(many, {}) - sum_of(few, {}), kCallsPerNode * kNodes);
  for (const auto& [name, count] : many) {
    if (listed.contains(name)) continue;
    const auto it = few.find(name);
    EXPECT_LE(count, it == few.end() ? 0 : it->second) << name << " grows with the nodes";
  }
}

// Without a screen and a keyboard (a session of its own, standard input and output files, as a
// scheduler starts it) there is no terminal setting to put back, so no ending signal gets a
// handler: each keeps the action the caller gave it.
struct NoTerminalCase {
  const char* name;
  const char* binary;
  const char* answers;
};

const NoTerminalCase kNoTerminalCases[] = {
    {"Korantix", KORANTIX_BIN, ""},
    {"Plovante", PLOVANTE_BIN, "4\nDISP\\\n"},
};

class WithoutTerminal : public StartupCost, public ::testing::WithParamInterface<NoTerminalCase> {};

TEST_P(WithoutTerminal, NoEndingSignalGetsAHandler) {
  const NoTerminalCase& c = GetParam();
  e2e::ScratchDirectory board, tools;
  fs::create_directory(board / "DISP");
  e2e::write_file(board / "DISP" / "VELDOR.BBS", e2e::usage_screen(13));
  e2e::write_file(board / "KORANTIX.CFG", e2e::config_record(1, "DISP\\"));
  const fs::path trace = tools / "trace";
  const fs::path script = e2e::traced_script(
      tools.path(), "-f -e trace=rt_sigaction,signal -o '" + trace.string() + "'",
      std::string("'") + c.binary + "'");
  e2e::RunOptions opt;
  opt.stdin_bytes = c.answers;
  const e2e::RunResult r = e2e::run(script.string(), board.path(), opt);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string log = e2e::read_file(trace);
  for (const char* sig :
       {"SIGTERM", "SIGHUP", "SIGQUIT", "SIGALRM", "SIGUSR1", "SIGUSR2", "SIGXCPU", "SIGVTALRM",
        "SIGPROF", "SIGIO", "SIGPWR", "SIGTSTP", "SIGCONT", "SIGRT"}) {
    EXPECT_EQ(log.find(std::string("(") + sig), std::string::npos) << sig << "\n" << log;
  }
  EXPECT_NE(log.find("(SIGINT"), std::string::npos) << "the break key is watched all the same";
}

INSTANTIATE_TEST_SUITE_P(Programs, WithoutTerminal, ::testing::ValuesIn(kNoTerminalCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Output to a pipe, a line at a time ------------------------------------------------------

// PLOVANTE with its answers coming through a FIFO that stays open and empty until the test
// writes: the program waits in its read of standard input, and the question it waits on must
// already be in its output, held back no longer.  Each answer is given only once its question
// has come; the run then ends as with the answers in a file.
TEST(LineAtATime, EachQuestionReachesThePipeBeforeTheWaitForItsAnswer) {
  e2e::ScratchDirectory board, io;
  const fs::path fifo = io / "answers", out = io / "out";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  e2e::RunOptions opt;
  opt.in_child = [&] {
    const int in = open(fifo.c_str(), O_RDONLY);
    const int to = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || to < 0 || dup2(in, 0) < 0 || dup2(to, 1) < 0) _exit(123);
  };
  // Whether `text` arrives in the output while the program waits (it waits for ever: only the
  // answer written after it lets it go on).
  auto arrives = [&](const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (e2e::read_file(out).ends_with(text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  };
  bool first = false, second = false;
  opt.while_running = [&](pid_t) {
    // The writing end, once the program has opened the reading end (no reader yet: ENXIO).
    int answers = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((answers = open(fifo.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(answers, 0) << "the program never opened its answers";
    fcntl(answers, F_SETFL, 0);
    first = arrives("( 1 - 250 ) ->? ");
    EXPECT_EQ(write(answers, "4\n", 2), 2);
    second = arrives("Example C:\\ZR30\\DISP\\   ->? ");
    EXPECT_EQ(write(answers, "DISP\\\n", 6), 6);
    close(answers);
  };
  const e2e::RunResult r = e2e::run(PLOVANTE_BIN, board.path(), opt);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(first) << e2e::read_file(out);
  EXPECT_TRUE(second) << e2e::read_file(out);

  e2e::ScratchDirectory plain;
  e2e::RunOptions in_file;
  in_file.stdin_bytes = "4\nDISP\\\n";
  const e2e::RunResult expected = e2e::run(PLOVANTE_BIN, plain.path(), in_file);
  EXPECT_EQ(e2e::read_file(out), expected.out);
  EXPECT_EQ(e2e::read_file(board / "KORANTIX.CFG"), e2e::read_file(plain / "KORANTIX.CFG"));
}

}  // namespace
