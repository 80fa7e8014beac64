// One run at a time on a board.  Each run of KORANTIX or PLOVANTE takes the lock of its working
// directory before anything else, and a second run there while one is under way writes
// nothing, touches no file and ends with one line on standard error and status 1.  The
// overlap is made certain: the first run is held up, lock taken, in its first write to a pipe
// that the test has filled, and let go only after the second run has ended; a few pairs are
// also started at the same moment.  A file system that cannot lock lets the run go on, and the
// run says so.  The display file is locked for the update as well: two boards that share one
// display directory never lose each other's figures, and a run that finds the display file
// held is refused in the same way, the file untouched.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "e2e/board_files.h"
#include "e2e/e2e_util.h"
#include "e2e/strace_util.h"
#include "e2e/tmux_harness.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using e2e::config_record;
using e2e::kLine;
using e2e::record;
using e2e::usage_screen;
using e2e::write_file;

// The one node's log: 3 door entries, 2 uploads, 1 download.
const std::string kLog = record("(MAIL.BAT) upload succes") + record("(MAIL.BAT) upload succes") +
                         record("(MAIL.BAT) download succes") + record("logged off");

// The display file after `runs` runs on the usage screen with the figures 10, 20, 30.
std::string after_runs(int runs, const std::string& date) {
  std::string screen = usage_screen(13);
  if (runs == 0) return screen;
  return usage_screen(13, std::to_string(10 + 3 * runs), std::to_string(20 + 2 * runs),
                      std::to_string(30 + runs))
      .replace(2 * kLine + 43, 10, date);
}

// What a KORANTIX run that did its work writes to standard output.
std::string korantix_output(const std::string& date) {
  return "Date screen updated ... " + date + "\r\n" + e2e::progress_block(1, 3, 2, 1) +
         "VELDOR.BBS updated....All done\r\n";
}

std::string refusal(const fs::path& where) {
  return "Another run is under way in " + fs::canonical(where).string() + "; nothing was done.\n";
}

std::string no_lock(const fs::path& where) {
  return "No lock can be had on " + fs::canonical(where).string() +
         "; the run goes on without it.\n";
}

// Whether process `pid` holds an flock on `path`, a directory or a file (from /proc/locks).
bool holds_lock(pid_t pid, const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string id, kind, advisory, mode, device_inode;
    pid_t holder = 0;
    fields >> id >> kind;
    if (kind == "->") continue;  // a waiter
    fields >> advisory >> mode >> holder >> device_inode;
    const std::size_t colon = device_inode.rfind(':');
    if (kind == "FLOCK" && mode == "WRITE" && holder == pid && colon != std::string::npos &&
        device_inode.substr(colon + 1) == std::to_string(st.st_ino)) {
      return true;
    }
  }
  return false;
}

// Starts `binary` in `dir` with standard output `out`, standard error `err` and standard input
// /dev/null (closed when `close_stdin`), in a session of its own.  With a `gate`, the child
// waits for one byte on it before it starts the program.
pid_t spawn(const char* binary, const fs::path& dir, int out, int err, bool close_stdin = false,
            int gate = -1) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (gate >= 0) {
      char go;
      while (read(gate, &go, 1) < 0 && errno == EINTR) {
      }
    }
    const int in = open("/dev/null", O_RDONLY);
    dup2(out, 1);
    dup2(err, 2);
    if (close_stdin) {
      close(0);
    } else {
      dup2(in, 0);
    }
    if (in > 2) close(in);
    if (chdir(dir.c_str()) != 0) _exit(120);
    setsid();
    execl(binary, binary, static_cast<char*>(nullptr));
    _exit(121);
  }
  return pid;
}

