// The Linux terminal under the console: raw keyboard input, the screen device, standard output
// and a redirected standard input.
//
// The screen is standard output when that is a terminal, else the controlling terminal
// (/dev/tty) when there is one, else there is none.  The keyboard is standard input when it is
// a terminal.  Neither is used by a run in the background (below).  Every escape sequence
// sent to the screen is listed in screen_codes.h.  This file itself sends only the cursor
// position query, at the end and at a stop the cursor reset (default colours, the terminal's
// own cursor shape, cursor shown), and when the program continues after a stop the console's
// colours again.  On a terminal that cannot address the cursor (TERM dumb or emacs) it sends
// none of these: no query, no reset.
//
// Keyboard settings while the program runs (standard input a terminal):
//   input:  no CR to LF translation, so Enter arrives as 13; no XON/XOFF, so Ctrl-S and Ctrl-Q
//           are keys; no break-to-signal, no parity stripping.
//   local:  no echo, no line buffering, no extended processing (Ctrl-V is a key).  The signal
//           keys stay on, so that Ctrl-C (SIGINT, the break key), Ctrl-\ and Ctrl-Z reach a
//           run that asks nothing; while console input or the key wait waits for a key they
//           are off (`set_signal_keys`), and Ctrl-C comes as byte 3.
//   output: left as it was.
//   VMIN 1, VTIME 0: reads are waited for with poll().
// A keyboard whose terminal has hung up (poll reports the hang-up, a read gives 0 bytes or EIO)
// gives `kKeyboardGone` from then on, so that nothing waits for a key that can never come.
// Keys typed before the program took the keyboard over were received under the settings it
// found, usually line mode with CR to LF translation: Enter among them arrives as LF, which
// console input takes for Enter as it takes every LF from the keyboard.
// The settings are restored at every end, and also when the process is killed by a signal
// from outside: the handlers of every signal whose default action ends the process (the
// program-fault signals SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP and SIGSYS aside; the
// break signal SIGINT is the frame's, and SIGPIPE and SIGXFSZ are ignored for the run) write
// out the console output still held back, put the terminal back and then die of the same
// signal.  A signal that the caller ignores stays ignored.  They are installed only when the run
// has a screen or a keyboard; a run with neither (from a scheduler, output to a file) has
// nothing to put back and leaves every signal as it found it: such a signal ends it with the
// output that the program's last finished group of lines left (the output is held back only
// while a group is printed, never while the program works or waits).
//
// Job control: SIGTSTP from outside (Ctrl-Z itself is a key, the signal keys being off) gives
// the terminal its old settings back and the cursor and colours their defaults while the
// program is stopped; whenever it continues in the foreground (after SIGTSTP, SIGSTOP or
// anything else) the program's settings are applied again.  A run that starts outside the
// terminal's foreground process group has no person at the console: it uses no screen and no
// keyboard, never touches the terminal's settings, asks nothing, and ignores SIGTTOU and SIGTTIN
// so that neither output to the terminal nor a read from it can stop it (such a read finds the
// end of the input).  A continue in the foreground and a change of the terminal's size
// (SIGWINCH) are noted for the console (`take_screen_events`), which redraws the screen.
//
// A cursor report that comes only after the start-up wait is never left for the shell or taken
// as keys: until it has come, the first ESC [ digits ; digits R among the keys is dropped, and
// at the end it is waited for a short time and consumed.  With standard input redirected, the
// terminal whose answer is outstanding keeps its unechoed mode until then.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <thread>

#include "runtime/base/in_use.h"
#include "runtime/base/signals.h"
#include "runtime/base/system_call.h"
#include "runtime/terminal/terminal.h"

