// The line editor: what every key does to the text, the cursor index and the insert flag; the
// batch and the 255-character limit; which bytes and terminal keys are which edit keys, and
// the line ends across the lines of the input.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/console.h"
#include "runtime/console/line_editor.h"
#include "runtime/terminal/glyphs.h"
#include "runtime/terminal/keys.h"
#include "support/case_names.h"
#include "support/console_fixtures.h"
#include "support/virtual_screen.h"

namespace {

using test_support::PrintTo;

using rt::EditKey;
using rt::EditOutcome;
using rt::EditState;

// One key applied to one state. The last two fields default to no bell and no outcome, so a row
// names them only when it expects something else. Initialisation goes by position, so a row that
// expects an outcome has to write its bell count as well, even when that is 0.
struct KeyCase {
  const char* name;
  std::string text;  // the state before the key
  // The cursor is a zero-based index into the text and may equal its length: 3 in "ABC" stands
  // behind the last character.
  std::size_t cursor;
  bool insert;
  EditKey key;
  std::string want_text;  // and after it
  std::size_t want_cursor;
  bool want_insert;
  int want_bells = 0;
  EditOutcome want_outcome = EditOutcome::none;
};

// Most moves and deletions to the end switch insert off, while backspace, del, tab and the keys
// that do nothing keep it. The word rows use "ab  cd ef", whose words start at 0, 4 and 7: word
// left goes 9 to 7 to 4, or from inside a word to that word's start, and word right from 7 finds
// no further word and stops at the end, 9. A tab fills up to the next multiple of 8, so five
// spaces from 3 but eight from 8. With insert off it overwrites what it passes.
const KeyCase kKeyCases[] = {
    {"EnterEndsAndSwitchesInsertOff", "AB", 1, true, EditKey::enter, "AB", 1, false, 0,
     EditOutcome::end_line},
    {"BackspaceDeletesBefore", "ABC", 2, true, EditKey::backspace, "AC", 1, true},
    {"BackspaceAtStartDeletesFirst", "ABC", 0, false, EditKey::backspace, "BC", 0, false},
    {"BackspaceOnEmptyText", "", 0, false, EditKey::backspace, "", 0, false},
    {"DelAtCursor", "ABC", 1, true, EditKey::del, "AC", 1, true},
    {"DelAtEnd", "ABC", 3, false, EditKey::del, "ABC", 3, false},
    {"LeftMovesBackAndEndsInsert", "ABC", 2, true, EditKey::left, "ABC", 1, false},
    {"LeftAtStart", "ABC", 0, false, EditKey::left, "ABC", 0, false},
    {"RightMoves", "ABC", 1, true, EditKey::right, "ABC", 2, false},
    {"RightAtEndTypesSpace", "AB", 2, false, EditKey::right, "AB ", 3, false},
    {"Home", "ABC", 2, true, EditKey::home, "ABC", 0, false},
    {"End", "ABC", 1, true, EditKey::end, "ABC", 3, false},
    {"WordLeftFromEnd", "ab  cd ef", 9, false, EditKey::word_left, "ab  cd ef", 7, false},
    {"WordLeftOverBlanks", "ab  cd ef", 7, true, EditKey::word_left, "ab  cd ef", 4, false},
    {"WordLeftInsideWord", "ab  cd ef", 5, false, EditKey::word_left, "ab  cd ef", 4, false},
    {"WordLeftPunctuationIsNoWord", "C:\\ZR30", 7, false, EditKey::word_left, "C:\\ZR30", 3, false},
    {"WordLeftAtStart", "ab", 0, false, EditKey::word_left, "ab", 0, false},
    {"WordRightToNextWord", "ab  cd ef", 0, true, EditKey::word_right, "ab  cd ef", 4, false},
    {"WordRightFromBlank", "ab  cd ef", 3, false, EditKey::word_right, "ab  cd ef", 4, false},
    {"WordRightToEnd", "ab  cd ef", 7, false, EditKey::word_right, "ab  cd ef", 9, false},
    {"DeleteToEnd", "ABCDE", 2, true, EditKey::delete_to_end, "AB", 2, false},
    {"EraseEmptiesTheText", "ABCDE", 3, true, EditKey::erase, "", 0, false},
    {"InsOn", "AB", 1, false, EditKey::toggle_insert, "AB", 1, true},
    {"InsOff", "AB", 1, true, EditKey::toggle_insert, "AB", 1, false},
    {"TabAtThreeTypesFive", "ABC", 3, false, EditKey::tab, "ABC     ", 8, false},
    {"TabAtEightTypesEight", "ABCDEFGH", 8, false, EditKey::tab, "ABCDEFGH        ", 16, false},
    {"TabOverwrites", "ABCDEFGHIJ", 1, false, EditKey::tab, "A       IJ", 8, false},
    {"TabInserts", "AB", 1, true, EditKey::tab, "A       B", 8, true},
    {"CtrlC", "AB", 1, true, EditKey::break_key, "AB", 1, true, 0, EditOutcome::break_program},
    {"CtrlT", "AB", 1, true, EditKey::function_line, "AB", 1, true, 0,
     EditOutcome::toggle_function_line},
    {"LineFeedOnlyEndsInsert", "AB", 1, true, EditKey::line_feed, "AB", 1, false},
    {"BellKey", "AB", 1, true, EditKey::bell, "AB", 1, true, 1},
    {"IgnoredKey", "AB", 1, true, EditKey::ignored, "AB", 1, true},
};

class EditKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EditKeys, TextCursorAndMode) {
  const KeyCase& c = GetParam();
  // The batch starts empty, so no waiting characters are placed first and the whole difference
  // comes from the key under test.
  EditState s{c.text, c.cursor, c.insert, "", 0};
  // The key changes the state in place, and the return value carries only what the caller has to
  // act on, such as the end of the line.
  EXPECT_EQ(rt::apply_key(s, c.key), c.want_outcome);
  EXPECT_EQ(s.text, c.want_text);
  EXPECT_EQ(s.cursor, c.want_cursor);
  EXPECT_EQ(s.insert, c.want_insert);
  EXPECT_EQ(s.bells, c.want_bells);
}

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Keys, EditKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Sends each character through the same call as a real key press. The characters may still be
// waiting in the batch afterwards, so a test that looks at the text must first call place_batch or
// press another key.
void type(EditState& s, std::string_view chars) {
  for (char c : chars) rt::apply_key(s, EditKey::character, static_cast<std::uint8_t>(c));
}

