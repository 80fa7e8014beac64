// Every escape sequence the programs send to the screen, once.  They are the common ANSI ones
// that xterm and its family, the Linux console, tmux and screen understand; the Linux console
// alone takes its cursor shape by a sequence of its own.  A terminal that cannot address the
// cursor (TERM dumb or emacs) is sent none of them.
#pragma once

#include <string_view>

namespace rt::screen_codes {

/// The start of a cursor move, ESC [ row ; column H, and of the scroll region, ESC [ 1 ; last r.
inline constexpr std::string_view kCsi = "\x1b[";
inline constexpr char kMoveEnd = 'H';
inline constexpr char kRegionEnd = 'r';
/// One line up within the region (ESC D, in octal: a hex escape would swallow the D), then the
/// region the whole screen again.
inline constexpr std::string_view kIndexThenWholeRegion = "\033D\x1b[r";

/// The console's colours, white on black: at the start, before a clear or a repaint, and when
/// the program continues after a stop.
inline constexpr std::string_view kColours = "\x1b[0;37;40m";
/// Cursor home and the screen cleared, after `kColours`.
inline constexpr std::string_view kHomeAndClear = "\x1b[H\x1b[2J";
inline constexpr std::string_view kHideCursor = "\x1b[?25l";

/// The question for the cursor's place, and the form of the terminal's answer (on the keyboard
/// side): ESC [ row ; column R.
inline constexpr std::string_view kCursorQuery = "\x1b[6n";
inline constexpr const char* kCursorReportFormat = "\x1b[%d;%dR";

/// The cursor shown in a shape, and what every end and every stop sends: default colours, the
/// terminal's own cursor shape, cursor shown.
struct CursorCodes {
  std::string_view underline;
  std::string_view half_block;
  std::string_view reset;
};
inline constexpr CursorCodes kAnsiCursor = {
    "\x1b[4 q\x1b[?25h",
    "\x1b[2 q\x1b[?25h",
    "\x1b[0m\x1b[0 q\x1b[?25h",
};
inline constexpr CursorCodes kLinuxConsoleCursor = {
    "\x1b[?2c\x1b[?25h",
    "\x1b[?4c\x1b[?25h",
    "\x1b[0m\x1b[?0c\x1b[?25h",
};

}  // namespace rt::screen_codes