namespace rt {

namespace {

// What the terminal type (TERM) decides: the Linux console's own cursor sequences or the ANSI
// ones, and whether the terminal can address the cursor at all.
const screen_codes::CursorCodes& cursor_codes_of(std::string_view type) {
  return type.starts_with("linux") ? screen_codes::kLinuxConsoleCursor : screen_codes::kAnsiCursor;
}

bool plain_type(std::string_view type) { return type == "dumb" || type == "emacs"; }

constexpr int kEsc = 0x1b;
// How long a byte of a late cursor report is waited for once its ESC has come, and how long
// the end of a run waits for a report still outstanding.
constexpr int kReportByteWaitMs = 100;
constexpr int kLateReportWaitMs = 200;
// How long the start-up waits for the answer to its cursor query.
constexpr int kQueryWaitMs = 300;

// State that the signal handlers need; plain values, written before the handlers are set.
// Process-wide, not in the run context: a handler may come at any moment of the process, also
// while a run's context is made or dropped, and must put the terminal back all the same.
struct RestoreState {
  volatile sig_atomic_t applied = 0;   // the program's settings are in force on `device_fd`
  volatile sig_atomic_t taken = 0;     // the run holds the terminal: its settings on every continue
  volatile sig_atomic_t recolour = 0;  // a stop put the default colours back
  volatile sig_atomic_t keys_off = 0;  // a key is waited for: the settings without signal keys
  volatile sig_atomic_t continued = 0;  // went on in the foreground since the console asked
  volatile sig_atomic_t resized = 0;    // the size changed since the console asked
  // Writes out the console's output still held back, at an end.  Set when the console starts,
  // after the handlers: before then nothing is held back.
  void (*volatile write_out)() noexcept = nullptr;
  int device_fd = -1;  // the terminal whose settings the run changed
  int screen_fd = -1;
  std::string_view reset;
  std::string_view run_colours;  // what a continue gives the screen back
  struct termios saved;          // the settings found at the start
  struct termios program;        // the run's own settings
  struct termios waiting;        // the same without the signal keys, while a key is waited for
};
RestoreState g_restore;

// The first failed write to standard output, 0 for none.  A plain value, so that the end of a
// run can ask for it without setting the terminal up.
int g_stdout_error = 0;

// Async-signal-safe.  SIGTTOU is held off: a run that was moved to the background can still
// give the terminal back, and none of its own writes ends in a stop there.
void set_settings(int fd, const struct termios& settings) noexcept {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  retry_on_interrupt([&] { return tcsetattr(fd, TCSADRAIN, &settings); });
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The process is in the foreground process group of the terminal `fd` (also when that is not
// its controlling terminal, where job control does not reach it).  Async-signal-safe.
bool in_foreground(int fd) noexcept {
  if (fd < 0) return true;
  const pid_t group = tcgetpgrp(fd);
  return group <= 0 || group == getpgrp();
}

// Async-signal-safe: tcsetattr and write only.
void restore_terminal_now() noexcept {
  if (g_restore.applied != 0) {
    set_settings(g_restore.device_fd, g_restore.saved);
    g_restore.applied = 0;
  }
}

void write_screen_reset() noexcept {
  if (g_restore.screen_fd < 0) return;
  write_all(g_restore.screen_fd, g_restore.reset);
}

// The program's settings again, when the run holds the terminal and is in its foreground; and
// a note for the console, which redraws the screen that the stop left to others.
void resume_settings() noexcept {
  if (g_restore.screen_fd >= 0 && in_foreground(g_restore.screen_fd)) g_restore.continued = 1;
  if (g_restore.taken == 0 || !in_foreground(g_restore.device_fd)) return;
  set_settings(g_restore.device_fd,
               g_restore.keys_off != 0 ? g_restore.waiting : g_restore.program);
  g_restore.applied = 1;
  if (g_restore.recolour != 0 && g_restore.screen_fd >= 0) {
    write_all(g_restore.screen_fd, g_restore.run_colours);
    g_restore.recolour = 0;
  }
}

void on_fatal_signal(int sig) {
  int saved_errno = errno;
  // What was printed reaches standard output before the end.
  if (auto write_out = g_restore.write_out) write_out();
  g_restore.taken = 0;
  write_screen_reset();
  restore_terminal_now();
  die_of_signal(sig);
  errno = saved_errno;
}

void on_stop_signal(int sig) {
  int saved_errno = errno;
  if (g_restore.applied != 0) {
    write_screen_reset();
    restore_terminal_now();
    g_restore.recolour = 1;
  }
  stop_by_signal(sig);  // stopped here until continued
  resume_settings();    // also when the stop was refused (an orphaned process group)
  errno = saved_errno;
}

void on_continue_signal(int) {
  int saved_errno = errno;
  resume_settings();
  errno = saved_errno;
}

void on_resize_signal(int) { g_restore.resized = 1; }

class PosixTerminal final : public Terminal {
 public:
  PosixTerminal() {
    plain_ = plain_type(type_name());
    stdin_tty_ = isatty(STDIN_FILENO) == 1;
    stdout_tty_ = isatty(STDOUT_FILENO) == 1;
    if (stdout_tty_) {
      screen_fd_ = STDOUT_FILENO;
    } else {
      screen_fd_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      own_screen_fd_ = screen_fd_ >= 0;
    }
    if (!in_foreground(stdin_tty_ ? STDIN_FILENO : -1) || !in_foreground(screen_fd_)) {
      // A run in the background: no person at the console.
      background_ = true;
      stdin_tty_ = false;
      stdout_tty_ = false;
      if (own_screen_fd_) ::close(screen_fd_);
      own_screen_fd_ = false;
      screen_fd_ = -1;
    }
  }
  ~PosixTerminal() override {
    restore();
    if (own_screen_fd_) ::close(screen_fd_);
  }

  bool stdin_is_console() const override { return stdin_tty_; }
  bool stdout_is_console() const override { return stdout_tty_; }
  bool has_screen() const override { return screen_fd_ >= 0; }
  std::string_view type_name() const override {
    const char* term = std::getenv("TERM");
    return term != nullptr ? std::string_view(term) : std::string_view();
  }

  bool start() override {
    g_stdout_error = 0;
    g_restore.reset = plain_ ? std::string_view() : cursor_codes_of(type_name()).reset;
    g_restore.run_colours = plain_ ? std::string_view() : screen_codes::kColours;
    g_restore.screen_fd = screen_fd_;
    install_signal_handlers();
    if (!stdin_tty_) return true;
    if (tcgetattr(STDIN_FILENO, &g_restore.saved) != 0) return false;
    struct termios raw = g_restore.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    g_restore.program = raw;
    g_restore.waiting = raw;
    g_restore.waiting.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    g_restore.device_fd = STDIN_FILENO;
    g_restore.applied = 1;  // before the change: a signal that comes with it puts it back
    g_restore.taken = 1;
    return tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }

  void set_signal_keys(bool on) override {
    if (g_restore.taken == 0 || g_restore.device_fd != STDIN_FILENO) return;
    if ((g_restore.keys_off == 0) == on) return;
    g_restore.keys_off = on ? 0 : 1;  // before the change: a stop in between restores the right one
    if (in_foreground(STDIN_FILENO)) {
      set_settings(STDIN_FILENO, on ? g_restore.program : g_restore.waiting);
    }
  }

  unsigned take_screen_events() override {
    unsigned events = 0;
    if (g_restore.continued != 0) {
      g_restore.continued = 0;
      events |= kScreenContinued;
    }
    if (g_restore.resized != 0) {
      g_restore.resized = 0;
      events |= kScreenResized;
    }
    return events;
  }

  void restore() noexcept override {
    if (report_pending_) consume_late_report();
    g_restore.taken = 0;
    write_screen_reset();
    restore_terminal_now();
    g_restore.screen_fd = -1;
  }

  ScreenSize screen_size() override {
    struct winsize ws {};
    if (screen_fd_ >= 0 && ioctl(screen_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 &&
        ws.ws_row > 0) {
      return {ws.ws_col, ws.ws_row};
    }
    return {80, 25};
  }

  std::optional<ScreenPos> query_cursor() override;

  // A console that will not take output has nowhere to be reported: what it refuses is dropped.
  void write_screen(std::string_view bytes) override {
    if (screen_fd_ >= 0) write_all(screen_fd_, bytes);
  }
  void write_stdout(std::string_view bytes) override { write_out(bytes); }
  void bell() override { write_out("\a"); }

  int read_key_byte(int timeout_ms) override {
    if (!pushback_.empty()) {
      int b = pushback_.front();
      pushback_.pop_front();
      return b;
    }
    if (!stdin_tty_) return kNoKey;
    if (keyboard_gone_) return kKeyboardGone;
    int b = read_keyboard(timeout_ms);
    while (b == kEsc && report_pending_ && take_late_report()) b = read_keyboard(timeout_ms);
    return b;
  }

  void discard_typeahead() override {
    pushback_.clear();
    if (stdin_tty_) tcflush(STDIN_FILENO, TCIFLUSH);
  }

  int read_stdin_byte() override {
    unsigned char c;
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) return kReadInterrupted;
    return kEndOfInput;
  }

  void pause(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

 private:
  std::optional<ScreenPos> await_cursor_report(int in_fd, int keys_before, int wait_ms);

  // After an ESC of the keyboard while a cursor report is outstanding: reads on while the bytes
  // have the report's form, [ digits ; digits R.  True when they made one, which is dropped;
  // otherwise the bytes read after the ESC are kept to come as the keys they are.
  bool take_late_report() {
    std::string read;
    int b = read_keyboard(kReportByteWaitMs);
    if (b >= 0) read.push_back(static_cast<char>(b));
    if (b == '[') {
      int fields = 0;
      while (fields < 2) {
        int digits = 0;
        while ((b = read_keyboard(kReportByteWaitMs)) >= '0' && b <= '9') {
          read.push_back(static_cast<char>(b));
          ++digits;
        }
        if (b >= 0) read.push_back(static_cast<char>(b));
        if (digits == 0 || b != (fields == 0 ? ';' : 'R')) break;
        ++fields;
      }
      if (fields == 2) {
        report_pending_ = false;
        return true;
      }
    }
    for (char c : read) pushback_.push_back(static_cast<unsigned char>(c));
    return false;
  }

  // At the end of a run whose cursor report is still outstanding: waits a short time for it
  // and consumes it, so that the shell never reads it.  Bytes before it go with it.
  void consume_late_report() noexcept {
    report_pending_ = false;
    if (g_restore.applied == 0 || !in_foreground(g_restore.device_fd)) return;
    await_cursor_report(g_restore.device_fd, 0, kLateReportWaitMs);
  }

  // One byte of the keyboard; `kKeyboardGone` from the hang-up on.
  int read_keyboard(int timeout_ms) {
    const int b = read_byte_from(STDIN_FILENO, timeout_ms);
    if (b == kKeyboardGone) keyboard_gone_ = true;
    return b;
  }

  // A byte of the terminal `fd`; `kKeyboardGone` when it has hung up: the hang-up reported
  // without a byte to read, or a read that finds the end of input or fails for good.
  static int read_byte_from(int fd, int timeout_ms) {
    struct pollfd p {
      fd, POLLIN, 0
    };
    int r = ::poll(&p, 1, timeout_ms);
    if (r <= 0) return kNoKey;  // timeout, or a signal (the caller checks for a break)
    if ((p.revents & POLLIN) == 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      return kKeyboardGone;
    }
    unsigned char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return c;
    if (n == 0 || (errno != EINTR && errno != EAGAIN)) return kKeyboardGone;
    return kNoKey;
  }

  void install_signal_handlers() {
    if (background_) {
      // Nothing of the terminal is used, and nothing that reaches it may stop the run.
      ignore_background_stops();
      return;
    }
    // A run with neither screen nor keyboard changes nothing that a signal would have to put
    // back: every signal keeps the action the caller gave it.
    if (screen_fd_ < 0 && !stdin_tty_) return;
    catch_terminal_signals({.ending = on_fatal_signal,
                            .stop = on_stop_signal,
                            .continued = on_continue_signal,
                            .resized = on_resize_signal});
  }

  // Standard output, keeping the reason of the first write that failed.
  void write_out(std::string_view bytes) {
    errno = 0;
    if (write_all(STDOUT_FILENO, bytes) || g_stdout_error != 0 || errno == EPIPE) return;
    g_stdout_error = errno != 0 ? errno : EIO;  // a write that took nothing gave no reason
  }

  bool plain_ = false;  // the terminal takes no escape sequences
  bool stdin_tty_ = false;
  bool stdout_tty_ = false;
  bool keyboard_gone_ = false;  // the terminal hung up
  int screen_fd_ = -1;
  bool own_screen_fd_ = false;
  bool background_ = false;
  bool report_pending_ = false;  // the start-up's cursor query went unanswered in its wait
  std::deque<int> pushback_;     // keys that arrived while waiting for the cursor report
};

// Reads ESC [ row ; column R from `in_fd` for `wait_ms` milliseconds; the first `keys_before`
// bytes, and any other byte before an ESC, are keys typed ahead.  An ESC begins the answer
// afresh.
std::optional<ScreenPos> PosixTerminal::await_cursor_report(int in_fd, int keys_before,
                                                            int wait_ms) {
  std::string reply;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return std::nullopt;
    int b = stdin_tty_ ? read_keyboard(static_cast<int>(left))
                       : read_byte_from(in_fd, static_cast<int>(left));
    if (b < 0) {
      if (b == kNoKey && errno == EINTR) continue;
      return std::nullopt;
    }
    if (keys_before > 0 || (reply.empty() && b != kEsc)) {  // a key typed ahead, never the reply
      if (keys_before > 0) --keys_before;
      if (stdin_tty_) pushback_.push_back(b);
      continue;
    }
    if (b == kEsc) reply.clear();
    reply.push_back(static_cast<char>(b));
    if (b == 'R') {
      int row = 0, col = 0;
      if (std::sscanf(reply.c_str(), screen_codes::kCursorReportFormat, &row, &col) == 2 &&
          row > 0 && col > 0) {
        return ScreenPos{row, col};
      }
      reply.clear();
    } else if (reply.size() > 16) {
      reply.clear();
    }
  }
}

// Asks the terminal where its cursor is.  The answer comes on the keyboard side of the screen
// device; with standard input redirected that side is put into non-canonical, unechoed mode for
// the short wait only.  Keys typed ahead that arrive first are kept for the keyboard: all the
// bytes that wait when the question is asked, so that an Esc or an arrow among them is not
// taken for the start of the answer, and any other byte before the answer's ESC.
std::optional<ScreenPos> PosixTerminal::query_cursor() {
  if (screen_fd_ < 0 || plain_) return std::nullopt;
  int in_fd = stdin_tty_ ? STDIN_FILENO : screen_fd_;
  struct termios saved {};
  struct termios quiet {};
  bool changed = false;
  if (!stdin_tty_) {
    if (tcgetattr(in_fd, &saved) != 0) return std::nullopt;
    quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    if (tcsetattr(in_fd, TCSANOW, &quiet) != 0) return std::nullopt;
    changed = true;
  }
  // What waits before the question is asked are keys, whatever bytes they hold.
  int keys_before = 0;
  if (ioctl(in_fd, FIONREAD, &keys_before) != 0 || keys_before < 0) keys_before = 0;
  write_all(screen_fd_, screen_codes::kCursorQuery);
  std::optional<ScreenPos> result = await_cursor_report(in_fd, keys_before, kQueryWaitMs);
  if (!result) report_pending_ = true;
  if (changed && !result) {
    // The answer may still come: the terminal stays unechoed until it is consumed at the end.
    g_restore.saved = saved;
    g_restore.program = quiet;
    g_restore.device_fd = in_fd;
    g_restore.applied = 1;
    g_restore.taken = 1;
  } else if (changed) {
    set_settings(in_fd, saved);
  }
  return result;
}

}  // namespace

Terminal& posix_terminal() {
  // Process-wide, as the terminal it stands for outlives every run; made at its first use.
  static PosixTerminal instance;
  return instance;
}

const screen_codes::CursorCodes& cursor_codes() { return cursor_codes_of(terminal().type_name()); }

int stdout_write_error() noexcept { return g_stdout_error; }

bool is_plain_terminal_type() { return plain_type(terminal().type_name()); }

Terminal& terminal() {
  Terminal* const in_use = InUse<Terminal>::find();
  return in_use != nullptr ? *in_use : posix_terminal();
}

void set_output_before_signal_end(void (*write_out)() noexcept) noexcept {
  g_restore.write_out = write_out;
}

}  // namespace rt
