// A real terminal for end-to-end tests: a tmux server of the test's own (private socket in a
// scratch directory, one session, a fixed size), a program started in its pane through a small
// shell wrapper, keys sent the way a terminal sends them, and the screen read back.
//
// The wrapper records `stty -a` before and after the program and its exit status into files of
// the control directory, and the program's process id, so that a test can check that the
// terminal was put back, and can send the break signal (SIGINT) to the program itself.  After
// the program the wrapper idles, so the pane and its screen stay as the program left them.  The
// bytes the program writes to the terminal are recorded too (pipe-pane), for what the screen
// does not show: the bell and the cursor shape.
//
// Every wait is a bounded poll.  The server is killed when the object goes, also after a failed
// assertion, so no test leaves a process behind.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/e2e_util.h"

namespace e2e {

// PLOVANTE's title, its two prompts as the screen shows them (the question mark and space that
// console input adds), and the answer to the second that the screen tests type.
inline const std::string kBanner =
    "  Veldor Usage Scrren Update [ KORANTIX.EXE ] Configuration Program";
inline const std::string kNodePrompt = "you want to read the activity logs for ( 1 - 250 ) ->? ";
inline const std::string kDirPrompt = "Example C:\\ZR30\\DISP\\   ->? ";
inline const std::string kDirectory = "C:\\ZR30\\DISP\\";

using namespace std::chrono_literals;

/// What a child process wrote and how it ended.
struct Captured {
  int status = -1;  // exit status, 128 + signal, or -1 when it had to be killed
  std::string out;
};

/// Runs `argv` (searched in PATH) with standard output captured and standard error to
/// /dev/null, killed after `limit`.
inline Captured run_captured(const std::vector<std::string>& argv,
                             std::chrono::milliseconds limit = 10s) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(fds[1], 1);
    dup2(null_fd, 2);
    unsetenv("TMUX");  // a test run from inside tmux must not reach the developer's server
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(fds[1]);
  Captured c;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool killed = false;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    struct pollfd p {
      fds[0], POLLIN, 0
    };
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    c.out.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (!killed) c.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return c;
}

/// Whether tmux can be run at all (tests skip without it).
inline bool tmux_available() { return run_captured({"tmux", "-V"}).status == 0; }

/// The screen as `capture-pane` shows it: one string per row, trailing blanks removed.
struct Screen {
  std::vector<std::string> rows;

  /// Row `r` (1-based); empty beyond the screen.
  const std::string& row(int r) const {
    static const std::string none;
    return r >= 1 && r <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(r - 1)]
                                                        : none;
  }
  /// The rows with row numbers, for failure messages.
  std::string dump() const {
    std::string d;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::string num = std::to_string(i + 1);
      d += std::string(num.size() < 2 ? 1 : 0, ' ') + num + "|" + rows[i] + "\n";
    }
    return d;
  }
  bool contains(std::string_view text) const {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const std::string& r) { return r.find(text) != std::string::npos; });
  }
};

