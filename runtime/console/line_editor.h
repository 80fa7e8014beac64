// The line editor of console input: the editing state of one input line and the effect of each
// key on it, which need no terminal, and the view that keeps the line's image on the screen up
// to date through the console's screen primitives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/console/edit_keys.h"
#include "runtime/terminal/keys.h"

namespace rt {

inline constexpr std::size_t kMaxLineLength = 255;
inline constexpr std::size_t kBatchSize = 16;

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
