// Keys of the keyboard as console input tells them apart, decoded from the bytes a terminal
// sends: single bytes for characters and control characters, escape sequences for the arrows,
// the editing keys and the function keys (xterm and its family, the Linux console, tmux and
// screen, rxvt), UTF-8 for characters beyond ASCII; and the keyboard of the terminal in use, which
// gives those bytes.
#pragma once

#include <cstdint>

#include "runtime/terminal/terminal.h"

namespace rt {

/// What a key is, without its modifiers.
enum class KeyName : std::uint8_t {
  byte,       // a key that sends one byte: a character or a control character (`Key::byte`)
  backspace,  // the Backspace key (byte 127 from a terminal keyboard)
  up,
  down,
  left,
  right,
  home,
  end,
  insert,
  del,
  page_up,
  page_down,
  back_tab,  // Shift-Tab
  function,  // F1 to F12 (`Key::number`)
  alt_char,  // Alt held with a character key (`Key::byte` the character)
  foreign,   // a character that the DOS code page does not have
  invalid,   // a byte that begins no character and belongs to none: not UTF-8
  unknown,   // a sequence not known here, or one cut short: no key at all
};

/// Modifier bits of `Key::mods`, as the terminals encode them.
inline constexpr std::uint8_t kShift = 1;
inline constexpr std::uint8_t kAlt = 2;
inline constexpr std::uint8_t kCtrl = 4;

struct Key {
  KeyName name = KeyName::unknown;
  std::uint8_t byte = 0;    // KeyName::byte, alt_char: the code in the DOS code page
  std::uint8_t number = 0;  // KeyName::function: 1 to 12
  std::uint8_t mods = 0;    // kShift | kAlt | kCtrl

  static Key of_byte(std::uint8_t b) { return Key{KeyName::byte, b, 0, 0}; }
  bool operator==(const Key&) const = default;
};

/// The bytes of the keyboard after the first byte of a key.
class KeyByteSource {
 public:
  virtual ~KeyByteSource() = default;
  /// The next byte, waiting at most `timeout_ms`; a negative value (`kNoKey`) when none came
  /// in that time.
  virtual int next(int timeout_ms) = 0;
  /// Gives back `byte`, the one `next` gave last, so that `next` gives it again: the first
  /// byte of the next key, which the decoder had to read to see that a key had ended.
  virtual void put_back(int byte) = 0;
};

/// The keyboard of the terminal in use as the source of a key's bytes, with one byte of
/// look-ahead, so that console input can tell whether a key waits.
class TerminalKeyboard final : public KeyByteSource {
 public:
  int next(int timeout_ms) override;
  void put_back(int byte) override { held_ = byte; }
  /// A key is waiting: its first byte has come and is held for `next`.  A keyboard that is
  /// gone has none (the wait for a key finds it gone).
  bool key_waiting();

 private:
  int held_ = kNoKey;  // no byte held
};

/// How long a lone ESC waits for a byte that would make it the start of a sequence, and how
/// long a sequence under way waits for its next byte.  A lone ESC is the Esc key.
inline constexpr int kEscWaitMs = 60;
inline constexpr int kSequenceWaitMs = 100;

/// Decodes one key whose first byte is `first`, taking the rest of its bytes from `more`.
/// Every byte of a sequence is consumed, also of a sequence that is not known (the key is then
/// `KeyName::unknown`), so that no part of it is ever taken for typed characters.  Byte 127 is
/// the Backspace key; UTF-8 characters (or the bytes 128 to 255 of a single-byte character set
/// in use) come back as their DOS code page byte, or as `KeyName::foreign` when the code page
/// has no such character.  A byte that is no UTF-8 (a lone continuation byte, a lead byte that
/// no character takes, one whose character is broken off or cut short) is `KeyName::invalid`
/// alone: the byte that broke it off is given back and becomes the next key.
Key decode_key(int first, KeyByteSource& more);

}  // namespace rt
