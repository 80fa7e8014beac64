// The console writer: the `Console` state shared by console output and console input, and the
// primitives under `print_text`.  In console mode output goes to the screen with a cursor that
// wraps at the last column and an output area (rows 1 to height - 1) that scrolls; the bottom
// row never scrolls.  In redirected mode output goes to standard output with CR LF line ends
// and no wrapping, held back and written a group of lines at a time, and the screen is still
// there for clearing and for the echo of input.
#pragma once

#include <cstddef>
#include <string_view>

#include "runtime/console/console_types.h"

namespace rt {

/// The one console of the program, set up by `start_program`.  Only the console's own
/// operations change it.
const Console& console();

/// Reads the terminal's kind and size and the cursor position into the console (start-up).
/// The function-key line is not shown.
void console_start();

/// Writes the characters of `text` without the fit rule: to the screen at the cursor (console
/// mode) or to standard output (redirected mode).
void console_write(std::string_view text);
/// Writes `text` as one printed item under the fit rule (a line end first when the item would
/// run past the last column and the cursor is not in column 1), then a line end when
/// `end_line`; on the screen the item and its line ends reach it together.
void console_write_item(std::string_view text, bool end_line);
/// Ends the line: next row, scrolling the output area on its last row (console mode); CR LF
/// (redirected mode).
void console_line_end();
/// Writes out whatever console output is still held back: in redirected mode what was printed
/// since the last write (standard output goes out a group of lines at a time, in one write), in
/// console mode what is collected for the screen.  The program calls this at the end of each
/// group of lines, the frame and console input before every wait, bell, report and end, so that
/// nothing printed is held back while the program works on, waits, or after it ends.
void console_flush();
/// From the handler of a signal that ends the process: writes what redirected output holds back
/// (nothing when a write of it is under way).  Async-signal-safe.
void console_flush_for_signal() noexcept;
/// The 1-based column of the next character: the cursor column, or in redirected mode the
/// output column.
int console_column();
/// Blanks the whole screen, bottom row included, and puts the cursor at row 1, column 1.
/// Writes nothing to standard output.
void clear_screen();

// Screen primitives for the line editor.  Bytes are characters of the DOS code page: codes 1 to
// 31 appear as their screen symbols, never obeyed as control characters.

/// Writes `cells` (one byte per cell) on `row` from `column`; the caller keeps them in the row.
void screen_put_cells(int row, int column, std::string_view cells);
/// Moves the screen cursor to column 1 of the next row, scrolling the output area on its last
/// row: the screen's half of a line end (also for the echo of input in redirected mode).
void screen_next_row();
/// Scrolls the output area up one row; the new last row is blank.
void screen_scroll_area();
/// Writes `cells` over the whole bottom row, padded with blanks (empty: blanks it).  The screen
/// cursor goes back to the console cursor afterwards.
void screen_bottom_row(std::string_view cells);
/// Places the screen cursor, leaving the console cursor where it is.
void screen_place_cursor(int row, int column);
/// Moves the console cursor to `row`, `column` and the screen cursor with it; column width + 1
/// is a pending move, for which the screen cursor stands in the last column.
void console_move_cursor(int row, int column);

/// Shows the function-key line on the bottom row (labels 1 to 10, one per 8 columns), or
/// blanks the row when the line is shown.  The line stays as it is after an input.
void toggle_function_key_line();

/// Shows the screen cursor in `shape`, or hides it.
void screen_cursor(CursorShape shape);

// On a screen that takes no escape sequences (`Console::plain`) the line editor moves the
// cursor back with BS and forward by writing the characters again.

/// Writes `cells` at the screen cursor (plain screen).
void screen_plain_cells(std::string_view cells);
/// Moves the screen cursor back `n` columns with BS (plain screen).
void screen_plain_back(std::size_t n);

// What the console sends to the screen is collected and written in one piece: at the end of
// each console operation, or, inside a `ScreenBatch`, when `console_flush` is called or the
// outermost batch ends.

/// Collects the screen output of its lifetime into one write.
class ScreenBatch {
 public:
  ScreenBatch() noexcept;
  ~ScreenBatch();
  ScreenBatch(const ScreenBatch&) = delete;
  ScreenBatch& operator=(const ScreenBatch&) = delete;
};

/// The events of the screen since the last look (`kScreenContinued`, `kScreenResized`).
unsigned console_screen_events();
/// Acts on `events`: adopts the terminal's new size, and repaints the whole screen from the
/// console's own copy of it, the cursor included.  Returns how many rows the output moved up
/// (a screen that lost rows keeps those around the cursor; less than 0, down, when a higher
/// screen shows again the rows above them).  The copy keeps every cell of the reference screen
/// of 80 x 25 and of a larger one, so a screen that shrank and grew again shows all of it.
/// Output operations do this themselves; console input calls it while it waits, so that it can
/// lay its line out again.
int console_apply_screen_events(unsigned events);

}  // namespace rt