int exit_status(pid_t pid) {
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// A file for a child's output, open in the test until it is read.
class Capture {
 public:
  Capture()
      : path_(dir_ / "out"),
        fd_(open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {}
  ~Capture() { close(fd_); }
  int fd() const { return fd_; }
  std::string text() const { return e2e::read_file(path_); }

 private:
  e2e::ScratchDirectory dir_;
  fs::path path_;
  int fd_;
};

// Two runs of KORANTIX, in `dirs[0]` and `dirs[1]`, started at the same moment: both wait at one
// gate, opened once both are there.  Their exit statuses; their output is in `out` and `err`.
std::array<int, 2> run_together(const std::array<fs::path, 2>& dirs, Capture (&out)[2],
                                Capture (&err)[2]) {
  int gate[2];
  if (pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  pid_t pid[2];
  for (std::size_t i = 0; i < 2; ++i)
    pid[i] = spawn(KORANTIX_BIN, dirs[i], out[i].fd(), err[i].fd(), false, gate[0]);
  const bool opened = write(gate[1], "gg", 2) == 2;
  close(gate[0]);
  close(gate[1]);
  if (!opened) throw std::runtime_error("gate");
  return {exit_status(pid[0]), exit_status(pid[1])};
}

// A run of KORANTIX held up, lock taken, in a write: its standard output is a pipe that the test
// filled before the start, all but `room` bytes, and empties only in `finish`.  With no room it
// stops in its first write; with the room for the output before its closing line, in that line
// (215), its display file updated and still locked.
class HeldRun {
 public:
  HeldRun(const fs::path& board, bool close_stdin = false, std::size_t room = 0) : board_(board) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    read_end_ = fds[0];
    const int capacity = fcntl(fds[1], F_SETPIPE_SZ, 4096);
    if (capacity <= 0 || static_cast<std::size_t>(capacity) <= room)
      throw std::runtime_error("F_SETPIPE_SZ");
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const std::string filler(static_cast<std::size_t>(capacity) - room, 'f');
    for (ssize_t n = 0; n >= 0 && filled_ < filler.size();) {
      n = write(fds[1], filler.data() + filled_, filler.size() - filled_);
      if (n > 0) filled_ += static_cast<std::size_t>(n);
    }
    fcntl(fds[1], F_SETFL, 0);  // the program's writes wait for room
    pid_ = spawn(KORANTIX_BIN, board, fds[1], err_.fd(), close_stdin);
    close(fds[1]);
  }
  ~HeldRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(read_end_);
  }

  pid_t pid() const { return pid_; }

  // Waits until the run holds the lock of the board (or of `path`); false if it ended first.
  bool wait_for_lock(const fs::path& path = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!holds_lock(pid_, path.empty() ? board_ : path)) {
      int wstatus;
      if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
  }

  // Waits until the run stands in a write to its standard output, where the full pipe holds
  // it; false if it ended first.  What it did before that write (the update of its display
  // file, for a run held in its closing line) is then done.
  bool wait_in_write() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
#if defined(__x86_64__)
    const std::string write_call = "1 0x1 ";
#else
    const std::string write_call = "64 0x1 ";
#endif
    for (;;) {
      std::ifstream syscall("/proc/" + std::to_string(pid_) + "/syscall");
      std::string now;
      std::getline(syscall, now);
      if (now.starts_with(write_call)) return true;
      int wstatus;
      if (waitpid(pid_, &wstatus, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }

  // Lets the run go on: its standard output read to the end.  Its exit status.
  int finish() {
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = read(read_end_, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      all.append(buffer, static_cast<std::size_t>(n));
    }
    out_ = all.size() >= filled_ ? all.substr(filled_) : all;
    const int status = exit_status(pid_);
    pid_ = -1;
    return status;
  }
  const std::string& out() const { return out_; }
  std::string err() const { return err_.text(); }

 private:
  fs::path board_;
  int read_end_ = -1;
  std::size_t filled_ = 0;
  pid_t pid_ = -1;
  Capture err_;
  std::string out_;
};

class RunLock : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(board_ / "DISP");
    write_file(board_ / "KORANTIX.CFG", config_record(1, "DISP\\"));
    write_file(board_ / "ACTIVITY.001", kLog);
    write_file(board_ / "DISP" / "VELDOR.BBS", after_runs(0, ""));
    date_ = e2e::today_text();
  }
  // The board as it stands, and as it should stand after `runs` runs that did their work.
  std::map<std::string, std::string> board() const { return e2e::snapshot(board_.path()); }
  std::map<std::string, std::string> board_after(int runs) const {
    std::map<std::string, std::string> files = before_;
    files["DISP/VELDOR.BBS"] = after_runs(runs, date_);
    return files;
  }
  void reset() {
    write_file(board_ / "DISP" / "VELDOR.BBS", after_runs(0, ""));
    before_ = board();
  }

  // A run refused because another holds the board: status 1, the one line on standard error,
  // nothing on standard output, every file as it was.
  ::testing::AssertionResult was_refused(const e2e::RunResult& r) const {
    const bool untouched = board() == before_;
    if (r.status == 1 && r.out.empty() && r.err == refusal(board_.path()) && untouched) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "status " << r.status << ", standard output \"" << r.out << "\", standard error \""
           << r.err << "\"" << (untouched ? "" : ", the board changed");
  }

  // The run that held the board, let go, did its work alone: status 0, its usual output, the
  // board as one run leaves it.
  ::testing::AssertionResult finished_alone(HeldRun& first) const {
    const int status = first.finish();
    if (status == 0 && first.out() == korantix_output(date_) && first.err().empty() &&
        board() == board_after(1)) {
      return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "status " << status << ", standard output \"" << first.out()
           << "\", standard error \"" << first.err() << "\""
           << (board() == board_after(1) ? "" : ", the board not as after one run");
  }

  e2e::ScratchDirectory board_;
  std::map<std::string, std::string> before_;
  std::string date_;
};

struct RefusedCase {
  const char* name;
  const char* binary;
  const char* input;
};

class Refused : public RunLock, public ::testing::WithParamInterface<RefusedCase> {};

// The test holds the board: either program writes the one line and nothing else, and every
// file stays as it was (PLOVANTE has its answers, so it would have written the configuration).
TEST_P(Refused, WhileTheBoardIsHeldWritesOneLineAndTouchesNothing) {
  const RefusedCase& c = GetParam();
  reset();
  const int held = open(board_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  e2e::RunOptions opt;
  opt.stdin_bytes = c.input;
  const e2e::RunResult r = e2e::run(c.binary, board_.path(), opt);
  close(held);
  EXPECT_TRUE(was_refused(r));
}

INSTANTIATE_TEST_SUITE_P(Programs, Refused,
                         ::testing::Values(RefusedCase{"Korantix", KORANTIX_BIN, ""},
                                           RefusedCase{"Plovante", PLOVANTE_BIN,
                                                       "7\r\nC:\\OTHER\\\r\n"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// On a terminal (tmux), the refused run leaves the screen as it was, with the cursor where it
// stood, sends the terminal nothing and puts no setting out of place; its one line goes to
// standard error.
TEST_P(Refused, OnATerminalLeavesScreenCursorAndSettingsAlone) {
  if (!e2e::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  const RefusedCase& c = GetParam();
  reset();
  const int held = open(board_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  e2e::TmuxTerminal term;
  e2e::Launch launch;
  launch.binary = c.binary;
  launch.dir = board_.path();
  launch.before = "printf 'left as it was\\n'";
  ASSERT_TRUE(term.start(launch));
  const ::testing::AssertionResult ended = term.exited_with(1);
  close(held);
  ASSERT_TRUE(ended);
  EXPECT_EQ(term.program_stderr(), refusal(board_.path()));
  EXPECT_FALSE(term.stty_before().empty());
  EXPECT_EQ(term.stty_after(), term.stty_before());
  EXPECT_EQ(term.raw_output(), "left as it was\r\n");
  const e2e::Screen screen = term.screen();
  EXPECT_EQ(screen.row(1), "left as it was") << screen.dump();
  for (int row = 2; row <= 25; ++row) EXPECT_EQ(screen.row(row), "") << screen.dump();
  EXPECT_EQ(term.cursor(), (e2e::Cursor{1, 2, true}));
  EXPECT_EQ(board(), before_);
}

// PLOVANTE while KORANTIX holds the board: refused, the configuration untouched; KORANTIX, let
// go, finishes its update.  KORANTIX starts with standard input closed, so that the directory
// would get descriptor 0: its lock is on a descriptor above 2, closed on exec.
TEST_F(RunLock, PlovanteIsRefusedWhileKorantixHoldsTheBoard) {
  reset();
  HeldRun first(board_.path(), /*close_stdin=*/true);
  ASSERT_TRUE(first.wait_for_lock());
  bool lock_descriptor_checked = false;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(first.pid()) + "/fd")) {
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) != fs::canonical(board_.path())) continue;
    const int fd = std::stoi(e.path().filename().string());
    EXPECT_GT(fd, 2);
    std::ifstream info("/proc/" + std::to_string(first.pid()) + "/fdinfo/" + std::to_string(fd));
    std::string key, flags;
    while (info >> key && key != "flags:") {
    }
    info >> flags;
    EXPECT_NE(std::stoul(flags, nullptr, 8) & 02000000, 0u)
        << "the lock's descriptor is not closed on exec";
    lock_descriptor_checked = true;
  }
  EXPECT_TRUE(lock_descriptor_checked);
  e2e::RunOptions opt;
  opt.stdin_bytes = "7\r\nC:\\OTHER\\\r\n";
  EXPECT_TRUE(was_refused(e2e::run(PLOVANTE_BIN, board_.path(), opt)));
  EXPECT_TRUE(finished_alone(first));
}

// Two KORANTIX runs on one board, 200 times with the second started while the first holds the
// board, and 20 times both started at the same moment: the figures are always those of one run
// or of two, never a mix; a run that wrote ended with 0, a refused one with 1 having written
// nothing but its line.
TEST_F(RunLock, TwoKorantixRunsNeverInterleave) {
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE("held trial " + std::to_string(trial));
    reset();
    HeldRun first(board_.path());
    ASSERT_TRUE(first.wait_for_lock());
    ASSERT_TRUE(was_refused(e2e::run(KORANTIX_BIN, board_.path())));
    ASSERT_TRUE(finished_alone(first));
  }
  int refused = 0;
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE("simultaneous trial " + std::to_string(trial));
    reset();
    Capture out[2], err[2];
    const std::array<int, 2> statuses = run_together({board_.path(), board_.path()}, out, err);
    int wrote = 0;
    for (std::size_t i = 0; i < 2; ++i) {
      const int status = statuses[i];
      if (status == 0) {
        ++wrote;
        EXPECT_EQ(out[i].text(), korantix_output(date_));
        EXPECT_EQ(err[i].text(), "");
      } else {
        ++refused;
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out[i].text(), "");
        EXPECT_EQ(err[i].text(), refusal(board_.path()));
      }
    }
    ASSERT_GE(wrote, 1);
    ASSERT_EQ(board(), board_after(wrote));
  }
  RecordProperty("refused_of_20_simultaneous", refused);
}

// A file system that cannot lock (strace makes flock fail so) lets the run go on, even with
// the board and the display file held: only the refusal of another run's lock stops a run.
// It says so, one line for the board and one for the display file, on standard error.
class Unlockable : public RunLock, public ::testing::WithParamInterface<const char*> {};

TEST_P(Unlockable, TheRunGoesOnWithoutTheLockAndSaysSo) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  reset();
  e2e::ScratchDirectory io;
  const fs::path script = e2e::traced_script(
      io.path(), std::string("-o /dev/null -e trace=flock -e inject=flock:error=") + GetParam(),
      "'" KORANTIX_BIN "'");
  const fs::path display = board_ / "DISP" / "VELDOR.BBS";
  const int held = open(board_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int held_display = open(display.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(flock(held_display, LOCK_EX | LOCK_NB), 0);
  const e2e::RunResult r = e2e::run(script.string(), board_.path());
  close(held);
  close(held_display);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, korantix_output(date_));
  EXPECT_EQ(r.err, no_lock(board_.path()) + no_lock(display));
  EXPECT_EQ(board(), board_after(1));
}

INSTANTIATE_TEST_SUITE_P(LockFailures, Unlockable,
                         ::testing::Values("ENOLCK", "EOPNOTSUPP", "EINVAL"),
                         [](const auto& param_info) { return std::string(param_info.param); });

// A board directory that the user may search and write but not read cannot be opened for its
// lock: the run goes on and says so, and takes the display file's lock all the same.
TEST_F(RunLock, AnUnreadableBoardGoesOnWithoutItsLockAndSaysSo) {
  reset();
  e2e::open_to_everyone(board_.path());
  chmod(board_.path().c_str(), 0333);
  e2e::RunOptions opt;
  opt.in_child = e2e::drop_root;
  const e2e::RunResult r = e2e::run(KORANTIX_BIN, board_.path(), opt);
  chmod(board_.path().c_str(), 0777);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, korantix_output(date_));
  EXPECT_EQ(r.err, no_lock(board_.path()));
  EXPECT_EQ(e2e::read_file(board_ / "DISP" / "VELDOR.BBS"), after_runs(1, date_));
}

