// The line editor of console input: the editing state of one input line and the effect of each
// key on it, which need no terminal, and the view that keeps the line's image on the screen up
// to date through the console's screen primitives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/terminal/keys.h"

namespace rt {

inline constexpr std::size_t kMaxLineLength = 255;
inline constexpr std::size_t kBatchSize = 16;

/// What a key does to the line (`apply_key`).  Every key but `character` first places the
/// characters typed before it; "insert off" marks the keys that also switch insert mode off.
enum class EditKey : std::uint8_t {
  character,      // types its character
  enter,          // ends the line (insert off)
  line_feed,      // the LF of a CR LF line end (`LineEnds`): nothing more (insert off)
  backspace,      // deletes the character before the cursor; at the start, the first one
  del,            // deletes the character at the cursor
  left,           // the cursor one character left (insert off)
  right,          // the cursor one character right; at the end it types a space (insert off)
  home,           // the cursor to the start (insert off)
  end,            // the cursor to the end (insert off)
  word_left,      // the cursor to the start of the word before it (insert off)
  word_right,     // the cursor to the start of the next word (insert off)
  delete_to_end,  // deletes from the cursor to the end (insert off)
  erase,          // empties the line (insert off)
  toggle_insert,  // insert mode on or off
  tab,            // types blanks up to the next multiple of 8 columns
  break_key,      // ends the program with a break (`EditOutcome::break_program`)
  function_line,  // shows or blanks the function-key line (`EditOutcome::toggle_function_line`)
  bell,           // asks for one bell, nothing else
  ignored,        // nothing at all: keys without a use, F1 to F12 (no text is assigned to them)
};

/// The edit key of a byte: a key of the keyboard that sends one byte, or a byte of a
/// redirected standard input.  Bytes 32 to 255 and 1, 4, 15, 16, 17, 19, 22 to 26 type
/// themselves; every other byte acts as its control character, 10 as `line_feed` (`LineEnds`
/// makes a LF that follows no CR Enter).
EditKey edit_key_of_byte(std::uint8_t byte);
/// The edit key of a key decoded from the terminal keyboard.
EditKey edit_key_of(const Key& key);

/// The line ends of the input, across its lines: CR (13) ends a line, and so does LF (10) (a
/// text line on this host ends with one, and a terminal in Emacs, expect and tmux's keypad send
/// one for Enter), except right after a CR, where it is the second half of that CR LF line end
/// (`EditKey::line_feed`), also when the CR ended the line before.  Console input keeps one for the
/// run and asks it the edit key of every key and byte of its input.
class LineEnds {
 public:
  /// The edit key of the next byte of the input (a redirected standard input, or a key of the
  /// keyboard that sends one byte).
  EditKey key_of_byte(std::uint8_t byte);
  /// The edit key of the next key of the terminal keyboard.
  EditKey key_of(const Key& key);

 private:
  bool after_cr_ = false;  // the latest byte or key of the input was 13
};

/// The editing state of one input line; a fresh one for every line.
struct EditState {
  std::string text;        // 0 to 255 characters
  std::size_t cursor = 0;  // 0 (before the first character) to text.size()
  bool insert = false;     // off: overwrite mode
  std::string batch;       // typed characters not yet placed into the text, at most 16
  int bells = 0;           // bells the key handling asked for; the caller sounds and clears them
};

/// What the caller must do after a key, beyond showing the new state.
enum class EditOutcome { none, end_line, break_program, toggle_function_line };

/// Places the batch into the text at the cursor, inserting or overwriting by the mode, and
/// moves the cursor past it.  When the text would grow past 255 characters the whole batch is
/// dropped and one bell is asked for.  The batch is empty afterwards.
void place_batch(EditState& state);

/// Applies one key.  A typed character (`byte`) joins the batch, which is placed first when it
/// is full; every other key places the batch, then acts (an ignored key does nothing more).
EditOutcome apply_key(EditState& state, EditKey key, std::uint8_t byte = 0);

/// Applies the next key of the input: its edit key, as `ends` tells it, with `apply_key`.
EditOutcome apply_input_key(EditState& state, LineEnds& ends, const Key& key);

/// The image of the line on the screen: the text from the position where typing began,
/// wrapping from the last column to column 1 of the next row and scrolling the output area when
/// it passes the area's last row.  Without echo it draws nothing.  On a plain screen (no escape
/// sequences) it is the line as typed: the cursor goes back with BS and forward by writing the
/// characters again, and the text runs on as the terminal wraps it.
class LineView {
 public:
  /// Begins the line at the console cursor, or at column 1 of the next row when the cursor
  /// column is width + 1 (a pending move).
  explicit LineView(bool echo);

  bool echo() const noexcept { return echo_; }

  /// Brings the screen up to `state`'s text and cursor: rewrites the text from the first
  /// changed position, blanks what it no longer covers and places the screen cursor at the
  /// cursor index (the console cursor follows it).
  void show(const EditState& state);
  /// Shows the screen cursor in the shape of the mode (while waiting for a key), or hides it.
  void show_cursor(bool insert);
  void hide_cursor();
  /// Puts the screen cursor and the console cursor after the text: in the last column with a
  /// pending move when the text ends there.
  void leave_after_text();

  /// Around a change of the screen's size: `clear_for_resize` takes the text off the console's
  /// copy of the screen; `lay_out_again` draws `state` afresh for the new width, from the
  /// start position moved up by `rows_moved` rows.
  void clear_for_resize();
  void lay_out_again(const EditState& state, int rows_moved);

 private:
  struct Cell {
    int row;
    int column;
  };
  Cell cell_of(std::size_t index) const;
  void scroll_to_show(std::size_t index);
  void put_run(std::size_t from, std::string_view cells);
  void place_cursor(std::size_t index);
  void show_plain(const EditState& state);

  bool echo_;
  bool plain_ = false;
  // Where the prompt left the cursor, and index 0 stands (in column 1 of the next row while the
  // screen is narrower than the column); the row drops below 1 when it has scrolled away.
  int row0_ = 1;
  int column0_ = 1;
  std::string shown_;
  std::size_t cursor_ = 0;
};

}  // namespace rt