// Any key that types no character places the batch before it acts, also one that then does
// nothing at all.
TEST(Batch, TypedCharactersWaitInTheBatchUntilAnotherKey) {
  struct Case {
    EditKey key;
    std::size_t cursor;
  };
  // Placing "ABC" puts the cursor at 3. Left then acts on the placed text and ends at 2, while the
  // other three keys leave the cursor where the batch put it.
  for (const Case& c : {Case{EditKey::left, 2}, Case{EditKey::ignored, 3}, Case{EditKey::bell, 3},
                        Case{EditKey::line_feed, 3}}) {
    SCOPED_TRACE(static_cast<int>(c.key));
    EditState s;
    type(s, "ABC");
    EXPECT_EQ(s.text, "");
    EXPECT_EQ(s.batch, "ABC");
    rt::apply_key(s, c.key);
    EXPECT_EQ(s.text, "ABC");
    EXPECT_EQ(s.batch, "");
    EXPECT_EQ(s.cursor, c.cursor);
  }
}

TEST(Batch, SeventeenthCharacterPlacesTheFirstSixteen) {
  EditState s;
  // Sixteen characters fill the batch without placing it. Only the next one finds no room, so the
  // sixteen go into the text and it starts a new batch alone.
  type(s, "0123456789abcdef");
  EXPECT_EQ(s.text, "");
  type(s, "g");
  EXPECT_EQ(s.text, "0123456789abcdef");
  EXPECT_EQ(s.batch, "g");
  EXPECT_EQ(s.cursor, 16u);
}