// ---- One display file, one run ---------------------------------------------------------------

// The test holds VELDOR.BBS as another run would: KORANTIX counts, then is refused at the
// display file with the one line naming it and status 1, writing nothing; the figures it
// counted are still in the logs for the next run.
TEST_F(RunLock, AHeldDisplayFileRefusesTheRunAndStaysUntouched) {
  reset();
  const fs::path display = board_ / "DISP" / "VELDOR.BBS";
  const int held = open(display.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
  const e2e::RunResult r = e2e::run(KORANTIX_BIN, board_.path());
  close(held);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, refusal(display));
  EXPECT_EQ(r.out, "Date screen updated ... " + date_ + "\r\n" + e2e::progress_block(1, 3, 2, 1));
  EXPECT_EQ(board(), before_);
  const e2e::RunResult again = e2e::run(KORANTIX_BIN, board_.path());
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(board(), board_after(1));
}

// Two boards, A and B, whose configurations name one display directory (..\SHARED\).  A's log
// has 3 door entries, 2 uploads and 1 download; B's one of each.
class SharedDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(root_ / "SHARED");
    for (const char* board : {"A", "B"}) {
      fs::create_directory(root_ / board);
      write_file(root_ / board / "KORANTIX.CFG", config_record(1, "..\\SHARED\\"));
    }
    date_ = e2e::today_text();
  }
  fs::path board(int i) const { return root_ / (i == 0 ? "A" : "B"); }
  fs::path display() const { return root_ / "SHARED" / "VELDOR.BBS"; }
  void reset() {
    write_file(display(), e2e::usage_screen(13));
    write_file(board(0) / "ACTIVITY.001", kLog);
    write_file(board(1) / "ACTIVITY.001",
               record("(MAIL.BAT) upload succes") + record("download succes"));
  }
  // What a run of board `i` that did its work writes to standard output.
  std::string output(int i) const {
    return "Date screen updated ... " + date_ + "\r\n" +
           (i == 0 ? e2e::progress_block(1, 3, 2, 1) : e2e::progress_block(1, 1, 1, 1)) +
           "VELDOR.BBS updated....All done\r\n";
  }
  // The shared display file after `a` runs of A and `b` runs of B that did their work.
  std::string after(int a, int b) const {
    return e2e::updated_screen(e2e::usage_screen(13), date_, std::to_string(10 + 3 * a + b),
                               std::to_string(20 + 2 * a + b), std::to_string(30 + a + b));
  }

  e2e::ScratchDirectory root_;
  std::string date_;
};

