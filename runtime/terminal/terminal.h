// The host terminal under the console, as the console, console input and the frame see it:
// whether standard input and output are the terminal, the screen (a terminal device taking
// escape sequences), the keyboard, standard output as a byte stream, and a redirected standard
// input.  terminal_posix.cc implements it for Linux terminals; tests put a fake in use that
// records the bytes and plays scripted keys.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/terminal/screen_codes.h"

namespace rt {

struct ScreenSize {
  int width = 80;
  int height = 25;
};

struct ScreenPos {
  int row = 1;     // 1-based
  int column = 1;  // 1-based
};

/// What the keyboard and standard input reads give in place of a byte (0 to 255): each one its
/// own value, all below 0, so that a caller tells them apart by name and a byte from all of
/// them by its sign.
inline constexpr int kNoKey = -1;            // no key came in the time given
inline constexpr int kEndOfInput = -2;       // a redirected standard input has ended
inline constexpr int kReadInterrupted = -3;  // a signal cut the wait for a byte short
inline constexpr int kKeyboardGone = -4;     // the terminal hung up: no key can come any more

/// What happened to the screen since the console last asked (bits of `take_screen_events`).
inline constexpr unsigned kScreenContinued = 1;  // the run went on in the foreground after a stop
inline constexpr unsigned kScreenResized = 2;    // the terminal's size changed

class Terminal {
 public:
  virtual ~Terminal() = default;

  /// Standard input / standard output is the terminal.
  virtual bool stdin_is_console() const = 0;
  virtual bool stdout_is_console() const = 0;
  /// A screen exists: standard output when it is a terminal, else the controlling terminal.
  virtual bool has_screen() const = 0;
  /// The terminal's type as the environment names it (TERM); empty when it names none.
  virtual std::string_view type_name() const = 0;

  /// Takes the terminal over for the run: keyboard keys raw and unechoed, the terminal's own
  /// signal keys left on (Ctrl-C, Ctrl-\ and Ctrl-Z act as the terminal sets them up).
  /// Returns false when it cannot.
  virtual bool start() = 0;
  /// Switches the terminal's signal keys off while a key is waited for (`on` false), so that
  /// Ctrl-C, Ctrl-\ and Ctrl-Z come as keys, and back on afterwards.
  virtual void set_signal_keys(bool /*on*/) {}
  /// The events of `kScreenContinued` and `kScreenResized` since the last call, cleared.
  virtual unsigned take_screen_events() { return 0; }
  /// Puts every terminal setting back as `start` found it.  Safe to call more than once.
  virtual void restore() noexcept = 0;

  /// The screen size; 80 x 25 when it cannot be had.
  virtual ScreenSize screen_size() = 0;
  /// The cursor position as the terminal reports it, when it answers within a short time.
  virtual std::optional<ScreenPos> query_cursor() = 0;

  /// Writes bytes (text and escape sequences) to the screen; nothing when there is none.
  virtual void write_screen(std::string_view bytes) = 0;
  /// Writes bytes to standard output.
  virtual void write_stdout(std::string_view bytes) = 0;
  /// Sounds the bell (byte 7 straight to standard output).
  virtual void bell() = 0;

  /// One byte from the keyboard, waiting at most `timeout_ms` (negative: no limit); `kNoKey`
  /// when none came (also when the wait was interrupted by a signal); `kKeyboardGone` once the
  /// terminal has hung up (a read gives the end of input or an I/O error), and from then on.
  virtual int read_key_byte(int timeout_ms) = 0;
  /// Throws away every key typed ahead and not yet read.
  virtual void discard_typeahead() = 0;
  /// One byte of a redirected standard input; `kEndOfInput` at its end, `kReadInterrupted` when
  /// a signal interrupted the wait (the caller runs `check_break` and asks again).
  virtual int read_stdin_byte() = 0;
  /// Waits about `ms` milliseconds.
  virtual void pause(int ms) = 0;
};

/// The system's error number of the first write of the host terminal to standard output that
/// failed since the run began (a full disk, an I/O error), 0 when none did.  A reader of a pipe
/// that went away (EPIPE) is not counted: it chose to read no more.  The output of such a run
/// was lost.  Asks nothing of the terminal, which need not even have been set up.
int stdout_write_error() noexcept;

/// The cursor sequences of the terminal type (TERM): the Linux console's own, else the ANSI ones.
const screen_codes::CursorCodes& cursor_codes();

/// The terminal type (TERM) is one that cannot address the cursor ("dumb", "emacs"): the screen
/// then gets text and line ends only, never an escape sequence.
bool is_plain_terminal_type();

/// The host's own terminal.
Terminal& posix_terminal();
/// The terminal in use: the one the run context was made with (rt::RunContext) or that a test
/// put in use for a while (`InUse<Terminal>`), else the host's own.
Terminal& terminal();

/// What the handler of a signal that ends the process calls first, before it puts the terminal
/// back: the console writing out the output it holds back (nullptr: nothing).  `write_out`
/// must be async-signal-safe.
void set_output_before_signal_end(void (*write_out)() noexcept) noexcept;

}  // namespace rt
