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

#include "runtime/console/console_state.h"
#include "runtime/terminal/glyphs.h"
#include "runtime/terminal/terminal.h"

namespace rt {

using namespace screen_codes;

namespace {

ConsoleState& state() noexcept { return console_state(); }

constexpr int kReferenceWidth = ConsoleState::kReferenceWidth;
constexpr int kReferenceHeight = ConsoleState::kReferenceHeight;

// Writes what is collected for the screen in one piece.
void flush_screen() {
  ConsoleState& s = state();
  if (s.pending.empty()) return;
  terminal().write_screen(s.pending);
  s.pending.clear();
}

void flush_unless_batched() {
  if (state().batch_depth == 0) flush_screen();
}

bool screen_takes_sequences() { return state().console.has_screen && !state().console.plain; }

void blank_copy() {
  ConsoleState& s = state();
  const Console& c = s.console;
  s.copy_width = static_cast<std::size_t>(std::max(c.width, kReferenceWidth));
  const std::string blank(s.copy_width, ' ');
  s.area_rows = static_cast<std::size_t>(std::max(c.height, kReferenceHeight) - 1);
  s.area.assign(s.area_rows, blank);
  s.bottom = blank;
  s.hidden = 0;
}

// The copy of screen row `row` (1 to height); nullptr outside the screen.
std::string* copy_row(int row) {
  ConsoleState& s = state();
  const Console& c = s.console;
  if (row < 1 || row > c.height || s.bottom.empty()) return nullptr;
  if (row == c.height) return &s.bottom;
  return &s.area[s.hidden + static_cast<std::size_t>(row - 1)];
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
  ConsoleState& s = state();
  if (row == s.at_row && column == s.at_column) return;
  s.pending += kCsi;
  s.pending += std::to_string(row);
  s.pending += ';';
  s.pending += std::to_string(column);
  s.pending += kMoveEnd;
  s.at_row = row;
  s.at_column = column;
}

void append_glyphs(std::string_view cells) {
  for (const char c : cells) state().pending += screen_glyph(static_cast<unsigned char>(c));
}

// Writes `cells` at `row`, `column` (all in that row) into the copy and to the screen.
void put_cells(int row, int column, std::string_view cells) {
  ConsoleState& s = state();
  copy_cells(row, column, cells);
  append_move(row, column);
  append_glyphs(cells);
  s.at_column += static_cast<int>(cells.size());
  if (s.at_column > s.console.width) s.at_row = 0;  // the terminal's own pending move
}

void append_scroll() {
  ConsoleState& s = state();
  const int last = s.console.height - 1;
  s.pending += kCsi;
  s.pending += "1;" + std::to_string(last);
  s.pending += kRegionEnd;
  s.at_row = 0;  // setting the region moved the cursor home
  append_move(last, 1);
  s.pending += kIndexThenWholeRegion;
  s.at_row = 0;
  // The screen's rows move down one row in the copy, onto a blank row.  The copy keeps the
  // area's size: the row that leaves it is one below the screen's rows when there is one (what
  // output would overwrite on a higher screen), else its top row.
  if (last >= 1 && !s.area.empty()) {
    const std::size_t below = s.hidden + static_cast<std::size_t>(last);
    s.area.insert(s.area.begin() + static_cast<std::ptrdiff_t>(below),
                  std::string(s.copy_width, ' '));
    ++s.hidden;
    if (s.area.size() > s.area_rows) {
      if (s.area.size() > below + 1) {
        s.area.pop_back();
      } else {
        s.area.erase(s.area.begin());
        --s.hidden;
      }
    }
  }
}

// The next row for a line end on the screen, scrolling when it falls off the output area.
void screen_line_end() {
  Console& c = state().console;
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
  Console& c = state().console;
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
  ConsoleState& s = state();
  switch (shape) {
    case CursorShape::hidden: s.pending += kHideCursor; break;
    case CursorShape::underline: s.pending += s.cursor->underline; break;
    case CursorShape::half_block: s.pending += s.cursor->half_block; break;
  }
}

// Takes the terminal's size as it is now; returns how many rows the output moved up (less than
// 0: down).  A lower terminal shows the rows of the output area up to the cursor's, as many as
// fit; a higher one shows again the rows above them that the copy kept.  The bottom row stays
// the bottom row.  The copy itself loses nothing.
int adopt_size() {
  ConsoleState& s = state();
  Console& c = s.console;
  const ScreenSize size = terminal().screen_size();
  const int width = std::max(size.width, 1);
  const int height = std::max(size.height, 2);
  if (width == c.width && height == c.height) return 0;
  const int cursor_row = std::min(c.row, c.height - 1);
  int shift = std::max(cursor_row - (height - 1), 0);
  if (height > c.height) shift = -std::min(static_cast<int>(s.hidden), height - c.height);
  s.hidden = static_cast<std::size_t>(static_cast<int>(s.hidden) + shift);
  s.copy_width = std::max(s.copy_width, static_cast<std::size_t>(width));
  s.area_rows = std::max(s.area_rows, static_cast<std::size_t>(height - 1));
  s.area.resize(std::max(s.hidden + static_cast<std::size_t>(height - 1), s.area.size()));
  for (std::string& row : s.area) row.resize(s.copy_width, ' ');
  if (c.function_line_shown) s.bottom = function_key_labels();
  s.bottom.resize(s.copy_width, ' ');
  const bool on_bottom = c.row >= c.height;
  c.width = width;
  c.height = height;
  c.row = on_bottom ? height : std::clamp(c.row - shift, 1, height - 1);
  c.column = std::min(c.column, width + 1);
  return shift;
}

// Draws the whole screen again from the copy: the colours, every row, and the cursor where it
// was, shown as it was.
void repaint() {
  ConsoleState& s = state();
  const Console& c = s.console;
  s.pending += kColours;
  s.pending += kHideCursor;
  s.pending += kHomeAndClear;
  s.at_row = 1;
  s.at_column = 1;
  for (int r = 1; r <= c.height; ++r) {
    const std::string_view row =
        std::string_view(*copy_row(r)).substr(0, static_cast<std::size_t>(c.width));
    const std::size_t used = row.find_last_not_of(' ') + 1;
    if (used > 0) put_cells(r, 1, row.substr(0, used));
  }
  append_move(c.row, std::min(c.column, c.width));
  if (s.shape != CursorShape::hidden) append_cursor_shape(s.shape);
}

// Before output: a stop or a resize since the last output is dealt with first.
void catch_up() {
  if (!state().console.has_screen) return;
  if (const unsigned events = terminal().take_screen_events()) console_apply_screen_events(events);
}

// A printed item under the fit rule, its line ends through the console's own, all of it
// reaching the screen together.
[[gnu::noinline]] void write_item_in_batch(std::string_view text, bool end_line) {
  const Console& c = state().console;
  const ScreenBatch one_write;
  const int column = console_column();
  const long room = static_cast<long>(c.width) + 1 - column;
  if (column > 1 && static_cast<long>(text.size()) > room) console_line_end();
  console_write(text);
  if (end_line) console_line_end();
}

}  // namespace

void HeldOutput::append_beyond_room(std::string_view bytes) {
  flush();
  if (bytes.size() >= sizeof bytes_) {
    send(bytes);
    return;
  }
  bytes.copy(bytes_ + used_, bytes.size());
  std::atomic_signal_fence(std::memory_order_seq_cst);
  used_ = used_ + static_cast<std::sig_atomic_t>(bytes.size());
}

void HeldOutput::flush() {
  if (used_ == 0) return;
  send(std::string_view(bytes_, static_cast<std::size_t>(used_)));
}

void HeldOutput::flush_for_signal() noexcept {
  if (writing_ != 0 || used_ == 0) return;  // a write under way has taken them
  terminal().write_stdout(std::string_view(bytes_, static_cast<std::size_t>(used_)));
  used_ = 0;
}

void HeldOutput::send(std::string_view bytes) {
  writing_ = 1;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  terminal().write_stdout(bytes);
  used_ = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  writing_ = 0;
}

const Console& console() { return state().console; }

void console_start() {
  ConsoleState& s = state();
  Terminal& t = terminal();
  Console& c = s.console;
  c = Console{};
  s.held_output.drop();
  set_output_before_signal_end(console_flush_for_signal);
  c.redirected = !t.stdout_is_console();
  c.input_is_console = t.stdin_is_console();
  c.has_screen = t.has_screen();
  s.pending.clear();
  s.at_row = 0;
  s.shape = CursorShape::hidden;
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
  s.cursor = &cursor_codes();
  s.pending += kColours;
  s.pending += kHideCursor;
  console_flush();
}

void console_write(std::string_view text) {
  Console& c = state().console;
  catch_up();
  if (c.redirected) {
    state().held_output.append(text);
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

void console_write_item(std::string_view text, bool end_line) {
  ConsoleState& s = state();
  Console& c = s.console;
  // Redirected output without a screen has nothing to catch up with and nothing collected for
  // the screen, so the item goes straight into the output held back; the same rule and the same
  // pieces as write_item_in_batch, without the batch around them.
  if (!c.redirected || c.has_screen || !s.pending.empty()) [[unlikely]] {
    write_item_in_batch(text, end_line);
    return;
  }
  const long room = static_cast<long>(c.width) + 1 - c.output_column;
  if (c.output_column > 1 && static_cast<long>(text.size()) > room) {
    s.held_output.append_line_end();
    c.output_column = 1;
  }
  s.held_output.append(text);
  c.output_column += static_cast<int>(text.size());
  if (end_line) {
    s.held_output.append_line_end();
    c.output_column = 1;
  }
}

void console_line_end() {
  Console& c = state().console;
  catch_up();
  if (c.redirected) {
    state().held_output.append_line_end();
    c.output_column = 1;
    return;
  }
  screen_next_row();
}

int console_column() {
  const Console& c = state().console;
  return c.redirected ? c.output_column : c.column;
}

void clear_screen() {
  ConsoleState& s = state();
  Console& c = s.console;
  catch_up();
  if (c.plain) return;  // nothing to clear with: the output goes on where it stands
  if (c.has_screen) {
    s.pending += kColours;
    s.pending += kHomeAndClear;
    s.at_row = 1;
    s.at_column = 1;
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
  Console& c = state().console;
  if (c.plain) {
    c.column = 1;
    if (c.has_screen) state().pending += "\r\n";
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
  const Console& c = state().console;
  if (!screen_takes_sequences()) return;
  std::string row(cells.substr(0, static_cast<std::size_t>(c.width)));
  row.resize(static_cast<std::size_t>(c.width), ' ');
  put_cells(c.height, 1, row);
  // Back to the cursor: the bottom row is drawn beside the output, never where it goes on.
  append_move(c.row, std::min(c.column, c.width));
  flush_unless_batched();
}

void screen_place_cursor(int row, int column) {
  const Console& c = state().console;
  if (!screen_takes_sequences()) return;
  append_move(std::clamp(row, 1, c.height), std::clamp(column, 1, c.width));
  flush_unless_batched();
}

void console_move_cursor(int row, int column) {
  state().console.row = row;
  state().console.column = column;
  screen_place_cursor(row, column);
}

void toggle_function_key_line() {
  Console& c = state().console;
  c.function_line_shown = !c.function_line_shown;
  screen_bottom_row(c.function_line_shown ? function_key_labels() : std::string());
}

void screen_cursor(CursorShape shape) {
  if (!screen_takes_sequences()) return;
  state().shape = shape;
  append_cursor_shape(shape);
  flush_unless_batched();
}

void screen_plain_cells(std::string_view cells) {
  if (!state().console.has_screen) return;
  append_glyphs(cells);
  flush_unless_batched();
}

void screen_plain_back(std::size_t n) {
  if (!state().console.has_screen) return;
  state().pending.append(n, '\b');
  flush_unless_batched();
}

void console_flush() {
  state().held_output.flush();
  flush_screen();
}

// The handler reaches the console of the run in use, if a run is under way at all.
void console_flush_for_signal() noexcept {
  if (ConsoleState* const in_use = InUse<ConsoleState>::find())
    in_use->held_output.flush_for_signal();
}

ScreenBatch::ScreenBatch() noexcept { ++state().batch_depth; }

ScreenBatch::~ScreenBatch() {
  if (--state().batch_depth == 0) flush_screen();
}

unsigned console_screen_events() {
  return state().console.has_screen ? terminal().take_screen_events() : 0;
}

int console_apply_screen_events(unsigned events) {
  Console& c = state().console;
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
