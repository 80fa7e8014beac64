// The line editor: what each key does to the line, and how the line is kept on the screen.
#include "runtime/console/line_editor.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "runtime/console/console.h"

namespace rt {

namespace {

bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The keys that switch insert mode off before they act.
bool switches_insert_off(EditKey key) {
  // clang-format off
  switch (key) {
    case EditKey::enter: case EditKey::line_feed: case EditKey::left: case EditKey::right:
    case EditKey::home: case EditKey::end: case EditKey::word_left: case EditKey::word_right:
    case EditKey::delete_to_end: case EditKey::erase:
      return true;
    default:
      return false;
  }
  // clang-format on
}

// Places `chars` at the cursor as typed characters; nothing but a bell past 255 characters.
void place(EditState& s, std::string_view chars) {
  if (chars.empty()) return;
  const std::size_t length =
      s.insert ? s.text.size() + chars.size() : std::max(s.text.size(), s.cursor + chars.size());
  if (length > kMaxLineLength) {
    ++s.bells;
    return;
  }
  if (s.insert) {
    s.text.insert(s.cursor, chars);
  } else {
    s.text.replace(s.cursor, std::min(chars.size(), s.text.size() - s.cursor), chars);
  }
  s.cursor += chars.size();
}

void backspace(EditState& s) {
  if (s.text.empty()) return;
  if (s.cursor == 0) {
    s.text.erase(0, 1);  // at the start it takes the first character instead
    return;
  }
  --s.cursor;
  s.text.erase(s.cursor, 1);
}

void word_left(EditState& s) {
  while (s.cursor > 0 && !is_word_char(s.text[s.cursor - 1])) --s.cursor;
  while (s.cursor > 0 && is_word_char(s.text[s.cursor - 1])) --s.cursor;
}

void word_right(EditState& s) {
  while (s.cursor < s.text.size() && is_word_char(s.text[s.cursor])) ++s.cursor;
  while (s.cursor < s.text.size() && !is_word_char(s.text[s.cursor])) ++s.cursor;
}

// The navigation keys of the keyboard with their modifiers.  Alt with them, and Ctrl with the
// ones the table gives no Ctrl meaning, do nothing at all.
EditKey navigation_key(KeyName name, std::uint8_t mods) {
  if ((mods & kAlt) != 0) return EditKey::ignored;
  const bool ctrl = (mods & kCtrl) != 0;
  // clang-format off
  switch (name) {
    case KeyName::left: return ctrl ? EditKey::word_left : EditKey::left;
    case KeyName::right: return ctrl ? EditKey::word_right : EditKey::right;
    case KeyName::home: return ctrl ? EditKey::bell : EditKey::home;
    case KeyName::end: return ctrl ? EditKey::delete_to_end : EditKey::end;
    case KeyName::insert: return ctrl ? EditKey::ignored : EditKey::toggle_insert;
    case KeyName::del: return ctrl ? EditKey::ignored : EditKey::del;
    case KeyName::up: case KeyName::down: return ctrl ? EditKey::ignored : EditKey::bell;
    case KeyName::page_up: case KeyName::page_down: return EditKey::bell;
    default: return EditKey::ignored;
  }
  // clang-format on
}

}  // namespace

EditKey edit_key_of_byte(std::uint8_t byte) {
  if (byte >= 32) return EditKey::character;
  // clang-format off
  switch (byte) {
    case 1: case 4: case 15: case 16: case 17: case 19: case 22: case 23: case 24: case 25:
    case 26:
      return EditKey::character;
    case 2: return EditKey::word_left;
    case 3: return EditKey::break_key;
    case 5: return EditKey::delete_to_end;
    case 6: return EditKey::word_right;
    case 8: return EditKey::backspace;
    case 9: return EditKey::tab;
    case 10: return EditKey::line_feed;
    case 11: return EditKey::home;
    case 13: return EditKey::enter;
    case 14: return EditKey::end;
    case 18: return EditKey::toggle_insert;
    case 20: return EditKey::function_line;
    case 21: case 27: return EditKey::erase;
    case 28: return EditKey::right;
    case 29: return EditKey::left;
    default: return EditKey::bell;  // 0, 7, 12, 30, 31
  }
  // clang-format on
}

EditKey edit_key_of(const Key& key) {
  switch (key.name) {
    case KeyName::byte: return edit_key_of_byte(key.byte);
    case KeyName::backspace: return (key.mods & kAlt) != 0 ? EditKey::ignored : EditKey::backspace;
    case KeyName::back_tab: return EditKey::bell;
    case KeyName::function: return key.mods != 0 ? EditKey::bell : EditKey::ignored;
    case KeyName::alt_char: {
      const char c = static_cast<char>(key.byte);
      return is_word_char(c) || c == '-' || c == '=' ? EditKey::bell : EditKey::ignored;
    }
    case KeyName::foreign: return EditKey::bell;  // a character it cannot store
    case KeyName::invalid: return EditKey::bell;  // a byte that is no character at all
    case KeyName::unknown: return EditKey::ignored;
    default: return navigation_key(key.name, key.mods);
  }
}

EditKey LineEnds::key_of_byte(std::uint8_t byte) {
  const bool after_cr = std::exchange(after_cr_, byte == 13);
  if (byte == 10 && !after_cr) return EditKey::enter;
  return edit_key_of_byte(byte);
}

EditKey LineEnds::key_of(const Key& key) {
  if (key.name == KeyName::byte) return key_of_byte(key.byte);
  after_cr_ = false;
  return edit_key_of(key);
}

void place_batch(EditState& state) {
  place(state, state.batch);
  state.batch.clear();
}

EditOutcome apply_key(EditState& s, EditKey key, std::uint8_t byte) {
  if (key == EditKey::character) {
    if (s.batch.size() >= kBatchSize) place_batch(s);
    s.batch.push_back(static_cast<char>(byte));
    return EditOutcome::none;
  }
  place_batch(s);  // every other key, an ignored one too, comes after the characters before it
  if (switches_insert_off(key)) s.insert = false;
  // clang-format off
  switch (key) {
    case EditKey::enter: return EditOutcome::end_line;
    case EditKey::backspace: backspace(s); break;
    case EditKey::del: if (s.cursor < s.text.size()) s.text.erase(s.cursor, 1); break;
    case EditKey::left: if (s.cursor > 0) --s.cursor; break;
    case EditKey::right:
      if (s.cursor < s.text.size()) {
        ++s.cursor;
      } else {
        place(s, " ");  // at the end it types a space, as the space bar would
      }
      break;
    case EditKey::home: s.cursor = 0; break;
    case EditKey::end: s.cursor = s.text.size(); break;
    case EditKey::word_left: word_left(s); break;
    case EditKey::word_right: word_right(s); break;
    case EditKey::delete_to_end: s.text.erase(s.cursor); break;
    case EditKey::erase: s.text.clear(); s.cursor = 0; break;
    case EditKey::toggle_insert: s.insert = !s.insert; break;
    case EditKey::tab: place(s, std::string(8 - s.cursor % 8, ' ')); break;
    case EditKey::break_key: return EditOutcome::break_program;
    case EditKey::function_line: return EditOutcome::toggle_function_line;
    case EditKey::bell: ++s.bells; break;
    default: break;  // line_feed, ignored
  }
  // clang-format on
  return EditOutcome::none;
}

EditOutcome apply_input_key(EditState& state, LineEnds& ends, const Key& key) {
  return apply_key(state, ends.key_of(key), key.byte);
}

// ---- The view on the screen ----

LineView::LineView(bool echo) : echo_(echo) {
  const Console& c = console();
  plain_ = c.plain;
  if (echo_ && !plain_ && c.column > c.width) screen_next_row();  // the prompt ended there
  row0_ = c.row;
  column0_ = std::min(c.column, c.width);
}

// The text begins where the prompt ended, whatever the width; on a screen too narrow for that
// column it begins in column 1 of the next row, so that a resize never puts it over the prompt.
LineView::Cell LineView::cell_of(std::size_t index) const {
  const int width = console().width;
  const bool next_row = column0_ > width;
  const long linear = static_cast<long>(next_row ? 0 : column0_ - 1) + static_cast<long>(index);
  return Cell{row0_ + (next_row ? 1 : 0) + static_cast<int>(linear / width),
              static_cast<int>(linear % width) + 1};
}

// Scrolls the output area until the cell of `index` stands in it.
void LineView::scroll_to_show(std::size_t index) {
  const int last_row = console().height - 1;
  while (cell_of(index).row > last_row) {
    screen_scroll_area();
    --row0_;
  }
}

// Writes `cells` from text index `from`, a row at a time; rows scrolled away are skipped.
void LineView::put_run(std::size_t from, std::string_view cells) {
  const int width = console().width;
  while (!cells.empty()) {
    const Cell at = cell_of(from);
    const std::size_t n = std::min(cells.size(), static_cast<std::size_t>(width - at.column + 1));
    if (at.row >= 1) screen_put_cells(at.row, at.column, cells.substr(0, n));
    cells.remove_prefix(n);
    from += n;
  }
}

void LineView::place_cursor(std::size_t index) {
  const Cell at = cell_of(index);
  console_move_cursor(std::max(at.row, 1), at.column);
}

void LineView::show(const EditState& state) {
  if (!echo_) return;
  if (plain_) {
    show_plain(state);
    return;
  }
  const std::string& text = state.text;
  std::size_t first = 0;
  const std::size_t common = std::min(text.size(), shown_.size());
  while (first < common && text[first] == shown_[first]) ++first;
  if (first == text.size() && first == shown_.size() && state.cursor == cursor_) return;
  scroll_to_show(std::max(text.empty() ? 0 : text.size() - 1, state.cursor));
  put_run(first, std::string_view(text).substr(first));
  if (shown_.size() > text.size()) {
    const std::size_t from = std::max(first, text.size());
    put_run(from, std::string(shown_.size() - from, ' '));
  }
  shown_ = text;
  cursor_ = state.cursor;
  place_cursor(cursor_);
}

// The terminal's cursor stands at `cursor_` of what is shown.  Back with BS to the first
// changed position (or the new cursor when that comes first), the text from there written
// again, blanks over what it no longer covers, and back with BS to the new cursor.
void LineView::show_plain(const EditState& state) {
  const std::string& text = state.text;
  std::size_t first = 0;
  const std::size_t common = std::min(text.size(), shown_.size());
  while (first < common && text[first] == shown_[first]) ++first;
  if (first == text.size() && first == shown_.size() && state.cursor == cursor_) return;
  std::size_t at = cursor_;
  const std::size_t back_to = std::min(first, state.cursor);
  if (at > back_to) {
    screen_plain_back(at - back_to);
    at = back_to;
  }
  // The rest of the text written again: that is also how the cursor moves forward.
  if (text.size() > at) {
    screen_plain_cells(std::string_view(text).substr(at));
    at = text.size();
  }
  if (shown_.size() > at) {
    screen_plain_cells(std::string(shown_.size() - at, ' '));
    at = shown_.size();
  }
  if (at > state.cursor) screen_plain_back(at - state.cursor);
  shown_ = text;
  cursor_ = state.cursor;
}

void LineView::clear_for_resize() {
  if (!echo_ || plain_) return;
  put_run(0, std::string(shown_.size(), ' '));
}

void LineView::lay_out_again(const EditState& state, int rows_moved) {
  if (!echo_ || plain_) return;
  row0_ -= rows_moved;
  scroll_to_show(std::max(state.text.empty() ? 0 : state.text.size() - 1, state.cursor));
  put_run(0, state.text);
  shown_ = state.text;
  cursor_ = state.cursor;
  place_cursor(cursor_);
}

void LineView::show_cursor(bool insert) {
  if (echo_) screen_cursor(insert ? CursorShape::half_block : CursorShape::underline);
}

void LineView::hide_cursor() {
  if (echo_) screen_cursor(CursorShape::hidden);
}

void LineView::leave_after_text() {
  if (!echo_) return;
  if (plain_) {
    EditState at_end;
    at_end.text = shown_;
    at_end.cursor = shown_.size();
    show_plain(at_end);
    return;
  }
  const int width = console().width;
  if (!shown_.empty() && cell_of(shown_.size() - 1).column == width) {
    console_move_cursor(std::max(cell_of(shown_.size() - 1).row, 1), width + 1);
    return;
  }
  place_cursor(shown_.size());
}

}  // namespace rt
