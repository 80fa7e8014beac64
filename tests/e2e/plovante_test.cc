// PLOVANTE end to end: the real binary in a scratch directory, the answers in a file on
// standard input, standard output redirected to a file; the exact bytes of the output and of
// KORANTIX.CFG, and what KORANTIX makes of the file.
#include <signal.h>

#include <map>
#include <string>

#include "e2e/board_files.h"
#include "e2e/e2e_util.h"

namespace {

using e2e::config_record;
using e2e::read_file;
using e2e::write_file;

const std::string kBanner =
    "  Veldor Usage Scrren Update [ KORANTIX.EXE ] Configuration Program \r\n"
    "\r\n"
    "\r\n"
    "Enter how many nodes running Veldor\r\n";
const std::string kCountPrompt = "you want to read the activity logs for ( 1 - 250 ) ->? ";
const std::string kBetween =
    "\r\n"
    "\r\n"
    "Enter the PATH for where you keep your display files\r\n";
const std::string kDirectoryPrompt = "Example C:\\ZR30\\DISP\\   ->? ";
const std::string kAdvice =
    "\r\n"
    "\r\n"
    "Thats all there is to it\r\n"
    "\r\n"
    " Copy KORANTIX.EXE and KORANTIX.CFG to your ZR home directory\r\n"
    " and copy VELDOR.BBS to your display directory.  Run this program\r\n"
    " once a day from an event prior to deleting your activity logs.\r\n"
    " If you only delete your activity logs once a week, then run\r\n"
    " this program from an event only once a week prior to deleting\r\n"
    " your activity logs.\r\n";
const std::string kRedo = "\r\n\r\nRedo from start\r\n";

// The whole output of a run answered with `count` and `directory` on the first try.
std::string session(const std::string& count, const std::string& directory) {
  return kBanner + kCountPrompt + count + "\r\n" + kBetween + kDirectoryPrompt + directory +
         "\r\n" + kAdvice;
}

class Plovante : public ::testing::Test {
 protected:
  e2e::RunResult run(const std::string& answers) {
    e2e::RunOptions opt;
    opt.stdin_bytes = answers;
    opt.stdin_null = false;
    return e2e::run(PLOVANTE_BIN, dir_.path(), opt);
  }
  std::string config() const { return read_file(dir_ / "KORANTIX.CFG"); }
  bool config_exists() const { return std::filesystem::exists(dir_ / "KORANTIX.CFG"); }

  e2e::ScratchDirectory dir_;
};

TEST_F(Plovante, ExampleSessionOutputAndRecord) {
  const e2e::RunResult r = run("3\r\nC:\\ZR30\\DISP\\\r\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, session("3", "C:\\ZR30\\DISP\\"));
  const std::string cfg = config();
  ASSERT_EQ(cfg.size(), 128u);
  EXPECT_EQ(cfg, std::string("\x03\x00", 2) + "C:\\ZR30\\DISP\\" + std::string(113, ' '));
}

struct CountCase {
  const char* answer;
  int stored;
};

struct LineEndCase {
  const char* name;
  const char* answers;
};

// Answer files with CR, CR LF, LF and mixed line ends all answer the two questions alike.  A
// line feed right after a carriage return does nothing; a line feed alone ends the answer.
TEST_F(Plovante, AnswerFilesWithAnyLineEndAreStoredTheSame) {
  const LineEndCase cases[] = {
      {"CR", "3\rC:\\ZR30\\DISP\\\r"},
      {"CR LF", "3\r\nC:\\ZR30\\DISP\\\r\n"},
      {"LF", "3\nC:\\ZR30\\DISP\\\n"},
      {"LF then CR LF", "3\nC:\\ZR30\\DISP\\\r\n"},
      {"CR LF then LF, no end after the last", "3\r\nC:\\ZR30\\DISP\\\n"},
      {"CR then LF alone", "3\r\n\n"},
  };
  for (const LineEndCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_ / "KORANTIX.CFG");
    const e2e::RunResult r = run(c.answers);
    EXPECT_EQ(r.status, 0);
    const bool empty_directory = std::string(c.name) == "CR then LF alone";
    const std::string directory = empty_directory ? "" : "C:\\ZR30\\DISP\\";
    EXPECT_EQ(r.out, session("3", directory));
    EXPECT_EQ(config(), config_record(3, directory));
  }
}

// A line feed that follows a carriage return still does nothing, also at the start of the next
// answer and after a rejected one; a second line feed is an empty answer.
TEST_F(Plovante, LineFeedAfterCarriageReturnDoesNothingAndALoneOneEndsTheAnswer) {
  const e2e::RunResult r = run("3x\r\n4\r\n\nD:\\\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + kCountPrompt + "3x" + kRedo + kCountPrompt + "4\r\n" + kBetween +
                       kDirectoryPrompt + "\r\n" + kAdvice);
  EXPECT_EQ(config(), config_record(4, ""));
  // The line feed of a pipe written by printf ends the answers as typed on Linux.
  const e2e::RunResult piped = run("3\nDISPLAY/\n");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(config(), config_record(3, "DISPLAY/"));
}

TEST_F(Plovante, CountIsRoundedHalfToEvenAndPackedLowByteFirst) {
  const CountCase cases[] = {{"2.5", 2}, {"3.5", 4},     {"250", 250}, {"1", 1},
                             {"0.6", 1}, {"250.5", 250}, {"&H10", 16}, {"1E2", 100}};
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.answer);
    const e2e::RunResult r = run(std::string(c.answer) + "\rD:\\\r");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(config(), config_record(c.stored, "D:\\"));
  }
}

