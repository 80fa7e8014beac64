// Console input as a whole: prompt, editing from the keyboard (with the sequences a terminal
// sends) or from a redirected standard input, the line end in each output mode, "Redo from
// start" with and without an error text, and the ends of the program from inside input.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "runtime/console/console.h"
#include "runtime/console/input.h"
#include "runtime/frame/frame.h"
#include "runtime/frame/run_context.h"
#include "runtime/values/text.h"
#include "support/case_names.h"
#include "support/fake_host_files.h"
#include "support/fake_terminal.h"
#include "support/scratch_directory.h"
#include "support/virtual_screen.h"

namespace {

using test_support::PrintTo;

float g_number = -1;
std::string g_text;

void ask_number(rt::RunContext&) {
  rt::begin_statement(60);
  g_number = rt::input_number("Q");
  rt::end_program();
}

void ask_text(rt::RunContext&) {
  rt::begin_statement(100);
  g_text = std::string(rt::input_text("P").view());
  rt::end_program();
}

void ask_number_then_text(rt::RunContext&) {
  rt::begin_statement(60);
  g_number = rt::input_number("Q");
  rt::begin_statement(100);
  g_text = std::string(rt::input_text("P").view());
  rt::end_program();
}

void break_while_waiting(rt::RunContext&) {
  rt::begin_statement(60);
  std::raise(SIGINT);  // the break key, pressed while the line is being edited
  g_number = rt::input_number("Q");
  rt::end_program();
}

class Input : public ::testing::Test {
 protected:
  void SetUp() override {
    g_number = -1;
    g_text = "<unset>";
  }

  // A run takes the lock of its working directory: each test a directory of its own.
  test_support::ScratchDirectory scratch_{test_support::ScratchDirectory::Enter::yes};

  void both_redirected(std::string_view stdin_bytes) {
    term_.stdin_console = false;
    term_.stdout_console = false;
    term_.feed_stdin(stdin_bytes);
  }
  rt_test::VirtualScreen screen() const {
    rt_test::VirtualScreen v(80, 25);
    v.feed(term_.screen_bytes);
    return v;
  }
  // A pause of the typist: the fake keyboard answers -1 (no key) once per element.
  void pause(int polls) {
    for (int i = 0; i < polls; ++i) term_.keys.push_back(-1);
  }

  rt_test::FakeTerminal term_;
  rt_test::ScopedTerminal installed_{term_};
};

// Both standard input and output redirected: what the bytes of standard input give, and the
// exact bytes of standard output.
struct RedirectedCase {
  const char* name;
  std::string in;
  float want;
  std::string out;
  int bells = 0;
};

// clang-format off
const RedirectedCase kRedirected[] = {
    {"Plain", "3\r", 3, "Q? 3\r\n"},
    {"Empty", "\r", 0, "Q? \r\n"},
    {"SpacesKept", "  42  \r", 42, "Q?   42  \r\n"},
    {"Rejected", "abc\r3\r", 3, "Q? abc\r\n\r\nRedo from start\r\nQ? 3\r\n"},
    {"Overflow", "1E39\r7\r", 7, "Q? 1E39\r\n\r\nOverflow\r\nRedo from start\r\nQ? 7\r\n"},
    {"TypeMismatch", "1.5%\r7\r", 7, "Q? 1.5%\r\n\r\nType mismatch\r\nRedo from start\r\nQ? 7\r\n"},
    {"BackspaceBytes", "12\b\b34\r", 34, "Q? 34\r\n"},
    {"EscByteEmpties", "12\x1b" "5\r", 5, "Q? 5\r\n"},
    {"CtrlUEmpties", "12\x15" "5\r", 5, "Q? 5\r\n"},
    {"LineFeedAloneEndsTheAnswer", "5\n", 5, "Q? 5\r\n"},
    {"LineFeedAfterCarriageReturnDoesNothing", "abc\r\n3\r\n", 3,
     "Q? abc\r\n\r\nRedo from start\r\nQ? 3\r\n"},
    {"TabTypesSpaces", "\t5\r", 5, "Q? " + std::string(8, ' ') + "5\r\n"},
    {"HomeAndOverwrite", "15\x0b" "2\r", 25, "Q? 25\r\n"},
    {"InsertByte", "15\x0b\x12" "2\r", 215, "Q? 215\r\n"},
    {"BellBytes", std::string("5\x00\x07\r", 4), 5, "Q? 5\r\n", 2},
};
// clang-format on

class RedirectedInput : public Input, public ::testing::WithParamInterface<RedirectedCase> {};

TEST_P(RedirectedInput, AnswerAndStandardOutput) {
  const RedirectedCase& c = GetParam();
  both_redirected(c.in);
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_number), 0);
  EXPECT_EQ(g_number, c.want);
  EXPECT_EQ(term_.stdout_bytes, c.out);
  EXPECT_EQ(term_.bells, c.bells);
  EXPECT_EQ(screen().row(1), "");  // nothing echoed on the screen
}

