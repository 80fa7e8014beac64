// The console writer: cursor bookkeeping, wrapping and scrolling of the output area on the
// screen, and the plain byte stream of redirected standard output.
//
// Every escape sequence it sends is listed in screen_codes.h.  The scroll region is set only
// around one scroll and reset at once, so the terminal never keeps it: a program that ends at
// any moment leaves the whole screen scrollable.  A screen whose TERM cannot address the cursor
// (dumb, emacs) gets none of them: text, CR LF and BS.  After a stop and a resize the whole
// screen is drawn again from the console's own copy.
#include "runtime/console/console.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "runtime/terminal/glyphs.h"
#include "runtime/terminal/terminal.h"

namespace rt {

using namespace screen_codes;

namespace {

Console g_console;
const screen_codes::CursorCodes* g_cursor = &screen_codes::kAnsiCursor;
// Redirected mode: the output held back for one write per group of lines (a node's progress
// block, the date line, the advice), written out when the program ends a group, and before
// every wait, bell, report and end (`console_flush`).  A fixed buffer, so that console output
// never needs memory; more than it holds goes out in pieces, in order.  The handler of a signal
// that ends the process writes what it holds (`console_flush_for_signal`): the two counts are
// plain values set in an order that lets it never write a byte twice.
class HeldOutput {
 public:
  void append(std::string_view bytes) {
    if (bytes.size() > sizeof bytes_ - static_cast<std::size_t>(used_)) {
      flush();
      if (bytes.size() >= sizeof bytes_) {
        send(bytes);
        return;
      }
    }
    bytes.copy(bytes_ + used_, bytes.size());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    used_ = used_ + static_cast<std::sig_atomic_t>(bytes.size());
  }
  void flush() {
    if (used_ == 0) return;
    send(std::string_view(bytes_, static_cast<std::size_t>(used_)));
  }
  void flush_for_signal() noexcept {
    if (writing_ != 0 || used_ == 0) return;  // a write under way has taken them
    terminal().write_stdout(std::string_view(bytes_, static_cast<std::size_t>(used_)));
    used_ = 0;
  }
  void drop() { used_ = 0; }

 private:
  void send(std::string_view bytes) {
    writing_ = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    terminal().write_stdout(bytes);
    used_ = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    writing_ = 0;
  }

