// Decoding the bytes of a terminal keyboard into keys, and the keyboard of the terminal in use
// as their source.
//
// Sequences known here (ESC is byte 27; m is the xterm modifier parameter, 1 + the sum of
// Shift 1, Alt 2, Ctrl 4, with Meta 8 taken as Alt):
//   ESC [ A B C D        Up Down Right Left      ESC [ 1 ; m A ...   the same with modifiers
//   ESC [ H, ESC [ F     Home, End               ESC O A B C D H F   the same (cursor key mode)
//   ESC [ n ~            1 Home, 2 Ins, 3 Del, 4 End, 5 PgUp, 6 PgDn, 7 Home, 8 End (rxvt),
//                        11-15 F1-F5, 17-21 F6-F10, 23 F11, 24 F12; ESC [ n ; m ~ with modifiers
//                        25 26 28 29 31-34: Shift-F3 to Shift-F10 of the Linux console
//   ESC [ n $ ^ @        rxvt: the key of ESC [ n ~ with Shift, Ctrl, Ctrl-Shift
//   ESC O P Q R S        F1-F4 (xterm, tmux, screen); ESC [ 1 ; m P ... with modifiers
//   ESC [ [ A-E          F1-F5 of the Linux console
//   ESC [ Z              Shift-Tab
//   ESC [ a b c d        rxvt: Shift with Up Down Right Left; ESC O a b c d: Ctrl with them
//   ESC O M, ESC O j-y   the keypad in application mode: Enter, * + , - . / and 0-9
//   ESC x                Alt with the key x (ESC ESC [ ... is Alt with a sequence, rxvt)
//   ESC alone            Esc, when no byte follows within kEscWaitMs
// Any other sequence is read to its final byte and dropped.  An X10 mouse report (ESC [ M and
// three bytes) is dropped whole.
//
// Bytes from 128 up are UTF-8 unless the locale's character set is a single-byte one.  A byte
// that is no UTF-8 is never taken for a character: it is one invalid key, which sounds the bell,
// and the byte that showed it was no character (an Enter, the ESC of an arrow) is given back to
// start the next key, so that an 8-bit terminal's é costs no other key.
#include "runtime/terminal/keys.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/terminal/glyphs.h"
#include "runtime/terminal/terminal.h"

namespace rt {

namespace {

constexpr int kEsc = 27;

// A control sequence as read: its numeric parameters (0 where left out) and its final byte.
struct Sequence {
  std::array<int, 4> params{};
  int count = 0;
  bool private_marker = false;
  int final = -1;  // -1: cut short or broken by a byte that has no place in a sequence

