// PLOVANTE on a real terminal: the dialogue's screen under tmux, the line editor's keys as a
// terminal sends them, "Redo from start", the function-key line, the bell, the cursor shapes,
// the break, the fatal report with its key wait, and the terminal put back after every end.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"
#include "e2e/tmux_harness.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

using e2e::Cursor;
using e2e::TmuxTerminal;
using namespace std::chrono_literals;

using e2e::kBanner;
using e2e::kNodePrompt;
using e2e::kDirPrompt;
const std::string kFunctionKeyLine =
    "1       2       3       4       5       6       7       8       9       10";

// The screen of the example run (answers 3 and C:\ZR30\DISP\), row by row.
// clang-format off
const std::vector<std::string> kExampleScreen = {
    kBanner,
    "",
    "",
    "Enter how many nodes running Veldor",
    kNodePrompt + "3",
    "",
    "",
    "Enter the PATH for where you keep your display files",
    kDirPrompt + "C:\\ZR30\\DISP\\",
    "",
    "",
    "Thats all there is to it",
    "",
    " Copy KORANTIX.EXE and KORANTIX.CFG to your ZR home directory",
    " and copy VELDOR.BBS to your display directory.  Run this program",
    " once a day from an event prior to deleting your activity logs.",
    " If you only delete your activity logs once a week, then run",
    " this program from an event only once a week prior to deleting",
    " your activity logs.",
    "", "", "", "", "", ""};
// clang-format on

// The last cursor-shape request in what the program wrote: "4" underline, "2" block, "0" the
// terminal's default; "" when there is none.
std::string last_cursor_shape(const std::string& raw) {
  for (std::size_t i = raw.size(); i-- > 0;) {
    if (raw.compare(i, 2, "\x1b[") == 0 && i + 4 < raw.size() &&
        std::isdigit(static_cast<unsigned char>(raw[i + 2])) && raw.compare(i + 3, 2, " q") == 0) {
      return raw.substr(i + 2, 1);
    }
  }
  return "";
}

// A row as the screen shows it: `prompt` and `answer`, without trailing blanks.
std::string row_of(const std::string& prompt, const std::string& answer = "") {
  std::string row = prompt + answer;
  row.erase(row.find_last_not_of(' ') + 1);
  return row;
}

class ScreenPlovante : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }

  e2e::Launch launch() const { return e2e::launch_in(dir_.path(), PLOVANTE_BIN); }

  // Starts PLOVANTE and waits until it waits for the first answer in column 56.
  ::testing::AssertionResult start_dialogue(TmuxTerminal& term) {
    if (auto r = term.start(launch()); !r) return r;
    return term.wait_cursor(56, 5);
  }

  // Answers the first question with `nodes` and waits for the second one.
  ::testing::AssertionResult answer_nodes(TmuxTerminal& term, const std::string& nodes) {
    term.type(nodes);
    term.send_bytes("\r");
    return term.wait_cursor(29, 9);
  }

  std::string config() const { return e2e::read_file(dir_ / "KORANTIX.CFG"); }

  // On standard error the line of the run-time error that ended the run, or after a normal end
  // nothing but the note on a display directory that the next KORANTIX cannot use.
  static void expect_terminal_restored(TmuxTerminal& term, const std::string& error_line = "") {
    e2e::expect_terminal_restored(term);
    EXPECT_EQ(last_cursor_shape(term.raw_output()), "0");
    if (error_line.empty())
      EXPECT_TRUE(e2e::nothing_but_a_display_directory_note(term.program_stderr()))
          << term.program_stderr();
    else
      EXPECT_EQ(term.program_stderr(), error_line);
  }

  e2e::ScratchDirectory dir_;
};

// Keys typed before the program started wait for the first question, like keys in the keyboard
// buffer: an Enter among them ends the answer although the terminal, still in line mode then,
// turned it into a line feed; an arrow among them is not taken for the terminal's answer to
// the cursor position query at the start.
struct TypedAheadCase {
  const char* name;
  std::string typed_ahead;
  Cursor waiting;      // where the program then waits for a key
  std::string row5;    // the first question's row meanwhile
  std::string finish;  // the keys that end the dialogue from there
  std::string stored;  // the configuration record: the count and the directory
  int count;
};

class ScreenTypedAhead : public ScreenPlovante,
                         public ::testing::WithParamInterface<TypedAheadCase> {};