TEST(Batch, OverwriteReplacesAndLengthensInsertMovesTheRest) {
  // The three characters go in at index 2. Overwriting replaces "CD" and adds one character at the
  // end, and inserting pushes "CD" behind them. The cursor ends at 2 + 3 = 5 both ways.
  EditState over{"ABCD", 2, false, "", 0};
  type(over, "xyz");
  rt::place_batch(over);
  EXPECT_EQ(over.text, "ABxyz");
  EXPECT_EQ(over.cursor, 5u);
  EditState ins{"ABCD", 2, true, "", 0};
  type(ins, "xyz");
  rt::place_batch(ins);
  EXPECT_EQ(ins.text, "ABxyzCD");
  EXPECT_EQ(ins.cursor, 5u);
}

TEST(Limit, TwoHundredFiftyFiveFitTheNextRingsAndIsDropped) {
  // 250 characters and five more make exactly 255, which is still allowed. The "g" would make 256,
  // so the text keeps its "f" at the end and the bell count goes to 1.
  EditState s{std::string(250, 'a'), 250, false, "", 0};
  type(s, "bcdef");
  rt::place_batch(s);
  EXPECT_EQ(s.text.size(), 255u);
  type(s, "g");
  rt::place_batch(s);
  EXPECT_EQ(s.text.size(), 255u);
  EXPECT_EQ(s.bells, 1);
  EXPECT_EQ(s.text.back(), 'f');
}

TEST(Limit, TheWholeBatchIsDroppedWithOneBell) {
  EditState s{std::string(250, 'a'), 250, false, "", 0};
  // Five of the six would fit, but a batch is placed whole or not at all, so text and cursor stay
  // as they were and the bell rings once, not once per character.
  type(s, "123456");  // one too many
  rt::place_batch(s);
  EXPECT_EQ(s.text, std::string(250, 'a'));
  EXPECT_EQ(s.cursor, 250u);
  EXPECT_EQ(s.bells, 1);
}

TEST(Limit, OverwriteInsideAFullTextIsAllowedInsertIsNot) {
  // The limit is on the resulting length, not on the number of characters typed. Two characters
  // written over indexes 10 and 11 leave the length at 255, whereas one inserted there would make
  // it 256.
  EditState over{std::string(255, 'a'), 10, false, "", 0};
  type(over, "xy");
  rt::place_batch(over);
  EXPECT_EQ(over.text.substr(10, 2), "xy");
  EXPECT_EQ(over.bells, 0);
  EditState ins{std::string(255, 'a'), 10, true, "", 0};
  type(ins, "x");
  rt::place_batch(ins);
  EXPECT_EQ(ins.text, std::string(255, 'a'));
  EXPECT_EQ(ins.bells, 1);
}

TEST(Limit, TabAndRightObeyIt) {
  // A tab is all or nothing like a batch: it does not fill the five places that are left.
  EditState tab{std::string(250, 'a'), 250, false, "", 0};
  rt::apply_key(tab, EditKey::tab);  // 6 spaces would make 256
  EXPECT_EQ(tab.text.size(), 250u);
  EXPECT_EQ(tab.bells, 1);
  // Right at the end of the text types a space, so on a full text it is refused with a bell like
  // any other character.
  EditState right{std::string(255, 'a'), 255, false, "", 0};
  rt::apply_key(right, EditKey::right);
  EXPECT_EQ(right.text.size(), 255u);
  EXPECT_EQ(right.bells, 1);
}

TEST(Mode, InsertSurvivesBackspaceButNotLeft) {
  // Insert is switched on by its key and not in the initial state, so the test also shows that the
  // flag set by one key lasts into the next.
  EditState s{"ABC", 3, false, "", 0};
  rt::apply_key(s, EditKey::toggle_insert);
  rt::apply_key(s, EditKey::backspace);
  EXPECT_TRUE(s.insert);
  rt::apply_key(s, EditKey::left);
  EXPECT_FALSE(s.insert);
}