TEST_F(Plovante, EmptyCountIsAskedAgainAndTheEmptyDirectoryIsTaken) {
  const e2e::RunResult r = run("\r3\r\r");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + kCountPrompt + kRedo + session("3", "").substr(kBanner.size()));
  EXPECT_EQ(config(), std::string("\3\0", 2) + std::string(126, ' '));
}

// A count that does not round to 1 to 250, as line 130 rounds it, would make every later update
// count nothing or fail at node 256: it is an answer that does not scan, asked for again with
// "Redo from start" alone, as "abc" is.  Nothing is written until a count is taken.
TEST_F(Plovante, CountOutsideOneTo250IsAskedAgain) {
  const char* const answers[] = {"",    "0",      "-1",    "0.5",  "250.6", "251",
                                 "300", "-40000", "40000", "1E30", "&HFFFF"};
  for (const char* answer : answers) {
    SCOPED_TRACE(std::string("answer \"") + answer + "\"");
    std::filesystem::remove(dir_ / "KORANTIX.CFG");
    const e2e::RunResult refused = run(std::string(answer) + "\r");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(
        e2e::mask_address(refused.out),
        kBanner + kCountPrompt + answer + kRedo + kCountPrompt +
            "\r\nInput past end of file in line 60 of module PLOVANTE at address XXXX:XXXX\r\n");
    EXPECT_FALSE(config_exists());

    const e2e::RunResult r = run(std::string(answer) + "\r7\rD:\\\r");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + kCountPrompt + answer + kRedo +
                         session("7", "D:\\").substr(kBanner.size()));
    EXPECT_EQ(config(), config_record(7, "D:\\"));
  }
}

TEST_F(Plovante, DirectoryIsTrimmedOrTakenInQuotesAndCutTo126) {
  EXPECT_EQ(run("1\r   C:\\BBS\\DISP\\   \r").status, 0);
  EXPECT_EQ(config(), config_record(1, "C:\\BBS\\DISP\\"));
  EXPECT_EQ(run("1\r\"C:\\MY BBS,1\\\"\r").status, 0);
  EXPECT_EQ(config(), config_record(1, "C:\\MY BBS,1\\"));
  const std::string longer = "C:\\" + std::string(150, 'X');
  EXPECT_EQ(run("1\r" + longer + "\r").status, 0);
  EXPECT_EQ(config(), config_record(1, longer.substr(0, 126)));
}

TEST_F(Plovante, RejectedAnswersAreAskedAgain) {
  const e2e::RunResult r = run("3x\r1E39\r4\rA,B\r\"A\" B\rD:\\\r");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + kCountPrompt + "3x" + kRedo + kCountPrompt +
                       "1E39\r\n\r\nOverflow\r\nRedo from start\r\n" + kCountPrompt + "4\r\n" +
                       kBetween + kDirectoryPrompt + "A,B" + kRedo + kDirectoryPrompt + "\"A\" B" +
                       kRedo + kDirectoryPrompt + "D:\\\r\n" + kAdvice);
  EXPECT_EQ(config(), config_record(4, "D:\\"));
}

TEST_F(Plovante, InputEndingEarlyIsError62AndLeavesTheConfigurationAlone) {
  const std::string old = config_record(7, "C:\\OLD\\") + "tail";
  write_file(dir_ / "KORANTIX.CFG", old);
  const e2e::RunResult r = run("3x\r3\r\nC:\\ZR30");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      e2e::mask_address(r.out),
      kBanner + kCountPrompt + "3x" + kRedo + kCountPrompt + "3\r\n" + kBetween + kDirectoryPrompt +
          "\r\nInput past end of file in line 100 of module PLOVANTE at address XXXX:XXXX\r\n");
  EXPECT_EQ(config(), old);
}

TEST_F(Plovante, NoInputAtAllIsError62AtLine60WithoutCreatingTheFile) {
  const e2e::RunResult r = run("");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      e2e::mask_address(r.out),
      kBanner + kCountPrompt +
          "\r\nInput past end of file in line 60 of module PLOVANTE at address XXXX:XXXX\r\n");
  EXPECT_FALSE(config_exists());
}