// 50 times A is held in its closing line, the display file updated and still locked, while B
// runs: B is refused and writes nothing, A finishes alone, and B's run again adds its counts.
// Then 20 times both start at the same moment: each ends either with its update (status 0) or
// refused (status 1, nothing written), and the figures are always the old ones plus exactly the
// counts of the runs that ended with status 0.
TEST_F(SharedDisplay, TwoBoardsRunTogetherAndNoFigureIsLost) {
  const std::size_t before_closing_line =
      output(0).size() - std::string("VELDOR.BBS updated....All done\r\n").size();
  for (int trial = 0; trial < 50; ++trial) {
    SCOPED_TRACE("held trial " + std::to_string(trial));
    reset();
    HeldRun a(board(0), false, before_closing_line);
    ASSERT_TRUE(a.wait_for_lock(display()));
    ASSERT_TRUE(a.wait_in_write());
    const e2e::RunResult b = e2e::run(KORANTIX_BIN, board(1));
    ASSERT_EQ(b.status, 1) << b.out;
    ASSERT_EQ(b.err, refusal(display()));
    ASSERT_EQ(e2e::read_file(display()), after(1, 0));
    ASSERT_EQ(a.finish(), 0);
    ASSERT_EQ(a.out(), output(0));
    ASSERT_EQ(e2e::read_file(display()), after(1, 0));
    const e2e::RunResult again = e2e::run(KORANTIX_BIN, board(1));
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    ASSERT_EQ(e2e::read_file(display()), after(1, 1));
  }
  int refused = 0;
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE("simultaneous trial " + std::to_string(trial));
    reset();
    Capture out[2], err[2];
    const std::array<int, 2> statuses = run_together({board(0), board(1)}, out, err);
    int updated[2] = {0, 0};
    for (std::size_t i = 0; i < 2; ++i) {
      const int status = statuses[i];
      if (status == 0) {
        updated[i] = 1;
        EXPECT_EQ(out[i].text(), output(static_cast<int>(i)));
        EXPECT_EQ(err[i].text(), "");
      } else {
        ++refused;
        EXPECT_EQ(status, 1);
        EXPECT_EQ(err[i].text(), refusal(display()));
      }
    }
    ASSERT_EQ(e2e::read_file(display()), after(updated[0], updated[1]));
  }
  RecordProperty("refused_of_20_simultaneous", refused);
}

}  // namespace