INSTANTIATE_TEST_SUITE_P(Bytes, RedirectedInput, ::testing::ValuesIn(kRedirected),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A text that the text store cannot take rejects the line with the error's text; the line
// after it is a fresh one (here none comes: the input ends, and that ends the program).
TEST_F(Input, FullTextStoreRejectsTheTextAnswer) {
  both_redirected("ABCD\r");
  // The run's own text store, with room for three bytes more than its start takes.
  const int status = rt::run_program("TESTPROG", "", [](rt::RunContext& run) {
    run.texts().set_capacity_for_test(run.texts().used() + 3);
    ask_text(run);
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(g_text, "<unset>");
  EXPECT_TRUE(term_.stdout_bytes.starts_with(
      "P? ABCD\r\n\r\nOut of string space\r\nRedo from start\r\nP? "
      "\r\nInput past end of file in line 100 of module TESTPROG at address "))
      << term_.stdout_bytes;
}

TEST_F(Input, TwoQuestionsFromOneFileWithCrLf) {
  both_redirected("3\r\nC:\\ZR30\\DISP\\\r");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_number_then_text), 0);
  EXPECT_EQ(g_number, 3);
  EXPECT_EQ(g_text, "C:\\ZR30\\DISP\\");
  EXPECT_EQ(term_.stdout_bytes, "Q? 3\r\nP? C:\\ZR30\\DISP\\\r\n");
}

TEST_F(Input, TwoHundredFiftySixthCharacterRingsAndIsDropped) {
  term_.stdout_console = false;
  term_.type(std::string(255, 'a'));
  pause(1);  // the typist stops: the last batch is placed
  term_.type("b\r");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_text), 0);
  EXPECT_EQ(g_text, std::string(255, 'a'));
  EXPECT_EQ(term_.bells, 1);
}

// From a file the bytes come in batches of 16, and a batch that does not fit is dropped whole:
// of 256 characters the last 16 are lost.
TEST_F(Input, FromAFileTheBatchThatOverflowsIsDroppedWhole) {
  both_redirected(std::string(255, 'a') + "b\r");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_text), 0);
  EXPECT_EQ(g_text, std::string(240, 'a'));
  EXPECT_EQ(term_.bells, 1);
  both_redirected(std::string(255, 'a') + "\r");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_text), 0);
  EXPECT_EQ(g_text, std::string(255, 'a'));
}

TEST_F(Input, RightAtTheEndTypesASpaceThatTheTextAnswerTrims) {
  both_redirected("AB\x1c\r");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_text), 0);
  EXPECT_EQ(g_text, "AB");
  EXPECT_EQ(term_.stdout_bytes, "P? AB \r\n");
}

TEST_F(Input, EndOfInputBeforeEnterIsError62) {
  both_redirected("3\r\nC:\\ZR");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_number_then_text), 1);
  EXPECT_EQ(g_text, "<unset>");
  EXPECT_TRUE(term_.stdout_bytes.starts_with(
      "Q? 3\r\nP? \r\nInput past end of file in line 100 of module TESTPROG at address "))
      << term_.stdout_bytes;
}

TEST_F(Input, CtrlCByteEndsWithBreak) {
  // clang-format off
  both_redirected("12\x03" "5\r");
  // clang-format on
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_number), 130);
  EXPECT_EQ(g_number, -1);
  EXPECT_EQ(term_.stdout_bytes, "Q? *Break*");
}

// Standard output redirected, the keyboard at the terminal: the echo on the screen, the text
// once on standard output, and a line end on both.
TEST_F(Input, RedirectedOutputWithKeyboardEchoesOnTheScreen) {
  term_.stdout_console = false;
  term_.type("42\r");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_number), 0);
  EXPECT_EQ(g_number, 42);
  EXPECT_EQ(term_.stdout_bytes, "Q? 42\r\n");
  EXPECT_EQ(screen().row(1), "42");
  EXPECT_EQ(screen().cursor_row, 2);
  EXPECT_EQ(screen().cursor_column, 1);
}