TEST_F(Plovante, CtrlCInAnAnswerBreaksAndLeavesTheConfigurationAlone) {
  const std::string old = config_record(7, "C:\\OLD\\");
  write_file(dir_ / "KORANTIX.CFG", old);
  const e2e::RunResult r = run("12\x03");
  EXPECT_TRUE(r.signaled);  // Ctrl-C in an answer ends by the break signal too
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.out, kBanner + kCountPrompt + "*Break*");
  EXPECT_EQ(config(), old);
}

// A caller that ignores the break signal (a script's background job) keeps it ignored, also at
// the end: Ctrl-C in an answer still breaks, and the run exits with status 130.
TEST_F(Plovante, CtrlCWithTheBreakSignalIgnoredExitsWith130) {
  e2e::RunOptions opt;
  opt.stdin_bytes = "12\x03";
  opt.in_child = [] { signal(SIGINT, SIG_IGN); };
  const e2e::RunResult r = e2e::run(PLOVANTE_BIN, dir_.path(), opt);
  EXPECT_FALSE(r.signaled);
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.out, kBanner + kCountPrompt + "*Break*");
  EXPECT_FALSE(config_exists());
}

TEST_F(Plovante, BreakSignalDuringInputBreaks) {
  // Standard input a pipe that stays open and empty: the program waits in the editor until
  // the break key (SIGINT) arrives.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  e2e::RunOptions opt;
  opt.in_child = [&] {
    dup2(fds[0], 0);
    close(fds[0]);
    close(fds[1]);
  };
  opt.while_running = [&](pid_t pid) {
    close(fds[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
  };
  const e2e::RunResult r = e2e::run(PLOVANTE_BIN, dir_.path(), opt);
  close(fds[1]);
  EXPECT_TRUE(r.signaled);
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.out, kBanner + kCountPrompt + "*Break*");
  EXPECT_FALSE(config_exists());
}

TEST_F(Plovante, ExistingFileKeepsItsBytesAfterRecordOne) {
  write_file(dir_ / "KORANTIX.CFG", std::string(200, 'z'));
  EXPECT_EQ(run("5\rE:\\\r").status, 0);
  EXPECT_EQ(config(), config_record(5, "E:\\") + std::string(72, 'z'));
}

TEST_F(Plovante, KorantixReadsWhatPlovanteWrote) {
  std::filesystem::create_directory(dir_ / "DISP");
  std::filesystem::copy_file(std::filesystem::path(SAMPLE_DIR) / "board" / "DISPLAY" / "VELDOR.BBS",
                             dir_ / "DISP" / "VELDOR.BBS");
  write_file(dir_ / "ACTIVITY.001", "");
  write_file(dir_ / "ACTIVITY.002", "");
  ASSERT_EQ(run("2\rDISP\\\r").status, 0);
  const std::string before = e2e::today_text();
  const e2e::RunResult k = e2e::run(KORANTIX_BIN, dir_.path());
  const std::string after = e2e::today_text();
  EXPECT_EQ(k.status, 0);
  EXPECT_NE(k.out.find("Node:  1  "), std::string::npos) << k.out;
  EXPECT_NE(k.out.find("Node:  2  "), std::string::npos) << k.out;
  EXPECT_EQ(k.out.find("Node:  3  "), std::string::npos) << k.out;
  const std::string display = read_file(dir_ / "DISP" / "VELDOR.BBS");
  const std::string date_line = display.substr(80 * 2, 80);
  EXPECT_TRUE(date_line.find(before) != std::string::npos ||
              date_line.find(after) != std::string::npos)
      << date_line;
}

// After the dialogue, one note on standard error when the next KORANTIX could not use the display
// directory as it stands, the first that applies of: control characters in it, more than the 125
// characters the record's field leaves room for, a directory that does not exist, one without
// VELDOR.BBS.  The directory is looked up as KORANTIX opens it (the same name rules and display
// path); the screen, the record and every other file stay as they are, and KORANTIX then ends
// as the note says.
struct NoteCase {
  const char* name;
  std::string answer;  // "{board}" stands for the board directory's full path
  const char* made;    // the directory made in the board beforehand, "" for none
  bool screen;       // whether it holds a VELDOR.BBS (as "veldor.bbs", found as KORANTIX finds it)
  std::string note;  // the note, "" for none
  const char* korantix;  // the start of KORANTIX's line on standard error, "" for status 0
};

class PlovanteDisplayNote : public ::testing::TestWithParam<NoteCase> {};

TEST_P(PlovanteDisplayNote, OneNoteOnStandardErrorWhenKorantixCannotUseTheDirectory) {
  const NoteCase& c = GetParam();
  e2e::ScratchDirectory board;
  if (*c.made != '\0') {
    std::filesystem::create_directory(board / c.made);
    if (c.screen) write_file(board / c.made / "veldor.bbs", e2e::usage_screen(8));
  }
  std::string answer = c.answer;
  if (const std::size_t at = answer.find("{board}"); at != std::string::npos)
    answer.replace(at, 7, board.path().string());
  const std::map<std::string, std::string> before = e2e::snapshot(board.path());

  e2e::RunOptions opt;
  opt.stdin_bytes = "3\n" + answer + "\n";
  opt.stdin_null = false;
  const e2e::RunResult r = e2e::run(PLOVANTE_BIN, board.path(), opt);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, session("3", answer));
  EXPECT_EQ(r.err, c.note.empty() ? "" : c.note + "\n");
  std::map<std::string, std::string> after = e2e::snapshot(board.path());
  EXPECT_EQ(after["KORANTIX.CFG"], config_record(3, answer.substr(0, 126)));
  after.erase("KORANTIX.CFG");
  EXPECT_EQ(after, before);  // the lookup made, changed and left nothing

  const e2e::RunResult k = e2e::run(KORANTIX_BIN, board.path());
  if (*c.korantix == '\0') {
    EXPECT_EQ(k.status, 0) << k.err;
  } else {
    EXPECT_EQ(k.status, 1);
    EXPECT_TRUE(k.err.starts_with(c.korantix)) << k.err;
  }
}