  char bytes_[4096];
  volatile std::sig_atomic_t used_ = 0;
  volatile std::sig_atomic_t writing_ = 0;
};
HeldOutput g_held_output;

// The console's own copy of the screen, one code page byte per cell, kept so that the whole
// screen can be drawn again after a stop or a resize.  It is never smaller than the reference
// screen of 80 x 25 and never loses a cell to a smaller terminal: a row keeps its columns beyond
// the width, and the rows of the output area that a lower terminal has no room for stay in the
// copy, above the rows it shows (`g_hidden` of them) or below them.  So a screen that shrinks
// and grows again shows all of its text again, where the text still stands.
constexpr int kReferenceWidth = 80;
constexpr int kReferenceHeight = 25;
std::vector<std::string> g_area;  // the output area; screen row r is g_area[g_hidden + r - 1]
std::string g_bottom;             // the bottom row
std::size_t g_hidden = 0;
std::size_t g_area_rows = kReferenceHeight - 1;  // the area's rows in the copy
std::size_t g_copy_width = kReferenceWidth;
CursorShape g_shape = CursorShape::hidden;

// What is collected for the screen, and where the terminal's cursor stands after it (row 0:
// not known), so that a move to where the cursor already is costs nothing.
std::string g_pending;
int g_batch_depth = 0;
int g_at_row = 0;
int g_at_column = 0;

// Writes what is collected for the screen in one piece.
void flush_screen() {
  if (g_pending.empty()) return;
  terminal().write_screen(g_pending);
  g_pending.clear();
}

void flush_unless_batched() {
  if (g_batch_depth == 0) flush_screen();
}

bool screen_takes_sequences() { return g_console.has_screen && !g_console.plain; }

void blank_copy() {
  const Console& c = g_console;
  g_copy_width = static_cast<std::size_t>(std::max(c.width, kReferenceWidth));
  const std::string blank(g_copy_width, ' ');
  g_area_rows = static_cast<std::size_t>(std::max(c.height, kReferenceHeight) - 1);
  g_area.assign(g_area_rows, blank);
  g_bottom = blank;
  g_hidden = 0;
}

// The copy of screen row `row` (1 to height); nullptr outside the screen.
std::string* copy_row(int row) {
  const Console& c = g_console;
  if (row < 1 || row > c.height || g_bottom.empty()) return nullptr;
  if (row == c.height) return &g_bottom;
  return &g_area[g_hidden + static_cast<std::size_t>(row - 1)];
}

void copy_cells(int row, int column, std::string_view cells) {
  std::string* r = copy_row(row);
  if (r == nullptr || column < 1) return;
  const auto at = static_cast<std::size_t>(column - 1);
  if (at >= r->size()) return;
  const std::size_t n = std::min(cells.size(), r->size() - at);
  r->replace(at, n, cells.substr(0, n));
}

void append_move(int row, int column) {
  if (row == g_at_row && column == g_at_column) return;
  g_pending += kCsi;
  g_pending += std::to_string(row);
  g_pending += ';';
  g_pending += std::to_string(column);
  g_pending += kMoveEnd;
  g_at_row = row;
  g_at_column = column;
}

void append_glyphs(std::string_view cells) {
  for (const char c : cells) g_pending += screen_glyph(static_cast<unsigned char>(c));
}

// Writes `cells` at `row`, `column` (all in that row) into the copy and to the screen.
void put_cells(int row, int column, std::string_view cells) {
  copy_cells(row, column, cells);
  append_move(row, column);
  append_glyphs(cells);
  g_at_column += static_cast<int>(cells.size());
  if (g_at_column > g_console.width) g_at_row = 0;  // the terminal's own pending move
}

void append_scroll() {
  const int last = g_console.height - 1;
  g_pending += kCsi;
  g_pending += "1;" + std::to_string(last);
  g_pending += kRegionEnd;
  g_at_row = 0;  // setting the region moved the cursor home
  append_move(last, 1);
  g_pending += kIndexThenWholeRegion;
  g_at_row = 0;
  // The screen's rows move down one row in the copy, onto a blank row.  The copy keeps the
  // area's size: the row that leaves it is one below the screen's rows when there is one (what
  // output would overwrite on a higher screen), else its top row.
  if (last >= 1 && !g_area.empty()) {
    const std::size_t below = g_hidden + static_cast<std::size_t>(last);
    g_area.insert(g_area.begin() + static_cast<std::ptrdiff_t>(below),
                  std::string(g_copy_width, ' '));
    ++g_hidden;
    if (g_area.size() > g_area_rows) {
      if (g_area.size() > below + 1) {
        g_area.pop_back();
      } else {
        g_area.erase(g_area.begin());
        --g_hidden;
      }
    }
  }
}

// The next row for a line end on the screen, scrolling when it falls off the output area.
void screen_line_end() {
  Console& c = g_console;
  if (c.row >= c.height - 1) {
    if (screen_takes_sequences()) append_scroll();
    c.row = c.height - 1;
  } else {
    ++c.row;
  }
  c.column = 1;
}

// Writes `text` at the cursor with the pending move of the last column.
void screen_write(std::string_view text) {
  Console& c = g_console;
  while (!text.empty()) {
    if (c.column > c.width) screen_line_end();
    std::size_t room = static_cast<std::size_t>(c.width - c.column + 1);
    std::size_t n = std::min(room, text.size());
    put_cells(c.row, c.column, text.substr(0, n));
    c.column += static_cast<int>(n);
    text.remove_prefix(n);
  }
}

std::string function_key_labels() {
  std::string labels;
  for (int key = 1; key <= 10; ++key) {
    std::string label = std::to_string(key);
    label.resize(8, ' ');
    labels += label;
  }
  return labels;
}

void append_cursor_shape(CursorShape shape) {
  switch (shape) {
    case CursorShape::hidden: g_pending += kHideCursor; break;
    case CursorShape::underline: g_pending += g_cursor->underline; break;
    case CursorShape::half_block: g_pending += g_cursor->half_block; break;
  }
}

// Takes the terminal's size as it is now; returns how many rows the output moved up (less than
// 0: down).  A lower terminal shows the rows of the output area up to the cursor's, as many as
// fit; a higher one shows again the rows above them that the copy kept.  The bottom row stays
// the bottom row.  The copy itself loses nothing.
int adopt_size() {
  Console& c = g_console;
  const ScreenSize size = terminal().screen_size();
  const int width = std::max(size.width, 1);
  const int height = std::max(size.height, 2);
  if (width == c.width && height == c.height) return 0;
  const int cursor_row = std::min(c.row, c.height - 1);
  int shift = std::max(cursor_row - (height - 1), 0);
  if (height > c.height) shift = -std::min(static_cast<int>(g_hidden), height - c.height);
  g_hidden = static_cast<std::size_t>(static_cast<int>(g_hidden) + shift);
  g_copy_width = std::max(g_copy_width, static_cast<std::size_t>(width));
  g_area_rows = std::max(g_area_rows, static_cast<std::size_t>(height - 1));
  g_area.resize(std::max(g_hidden + static_cast<std::size_t>(height - 1), g_area.size()));
  for (std::string& row : g_area) row.resize(g_copy_width, ' ');
  if (c.function_line_shown) g_bottom = function_key_labels();
  g_bottom.resize(g_copy_width, ' ');
  const bool on_bottom = c.row >= c.height;
  c.width = width;
  c.height = height;
  c.row = on_bottom ? height : std::clamp(c.row - shift, 1, height - 1);
  c.column = std::min(c.column, width + 1);
  return shift;
}

// The whole screen again from the copy: colours, every row, the cursor where it was, shown as
// it was.
void repaint() {
  const Console& c = g_console;
  g_pending += kColours;
  g_pending += kHideCursor;
  g_pending += kHomeAndClear;
  g_at_row = 1;
  g_at_column = 1;
  for (int r = 1; r <= c.height; ++r) {
    const std::string_view row =
        std::string_view(*copy_row(r)).substr(0, static_cast<std::size_t>(c.width));
    const std::size_t used = row.find_last_not_of(' ') + 1;
    if (used > 0) put_cells(r, 1, row.substr(0, used));
  }
  append_move(c.row, std::min(c.column, c.width));
  if (g_shape != CursorShape::hidden) append_cursor_shape(g_shape);
}

// Before output: a stop or a resize since the last output is dealt with first.
void catch_up() {
  if (!g_console.has_screen) return;
  if (const unsigned events = terminal().take_screen_events()) console_apply_screen_events(events);
}

}  // namespace

const Console& console() { return g_console; }

void console_start() {
  Terminal& t = terminal();
  Console& c = g_console;
  c = Console{};
  g_held_output.drop();
  set_output_before_signal_end(console_flush_for_signal);
  c.redirected = !t.stdout_is_console();
  c.input_is_console = t.stdin_is_console();
  c.has_screen = t.has_screen();
  g_pending.clear();
  g_at_row = 0;
  g_shape = CursorShape::hidden;
  if (!c.has_screen) return;
  ScreenSize size = t.screen_size();
  c.width = std::max(size.width, 1);
  c.height = std::max(size.height, 2);  // an output area needs one row besides the bottom row
  blank_copy();
  use_locale_character_set();
  c.plain = is_plain_terminal_type();
  if (c.plain) return;
  if (auto pos = t.query_cursor()) {
    c.row = std::clamp(pos->row, 1, c.height);
    c.column = std::clamp(pos->column, 1, c.width);
  }
  g_cursor = &cursor_codes();
  g_pending += kColours;
  g_pending += kHideCursor;
  console_flush();
}

void console_write(std::string_view text) {
  Console& c = g_console;
  catch_up();
  if (c.redirected) {
    g_held_output.append(text);
    c.output_column += static_cast<int>(text.size());
    return;
  }
  if (c.plain) {
    // Text only: the terminal wraps as it will, the column counts on as on standard output.
    append_glyphs(text);
    c.column += static_cast<int>(text.size());
  } else {
    screen_write(text);
  }
  flush_unless_batched();
}

void console_line_end() {
  Console& c = g_console;
  catch_up();
  if (c.redirected) {
    g_held_output.append("\r\n");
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
  catch_up();
  if (c.plain) return;  // nothing to clear with: the output goes on where it stands
  if (c.has_screen) {
    g_pending += kColours;
    g_pending += kHomeAndClear;
    g_at_row = 1;
    g_at_column = 1;
    blank_copy();
    flush_unless_batched();
  }
  c.row = 1;
  c.column = 1;
}

void screen_put_cells(int row, int column, std::string_view cells) {
  if (!screen_takes_sequences() || cells.empty()) return;
  put_cells(row, column, cells);
  flush_unless_batched();
}

void screen_next_row() {
  Console& c = g_console;
  if (c.plain) {
    c.column = 1;
    if (c.has_screen) g_pending += "\r\n";
    flush_unless_batched();
    return;
  }
  screen_line_end();
  if (c.has_screen) append_move(c.row, c.column);
  flush_unless_batched();
}

void screen_scroll_area() {
  if (!screen_takes_sequences()) return;
  append_scroll();
  flush_unless_batched();
}

void screen_bottom_row(std::string_view cells) {
  const Console& c = g_console;
  if (!screen_takes_sequences()) return;
  std::string row(cells.substr(0, static_cast<std::size_t>(c.width)));
  row.resize(static_cast<std::size_t>(c.width), ' ');
  put_cells(c.height, 1, row);
  // Back to the cursor: the bottom row is drawn beside the output, never where it goes on.
  append_move(c.row, std::min(c.column, c.width));
  flush_unless_batched();
}

void screen_place_cursor(int row, int column) {
  const Console& c = g_console;
  if (!screen_takes_sequences()) return;
  append_move(std::clamp(row, 1, c.height), std::clamp(column, 1, c.width));
  flush_unless_batched();
}

void console_move_cursor(int row, int column) {
  g_console.row = row;
  g_console.column = column;
  screen_place_cursor(row, column);
}

void toggle_function_key_line() {
  Console& c = g_console;
  c.function_line_shown = !c.function_line_shown;
  screen_bottom_row(c.function_line_shown ? function_key_labels() : std::string());
}

void screen_cursor(CursorShape shape) {
  if (!screen_takes_sequences()) return;
  g_shape = shape;
  append_cursor_shape(shape);
  flush_unless_batched();
}

void screen_plain_cells(std::string_view cells) {
  if (!g_console.has_screen) return;
  append_glyphs(cells);
  flush_unless_batched();
}

void screen_plain_back(std::size_t n) {
  if (!g_console.has_screen) return;
  g_pending.append(n, '\b');
  flush_unless_batched();
}

void console_flush() {
  g_held_output.flush();
  flush_screen();
}

void console_flush_for_signal() noexcept { g_held_output.flush_for_signal(); }

ScreenBatch::ScreenBatch() noexcept { ++g_batch_depth; }

ScreenBatch::~ScreenBatch() {
  if (--g_batch_depth == 0) flush_screen();
}

unsigned console_screen_events() {
  return g_console.has_screen ? terminal().take_screen_events() : 0;
}

int console_apply_screen_events(unsigned events) {
  Console& c = g_console;
  if (!c.has_screen || events == 0) return 0;
  int shift = 0;
  if ((events & kScreenResized) != 0) {
    if (c.plain) {
      const ScreenSize size = terminal().screen_size();
      c.width = std::max(size.width, 1);
      c.height = std::max(size.height, 2);
      return 0;
    }
    shift = adopt_size();
  }
  if (c.plain) return 0;
  repaint();
  flush_unless_batched();
  return shift;
}

}  // namespace rt