TEST_F(Input, RedirectedInputWithScreenOutputEchoes) {
  term_.stdin_console = false;
  term_.feed_stdin("42\r");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_number), 0);
  EXPECT_EQ(screen().row(1), "Q? 42");
  EXPECT_EQ(term_.stdout_bytes, "");
}

// The console: the keys as a terminal sends them.
struct KeyboardCase {
  const char* name;
  std::string keys;
  std::string want;
};

const KeyboardCase kKeyboard[] = {
    {"Typed", "abc\r", "abc"},
    {"LeftAndDel", "abc\x1b[D\x1b[D\x1b[3~\r", "ac"},
    {"BackspaceKey", "abc\x7f\r", "ab"},
    {"HomeAndOverwrite", "abc\x1b[Hx\r", "xbc"},
    {"InsertKey", "abc\x1b[H\x1b[2~x\r", "xabc"},
    {"InsertOffByLeft", "abc\x1b[2~\x1b[Dx\r", "abx"},
    {"EndKey", "abc\x1b[H\x1b[Fd\r", "abcd"},
    {"CtrlLeftAndCtrlEnd", "ab cd\x1b[1;5D\x1b[1;5F\r", "ab"},
    {"CtrlRight", "ab cd\x1b[Hx\x1b[1;5Cy\r", "xb yd"},
    {"UpDownOnlyRing", "ab\x1b[A\x1b[B\r", "ab"},
    {"FunctionKeysNothing", "ab\x1bOP\x1b[24~\r", "ab"},
    {"UnknownSequenceDropped", "a\x1b[99;9~b\r", "ab"},
    {"Utf8Character", "\xc3\xa9\r", "\x82"},
};

class KeyboardInput : public Input, public ::testing::WithParamInterface<KeyboardCase> {};

TEST_P(KeyboardInput, TextFromKeys) {
  term_.type(GetParam().keys);
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_text), 0);
  EXPECT_EQ(g_text, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyboardInput, ::testing::ValuesIn(kKeyboard),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Input, LoneEscAfterAPauseEmptiesTheLine) {
  term_.type("abc\x1b");
  pause(1);  // no byte follows the ESC in time
  term_.type("x\r");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_text), 0);
  EXPECT_EQ(g_text, "x");
}

TEST_F(Input, ConsoleAnswerStandsBehindThePromptAndTheNextOutputBelow) {
  term_.type("3\r");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_number), 0);
  EXPECT_EQ(g_number, 3);
  EXPECT_EQ(screen().row(1), "Q? 3");
  EXPECT_EQ(screen().cursor_row, 2);
  EXPECT_EQ(screen().cursor_column, 1);
  EXPECT_EQ(term_.stdout_bytes, "");
}

// A line feed from the keyboard is Enter, as in redirected input (terminals in Emacs, expect and
// tmux's keypad send it for Enter); right after Enter it is the second half of a CR LF and
// does nothing.
TEST_F(Input, LineFeedFromTheKeyboardIsEnter) {
  struct Case {
    const char* name;
    const char* keys;
    float number;
    const char* text;
  };
  for (const Case& c :
       {Case{"LineFeedAlone", "3\nX\n", 3, "X"}, Case{"AfterEnterNothing", "3\r\nX\r", 3, "X"},
        Case{"TwoLineFeedsTwoLines", "\n\n", 0, ""}}) {
    SCOPED_TRACE(c.name);
    rt_test::FakeTerminal term;
    const rt_test::ScopedTerminal installed(term);
    term.type(c.keys);
    EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_number_then_text), 0);
    EXPECT_EQ(g_number, c.number);
    EXPECT_EQ(g_text, c.text);
  }
}

TEST_F(Input, ConsoleRejectionRows) {
  term_.type("abc\r1E39\r3\r");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_number), 0);
  rt_test::VirtualScreen v = screen();
  EXPECT_EQ(v.row(1), "Q? abc");
  EXPECT_EQ(v.row(2), "");
  EXPECT_EQ(v.row(3), "Redo from start");
  EXPECT_EQ(v.row(4), "Q? 1E39");
  EXPECT_EQ(v.row(5), "");
  EXPECT_EQ(v.row(6), "Overflow");
  EXPECT_EQ(v.row(7), "Redo from start");
  EXPECT_EQ(v.row(8), "Q? 3");
}