// The control-character table: every byte below 32, and a few above.
TEST(ByteKeys, ControlCharacters) {
  // The index is the byte itself, four to a row: the third row holds bytes 8 to 11, so 9 is tab.
  // Byte 10 is a line feed here because this function sees one byte without the one before it.
  // Telling a lone LF from the second half of a CR LF is left to LineEnds.
  const EditKey want[32] = {
      EditKey::bell,          EditKey::character,     EditKey::word_left,     EditKey::break_key,
      EditKey::character,     EditKey::delete_to_end, EditKey::word_right,    EditKey::bell,
      EditKey::backspace,     EditKey::tab,           EditKey::line_feed,     EditKey::home,
      EditKey::bell,          EditKey::enter,         EditKey::end,           EditKey::character,
      EditKey::character,     EditKey::character,     EditKey::toggle_insert, EditKey::character,
      EditKey::function_line, EditKey::erase,         EditKey::character,     EditKey::character,
      EditKey::character,     EditKey::character,     EditKey::character,     EditKey::erase,
      EditKey::right,         EditKey::left,          EditKey::bell,          EditKey::bell,
  };
  for (int b = 0; b < 32; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(rt::edit_key_of_byte(static_cast<std::uint8_t>(b)), want[b]);
  }
  EXPECT_EQ(rt::edit_key_of_byte(32), EditKey::character);
  EXPECT_EQ(rt::edit_key_of_byte(127), EditKey::character);  // from standard input, a character
  EXPECT_EQ(rt::edit_key_of_byte(255), EditKey::character);
}

struct TerminalKeyCase {
  rt::Key key;
  EditKey want;
};

// A key known by name alone, with no byte and no number. Function keys and Alt characters need
// those fields, so the table spells them out in full.
rt::Key k(rt::KeyName n, std::uint8_t mods = 0) { return rt::Key{n, 0, 0, mods}; }

// The modifiers decide as much as the key. Shift alone does not change left, and Ctrl makes it a
// word move, as it does for right even with Shift held too. Alt with right is ignored. Some keys
// without an edit function ring the bell and others are silently ignored, so both kinds are
// listed: plain F1 and F12 are ignored, F5 with Shift or Alt rings, Alt with "x" rings and Alt
// with "[" does not. The last row is the default key, which the decoder yields for an unknown
// sequence.
const TerminalKeyCase kTerminalKeys[] = {
    {k(rt::KeyName::backspace), EditKey::backspace},
    {k(rt::KeyName::left), EditKey::left},
    {k(rt::KeyName::left, rt::kShift), EditKey::left},
    {k(rt::KeyName::left, rt::kCtrl), EditKey::word_left},
    {k(rt::KeyName::right, rt::kCtrl | rt::kShift), EditKey::word_right},
    {k(rt::KeyName::right, rt::kAlt), EditKey::ignored},
    {k(rt::KeyName::home), EditKey::home},
    {k(rt::KeyName::home, rt::kCtrl), EditKey::bell},
    {k(rt::KeyName::end), EditKey::end},
    {k(rt::KeyName::end, rt::kCtrl), EditKey::delete_to_end},
    {k(rt::KeyName::insert), EditKey::toggle_insert},
    {k(rt::KeyName::del), EditKey::del},
    {k(rt::KeyName::up), EditKey::bell},
    {k(rt::KeyName::down), EditKey::bell},
    {k(rt::KeyName::up, rt::kCtrl), EditKey::ignored},
    {k(rt::KeyName::page_up), EditKey::bell},
    {k(rt::KeyName::page_down, rt::kCtrl), EditKey::bell},
    {k(rt::KeyName::back_tab, rt::kShift), EditKey::bell},
    {rt::Key{rt::KeyName::function, 0, 1, 0}, EditKey::ignored},
    {rt::Key{rt::KeyName::function, 0, 12, 0}, EditKey::ignored},
    {rt::Key{rt::KeyName::function, 0, 5, rt::kShift}, EditKey::bell},
    {rt::Key{rt::KeyName::function, 0, 5, rt::kAlt}, EditKey::bell},
    {rt::Key{rt::KeyName::alt_char, 'x', 0, rt::kAlt}, EditKey::bell},
    {rt::Key{rt::KeyName::alt_char, '7', 0, rt::kAlt}, EditKey::bell},
    {rt::Key{rt::KeyName::alt_char, '=', 0, rt::kAlt}, EditKey::bell},
    {rt::Key{rt::KeyName::alt_char, '[', 0, rt::kAlt}, EditKey::ignored},
    {rt::Key::of_byte(27), EditKey::erase},
    {rt::Key::of_byte('a'), EditKey::character},
    {rt::Key{}, EditKey::ignored},
};