TEST_P(ScreenTypedAhead, KeysTypedBeforeTheStartAnswerTheQuestions) {
  const TypedAheadCase& c = GetParam();
  TmuxTerminal term;
  e2e::Launch l = launch();
  l.typed_ahead = c.typed_ahead;
  ASSERT_TRUE(term.start(l));
  ASSERT_TRUE(term.wait_cursor(c.waiting.column, c.waiting.row)) << term.screen().dump();
  EXPECT_EQ(term.screen().row(5), c.row5);
  if (!c.finish.empty()) term.send_bytes(c.finish);
  ASSERT_TRUE(term.exited_with(0));
  EXPECT_EQ(config(), e2e::config_record(c.count, c.stored));
  expect_terminal_restored(term);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ScreenTypedAhead,
    ::testing::Values(TypedAheadCase{"AnswerWithoutEnter", "3", Cursor{57, 5, true},
                                     kNodePrompt + "3", "\r\r", "", 3},
                      TypedAheadCase{"BothAnswersWithEnter", "3\rC:\\X\r", Cursor{1, 20, true},
                                     kNodePrompt + "3", "", "C:\\X", 3},
                      TypedAheadCase{"AnArrowAmongThem", "34\x1b[D5", Cursor{58, 5, true},
                                     kNodePrompt + "35", "\r\r", "", 35}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The example screen: the first answer typed from column 56, the second from column 29, the
// advice, and the cursor below it when the program has ended.
TEST_F(ScreenPlovante, ExampleScreen) {
  TmuxTerminal term;
  ASSERT_TRUE(start_dialogue(term));
  EXPECT_EQ(term.screen().row(5), row_of(kNodePrompt));
  ASSERT_TRUE(answer_nodes(term, "3"));
  term.type("C:\\ZR30\\DISP\\");
  ASSERT_TRUE(term.wait_cursor(42, 9));
  term.send_bytes("\r");
  ASSERT_TRUE(term.exited_with(0));
  EXPECT_EQ(term.screen().rows, kExampleScreen) << term.screen().dump();
  EXPECT_EQ(term.cursor(), (Cursor{1, 20, true}));
  EXPECT_EQ(config(), e2e::config_record(3, "C:\\ZR30\\DISP\\"));
  expect_terminal_restored(term);
}

// The editing keys, sent as the terminal sends them, each step checked on the screen (the text
// after the prompt and the cursor); the stored directory shows the text that Enter took.
struct Step {
  std::string bytes;     // sent with send-keys -H
  std::string key_name;  // or a tmux key name, sent as tmux sends that key
  std::string shown;     // row 9 after the prompt, after the step
  int column;            // the cursor after the step
  int row = 9;
};

struct EditCase {
  const char* name;
  std::vector<Step> steps;
  std::string stored;  // the directory as stored (without the padding)
};

Step bytes(std::string b, std::string shown, int column, int row = 9) {
  return {std::move(b), "", std::move(shown), column, row};
}
Step key(std::string name, std::string shown, int column) {
  return {"", std::move(name), std::move(shown), column};
}

class ScreenEditing : public ScreenPlovante, public ::testing::WithParamInterface<EditCase> {};

TEST_P(ScreenEditing, KeysEditTheLineOnTheScreen) {
  TmuxTerminal term;
  ASSERT_TRUE(start_dialogue(term));
  ASSERT_TRUE(answer_nodes(term, "1"));
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("after the step showing \"" + step.shown + "\"");
    if (step.key_name.empty()) {
      term.send_bytes(step.bytes);
    } else {
      term.keys({step.key_name});
    }
    const std::string row = row_of(kDirPrompt, step.shown);
    ASSERT_TRUE(term.wait_until(
        [&](const e2e::Screen& s) {
          return s.row(9) == row && term.cursor() == Cursor{step.column, step.row, true};
        },
        "row 9 to read \"" + row + "\" with the cursor at column " + std::to_string(step.column) +
            ", row " + std::to_string(step.row)));
  }
  term.send_bytes("\r");
  ASSERT_TRUE(term.exited_with(0));
  EXPECT_EQ(config(), e2e::config_record(1, GetParam().stored));
  expect_terminal_restored(term);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Keys, ScreenEditing,
    ::testing::Values(
        EditCase{"BackspaceAtTheStartDeletesTheFirstCharacter",
                 {bytes("ABC", "ABC", 32), bytes("\x1b[H", "ABC", 29), bytes("\x7f", "BC", 29)},
                 "BC"},
        EditCase{"BackspaceDeletesBeforeTheCursor",
                 {bytes("ABC", "ABC", 32), bytes("\x7f", "AB", 31), bytes("\x08", "A", 30)},
                 "A"},
        EditCase{"EscEmptiesTheLine",
                 {bytes("ABC", "ABC", 32), bytes("\x1b", "", 29), bytes("D", "D", 30)},
                 "D"},
        EditCase{"TabTypesSpacesToTheNextMultipleOfEight",
                 {bytes("ABC", "ABC", 32), bytes("\t", "ABC", 37), bytes("X", "ABC     X", 38),
                  bytes("\t", "ABC     X", 45), bytes("Y", "ABC     X       Y", 46)},
                 "ABC     X       Y"},
        EditCase{"InsertThenLeftIsOverwriteAgain",
                 {bytes("ABC", "ABC", 32), bytes("\x1b[H", "ABC", 29), bytes("\x1b[2~", "ABC", 29),
                  bytes("X", "XABC", 30), bytes("\x1b[D", "XABC", 29), bytes("Y", "YABC", 30)},
                 "YABC"},
        EditCase{"HomeOverwritesEndAppends",
                 {bytes("ABC", "ABC", 32), bytes("\x1b[H", "ABC", 29), bytes("X", "XBC", 30),
                  bytes("\x1b[F", "XBC", 32), bytes("D", "XBCD", 33)},
                 "XBCD"},
        EditCase{"CtrlArrowsMoveByWords",
                 {bytes("ONE TWO THREE", "ONE TWO THREE", 42),
                  bytes("\x1b[1;5D", "ONE TWO THREE", 37), bytes("\x1b[1;5D", "ONE TWO THREE", 33),
                  bytes("2", "ONE 2WO THREE", 34), bytes("\x1b[1;5C", "ONE 2WO THREE", 37),
                  bytes("3", "ONE 2WO 3HREE", 38)},
                 "ONE 2WO 3HREE"},
        EditCase{"RightAtTheEndTypesASpace",
                 {bytes("AB", "AB", 31), bytes("\x1b[C", "AB", 32), bytes("C", "AB C", 33)},
                 "AB C"},
        EditCase{"DelAndCtrlEnd",
                 {bytes("ABCDEF", "ABCDEF", 35), bytes("\x1b[H", "ABCDEF", 29),
                  bytes("\x1b[3~", "BCDEF", 29), bytes("\x1b[C\x1b[C", "BCDEF", 31),
                  bytes("\x1b[1;5F", "BC", 31)},
                 "BC"},
        EditCase{"KeysAsTmuxSendsThem",
                 {key("A", "A", 30), key("B", "AB", 31), key("Home", "AB", 29), key("IC", "AB", 29),
                  key("Z", "ZAB", 30), key("End", "ZAB", 32), key("BSpace", "ZA", 31),
                  key("C-Left", "ZA", 29), key("DC", "A", 29), key("End", "A", 30),
                  key("Escape", "", 29), key("Tab", "", 37), key("Q", "        Q", 38)},
                 "Q"},  // the answer's leading blanks are skipped
        EditCase{"LeftFromColumnOneGoesToTheRowAbove",
                 {bytes(std::string(53, 'w'), std::string(52, 'w'), 2, 10),
                  bytes("\x1b[D", std::string(52, 'w'), 1, 10),
                  bytes("\x1b[D", std::string(52, 'w'), 80, 9),
                  bytes("Z", std::string(51, 'w') + "Z", 1, 10),
                  bytes("\x1b[F", std::string(51, 'w') + "Z", 2, 10)},
                 std::string(51, 'w') + "Zw"},
        EditCase{"LettersOfTheCodePageFromUtf8",
                 {bytes("C\xc3\xa9", "C\xc3\xa9", 31), bytes("\xc3\x9c", "C\xc3\xa9\xc3\x9c", 32)},
                 "C\x82\x9a"},
        EditCase{"LineFeedIsEnter",
                 {bytes("AB", "AB", 31), bytes("\x1b[H\x1b[2~", "AB", 29), bytes("X", "XAB", 30),
                  bytes("\n", "XAB", 1, 20)},
                 "XAB"},
        EditCase{"ControlCharactersShowAsTheirSymbols",
                 {bytes("A\x01" "B\x1a", "A\xe2\x98\xba" "B\xe2\x86\x92", 33)},
                 "A\x01" "B\x1a"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
// clang-format on

// A byte that is no UTF-8 (an 8-bit terminal's é under a locale that is not its own) rings the
// bell once and is dropped alone: the key after it, an Enter or an arrow, acts as always, in
// every locale that takes the keyboard for UTF-8.
struct InvalidByteCase {
  const char* name;
  const char* locale;
  std::string bytes;   // after the second question, up to and with the Enter
  std::string stored;  // the directory as stored
};

class ScreenInvalidByte : public ScreenPlovante,
                          public ::testing::WithParamInterface<InvalidByteCase> {};

TEST_P(ScreenInvalidByte, RingsTheBellAndTheNextKeyActs) {
  const InvalidByteCase& c = GetParam();
  TmuxTerminal term;
  e2e::Launch l = launch();
  l.before = std::string("export LC_ALL=") + c.locale;
  ASSERT_TRUE(term.start(l));
  ASSERT_TRUE(term.wait_cursor(56, 5));
  ASSERT_TRUE(answer_nodes(term, "1"));
  term.send_bytes(c.bytes);
  ASSERT_TRUE(term.exited_with(0));
  EXPECT_EQ(config(), e2e::config_record(1, c.stored));
  const std::string raw = term.raw_output();
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\a'), 1) << raw;
  expect_terminal_restored(term);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Locales, ScreenInvalidByte,
    ::testing::Values(
        InvalidByteCase{"CThenEnter",       "C",       "ab\xe9\r",             "ab"},
        InvalidByteCase{"CThenLeft",        "C",       "ab\xe9\x1b[Dc\r",      "ac"},
        InvalidByteCase{"Utf8ThenEnter",    "C.UTF-8", "ab\xe9\r",             "ab"},
        InvalidByteCase{"Utf8ThenLeft",     "C.UTF-8", "ab\xe9\x1b[Dc\r",      "ac"},
        InvalidByteCase{"Utf8CutByAnArrow", "C.UTF-8", "ab\xe2\x94\x1b[Dc\r",  "ac"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
// clang-format on

// After a key the editor rewrites the text from the first position that changed to its end and
// blanks what the text no longer covers; what stands before that position is not written again.
TEST_F(ScreenPlovante, RewriteStartsAtTheFirstChangedPosition) {
  TmuxTerminal term;
  ASSERT_TRUE(start_dialogue(term));
  ASSERT_TRUE(answer_nodes(term, "1"));
  term.type("ABCDEFGH");
  ASSERT_TRUE(term.wait_cursor(37, 9));
  // What the terminal received for a key: what pipe-pane recorded once the cursor shows again.
  auto written_for = [&](const std::string& key, int column) {
    const std::size_t before = term.raw_output().size();
    term.send_bytes(key);
    EXPECT_TRUE(term.wait_cursor(column, 9));
    EXPECT_TRUE(term.wait_until(
        [&](const e2e::Screen&) {
          const std::string raw = term.raw_output();
          return raw.size() > before && raw.ends_with("\x1b[?25h");
        },
        "the cursor shown again"));
    return term.raw_output().substr(before);
  };
  const std::string append = written_for("I", 38);
  // Each follows where the cursor already stands: no move first.
  EXPECT_NE(append.find("\x1b[?25lI"), std::string::npos) << append;
  EXPECT_EQ(append.find("ABC"), std::string::npos) << append;
  written_for("\x1b[H", 29);
  written_for("\x1b[C\x1b[C", 31);
  const std::string overwrite = written_for("c", 32);
  EXPECT_NE(overwrite.find("\x1b[?25lcDEFGHI"), std::string::npos) << overwrite;
  EXPECT_EQ(overwrite.find("AB"), std::string::npos) << overwrite;
  written_for("\x1b[2~", 32);
  const std::string insert = written_for("x", 33);
  EXPECT_NE(insert.find("\x1b[?25lxDEFGHI"), std::string::npos) << insert;
  EXPECT_EQ(insert.find("ABc"), std::string::npos) << insert;
  const std::string backspace = written_for("\x7f\x7f", 31);
  EXPECT_NE(backspace.find("\x1b[9;31HDEFGHI "), std::string::npos) << backspace;
  EXPECT_EQ(backspace.find("AB"), std::string::npos) << backspace;
  EXPECT_EQ(term.screen().row(9), row_of(kDirPrompt, "ABDEFGHI"));
}

// 255 characters can be typed, wrapping across rows; the 256th sounds the bell once and is not
// added.  Esc then blanks every row the text covered.
TEST_F(ScreenPlovante, TheLineHoldsAtMost255CharactersAndThe256thRingsTheBell) {
  TmuxTerminal term;
  ASSERT_TRUE(start_dialogue(term));
  ASSERT_TRUE(answer_nodes(term, "1"));
  const std::string full(255, 'a');
  term.type(full);
  // Row 9 holds 52 characters after the prompt, rows 10 and 11 80 each, row 12 the last 43.
  ASSERT_TRUE(term.wait_cursor(44, 12));
  EXPECT_EQ(term.raw_output().find('\a'), std::string::npos);
  term.type("b");
  ASSERT_TRUE(term.wait_until(
      [&](const e2e::Screen&) { return term.raw_output().find('\a') != std::string::npos; },
      "the bell"));
  ASSERT_TRUE(term.wait_cursor(44, 12));
  e2e::Screen screen = term.screen();
  EXPECT_EQ(screen.row(9), kDirPrompt + std::string(52, 'a'));
  EXPECT_EQ(screen.row(10), std::string(80, 'a'));
  EXPECT_EQ(screen.row(11), std::string(80, 'a'));
  EXPECT_EQ(screen.row(12), std::string(43, 'a'));
  const std::string raw = term.raw_output();
  EXPECT_EQ(std::count(raw.begin(), raw.end(), '\a'), 1);

  term.send_bytes("\x1b");
  ASSERT_TRUE(term.wait_cursor(29, 9));
  screen = term.screen();
  EXPECT_EQ(screen.row(9), row_of(kDirPrompt));
  for (int r = 10; r <= 12; ++r) EXPECT_EQ(screen.row(r), "") << screen.dump();
  term.type(full);
  ASSERT_TRUE(term.wait_cursor(44, 12));
  term.send_bytes("\r");
  ASSERT_TRUE(term.wait_exit());
  // The answer is all 255 characters; the record keeps the first 126.
  EXPECT_EQ(config(), e2e::config_record(1, full));
  EXPECT_EQ(term.screen().row(13), "");
  EXPECT_EQ(term.screen().row(15), "Thats all there is to it");
}

// A rejected answer: the typed line, one empty row, "Redo from start", the question again; with
// an error text, the empty row comes before the text.
TEST_F(ScreenPlovante, RedoFromStart) {
  TmuxTerminal term;
  ASSERT_TRUE(start_dialogue(term));
  term.type("abc\r");
  ASSERT_TRUE(term.wait_cursor(56, 8));
  term.type("1E39\r");
  ASSERT_TRUE(term.wait_cursor(56, 12));
  term.type("7\r");
  ASSERT_TRUE(term.wait_cursor(29, 16));
  // clang-format off
  const std::vector<std::string> expected = {
      kBanner, "", "", "Enter how many nodes running Veldor",
      kNodePrompt + "abc", "", "Redo from start",
      kNodePrompt + "1E39", "", "Overflow", "Redo from start",
      kNodePrompt + "7", "", "", "Enter the PATH for where you keep your display files",
      row_of(kDirPrompt)};
  // clang-format on
  e2e::Screen screen = term.screen();
  EXPECT_EQ(std::vector<std::string>(screen.rows.begin(), screen.rows.begin() + 16), expected)
      << screen.dump();
  term.send_bytes("\r");
  ASSERT_TRUE(term.exited_with(0));
  EXPECT_EQ(config(), e2e::config_record(7, ""));
  expect_terminal_restored(term);
}

// Ctrl-T shows the function-key line on the bottom row and removes it again; the cursor stays in
// the answer, and the line stays shown after the input.
TEST_F(ScreenPlovante, FunctionKeyLineOnTheBottomRow) {
  TmuxTerminal term;
  ASSERT_TRUE(start_dialogue(term));
  term.type("4");
  ASSERT_TRUE(term.wait_cursor(57, 5));
  term.send_bytes("\x14");
  ASSERT_TRUE(term.wait_row(25, kFunctionKeyLine));
  ASSERT_TRUE(term.wait_cursor(57, 5));
  term.send_bytes("\x14");
  ASSERT_TRUE(term.wait_row(25, ""));
  ASSERT_TRUE(term.wait_cursor(57, 5));
  term.send_bytes("\x14");
  ASSERT_TRUE(term.wait_row(25, kFunctionKeyLine));
  term.send_bytes("2\r");
  ASSERT_TRUE(term.wait_cursor(29, 9));
  term.send_bytes("\r");
  ASSERT_TRUE(term.wait_exit());
  e2e::Screen screen = term.screen();
  EXPECT_EQ(screen.row(5), kNodePrompt + "42");
  EXPECT_EQ(screen.row(25), kFunctionKeyLine);
  EXPECT_EQ(config(), e2e::config_record(42, ""));
  expect_terminal_restored(term);
}

// On a screen of 10 rows the second question stands on the last row of the output area: a long
// answer scrolls the area up, rewriting an insertion moves the rest across the rows, and the
// bottom row (here the function-key line) never scrolls.
TEST_F(ScreenPlovante, LongAnswerScrollsTheOutputAreaButNotTheBottomRow) {
  TmuxTerminal term(80, 10);
  ASSERT_TRUE(start_dialogue(term));
  term.send_bytes("\x14");
  ASSERT_TRUE(term.wait_row(10, kFunctionKeyLine));
  ASSERT_TRUE(answer_nodes(term, "1"));
  term.type(std::string(100, 'x'));
  ASSERT_TRUE(term.wait_cursor(49, 9));
  e2e::Screen screen = term.screen();
  EXPECT_EQ(screen.row(7), "Enter the PATH for where you keep your display files") << screen.dump();
  EXPECT_EQ(screen.row(8), kDirPrompt + std::string(52, 'x'));
  EXPECT_EQ(screen.row(9), std::string(48, 'x'));
  EXPECT_EQ(screen.row(10), kFunctionKeyLine);
  term.send_bytes("\x1b[H");
  ASSERT_TRUE(term.wait_cursor(29, 8));
  term.send_bytes("\x1b[2~");
  term.type("AB");
  ASSERT_TRUE(term.wait_cursor(31, 8));
  screen = term.screen();
  EXPECT_EQ(screen.row(8), kDirPrompt + "AB" + std::string(50, 'x'));
  EXPECT_EQ(screen.row(9), std::string(50, 'x'));
  term.send_bytes("\r");
  ASSERT_TRUE(term.wait_exit());
  screen = term.screen();
  EXPECT_EQ(screen.row(8), " your activity logs.") << screen.dump();
  EXPECT_EQ(screen.row(9), "");
  EXPECT_EQ(screen.row(10), kFunctionKeyLine);
  EXPECT_EQ(term.cursor(), (Cursor{1, 9, true}));
  EXPECT_EQ(config(), e2e::config_record(1, "AB" + std::string(100, 'x')));
  expect_terminal_restored(term);
}

// A screen of its own size: the banner and the prompt wrap at its last column; a prompt that
// ends exactly in the last column has the answer begin in column 1 of the next row.
struct SizeCase {
  const char* name;
  int width;
  std::vector<std::string> rows;  // rows 1 to 7 while the first question waits
  Cursor typing;
};

class ScreenSizes : public ScreenPlovante, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ScreenSizes, PromptWrapsAtTheScreensOwnWidth) {
  const SizeCase& c = GetParam();
  TmuxTerminal term(c.width, 12);
  ASSERT_TRUE(term.start(launch()));
  ASSERT_TRUE(term.wait_cursor(c.typing.column, c.typing.row));
  e2e::Screen screen = term.screen();
  EXPECT_EQ(std::vector<std::string>(screen.rows.begin(), screen.rows.begin() + 7), c.rows)
      << screen.dump();
  term.type("5");
  ASSERT_TRUE(term.wait_cursor(c.typing.column + 1, c.typing.row));
  EXPECT_EQ(term.screen().row(c.typing.row).substr(0, static_cast<std::size_t>(c.typing.column)),
            (c.typing.column > 1 ? kNodePrompt.substr(kNodePrompt.size() -
                                                      static_cast<std::size_t>(c.typing.column - 1))
                                 : std::string()) +
                "5");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Widths, ScreenSizes,
    ::testing::Values(
        SizeCase{"Forty", 40,
                 {kBanner.substr(0, 40), kBanner.substr(40), "", "", "Enter how many nodes running Veldor",
                  kNodePrompt.substr(0, 40), kNodePrompt.substr(40, 14)},
                 Cursor{16, 7, true}},
        SizeCase{"PromptEndsInTheLastColumn", 55,
                 {kBanner.substr(0, 55), kBanner.substr(55), "", "", "Enter how many nodes running Veldor",
                  kNodePrompt.substr(0, 54), ""},
                 Cursor{1, 7, true}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
// clang-format on

// The cursor is an underline in overwrite mode and a block (the Linux console: its lower-half
// block) in insert mode while the editor waits, and the terminal's own shape again after the end.
struct ShapeCase {
  const char* name;
  std::string setup;  // shell commands before the program
  std::string underline, insert, reset;
};

class ScreenCursorShape : public ScreenPlovante, public ::testing::WithParamInterface<ShapeCase> {
 protected:
  // Which of the shape requests the program wrote last.
  std::string last_shape(const std::string& raw) const {
    const ShapeCase& c = GetParam();
    std::string last;
    std::size_t last_at = 0;
    for (const std::string* seq : {&c.underline, &c.insert, &c.reset}) {
      const std::size_t at = raw.rfind(*seq);
      if (at != std::string::npos && (last.empty() || at > last_at)) {
        last = *seq;
        last_at = at;
      }
    }
    return last;
  }
};

TEST_P(ScreenCursorShape, CursorShapeFollowsTheMode) {
  const ShapeCase& c = GetParam();
  TmuxTerminal term;
  e2e::Launch l = launch();
  l.before = c.setup;
  ASSERT_TRUE(term.start(l));
  ASSERT_TRUE(term.wait_cursor(56, 5));
  EXPECT_EQ(last_shape(term.raw_output()), c.underline);
  auto shape_becomes = [&](const std::string& shape) {
    return term.wait_until(
        [&](const e2e::Screen&) { return last_shape(term.raw_output()) == shape; },
        "the cursor shape of insert or overwrite mode");
  };
  term.send_bytes("\x1b[2~");
  ASSERT_TRUE(shape_becomes(c.insert));
  term.type("12");
  ASSERT_TRUE(term.wait_cursor(58, 5));
  EXPECT_EQ(last_shape(term.raw_output()), c.insert);
  term.send_bytes("\x1b[D");
  ASSERT_TRUE(term.wait_cursor(57, 5));
  ASSERT_TRUE(shape_becomes(c.underline));
  term.send_bytes("\r");
  ASSERT_TRUE(term.wait_cursor(29, 9));
  term.send_bytes("\r");
  ASSERT_TRUE(term.wait_exit());
  EXPECT_EQ(config(), e2e::config_record(12, ""));
  EXPECT_TRUE(term.raw_output().ends_with(c.reset + "\x1b[?25h"));
  EXPECT_EQ(term.stty_after(), term.stty_before());
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Terminals, ScreenCursorShape,
    ::testing::Values(ShapeCase{"XtermFamily", "", "\x1b[4 q", "\x1b[2 q", "\x1b[0 q"},
                      ShapeCase{"LinuxConsole", "export TERM=linux", "\x1b[?2c", "\x1b[?4c", "\x1b[?0c"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
// clang-format on

// The break during input, by the break signal (wherever the cursor stands) or by Ctrl-C (after
// the typed text): "*Break*", the key wait, exit status 130, the configuration left as it was.
struct BreakCase {
  const char* name;
  bool by_signal;
  std::string shown;  // row 5 after the prompt
};

class ScreenBreak : public ScreenPlovante, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(ScreenBreak, BreakDuringInput) {
  const BreakCase& c = GetParam();
  const std::string old_config = e2e::config_record(9, "OLD\\");
  e2e::write_file(dir_ / "KORANTIX.CFG", old_config);
  TmuxTerminal term;
  ASSERT_TRUE(start_dialogue(term));
  term.type("123");
  ASSERT_TRUE(term.wait_cursor(59, 5));
  term.send_bytes("\x1b[D\x1b[D");
  ASSERT_TRUE(term.wait_cursor(57, 5));
  if (c.by_signal) {
    ASSERT_TRUE(term.interrupt());
  } else {
    term.send_bytes("\x03");
  }
  ASSERT_TRUE(term.wait_row(6, "Hit any key to return to system"));
  EXPECT_EQ(term.screen().row(5), kNodePrompt + c.shown);
  ASSERT_TRUE(term.wait_cursor(32, 6));
  term.type("q");
  ASSERT_TRUE(term.exited_with(130));
  EXPECT_EQ(term.cursor(), (Cursor{1, 7, true}));
  EXPECT_EQ(config(), old_config);
  expect_terminal_restored(term);
}

INSTANTIATE_TEST_SUITE_P(Ways, ScreenBreak,
                         ::testing::Values(BreakCase{"BreakSignalAtTheCursor", true, "1*Break*"},
                                           BreakCase{"CtrlCAfterTheText", false, "123*Break*"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A fatal error after the dialogue (KORANTIX.CFG a directory): the report at the cursor after an
// empty row, then the key wait; a key typed together with the last Enter does not answer it.
TEST_F(ScreenPlovante, FatalReportAndKeyWait) {
  std::filesystem::create_directory(dir_ / "KORANTIX.CFG");
  TmuxTerminal term;
  ASSERT_TRUE(start_dialogue(term));
  ASSERT_TRUE(answer_nodes(term, "3"));
  term.type("C:\\\rx");
  ASSERT_TRUE(term.wait_row(13, "Hit any key to return to system"));
  ASSERT_TRUE(term.wait_cursor(32, 13));
  EXPECT_TRUE(term.still_running_after(300ms)) << "a key typed ahead answered the key wait";
  e2e::Screen screen = term.screen();
  EXPECT_EQ(screen.row(9), kDirPrompt + "C:\\");
  EXPECT_EQ(screen.row(10), "");
  EXPECT_EQ(e2e::mask_address(screen.row(11)),
            "Path/File access error in line 110 of module PLOVANTE at address XXXX:XXXX");
  EXPECT_EQ(screen.row(12), "");
  term.type("k");
  ASSERT_TRUE(term.exited_with(1));
  EXPECT_EQ(term.cursor(), (Cursor{1, 14, true}));
  expect_terminal_restored(
      term, "PLOVANTE: line 110: " + std::filesystem::canonical(dir_.path()).string() +
                "/KORANTIX.CFG: Is a directory (75, Path/File access error)\n");
}

// Standard input from a file: the bytes are echoed on the screen as if typed, the dialogue looks
// as always, and no key is awaited after a fatal error (here the input ending too early).
TEST_F(ScreenPlovante, StandardInputFromAFile) {
  struct Case {
    std::string input;
    int status;
  };
  for (const Case& c : {Case{"3\r\nC:\\ZR30\\DISP\\\r", 0}, Case{"3\r\nC:\\ZR", 1}}) {
    SCOPED_TRACE(c.input);
    TmuxTerminal term;
    e2e::Launch l = launch();
    e2e::write_file(term.control_dir() / "in", c.input);
    l.stdin_from = (term.control_dir() / "in").string();
    ASSERT_TRUE(term.start(l));
    ASSERT_TRUE(term.exited_with(c.status));
    e2e::Screen screen = term.screen();
    if (c.status == 0) {
      EXPECT_EQ(screen.rows, kExampleScreen) << screen.dump();
    } else {
      EXPECT_EQ(screen.row(9), kDirPrompt + "C:\\ZR");
      // The report follows the typed text's row directly: the input had no line end.
      EXPECT_EQ(e2e::mask_address(screen.row(10)),
                "Input past end of file in line 100 of module PLOVANTE at address XXXX:XXXX");
      EXPECT_FALSE(screen.contains("Hit any key")) << screen.dump();
      EXPECT_EQ(term.cursor(), (Cursor{1, 11, true}));
    }
    expect_terminal_restored(
        term, c.status == 0 ? "" : "PLOVANTE: line 100: Input past end of file (62)\n");
  }
}

// The break signal while the program waits for the next byte of a redirected standard input (a
// pipe that stays open): "*Break*" where the echo stands, no key wait, exit status 130.
TEST_F(ScreenPlovante, BreakWhileWaitingForRedirectedInput) {
  TmuxTerminal term;
  const std::filesystem::path fifo = term.control_dir() / "in";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const int writer = open(fifo.c_str(), O_RDWR | O_CLOEXEC);  // never blocks, keeps the pipe open
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "3\r\n", 3), 3);
  e2e::Launch l = launch();
  l.stdin_from = fifo.string();
  ASSERT_TRUE(term.start(l));
  ASSERT_TRUE(term.wait_row(9, row_of(kDirPrompt)));
  ASSERT_TRUE(term.still_running_after(100ms));
  ASSERT_TRUE(term.interrupt());
  const ::testing::AssertionResult ended = term.exited_with(130);
  close(writer);
  ASSERT_TRUE(ended);
  e2e::Screen screen = term.screen();
  EXPECT_EQ(screen.row(5), kNodePrompt + "3");
  EXPECT_EQ(screen.row(9), kDirPrompt + "*Break*");
  EXPECT_FALSE(screen.contains("Hit any key")) << screen.dump();
  EXPECT_EQ(term.cursor(), (Cursor{36, 9, true}));
  expect_terminal_restored(term);
}

// Standard output to a file, the keyboard still the terminal: the dialogue goes into the file,
// the typed answers are echoed on the screen, one row each.
TEST_F(ScreenPlovante, StandardOutputToAFileEchoesTheAnswersOnTheScreen) {
  TmuxTerminal term;
  e2e::Launch l = launch();
  const std::string out_file = (term.control_dir() / "out").string();
  l.stdout_to = out_file;
  ASSERT_TRUE(term.start(l));
  // The editor waits once the prompt is in the file; the cursor stands at the top of the
  // cleared screen, where the echo begins.
  ASSERT_TRUE(term.wait_until(
      [&](const e2e::Screen&) { return e2e::read_file(out_file).ends_with(kNodePrompt); },
      "the first prompt in the output file"));
  ASSERT_TRUE(term.wait_cursor(1, 1));
  term.type("3\r");
  ASSERT_TRUE(term.wait_cursor(1, 2));
  term.type("C:\\ZR30\\DISP\\\r");
  ASSERT_TRUE(term.exited_with(0));
  std::vector<std::string> expected = {"3", "C:\\ZR30\\DISP\\"};
  expected.resize(25);
  EXPECT_EQ(term.screen().rows, expected) << term.screen().dump();
  const std::string out = e2e::read_file(out_file);
  // Clearing the screen and the echo wrote nothing into the file: it begins with the banner.
  EXPECT_TRUE(out.starts_with(kBanner + " \r\n\r\n\r\n")) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n" + kNodePrompt + "3\r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\r\n" + kDirPrompt + "C:\\ZR30\\DISP\\\r\n"), std::string::npos) << out;
  EXPECT_EQ(config(), e2e::config_record(3, "C:\\ZR30\\DISP\\"));
  expect_terminal_restored(term);
}

}  // namespace
