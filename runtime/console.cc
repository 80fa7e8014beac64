// The console writer: cursor bookkeeping, wrapping and scrolling of the output area on the
// screen, and the plain byte stream of redirected standard output.
//
// Escape sequences sent to the screen:
//   ESC [ r ; c H      cursor to row r, column c (1-based)
//   ESC [ H ESC [ 2 J  cursor home, erase the whole screen (cleared cells take the colours)
//   ESC [ t ; b r      scroll region rows t to b (moves the cursor home)
//   ESC [ r            scroll region back to the whole screen
//   ESC D              index: at the bottom of the scroll region, scroll it up one row
//   ESC [ 0 ; 3 7 ; 4 0 m   light grey on black
//   ESC [ ? 2 5 l / h  hide / show the cursor
//   ESC [ 4 SP q, ESC [ 2 SP q   underline / block cursor (xterm family, tmux)
//   ESC [ ? 2 c, ESC [ ? 4 c     underline / lower-half cursor (Linux console)
// The scroll region is set only around one scroll and reset at once, so the terminal never
// keeps it: a program that ends at any moment leaves the whole screen scrollable.
#include "runtime/console.h"

#include <algorithm>
#include <string>
#include <utility>

#include "runtime/glyphs.h"
#include "runtime/terminal.h"

namespace rt {

namespace {

Console g_console;
bool g_linux_console = false;

constexpr char kColours[] = "\x1b[0;37;40m";

void append_move(std::string& out, int row, int column) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

void append_cells(std::string& out, std::string_view cells) {
  for (char c : cells) out += screen_glyph(static_cast<unsigned char>(c));
}

std::string scroll_sequence() {
  const int last = g_console.height - 1;
  std::string out = "\x1b[1;" + std::to_string(last) + "r";
  append_move(out, last, 1);
  out += "\033D\x1b[r";  // ESC D in octal: a hex escape would swallow the D
  return out;
}

// The next row for a line end on the screen, scrolling when it falls off the output area.
void screen_line_end(std::string& out) {
  Console& c = g_console;
  if (c.row >= c.height - 1) {
    out += scroll_sequence();
    c.row = c.height - 1;
  } else {
    ++c.row;
  }
  c.column = 1;
}

// Writes `text` at the cursor with the pending move of the last column.
void screen_write(std::string_view text) {
  Console& c = g_console;
  std::string out;
  while (!text.empty()) {
    if (c.column > c.width) screen_line_end(out);
    std::size_t room = static_cast<std::size_t>(c.width - c.column + 1);
    std::size_t n = std::min(room, text.size());
    append_move(out, c.row, c.column);
    append_cells(out, text.substr(0, n));
    c.column += static_cast<int>(n);
    text.remove_prefix(n);
  }
  if (!out.empty()) terminal().write_screen(out);
}

}  // namespace

const Console& console() { return g_console; }

bool note_stdin_byte(unsigned char byte) {
  return std::exchange(g_console.stdin_after_cr, byte == 13);
}

void console_start() {
  Terminal& t = terminal();
  Console& c = g_console;
  c = Console{};
  c.redirected = !t.stdout_is_console();
  c.input_is_console = t.stdin_is_console();
  c.has_screen = t.has_screen();
  if (!c.has_screen) return;
  ScreenSize size = t.screen_size();
  c.width = std::max(size.width, 1);
  c.height = std::max(size.height, 2);  // an output area needs one row besides the bottom row
  if (auto pos = t.query_cursor()) {
    c.row = std::clamp(pos->row, 1, c.height);
    c.column = std::clamp(pos->column, 1, c.width);
  }
  g_linux_console = is_linux_console_type();
  t.write_screen(std::string(kColours) + "\x1b[?25l");
}

void console_write(std::string_view text) {
  Console& c = g_console;
  if (c.redirected) {
    terminal().write_stdout(text);
    c.output_column += static_cast<int>(text.size());
    return;
  }
  screen_write(text);
}

void console_line_end() {
  Console& c = g_console;
  if (c.redirected) {
    terminal().write_stdout("\r\n");
    c.output_column = 1;
    return;
  }
  screen_next_row();
}

int console_column() {
  const Console& c = g_console;
  return c.redirected ? c.output_column : c.column;
}

void clear_screen() {
  Console& c = g_console;
  if (c.has_screen) terminal().write_screen(std::string(kColours) + "\x1b[H\x1b[2J");
  c.row = 1;
  c.column = 1;
}

void screen_put_cells(int row, int column, std::string_view cells) {
  if (!g_console.has_screen || cells.empty()) return;
  std::string out;
  append_move(out, row, column);
  append_cells(out, cells);
  terminal().write_screen(out);
}

void screen_next_row() {
  std::string out;
  screen_line_end(out);
  append_move(out, g_console.row, g_console.column);
  if (g_console.has_screen) terminal().write_screen(out);
}

void screen_scroll_area() {
  if (g_console.has_screen) terminal().write_screen(scroll_sequence());
}

void screen_bottom_row(std::string_view cells) {
  const Console& c = g_console;
  if (!c.has_screen) return;
  std::string out;
  append_move(out, c.height, 1);
  std::string row(cells.substr(0, static_cast<std::size_t>(c.width)));
  row.resize(static_cast<std::size_t>(c.width), ' ');
  append_cells(out, row);
  // Back to the cursor: the bottom row is drawn beside the output, never where it goes on.
  append_move(out, c.row, std::min(c.column, c.width));
  terminal().write_screen(out);
}

void screen_place_cursor(int row, int column) {
  const Console& c = g_console;
  if (!c.has_screen) return;
  std::string out;
  append_move(out, std::clamp(row, 1, c.height), std::clamp(column, 1, c.width));
  terminal().write_screen(out);
}

void console_move_cursor(int row, int column) {
  g_console.row = row;
  g_console.column = column;
  screen_place_cursor(row, column);
}

void toggle_function_key_line() {
  Console& c = g_console;
  c.function_line_shown = !c.function_line_shown;
  if (!c.function_line_shown) {
    screen_bottom_row("");
    return;
  }
  std::string labels;
  for (int key = 1; key <= 10; ++key) {
    std::string label = std::to_string(key);
    label.resize(8, ' ');
    labels += label;
  }
  screen_bottom_row(labels);
}

void screen_cursor(CursorShape shape) {
  if (!g_console.has_screen) return;
  switch (shape) {
    case CursorShape::hidden: terminal().write_screen("\x1b[?25l"); break;
    case CursorShape::underline:
      terminal().write_screen(g_linux_console ? "\x1b[?2c\x1b[?25h" : "\x1b[4 q\x1b[?25h");
      break;
    case CursorShape::half_block:
      terminal().write_screen(g_linux_console ? "\x1b[?4c\x1b[?25h" : "\x1b[2 q\x1b[?25h");
      break;
  }
}

}  // namespace rt