/// The terminal's cursor, 1-based.
struct Cursor {
  int column = 0;
  int row = 0;
  bool visible = false;
  bool operator==(const Cursor&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Cursor& c) {
  return os << "(column " << c.column << ", row " << c.row
            << (c.visible ? ", visible)" : ", hidden)");
}

/// Terminal modes that a program may change and must put back.
struct Modes {
  int scroll_top = 0;  // 1-based rows of the scroll region
  int scroll_bottom = 0;
  bool origin = false;     // DECOM: cursor addressing relative to the scroll region
  bool insert = false;     // IRM: characters inserted instead of overwritten
  bool autowrap = false;   // DECAWM
  bool alternate = false;  // the alternate screen
  bool operator==(const Modes&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Modes& m) {
  return os << "scroll region " << m.scroll_top << "-" << m.scroll_bottom << ", origin " << m.origin
            << ", insert " << m.insert << ", autowrap " << m.autowrap << ", alternate "
            << m.alternate;
}

/// How the program is started in the pane.
struct Launch {
  std::string binary;       // the program
  fs::path dir;             // its current directory
  std::string stdin_from;   // a file for standard input; empty: the terminal
  std::string stdout_to;    // a file for standard output; empty: the terminal
  std::string before;       // shell commands run in the pane before the program
  std::string typed_ahead;  // keys typed into the terminal before the program starts
};

/// A tmux terminal of `width` x `height` with one program in it.
class TmuxTerminal {
 public:
  TmuxTerminal(int width = 80, int height = 25) : width_(width), height_(height) {}
  ~TmuxTerminal() { kill_server(); }
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  /// Starts the session with the wrapper and then the program; false when tmux would not.
  ::testing::AssertionResult start(const Launch& launch) {
    binary_ = launch.binary;
    write_file(ctl_ / "run.sh", wrapper_script(launch));
    Captured made = tmux({"new-session", "-d", "-s", "main", "-x", std::to_string(width_), "-y",
                          std::to_string(height_), "-c", launch.dir.string(),
                          "/bin/sh " + sh_quote((ctl_ / "run.sh").string())});
    if (made.status != 0) return ::testing::AssertionFailure() << "tmux new-session failed";
    Captured pid = tmux({"display-message", "-p", "-t", "main", "#{pid}"});
    server_pid_ = std::atoi(pid.out.c_str());
    // Record what the program writes before the wrapper lets it start.
    tmux({"pipe-pane", "-t", "main", "-O", "cat >> " + sh_quote((ctl_ / "raw").string())});
    if (!launch.typed_ahead.empty()) type(launch.typed_ahead);
    tmux({"wait-for", "-S", channel()});
    return ::testing::AssertionSuccess();
  }

  /// Sends `text` as typed characters (send-keys -l).
  void type(std::string_view text) {
    tmux({"send-keys", "-t", "main", "-l", "--", std::string(text)});
  }

  /// Sends raw bytes as a terminal would (send-keys -H), e.g. "\x1b[D" for Left.
  void send_bytes(std::string_view bytes) {
    std::vector<std::string> args = {"send-keys", "-t", "main", "-H"};
    for (char b : bytes) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(b));
      args.push_back(hex);
    }
    tmux(args);
  }

  /// Changes the terminal's size, as a person resizing the window does (the program gets
  /// SIGWINCH).
  void resize(int width, int height) {
    width_ = width;
    height_ = height;
    tmux(
        {"resize-window", "-t", "main", "-x", std::to_string(width), "-y", std::to_string(height)});
  }

