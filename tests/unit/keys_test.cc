// Decoding of terminal keyboard bytes: the sequences of the common terminals, the lone Esc,
// Alt, UTF-8, and unknown or broken sequences that must be swallowed whole.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/terminal/keys.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

using rt::Key;
using rt::KeyName;
using rt::kAlt;
using rt::kCtrl;
using rt::kShift;

// Plays bytes; -1 in the script stands for a pause longer than any wait.
class ScriptedBytes final : public rt::KeyByteSource {
 public:
  explicit ScriptedBytes(std::deque<int> bytes) : bytes_(std::move(bytes)) {}
  int next(int) override {
    if (bytes_.empty()) return -1;
    const int b = bytes_.front();
    bytes_.pop_front();
    return b;
  }
  void put_back(int byte) override { bytes_.push_front(byte); }

 private:
  std::deque<int> bytes_;
};

constexpr std::size_t kNoPause = std::string_view::npos;

struct DecodeCase {
  std::string_view bytes;
  Key expected;
  std::size_t pause_at = kNoPause;  // a pause comes after this many bytes
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  test_support::print_bytes(c.bytes, os);
  if (c.pause_at != kNoPause) *os << " with a pause after " << c.pause_at;
}

Key named(KeyName n, std::uint8_t mods = 0) { return Key{n, 0, 0, mods}; }
Key fkey(int number, std::uint8_t mods = 0) {
  return Key{KeyName::function, 0, static_cast<std::uint8_t>(number), mods};
}
Key alt(char c) { return Key{KeyName::alt_char, static_cast<std::uint8_t>(c), 0, kAlt}; }
Key byte(int b) { return Key::of_byte(static_cast<std::uint8_t>(b)); }
const Key kUnknown{};
const Key kInvalid{KeyName::invalid, 0, 0, 0};

std::string describe(const Key& k) {
  return "name " + std::to_string(static_cast<int>(k.name)) + " byte " + std::to_string(k.byte) +
         " number " + std::to_string(k.number) + " mods " + std::to_string(k.mods);
}

// clang-format off
const DecodeCase kCases[] = {
    // single bytes
    {"a", byte('a')},
    {"\x03", byte(3)},
    {"\x0d", byte(13)},
    {"\x7f", named(KeyName::backspace)},
    {"\x08", byte(8)},
    // xterm family, tmux and screen
    {"\x1b[A", named(KeyName::up)},
    {"\x1b[B", named(KeyName::down)},
    {"\x1b[C", named(KeyName::right)},
    {"\x1b[D", named(KeyName::left)},
    {"\x1bOD", named(KeyName::left)},
    {"\x1b[H", named(KeyName::home)},
    {"\x1b[F", named(KeyName::end)},
    {"\x1bOH", named(KeyName::home)},
    {"\x1b[1;5D", named(KeyName::left, kCtrl)},
    {"\x1b[1;5C", named(KeyName::right, kCtrl)},
    {"\x1b[1;5F", named(KeyName::end, kCtrl)},
    {"\x1b[1;5H", named(KeyName::home, kCtrl)},
    {"\x1b[1;2A", named(KeyName::up, kShift)},
    {"\x1b[1;3D", named(KeyName::left, kAlt)},
    {"\x1b[1;9D", named(KeyName::left, kAlt)},  // Meta counts as Alt
    {"\x1b[5D", named(KeyName::left, kCtrl)},   // older xterm
    {"\x1bO5D", named(KeyName::left, kCtrl)},
    {"\x1b[1~", named(KeyName::home)},
    {"\x1b[2~", named(KeyName::insert)},
    {"\x1b[3~", named(KeyName::del)},
    {"\x1b[4~", named(KeyName::end)},
    {"\x1b[5~", named(KeyName::page_up)},
    {"\x1b[6~", named(KeyName::page_down)},
    {"\x1b[5;5~", named(KeyName::page_up, kCtrl)},
    {"\x1b[3;5~", named(KeyName::del, kCtrl)},
    {"\x1b[Z", named(KeyName::back_tab, kShift)},
    {"\x1bOP", fkey(1)},
    {"\x1bOS", fkey(4)},
    {"\x1b[1;2P", fkey(1, kShift)},
    {"\x1b[1;5S", fkey(4, kCtrl)},
    {"\x1b[15~", fkey(5)},
    {"\x1b[17~", fkey(6)},
    {"\x1b[21~", fkey(10)},
    {"\x1b[23~", fkey(11)},
    {"\x1b[24~", fkey(12)},
    {"\x1b[15;5~", fkey(5, kCtrl)},
    {"\x1b[24;3~", fkey(12, kAlt)},
    // Linux console
    {"\x1b[[A", fkey(1)},
    {"\x1b[[E", fkey(5)},
    {"\x1b[25~", fkey(3, kShift)},
    {"\x1b[34~", fkey(10, kShift)},
    // rxvt
    {"\x1b[7~", named(KeyName::home)},
    {"\x1b[8~", named(KeyName::end)},
    {"\x1bOd", named(KeyName::left, kCtrl)},
    {"\x1bOc", named(KeyName::right, kCtrl)},
    {"\x1b[d", named(KeyName::left, kShift)},
    {"\x1b[2^", named(KeyName::insert, kCtrl)},
    {"\x1b[3$", named(KeyName::del, kShift)},
    {"\x1b[11^", fkey(1, kCtrl)},
    {"\x1b\x1b[A", named(KeyName::up, kAlt)},
    // keypad in application mode
    {"\x1bOM", byte(13)},
    {"\x1bOp", byte('0')},
    {"\x1bOk", byte('+')},
    // Esc and Alt
    {"\x1b", byte(27), 1},
    {"\x1b\x1b", byte(27), 2},
    {"\x1b" "a", alt('a')},
    {"\x1b" "5", alt('5')},
    {"\x1b[", alt('['), 2},
    {"\x1bO", alt('O'), 2},
    {"\x1b\x7f", named(KeyName::backspace, kAlt)},
    // UTF-8 characters as the DOS code page
    {"\xc3\xa9", byte(0x82)},      // e acute
    {"\xe2\x94\x80", byte(0xc4)},  // box line
    {"\xc2\xa0", byte(0xff)},
    {"\xc3\xa3", named(KeyName::foreign, 0)},  // a tilde: not in the code page
    // bytes that are no UTF-8: each is a key of its own, and the byte that broke a character
    // off is the next key (the 'z' after every case, here the Enter or the ESC)
    {"\xe2\x82", kInvalid, 2},    // cut short
    {"\x80", kInvalid},            // a continuation byte alone
    {"\xc1", kInvalid},            // a lead that only an overlong form has
    {"\xf8", kInvalid},            // a lead of no character
    {"\xe9", kInvalid},            // e acute of an 8-bit terminal, with 'z' after it
    // unknown and broken sequences are swallowed whole
    {"\x1b[99~", kUnknown},
    {"\x1b[1;5X", kUnknown},
    {"\x1b[?1;2c", kUnknown},
    {"\x1b[<0;13;4M", kUnknown},
    {"\x1b[M !!", kUnknown},
    {"\x1b[200~", kUnknown},
    {"\x1b[[Z", kUnknown},
    {"\x1bOz", kUnknown},
    {"\x1b[1;", kUnknown, 4},
};
// clang-format on

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, KeyAndNothingLeftOver) {
  const DecodeCase& c = GetParam();
  std::deque<int> script;
  for (std::size_t i = 0; i < c.bytes.size(); ++i) {
    if (i == c.pause_at) script.push_back(-1);
    script.push_back(static_cast<unsigned char>(c.bytes[i]));
  }
  if (c.pause_at == c.bytes.size()) script.push_back(-1);
  script.push_back('z');  // the next key, which the decoder must not touch
  const int first = script.front();
  script.pop_front();
  ScriptedBytes more(std::move(script));
  const Key key = rt::decode_key(first, more);
  EXPECT_EQ(key, c.expected) << describe(key);
  int after = more.next(0);
  if (after == -1) after = more.next(0);  // the pause itself may be left
  EXPECT_EQ(after, 'z');
}