const std::string kTooLong = std::string(126, 'D');
const std::string kLongest = std::string(125, 'D');
const std::string kWithoutScreen =
    " holds no VELDOR.BBS; KORANTIX would make an empty one there, with nothing in it but the "
    "date and the figures: copy the blank usage screen there first (share/veldor/VELDOR.BBS of "
    "the installation, under /usr or /usr/local).";
const std::string kMissing =
    " does not exist; KORANTIX will fail at line 110 (Path not found) until it is made or "
    "PLOVANTE is run again with the right one.";

// clang-format off
const NoteCase kNoteCases[] = {
    {"ControlCharacterTypedByHabit", "DISP\x01\\", "DISP", true,
     "PLOVANTE: the display directory DISP^A\\ holds byte 1 (Ctrl-A), which no file name may hold; "
     "KORANTIX will fail at line 110 (Bad file name) until PLOVANTE is run again with the directory "
     "typed without it.", "KORANTIX: line 110: Bad file name (64)"},
    {"ControlCharactersInATooLongOne", "\x04" + kTooLong.substr(2) + "\x1a" + "DD", "", false,
     "PLOVANTE: the display directory ^D" + kTooLong.substr(2) + "^ZDD holds byte 4 (Ctrl-D) and "
     "byte 26 (Ctrl-Z), which no file name may hold; KORANTIX will fail at line 6 (Illegal "
     "function call) until PLOVANTE is run again with the directory typed without it.",
     "KORANTIX: line 6: "},
    {"TooLongForTheRecord", kTooLong, "", false,
     "PLOVANTE: the display directory " + kTooLong + " is 126 characters long, and KORANTIX can use "
     "125 at most; it will fail at line 6 (Illegal function call) until PLOVANTE is run again with a "
     "shorter one.", "KORANTIX: line 6: "},
    {"LongestTheRecordTakesIsLookedUp", kLongest, "", false,
     "PLOVANTE: the display directory " + kLongest + kMissing, "KORANTIX: line 110: "},
    {"DirectoryMissing", "DISP\\", "", false,
     "PLOVANTE: the display directory DISP\\" + kMissing, "KORANTIX: line 110: "},
    {"CutAtItsFirstSpace", "DISPLAY\\ OLD\\", "DISPLAY OLD", true,
     "PLOVANTE: the display directory DISPLAY\\ OLD\\ (KORANTIX reads it up to its first space: "
     "DISPLAY\\)" + kMissing, "KORANTIX: line 110: "},
    {"NoDosName", "A+B\\", "A+B", true,
     "PLOVANTE: KORANTIX cannot open VELDOR.BBS in the display directory A+B\\: it will fail at line "
     "110 (Bad file name) until PLOVANTE is run again with another one.",
     "KORANTIX: line 110: Bad file name (64)"},
    {"DirectoryWithoutScreen", "DISP\\", "DISP", false,
     "PLOVANTE: the display directory DISP\\" + kWithoutScreen, ""},
    {"EmptyIsTheBoardDirectory", "", "", false,
     "PLOVANTE: the display directory (empty: the board directory)" + kWithoutScreen, ""},
    {"RelativeWithScreen", "DISPLAY\\", "display", true, "", ""},
    {"WithoutItsSeparator", "DISPLAY", "DISPLAY", true, "", ""},
    {"LinuxPathWithScreen", "{board}/display/", "display", true, "", ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Notes, PlovanteDisplayNote, ::testing::ValuesIn(kNoteCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