TEST_F(Input, EnterOnAnEarlierRowLeavesTheNextOutputBelowTheText) {
  term_.type(std::string(100, 'x') + "\x1b[H\r");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_text), 0);
  EXPECT_EQ(screen().cursor_row, 3);
  EXPECT_EQ(screen().cursor_column, 1);
}

TEST_F(Input, BatchIsPlacedWhenNoKeyWaitsAndTheCursorShowsOnlyThen) {
  term_.type("ab");
  pause(2);  // no key waiting after "b", and none during the first wait
  term_.type("c\r");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_text), 0);
  EXPECT_EQ(g_text, "abc");
  // "ab" is drawn in one piece before the wait, "c" after it; each follows where the cursor
  // stands already, without a move.
  const std::string& s = term_.screen_bytes;
  const std::size_t ab = s.find("P? ab");
  const std::size_t shown = s.find("\x1b[?25h");
  ASSERT_NE(ab, std::string::npos);
  ASSERT_NE(shown, std::string::npos);
  EXPECT_LT(ab, shown);
  EXPECT_GT(s.find("\x1b[?25lc"), shown);
  EXPECT_EQ(s.find("\x1b[?25h", shown + 1), std::string::npos);  // shown for the one wait only
}

// Ctrl-C and the end of a redirected standard input put the cursor after the text first, also
// from an earlier row of a text that spans two: "*Break*" follows the text, the report of 62
// begins on the row below its last row.
struct EndInsideCase {
  const char* name;
  std::string in;
  int status;
  std::string row1, row2, row3;
};

const EndInsideCase kEndsInside[] = {
    {"CtrlCOnOneRow", "12\x0b\x03", 130, "Q? 12*Break*", "", ""},
    {"CtrlCFromTheRowAbove", std::string(100, 'x') + "\x0b\x03", 130, "Q? " + std::string(77, 'x'),
     std::string(23, 'x') + "*Break*", ""},
    {"EndOfInputFromTheRowAbove", std::string(100, 'x') + "\x0b", 1, "Q? " + std::string(77, 'x'),
     std::string(23, 'x'), "Input past end of file in line 60 of module TESTPROG at address "},
};

class EndInside : public Input, public ::testing::WithParamInterface<EndInsideCase> {};

TEST_P(EndInside, AfterTheText) {
  const EndInsideCase& c = GetParam();
  term_.stdin_console = false;  // no key wait at the end
  term_.feed_stdin(c.in);
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_number), c.status);
  EXPECT_EQ(g_number, -1);
  const rt_test::VirtualScreen v = screen();
  EXPECT_EQ(v.row(1), c.row1);
  EXPECT_EQ(v.row(2), c.row2);
  EXPECT_TRUE(v.row(3).starts_with(c.row3)) << v.row(3);
  EXPECT_EQ(v.row(4), "");
}

INSTANTIATE_TEST_SUITE_P(Ends, EndInside, ::testing::ValuesIn(kEndsInside),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Input, BreakKeyActsWhileTheEditorWaits) {
  term_.stdout_console = false;  // no key wait at the end
  term_.type("12");
  pause(2);  // no key waiting: the wait runs the break check
  EXPECT_EQ(rt::run_program("TESTPROG", "", &break_while_waiting), 130);
  EXPECT_EQ(g_number, -1);
  EXPECT_EQ(term_.stdout_bytes, "Q? *Break*");
  EXPECT_EQ(screen().row(1), "12");
}

TEST_F(Input, CtrlTTogglesTheFunctionKeyLineAndKeepsTheText) {
  term_.type("ab\x14\r");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_text), 0);
  EXPECT_EQ(g_text, "ab");
  EXPECT_TRUE(screen().row(25).starts_with("1       2       3"));
  // Typed again in the same input, Ctrl-T blanks the row.
  term_.screen_bytes.clear();
  term_.type("\x14\x14\r");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_text), 0);
  EXPECT_NE(term_.screen_bytes.find("\x1b[25;1H" + std::string(80, ' ')), std::string::npos);
}

TEST_F(Input, EveryProgramStartsWithoutTheFunctionKeyLine) {
  term_.type("\x14\r");
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_text), 0);
  term_.screen_bytes.clear();
  term_.type("\x14\r");  // shows the line again: the new console does not have it
  EXPECT_EQ(rt::run_program("TESTPROG", "", &ask_text), 0);
  EXPECT_TRUE(screen().row(25).starts_with("1       2       3"));
}

}  // namespace