INSTANTIATE_TEST_SUITE_P(Terminals, Decode, ::testing::ValuesIn(kCases));

// A run of keyboard bytes decoded key after key, as console input takes them: a byte that is no
// UTF-8 is one invalid key, and what follows it is decoded as if it had not been there.
struct RunCase {
  const char* name;
  std::string_view bytes;
  std::vector<Key> keys;
};

// clang-format off
const RunCase kRunCases[] = {
    {"LoneByteThenEnter",          "\xe9\r",                {kInvalid, byte(13)}},
    {"LoneByteThenLeft",           "\xe9\x1b[D",            {kInvalid, named(KeyName::left)}},
    {"LoneByteThenCharacter",      "\xe9\xc3\xa9",          {kInvalid, byte(0x82)}},
    {"CharacterThenLoneByte",      "\xc3\xa9\xe9" "A",      {byte(0x82), kInvalid, byte('A')}},
    {"BrokenOffByEnter",           "\xe2\x94\r",            {kInvalid, byte(13)}},
    {"TwoLoneBytes",               "\xe9\xe9",              {kInvalid, kInvalid}},
    {"OverlongForm",               "\xe0\x80",              {kInvalid, kInvalid}},
    {"Surrogate",                  "\xed\xa0\x80",          {kInvalid, kInvalid, kInvalid}},
    {"BeyondTheLastCodePoint",     "\xf4\x90" "A",          {kInvalid, kInvalid, byte('A')}},
    {"AltWithALoneByteThenEnter",  "\x1b\xe9\r",            {Key{KeyName::invalid, 0, 0, kAlt}, byte(13)}},
};
// clang-format on

class DecodeRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(DecodeRun, EveryByteAfterAnInvalidOneIsAKeyOfItsOwn) {
  const RunCase& c = GetParam();
  std::deque<int> script;
  for (const char b : c.bytes) script.push_back(static_cast<unsigned char>(b));
  ScriptedBytes more(std::move(script));
  std::vector<Key> keys;
  for (int first = more.next(0); first >= 0; first = more.next(0))
    keys.push_back(rt::decode_key(first, more));
  ASSERT_EQ(keys.size(), c.keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    EXPECT_EQ(keys[i], c.keys[i]) << "key " << i << ": " << describe(keys[i]);
}

INSTANTIATE_TEST_SUITE_P(InvalidBytes, DecodeRun, ::testing::ValuesIn(kRunCases),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