  int param(int i) const { return i < count ? params[static_cast<std::size_t>(i)] : 0; }
};

Key named(KeyName name, std::uint8_t mods) { return Key{name, 0, 0, mods}; }
Key function_key(int number, std::uint8_t mods) {
  return Key{KeyName::function, 0, static_cast<std::uint8_t>(number), mods};
}
Key unknown_key() { return Key{}; }

std::uint8_t modifier_bits(int param) {
  if (param < 2) return 0;
  const int bits = param - 1;
  return static_cast<std::uint8_t>((bits & 7) | ((bits & 8) != 0 ? kAlt : 0));
}

// Reads the rest of ESC [ ...: parameter bytes up to the final byte, starting with `b`.
Sequence read_csi(int b, KeyByteSource& more) {
  Sequence s;
  int current = -1;
  auto store = [&] {
    if (s.count < static_cast<int>(s.params.size())) {
      s.params[static_cast<std::size_t>(s.count)] = current < 0 ? 0 : current;
    }
    ++s.count;
    current = -1;
  };
  for (;; b = more.next(kSequenceWaitMs)) {
    if (b < 0) return s;
    if (b >= '0' && b <= '9') {
      current = current < 0 ? b - '0' : std::min(current * 10 + (b - '0'), 9999);
    } else if (b == ';' || b == ':') {
      store();
    } else if (b >= '<' && b <= '?') {
      s.private_marker = true;
    } else if (b == '$' || (b >= 0x40 && b <= 0x7e)) {  // '$' ends rxvt's Shift sequences
      if (current >= 0 || s.count > 0) store();
      s.final = b;
      return s;
    } else if (b < 0x20 || b > 0x7e) {
      return s;  // a control or 8-bit byte: the sequence is broken off, and dropped
    }            // 0x20-0x2f: intermediate bytes, no key uses them
  }
}

// Decodes the key of ESC [ n ~ (and of rxvt's ESC [ n $ / ^ / @).
Key tilde_key(int n, std::uint8_t mods) {
  // clang-format off
  switch (n) {
    case 1: case 7: return named(KeyName::home, mods);
    case 2: return named(KeyName::insert, mods);
    case 3: return named(KeyName::del, mods);
    case 4: case 8: return named(KeyName::end, mods);
    case 5: return named(KeyName::page_up, mods);
    case 6: return named(KeyName::page_down, mods);
    case 23: return function_key(11, mods);
    case 24: return function_key(12, mods);
    case 25: case 26: return function_key(n - 22, mods | kShift);
    case 28: case 29: return function_key(n - 23, mods | kShift);
    default: break;
  }
  // clang-format on
  if (n >= 11 && n <= 15) return function_key(n - 10, mods);
  if (n >= 17 && n <= 21) return function_key(n - 11, mods);
  if (n >= 31 && n <= 34) return function_key(n - 24, mods | kShift);
  return unknown_key();
}

// Up, Down, Right, Left, Home, End by the final byte that xterm and rxvt use for them.
Key cursor_key(int final, std::uint8_t mods) {
  // clang-format off
  switch (final) {
    case 'A': case 'a': return named(KeyName::up, mods);
    case 'B': case 'b': return named(KeyName::down, mods);
    case 'C': case 'c': return named(KeyName::right, mods);
    case 'D': case 'd': return named(KeyName::left, mods);
    case 'H': return named(KeyName::home, mods);
    case 'F': return named(KeyName::end, mods);
    default: return unknown_key();
  }
  // clang-format on
}

Key csi_key(int first, KeyByteSource& more) {
  const Sequence s = read_csi(first, more);
  if (s.final < 0 || s.private_marker) return unknown_key();
  // ESC [ 1 ; m X carries the modifiers in the second parameter; some terminals send ESC [ m X.
  const std::uint8_t mods = modifier_bits(s.count >= 2 ? s.param(1) : s.param(0));
  // clang-format off
  switch (s.final) {
    case 'A': case 'B': case 'C': case 'D': case 'H': case 'F':
      return cursor_key(s.final, mods);
    case 'a': case 'b': case 'c': case 'd':
      return cursor_key(s.final, kShift);
    case 'P': case 'Q': case 'R': case 'S':
      return function_key(s.final - 'P' + 1, mods);
    case 'Z':
      return named(KeyName::back_tab, kShift);
    case '~':
      return tilde_key(s.param(0), modifier_bits(s.param(1)));
    case '$': return tilde_key(s.param(0), kShift);
    case '^': return tilde_key(s.param(0), kCtrl);
    case '@': return tilde_key(s.param(0), kCtrl | kShift);
    case '[': {  // Linux console F1-F5
      const int b = more.next(kSequenceWaitMs);
      return b >= 'A' && b <= 'E' ? function_key(b - 'A' + 1, 0) : unknown_key();
    }
    case 'M':
      if (s.count == 0) {  // an X10 mouse report: button, column and row bytes follow
        for (int i = 0; i < 3 && more.next(kSequenceWaitMs) >= 0; ++i) {
        }
      }
      return unknown_key();
    default:
      return unknown_key();
  }
  // clang-format on
}

// Decodes ESC O x: the cursor and function keys in the terminal's cursor key mode, and the
// keypad.
Key ss3_key(int b, KeyByteSource& more) {
  int mods_param = 0;
  while (b >= '0' && b <= '9') {  // old xterm: ESC O 5 D
    mods_param = std::min(mods_param * 10 + (b - '0'), 99);
    b = more.next(kSequenceWaitMs);
  }
  const std::uint8_t mods = modifier_bits(mods_param);
  static constexpr std::string_view kKeypad = "*+,-./0123456789";  // ESC O j to ESC O y
  if (b < 0) return unknown_key();
  if (b >= 'P' && b <= 'S') return function_key(b - 'P' + 1, mods);
  if (b >= 'a' && b <= 'd') return cursor_key(b, kCtrl);
  if (b == 'M') return Key::of_byte(13);
  if (b == 'X') return Key::of_byte('=');
  if (b >= 'j' && b <= 'y')
    return Key::of_byte(static_cast<std::uint8_t>(kKeypad[static_cast<std::size_t>(b - 'j')]));
  return cursor_key(b, mods);
}

// The bytes that may follow the lead byte `lead` of a UTF-8 character: continuation bytes, fewer
// after the leads whose whole range would hold overlong forms, surrogates or code points beyond
// U+10FFFF.
std::pair<int, int> second_byte_range(int lead) {
  // clang-format off
  switch (lead) {
    case 0xe0: return {0xa0, 0xbf};
    case 0xed: return {0x80, 0x9f};
    case 0xf0: return {0x90, 0xbf};
    case 0xf4: return {0x80, 0x8f};
    default: return {0x80, 0xbf};
  }
  // clang-format on
}

// A UTF-8 character whose lead byte is `first`, as its DOS code page byte.  A byte that cannot
// continue it ends it as an invalid one and is given back: it is the first byte of the next
// key (an 8-bit terminal's é followed by Enter or an arrow loses neither).
Key utf8_key(int first, KeyByteSource& more) {
  const int continuation = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : 1;
  std::string bytes(1, static_cast<char>(first));
  for (int i = 0; i < continuation; ++i) {
    const auto [low, high] = i == 0 ? second_byte_range(first) : std::pair{0x80, 0xbf};
    const int b = more.next(kSequenceWaitMs);
    if (b < low || b > high) {
      if (b >= 0) more.put_back(b);
      return named(KeyName::invalid, 0);
    }
    bytes.push_back(static_cast<char>(b));
  }
  if (const std::optional<std::uint8_t> code = code_page_byte(bytes)) return Key::of_byte(*code);
  return named(KeyName::foreign, 0);
}

// A key that starts with any byte but ESC.
Key plain_key(int first, KeyByteSource& more) {
  if (first == 127) return named(KeyName::backspace, 0);
  if (first < 0x80) return Key::of_byte(static_cast<std::uint8_t>(first));
  if (single_byte_character_set()) {
    const std::optional<std::uint8_t> code =
        code_page_byte_of_set(static_cast<std::uint8_t>(first));
    return code ? Key::of_byte(*code) : named(KeyName::foreign, 0);
  }
  if (first >= 0xc2 && first <= 0xf4) return utf8_key(first, more);
  return named(KeyName::invalid, 0);  // a continuation byte alone, or a lead of no character
}

}  // namespace

Key decode_key(int first, KeyByteSource& more) {
  if (first != kEsc) return plain_key(first, more);
  int b = more.next(kEscWaitMs);
  bool alt = false;
  while (b == kEsc) {  // ESC ESC ...: Alt with the key that follows
    alt = true;
    b = more.next(kEscWaitMs);
  }
  if (b < 0) return Key::of_byte(kEsc);
  Key key;
  if (b == '[' || b == 'O') {
    const int after = more.next(kEscWaitMs);
    if (after < 0) return Key{KeyName::alt_char, static_cast<std::uint8_t>(b), 0, kAlt};
    key = b == '[' ? csi_key(after, more) : ss3_key(after, more);
  } else {
    alt = true;
    key = plain_key(b, more);
    if (key.name == KeyName::byte) key.name = KeyName::alt_char;
  }
  if (alt && key.name != KeyName::unknown) key.mods |= kAlt;
  return key;
}

int TerminalKeyboard::next(int timeout_ms) {
  if (held_ != kNoKey) return std::exchange(held_, kNoKey);
  return terminal().read_key_byte(timeout_ms);
}

bool TerminalKeyboard::key_waiting() {
  if (held_ == kNoKey) {
    const int b = terminal().read_key_byte(0);
    if (b >= 0) held_ = b;
  }
  return held_ != kNoKey;
}

}  // namespace rt