TEST(TerminalKeys, EditKeyOfEachKey) {
  for (const TerminalKeyCase& c : kTerminalKeys) {
    // The rows have no names, so a failure is identified by the key's fields. Widening them to int
    // makes the stream print numbers, since an 8-bit integer would be printed as a character.
    SCOPED_TRACE(testing::Message()
                 << "name " << static_cast<int>(c.key.name) << " byte " << int{c.key.byte}
                 << " number " << int{c.key.number} << " mods " << int{c.key.mods});
    EXPECT_EQ(rt::edit_key_of(c.key), c.want);
  }
}

// ---- Line ends across the lines of the input ----

// A LF is Enter unless it comes right after a CR, the LF of a CR LF line end, also when that CR
// ended the line before; the same for the bytes of a redirected standard input and for the
// keys of the keyboard that send one byte.
struct LineEndCase {
  const char* name;
  std::string_view bytes;
  std::vector<EditKey> want;
};

// Enter ends a line and line_feed does not, so the number of enters in a row is the number of line
// ends. In "\r\r\n" the LF belongs to the second CR only, which gives two. In "\n\r" the order is
// reversed and nothing pairs up.
const LineEndCase kLineEndCases[] = {
    {"CrLfIsOneLineEnd", "\r\n", {EditKey::enter, EditKey::line_feed}},
    {"LoneLfIsEnter", "a\n", {EditKey::character, EditKey::enter}},
    {"LfAfterLfIsEnter", "\n\n", {EditKey::enter, EditKey::enter}},
    {"CrCrLfIsTwoLineEnds", "\r\r\n", {EditKey::enter, EditKey::enter, EditKey::line_feed}},
    {"ACharacterBetweenEndsThePair", "\rx\n", {EditKey::enter, EditKey::character, EditKey::enter}},
    {"LfCrStaysTwoLineEnds", "\n\r", {EditKey::enter, EditKey::enter}},
};

class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEnds, FromStandardInputAndFromTheKeyboard) {
  const LineEndCase& c = GetParam();
  // Each source needs an object of its own, because it remembers whether the last key was a CR.
  // With a shared one, the LF of "\r\n" would arrive twice, and the second would follow an LF and
  // count as Enter.
  rt::LineEnds from_input;
  rt::LineEnds from_keyboard;
  std::vector<EditKey> input_keys;
  std::vector<EditKey> keyboard_keys;
  for (const char ch : c.bytes) {
    const auto byte = static_cast<std::uint8_t>(ch);
    input_keys.push_back(from_input.key_of_byte(byte));
    keyboard_keys.push_back(from_keyboard.key_of(rt::Key::of_byte(byte)));
  }
  EXPECT_EQ(input_keys, c.want);
  EXPECT_EQ(keyboard_keys, c.want);
}

