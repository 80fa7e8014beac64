// The types of the console that its state holds (console_state.h): the `Console` shared by
// console output and console input, and the shapes of the screen cursor.  They stand apart
// from the console's operations (console.h) so that the state is declared below them.
#pragma once

namespace rt {

/// The console's output mode, its screen's size and kind, and where the cursor stands.
struct Console {
  bool redirected = false;        // standard output is not the terminal
  bool input_is_console = false;  // standard input is the terminal
  bool has_screen = false;        // there is a screen to draw on at all
  bool plain = false;             // the screen takes text and line ends only (TERM dumb, emacs)
  int width = 80;
  int height = 25;
  int row = 1;                       // screen cursor, 1-based
  int column = 1;                    // width + 1 while a move to the next row is pending
  int output_column = 1;             // redirected mode: column of the next byte on standard output
  bool function_line_shown = false;  // the bottom row shows the function-key line
};

/// The shapes the screen cursor is shown in (`screen_cursor`), or none.
enum class CursorShape { hidden, underline, half_block };

}  // namespace rt