  /// Sends keys by their tmux names ("Left", "C-Left", "Home", "IC", "BSpace", ...): the bytes
  /// tmux as a terminal sends for them.
  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"send-keys", "-t", "main"};
    args.insert(args.end(), names.begin(), names.end());
    tmux(args);
  }

  /// The screen, without escape sequences.
  Screen screen() {
    Screen s;
    std::string text = tmux({"capture-pane", "-p", "-t", "main"}).out;
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string row = text.substr(at, end - at);
      row.erase(row.find_last_not_of(' ') + 1);
      s.rows.push_back(row);
      at = end + 1;
    }
    s.rows.resize(static_cast<std::size_t>(height_));
    return s;
  }

  /// The screen with the escape sequences of its colours and attributes (capture-pane -e).
  std::string screen_with_escapes() { return tmux({"capture-pane", "-p", "-e", "-t", "main"}).out; }

  Cursor cursor() {
    std::string out =
        tmux({"display-message", "-p", "-t", "main", "#{cursor_x} #{cursor_y} #{cursor_flag}"}).out;
    Cursor c;
    int visible = 0;
    if (std::sscanf(out.c_str(), "%d %d %d", &c.column, &c.row, &visible) == 3) {
      ++c.column;
      ++c.row;
      c.visible = visible != 0;
    }
    return c;
  }

  Modes modes() {
    std::string out = tmux({"display-message", "-p", "-t", "main",
                            "#{scroll_region_upper} #{scroll_region_lower} #{origin_flag} "
                            "#{insert_flag} #{wrap_flag} #{alternate_on}"})
                          .out;
    Modes m;
    int flags[4] = {};
    if (std::sscanf(out.c_str(), "%d %d %d %d %d %d", &m.scroll_top, &m.scroll_bottom, &flags[0],
                    &flags[1], &flags[2], &flags[3]) == 6) {
      ++m.scroll_top;
      ++m.scroll_bottom;
      m.origin = flags[0] != 0;
      m.insert = flags[1] != 0;
      m.autowrap = flags[2] != 0;
      m.alternate = flags[3] != 0;
    }
    return m;
  }

  /// The modes of a terminal as a shell leaves it: whole-screen scroll region, autowrap on.
  Modes initial_modes() const { return Modes{1, height_, false, false, true, false}; }

  /// Polls the screen every 20 ms until `done` holds, at most `limit`.
  ::testing::AssertionResult wait_until(const std::function<bool(const Screen&)>& done,
                                        std::string_view what,
                                        std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Screen s;
    for (;;) {
      s = screen();
      if (done(s)) return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(20ms);
    }
    return ::testing::AssertionFailure() << "timed out waiting for " << what << "; the screen:\n"
                                         << s.dump() << status_note();
  }

  /// Waits until row `r` reads exactly `text` (trailing blanks aside).
  ::testing::AssertionResult wait_row(int r, std::string_view text,
                                      std::chrono::milliseconds limit = 10s) {
    return wait_until([&](const Screen& s) { return s.row(r) == text; },
                      "row " + std::to_string(r) + " to read \"" + std::string(text) + "\"", limit);
  }

  /// Waits until `text` stands anywhere on the screen.
  ::testing::AssertionResult wait_text(std::string_view text,
                                       std::chrono::milliseconds limit = 10s) {
    return wait_until([&](const Screen& s) { return s.contains(text); },
                      "\"" + std::string(text) + "\"", limit);
  }

  /// Waits until the cursor stands at `column`, `row` and is visible (the editor waits for a
  /// key).  Typed keys are echoed before the cursor is shown, so this is the moment a test
  /// can read the result of its keys.
  ::testing::AssertionResult wait_cursor(int column, int row,
                                         std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    Cursor c;
    for (;;) {
      c = cursor();
      if (c == Cursor{column, row, true}) return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(20ms);
    }
    return ::testing::AssertionFailure()
           << "timed out waiting for the cursor at column " << column << ", row " << row
           << "; it is at " << c << "; the screen:\n"
           << screen().dump();
  }

  /// The program's exit status once the wrapper has recorded it, waiting at most `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      if (std::optional<int> s = exit_status()) return s;
      if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
  }

  /// Waits at most `limit` for the program's end; success when it ended with `status`, else a
  /// failure that tells how it stands and shows the screen.
  ::testing::AssertionResult exited_with(int status, std::chrono::milliseconds limit = 10s) {
    const std::optional<int> ended = wait_exit(limit);
    if (!ended)
      return ::testing::AssertionFailure() << "the program did not end; the screen:\n"
                                           << screen().dump();
    if (*ended != status) {
      return ::testing::AssertionFailure() << "the program ended with status " << *ended << ", not "
                                           << status << "; the screen:\n"
                                           << screen().dump();
    }
    return ::testing::AssertionSuccess();
  }

  /// The exit status, when the program has ended.
  std::optional<int> exit_status() const {
    if (!fs::exists(ctl_ / "status")) return std::nullopt;
    return std::atoi(read_file(ctl_ / "status").c_str());
  }

  /// True while the program has not ended after `period`: for showing that it waits.
  bool still_running_after(std::chrono::milliseconds period) {
    std::this_thread::sleep_for(period);
    return !exit_status().has_value();
  }

  /// The program's process id, waiting for the wrapper to record it; 0 when it did not.
  pid_t program_pid(std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(ctl_ / "pid")) {
      if (std::chrono::steady_clock::now() > deadline) return 0;
      std::this_thread::sleep_for(20ms);
    }
    return static_cast<pid_t>(std::atoi(read_file(ctl_ / "pid").c_str()));
  }

  /// Sends the break signal to the program.
  bool interrupt() {
    pid_t pid = program_pid();
    return pid > 0 && !exit_status() && kill(pid, SIGINT) == 0;
  }

  /// `stty -a` of the pane before and after the program.
  std::string stty_before() const { return read_file(ctl_ / "before"); }
  std::string stty_after() const { return read_file(ctl_ / "after"); }
  /// Everything the program wrote to the terminal so far.
  std::string raw_output() const { return read_file(ctl_ / "raw"); }
  /// What the program wrote to standard error (a file, so that it never mixes into the screen).
  std::string program_stderr() const { return read_file(ctl_ / "stderr"); }
  /// The directory of the wrapper's files; a test may put its own files there.
  const fs::path& control_dir() const { return ctl_.path(); }

  int width() const { return width_; }
  int height() const { return height_; }

 private:
  // One tmux command on the private server.
  Captured tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-u", "-S", (ctl_ / "sock").string(), "-f", "/dev/null"});
    return run_captured(args);
  }

  std::string channel() const { return "go-" + ctl_.path().filename().string(); }

  std::string wrapper_script(const Launch& l) const {
    auto ctl = [&](const char* name) { return sh_quote((ctl_ / name).string()); };
    std::string program =
        "sh -c " + sh_quote("echo $$ > " + ctl("pid.new") + " && mv " + ctl("pid.new") + " " +
                            ctl("pid") + " && exec " + sh_quote(l.binary));
    if (!l.stdin_from.empty()) program += " < " + sh_quote(l.stdin_from);
    if (!l.stdout_to.empty()) program += " > " + sh_quote(l.stdout_to);
    program += " 2> " + ctl("stderr");
    return "tmux -S " + ctl("sock") + " -f /dev/null wait-for " + channel() + "\n" + "cd " +
           sh_quote(l.dir.string()) + " || exit\n" + l.before + "\n" + "stty -a > " +
           ctl("before") + "\n" + program + "\n" + "s=$?\n" + "stty -a > " + ctl("after") + "\n" +
           "echo $s > " + ctl("status.new") + " && mv " + ctl("status.new") + " " + ctl("status") +
           "\n" + "exec sleep 600\n";
  }

  std::string status_note() const {
    std::optional<int> s = exit_status();
    return s ? "(the program has ended with status " + std::to_string(*s) + ")\n"
             : std::string("(the program is still running)\n");
  }

  // A process that exists and has not yet ended (a zombie has ended; its parent reaps it).
  static bool alive(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
  }

  void kill_server() {
    tmux({"kill-server"});
    if (server_pid_ > 0) {
      const auto deadline = std::chrono::steady_clock::now() + 3s;
      while (alive(server_pid_) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
      }
      if (alive(server_pid_)) kill(server_pid_, SIGKILL);
    }
    // The pane's hang-up ends a program that a failed test left running; should one survive it,
    // it is killed here, after making sure the process id is still that program's.
    pid_t pid = fs::exists(ctl_ / "pid") ? std::atoi(read_file(ctl_ / "pid").c_str()) : 0;
    if (pid <= 0 || exit_status()) return;
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (!ec && exe == fs::path(binary_)) kill(pid, SIGKILL);
  }

  ScratchDirectory ctl_;
  int width_;
  int height_;
  pid_t server_pid_ = 0;
  std::string binary_;
};

/// What a test launches: `binary` in the directory `dir`, on the terminal.
inline Launch launch_in(const fs::path& dir, const std::string& binary) {
  Launch l;
  l.binary = binary;
  l.dir = dir;
  return l;
}

/// After every end: the terminal's settings as before the program, the cursor shown and the
/// terminal's modes as they were at the start.
inline void expect_terminal_restored(TmuxTerminal& term) {
  EXPECT_FALSE(term.stty_before().empty());
  EXPECT_EQ(term.stty_after(), term.stty_before());
  EXPECT_TRUE(term.cursor().visible);
  EXPECT_EQ(term.modes(), term.initial_modes());
}

}  // namespace e2e