INSTANTIATE_TEST_SUITE_P(Bytes, LineEnds, ::testing::ValuesIn(kLineEndCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A key that sends no byte between the CR and the LF ends the pair as a character does.
TEST(LineEndsKeys, AKeyWithoutAByteBetweenEndsThePair) {
  rt::LineEnds ends;
  EXPECT_EQ(ends.key_of(rt::Key::of_byte(13)), EditKey::enter);
  // Left has no byte to compare with a CR, yet it must still clear the memory of the one before.
  // Otherwise the LF below would be taken for the rest of a CR LF and the line would not end.
  EXPECT_EQ(ends.key_of(k(rt::KeyName::left)), EditKey::left);
  EXPECT_EQ(ends.key_of(rt::Key::of_byte(10)), EditKey::enter);
}

// ---- The line on the screen ----

class View : public rt_test::ScreenConsoleTest {
 protected:
  // A state with an empty batch and insert off, so that what the view shows depends on the text
  // and the cursor alone.
  static EditState with(std::string text, std::size_t cursor) {
    return EditState{std::move(text), cursor, false, "", 0};
  }
};

TEST_F(View, TextStandsBehindThePromptAndTheCursorAtItsIndex) {
  // The prompt is written before the view is made, and the text begins where it left the cursor.
  // Rows and columns count from 1: the three prompt columns put index 0 in column 4, index 3 in
  // column 7 and index 1 in column 5.
  rt::console_write("Q? ");
  rt::LineView view(true);
  view.show(with("abc", 3));
  rt_test::VirtualScreen v = screen();
  EXPECT_EQ(v.row(1), "Q? abc");
  EXPECT_EQ(v.cursor_row, 1);
  EXPECT_EQ(v.cursor_column, 7);
  EXPECT_EQ(rt::console().column, 7);
  view.show(with("abc", 1));
  EXPECT_EQ(screen().cursor_column, 5);
}

TEST_F(View, WrapsFromTheLastColumnAndMovesBackOverTheRowEnd) {
  // 77 dots leave columns 78 to 80 for "ABC", so "DEFG" wraps to the second row and index 7 stands
  // behind it in column 5.
  rt::console_write(std::string(77, '.'));
  rt::LineView view(true);
  view.show(with("ABCDEFG", 7));
  rt_test::VirtualScreen v = screen();
  EXPECT_EQ(v.row(1), std::string(77, '.') + "ABC");
  EXPECT_EQ(v.row(2), "DEFG");
  EXPECT_EQ(v.cursor_row, 2);
  EXPECT_EQ(v.cursor_column, 5);
  view.show(with("ABCDEFG", 2));  // on "C" in the last column of the row above
  EXPECT_EQ(screen().cursor_row, 1);
  EXPECT_EQ(screen().cursor_column, 80);
}

TEST_F(View, ScrollsTheOutputAreaButNotTheBottomRow) {
  for (int line = 1; line <= 23; ++line) {
    rt::console_write("line " + std::to_string(line));
    rt::console_line_end();
  }
  rt::screen_bottom_row("bottom");
  rt::console_write(std::string(75, '>'));
  rt::LineView view(true);
  view.show(with("0123456789", 10));
  rt_test::VirtualScreen v = screen();
  EXPECT_EQ(v.row(1), "line 2");
  EXPECT_EQ(v.row(23), std::string(75, '>') + "01234");
  EXPECT_EQ(v.row(24), "56789");
  EXPECT_EQ(v.row(25), "bottom");
  EXPECT_EQ(v.cursor_row, 24);
  EXPECT_EQ(v.cursor_column, 6);
}

TEST_F(View, TextEndingInTheLastRowsLastColumnScrollsForTheCursor) {
  // Row 24 is filled exactly, 75 + 5 = 80. The text itself needs no scroll, but the cursor behind
  // it needs a cell, so the text moves up to row 23.
  for (int line = 1; line <= 23; ++line) rt::console_line_end();
  rt::console_write(std::string(75, '>'));
  rt::LineView view(true);
  view.show(with("12345", 5));
  rt_test::VirtualScreen v = screen();
  EXPECT_EQ(v.row(23), std::string(75, '>') + "12345");
  EXPECT_EQ(v.cursor_row, 24);
  EXPECT_EQ(v.cursor_column, 1);
  view.leave_after_text();  // pending move in the last column, then one line end: no empty row
  // Column 81 means that the row is full and the cursor has not yet wrapped. The line end that
  // follows then moves down one row only.
  EXPECT_EQ(rt::console().row, 23);
  EXPECT_EQ(rt::console().column, 81);
  rt::console_line_end();
  EXPECT_EQ(rt::console().row, 24);
  EXPECT_EQ(rt::console().column, 1);
}

TEST_F(View, RewritesFromTheFirstChangeAndBlanksWhatIsNoLongerCovered) {
  rt::console_write("Q? ");
  rt::LineView view(true);
  view.show(with("ABCDEF", 6));
  // Forgets the bytes of the first drawing, so that the searches below see only what the second
  // one sent.
  term_.screen_bytes.clear();
  view.show(with("ABXD", 4));
  EXPECT_EQ(term_.screen_bytes.find("AB"), std::string::npos);
  // The blanks follow the text where the cursor already stands: no move between them.
  EXPECT_NE(term_.screen_bytes.find("\x1b[1;6HXD  "), std::string::npos);
}

TEST_F(View, EmptiedLineShowsOnlyThePrompt) {
  rt::console_write("Q? ");
  rt::LineView view(true);
  view.show(with("ABCDEF", 6));
  view.show(with("", 0));
  // The row is read without its trailing blanks, so the space of the prompt shows only in the
  // cursor column, 4.
  EXPECT_EQ(screen().row(1), "Q?");
  EXPECT_EQ(screen().cursor_column, 4);
}

TEST_F(View, ControlCodesShowAsSymbols) {
  rt::LineView view(true);
  // The "A" is a separate string because a hexadecimal escape takes in every hex digit after it:
  // written together, "\x1aA" would be one escape. Cell 3 holds byte 0x1a, which is 26.
  view.show(with(std::string("\x01\x04\x1a") + "A", 4));
  rt_test::VirtualScreen v = screen();
  EXPECT_EQ(v.cell(1, 1), rt::screen_glyph(1));
  EXPECT_EQ(v.cell(1, 3), rt::screen_glyph(26));
  EXPECT_EQ(v.cell(1, 4), "A");
  // The raw control byte must not reach the terminal, which could act on it instead of showing a
  // symbol.
  EXPECT_EQ(term_.screen_bytes.find('\x01'), std::string::npos);
}

TEST_F(View, PromptEndingInTheLastColumnStartsTheTextOnTheNextRow) {
  rt::console_write(std::string(80, '?'));
  // Checks the starting point: the prompt has filled the row, but the cursor has not wrapped yet.
  ASSERT_EQ(rt::console().column, 81);
  rt::LineView view(true);
  view.show(with("3", 1));
  EXPECT_EQ(screen().row(2), "3");
}

TEST_F(View, WithoutEchoNothingIsDrawn) {
  rt::LineView view(false);
  // Cleared after the view is made, so the test covers the three calls below and not its
  // construction.
  term_.screen_bytes.clear();
  view.show(with("abc", 3));
  view.show_cursor(true);
  view.leave_after_text();
  EXPECT_EQ(term_.screen_bytes, "");
}

TEST_F(View, CursorShapeFollowsTheMode) {
  rt::LineView view(true);
  view.show_cursor(false);
  EXPECT_TRUE(screen().cursor_visible);
  EXPECT_EQ(screen().shape, rt::CursorShape::underline);
  view.show_cursor(true);
  EXPECT_EQ(screen().shape, rt::CursorShape::half_block);
  view.hide_cursor();
  EXPECT_FALSE(screen().cursor_visible);
}

TEST_F(View, FunctionKeyLineOnTheBottomRowAndOffAgain) {
  rt::console_write("Q? ");
  rt::toggle_function_key_line();
  rt_test::VirtualScreen v = screen();
  EXPECT_EQ(v.row(25),
            "1       2       3       4       5       6       7       8       9       10");
  // Each number has a slot eight columns wide, so the tenth starts at 9 * 8 + 1 = 73 and takes two
  // cells.
  EXPECT_EQ(v.cell(25, 73), "1");
  EXPECT_EQ(v.cell(25, 74), "0");
  // The same call switches the line off again and must also blank the row it had used.
  rt::toggle_function_key_line();
  EXPECT_EQ(screen().row(25), "");
}

}  // namespace
