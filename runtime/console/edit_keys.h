// What the keys of console input do to a line, as the line editor names them, and the line ends
// that console input keeps across its lines.  Declared apart from the line editor
// (line_editor.h, which defines them), so that the console's state can hold the line ends below
// every module that uses it.
#pragma once

#include <cstdint>

#include "runtime/terminal/keys.h"

namespace rt {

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

}  // namespace rt
