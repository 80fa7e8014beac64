// KORANTIX end to end: the real binary in a scratch board directory, with KORANTIX.CFG,
// activity logs and VELDOR.BBS made by the test, standard output redirected to a file.
#include <sys/stat.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "e2e/board_files.h"
#include "e2e/e2e_util.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

using e2e::config_record;
using e2e::kLine;
using e2e::line_of;
using e2e::progress_block;
using e2e::record;
using e2e::usage_screen;
using e2e::read_file;
using e2e::write_file;

// The activity log of `node` (1 to 999): ACTIVITY. and the node with three digits.
std::string log_name(int node) {
  const std::string digits = std::to_string(node);
  return "ACTIVITY." + std::string(3 - digits.size(), '0') + digits;
}

class Korantix : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(board_ / "DISP"); }

  void configure(int nodes, const std::string& dir = "DISP\\") {
    write_file(board_ / "KORANTIX.CFG", config_record(nodes, dir));
  }
  void display(const std::string& bytes) { write_file(board_ / "DISP" / "VELDOR.BBS", bytes); }
  std::string display() const { return read_file(board_ / "DISP" / "VELDOR.BBS"); }
  void log(int node, const std::string& bytes) { write_file(board_ / log_name(node), bytes); }
  e2e::RunResult run(const e2e::RunOptions& opt = {}) {
    before_ = e2e::today_text();
    e2e::RunResult r = e2e::run(KORANTIX_BIN, board_.path(), opt);
    after_ = e2e::today_text();
    return r;
  }
  // The banner of the run, whichever side of midnight it fell on.
  std::string banner(const std::string& out) const {
    std::string a = "Date screen updated ... " + before_ + "\r\n";
    std::string b = "Date screen updated ... " + after_ + "\r\n";
    return out.starts_with(b) ? b : a;
  }
  std::string date(const std::string& out) const { return banner(out).substr(24, 10); }

  e2e::ScratchDirectory board_;
  std::string before_, after_;
};

TEST_F(Korantix, MissingConfigurationIsCreatedEmptyAndLineSixFails) {
  e2e::RunResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(e2e::mask_address(r.out),
            "\r\nIllegal function call in line 6 of module VELDOR   at address XXXX:XXXX\r\n");
  ASSERT_TRUE(std::filesystem::exists(board_ / "KORANTIX.CFG"));
  EXPECT_EQ(std::filesystem::file_size(board_ / "KORANTIX.CFG"), 0u);
}

TEST_F(Korantix, TypicalTwoNodeRun) {
  configure(2);
  display(usage_screen(13, "12", "7", "100"));
  log(1, record("08:01 Running door (MAIL.BAT)") + record("08:02 QWK download successful") +
             record("08:03 REP upload successful") + record("08:04 Running door (MAIL.BAT)") +
             record("08:05 logged off"));
  log(2, record("09:00 Running door (MAIL.BAT)") + record("09:01 QWK download successful"));
  e2e::RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, banner(r.out) + progress_block(1, 2, 1, 1) + progress_block(2, 3, 1, 2) +
                       "VELDOR.BBS updated....All done\r\n");

  std::string expected = usage_screen(13, "15", "8", "102");
  expected.replace(80 * 2 + 43, 10, date(r.out));
  EXPECT_EQ(display(), expected);
}

// The number of lines of `file` that hold `text`, as `grep -c` counts them (-1 when grep fails).
int grep_count(const std::filesystem::path& file, const std::string& text) {
  const std::string command = "LC_ALL=C grep -a -c -F -e '" + text + "' '" + file.string() + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  int count = -1;
  if (std::fscanf(pipe, "%d", &count) != 1) count = -1;
  pclose(pipe);
  return count;
}

// The figures of each node's progress block after the logs of nodes 1 to `nodes` in `board`, as
// `grep -c` counts their lines.
std::string grep_blocks(const std::filesystem::path& board, int nodes) {
  int totals[3] = {0, 0, 0};
  std::string blocks;
  for (int node = 1; node <= nodes; ++node) {
    const char* texts[] = {"(MAIL.BAT)", "upload succes", "download succes"};
    for (int t = 0; t < 3; ++t) totals[t] += grep_count(board / log_name(node), texts[t]);
    blocks += progress_block(node, totals[0], totals[1], totals[2]);
  }
  return blocks;
}

// The bundled sample board, run on a copy: its usage screen has 80-byte lines with the date and
// the figures in their columns, and the run adds the counts of its three logs to the figures.
// The logs hold a long line, entries across 80-byte boundaries and a last line without its line
// end; the figures are those of `grep -c`.
TEST_F(Korantix, SampleBoard) {
  const std::filesystem::path sample = std::filesystem::path(SAMPLE_DIR) / "board";
  std::filesystem::copy(
      sample, board_.path(),
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const std::string before = read_file(sample / "DISPLAY" / "VELDOR.BBS");
  ASSERT_EQ(before.size() % 80, 0u);
  for (std::size_t at = 0; at < before.size(); at += 80) {
    EXPECT_EQ(before.substr(at, 80).find_first_of("\r\n"), 78u) << "line " << at / 80 + 1;
    EXPECT_EQ(before.substr(at + 78, 2), "\r\n") << "line " << at / 80 + 1;
  }
  e2e::RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string blocks =
      progress_block(1, 8, 4, 5) + progress_block(2, 17, 12, 9) + progress_block(3, 28, 17, 14);
  EXPECT_EQ(r.out, banner(r.out) + blocks + "VELDOR.BBS updated....All done\r\n");
  EXPECT_EQ(grep_blocks(sample, 3), blocks) << "the figures of grep -c";
  std::string expected = before;
  expected.replace(80 * 2 + 43, 10, date(r.out));
  expected.replace(80 * 5 + 47, 7, " 1871  ");  // 1843 + 28
  expected.replace(80 * 6 + 46, 7, " 984   ");  // 967 + 17
  expected.replace(80 * 7 + 45, 7, " 1534  ");  // 1520 + 14
  EXPECT_EQ(read_file(board_ / "DISPLAY" / "VELDOR.BBS"), expected);
  EXPECT_EQ(read_file(board_ / "ACTIVITY.002"), read_file(sample / "ACTIVITY.002"));
}

// A node count below 1 would count nothing and still end as an update, after which the scheduled
// deletion throws the logs away uncounted: line 12 refuses it, and no file of the board changes.
struct NodeCountCase {
  const char* name;
  std::string config;  // the bytes of KORANTIX.CFG
};
class NodeCountBelowOne : public Korantix, public ::testing::WithParamInterface<NodeCountCase> {};

TEST_P(NodeCountBelowOne, IsIllegalFunctionCallAtLine12WithNothingWritten) {
  write_file(board_ / "KORANTIX.CFG", GetParam().config);
  display(usage_screen(13, "5", "6", "7"));
  const std::map<std::string, std::string> before = e2e::snapshot(board_.path());
  e2e::RunResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(e2e::mask_address(r.out),
            banner(r.out) + e2e::fatal_report("Illegal function call", 12));
  EXPECT_EQ(e2e::snapshot(board_.path()), before) << "no log created, no display file touched";
}

INSTANTIATE_TEST_SUITE_P(Counts, NodeCountBelowOne,
                         ::testing::Values(NodeCountCase{"Zero", config_record(0, "DISP\\")},
                                           NodeCountCase{"MinusOne", config_record(-1, "DISP\\")},
                                           NodeCountCase{"Lowest", config_record(-32768, "DISP\\")},
                                           NodeCountCase{"ZeroInAShortFile",
                                                         std::string("\0\0DISP\\ ", 8)}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The counting rules: the entries are the log's lines, each ended by a line feed (a carriage
// return before it is part of the line end) and the bytes after the last one the last line; a
// line counts at most once for each total, whatever records it spans; the totals are independent
// and the letter case exact.  Logs of 80-byte records count one line per record.
struct CountCase {
  const char* name;
  std::string log;
  int door, up, down;
};

class Counting : public Korantix, public ::testing::WithParamInterface<CountCase> {};

TEST_P(Counting, CountsLinesAsTheRulesSay) {
  const CountCase& c = GetParam();
  configure(1);
  log(1, c.log);
  e2e::RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, banner(r.out) + progress_block(1, c.door, c.up, c.down) +
                       "VELDOR.BBS updated....All done\r\n");
}

// A line of `length` bytes without its line end, holding `text` from byte `at` (0-based).
std::string line_with(std::size_t length, std::size_t at, const std::string& text) {
  std::string line(length, '.');
  line.replace(at, text.size(), text);
  return line;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rules, Counting,
    ::testing::Values(
        CountCase{"OneLinePerRecord",
                  record("(MAIL.BAT)") + record("upload succes") + record("download succes"), 1, 1, 1},
        CountCase{"TwiceInOneLineCountsOnce", record("(MAIL.BAT) and (MAIL.BAT) again"), 1, 0, 0},
        CountCase{"TwoTextsInOneLineCountBoth", record("(MAIL.BAT) then upload successful"), 1, 1, 0},
        CountCase{"AllThreeInOneLine", record("(MAIL.BAT) upload succes; download succes"), 1, 1, 1},
        CountCase{"DownloadIsNotAnUpload", record("QWK download successful"), 0, 0, 1},
        CountCase{"LetterCaseMatters", record("(mail.bat) Upload Successful DOWNLOAD SUCCES"), 0, 0, 0},
        CountCase{"TwoLinesInOneRecordCountTwice", "(MAIL.BAT)\r\n(MAIL.BAT) upload succes\r\n", 2, 1, 0},
        CountCase{"ManyShortLines", [] {
                    std::string log;
                    for (int i = 0; i < 12; ++i) log += "door (MAIL.BAT)\r\n";
                    return log;
                  }(), 12, 0, 0},
        CountCase{"LastLineWithoutLineEnd",
                  record("(MAIL.BAT)") + record("upload succes") + std::string(40, ' ') +
                      "(MAIL.BAT) download succes",
                  2, 1, 1},
        CountCase{"ShorterThanARecord", "(MAIL.BAT) upload succes", 1, 1, 0},
        CountCase{"AcrossARecordBoundary", line_with(160, 75, "(MAIL.BAT)"), 1, 0, 0},
        CountCase{"LongLineCountsOnceForEachText",
                  line_with(1000, 100, "(MAIL.BAT)") + line_with(1000, 500, "(MAIL.BAT)") +
                      line_with(1000, 955, "upload succes") + "\r\n" + record("(MAIL.BAT)"),
                  2, 1, 0},
        CountCase{"OneTextInEachOfTwoRecordsOfALine",
                  line_with(150, 10, "upload succes") + "(MAIL.BAT)\r\n", 1, 1, 0},
        CountCase{"MatchEndsTheRecord", line_with(80, 70, "(MAIL.BAT)") + "\r\n(MAIL.BAT)", 2, 0, 0},
        CountCase{"MatchBeginsTheRecord", line_with(78, 0, ".") + "\r\n(MAIL.BAT)\r\n", 1, 0, 0},
        CountCase{"LineEndSplitBetweenRecords",
                  line_with(79, 69, "(MAIL.BAT)") + "\r" + "\n(MAIL.BAT)\r\n", 2, 0, 0},
        CountCase{"LineFeedAloneEndsALine", "(MAIL.BAT)\n(MAIL.BAT)\n\n(MAIL.BAT)", 3, 0, 0},
        CountCase{"CarriageReturnAloneEndsNoLine", "(MAIL.BAT)\r(MAIL.BAT)\r\n", 1, 0, 0},
        CountCase{"LineFeedInsideTheText", "(MAIL.\nBAT)\r\nupload\n succes", 0, 0, 0},
        CountCase{"NextLineAcrossTheBoundaryCountsAgain",
                  line_with(75, 0, "(MAIL.BAT)") + "\r\n" + line_with(90, 3, "(MAIL.BAT)"), 2, 0, 0},
        CountCase{"ZeroBytesAreLineBytes", std::string("\0(MAIL.BAT)\0\0(MAIL.BAT)", 23), 1, 0, 0},
        CountCase{"OnlyLineEnds", "\r\n\r\n\n\r", 0, 0, 0},
        CountCase{"EmptyLog", "", 0, 0, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
// clang-format on

// Logs of lines of every length from 0 to 400 bytes, with CR LF or a line feed alone, the match
// texts anywhere in them (now and then twice in a line, or broken by a line end), and the last
// line with or without its line end: the figures are those of `grep -c` over the same logs.
TEST_F(Korantix, AgreesWithGrepCountOnLogsOfEveryShape) {
  const std::string pieces[] = {"(MAIL.BAT)", "upload succes", "download succes", "(MAIL.",
                                "BAT)",       "upload",        " succes",         "x"};
  std::mt19937 random(1994);  // the same logs on every run
  auto below = [&random](unsigned n) { return static_cast<std::size_t>(random() % n); };
  constexpr int kNodes = 3;
  for (int node = 1; node <= kNodes; ++node) {
    std::string bytes;
    for (int line = 0; line < 400; ++line) {
      std::string text(below(400), '.');
      for (std::size_t n = below(3); n > 0 && !text.empty(); --n)
        text.insert(below(static_cast<unsigned>(text.size())), pieces[below(std::size(pieces))]);
      bytes += text + (below(4) == 0 ? "\n" : "\r\n");
    }
    if (node != 2) bytes += std::string(below(200), '.') + "(MAIL.BAT) upload succes";
    log(node, bytes);
  }
  configure(kNodes);
  e2e::RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, banner(r.out) + grep_blocks(board_.path(), kNodes) +
                       "VELDOR.BBS updated....All done\r\n");
}

// Every way a match text can be split between two records, in one log: line after line, each
// holding one match text whose first k bytes end a record, for every k the text allows, and
// each line as long as its text needs to reach that place.
TEST_F(Korantix, MatchTextsSplitAtEveryByteOfARecordBoundary) {
  const std::string texts[] = {"(MAIL.BAT)", "upload succes", "download succes"};
  std::string bytes;
  int lines[3] = {0, 0, 0};
  for (int t = 0; t < 3; ++t) {
    for (std::size_t k = 1; k < texts[t].size(); ++k) {
      std::string line = "12-14-26 08:22:11  Node 1  ";
      while ((bytes.size() + line.size() + k) % kLine != 0) line += ' ';
      bytes += line + texts[t] + "\r\n";
      ++lines[t];
    }
  }
  configure(1);
  log(1, bytes);
  e2e::RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, banner(r.out) + progress_block(1, lines[0], lines[1], lines[2]) +
                       "VELDOR.BBS updated....All done\r\n");
}

TEST_F(Korantix, TotalsCarryOverAndMissingLogsAreCreated) {
  configure(3);
  log(1, record("(MAIL.BAT)") + record("(MAIL.BAT)") + record("(MAIL.BAT)"));
  log(3, record("(MAIL.BAT)"));
  e2e::RunResult r = run();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, banner(r.out) + progress_block(1, 3, 0, 0) + progress_block(2, 3, 0, 0) +
                       progress_block(3, 4, 0, 0) + "VELDOR.BBS updated....All done\r\n");
  ASSERT_TRUE(std::filesystem::exists(board_ / "ACTIVITY.002"));
  EXPECT_EQ(std::filesystem::file_size(board_ / "ACTIVITY.002"), 0u);
}

TEST_F(Korantix, NodesFromTenOnReadTheirOwnLogs) {
  configure(12);
  log(1, record("(MAIL.BAT)"));
  log(10, record("upload succes"));
  log(11, record("download succes"));
  log(12, record("download succes") + record("(MAIL.BAT)"));
  e2e::RunResult r = run();
  ASSERT_EQ(r.status, 0);
  std::string expected = banner(r.out) + progress_block(1, 1, 0, 0);
  for (int n = 2; n <= 9; ++n) expected += progress_block(n, 1, 0, 0);
  expected +=
      progress_block(10, 1, 1, 0) + progress_block(11, 1, 1, 1) + progress_block(12, 2, 1, 2);
  EXPECT_EQ(r.out, expected + "VELDOR.BBS updated....All done\r\n");
  EXPECT_TRUE(std::filesystem::exists(board_ / "ACTIVITY.009"));
  EXPECT_FALSE(std::filesystem::exists(board_ / "ACTIVITY.0010"));
}

// A count the run cannot finish (node 256 has no file number) ends with the report node 256's
// open would give, before the first log is opened: no progress block, no log created.
TEST_F(Korantix, Node256EndsWithBadFileNumberAtLine20) {
  configure(300);
  e2e::RunResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.find("Node:"), std::string::npos);
  EXPECT_EQ(e2e::mask_address(r.out),
            banner(r.out) + e2e::fatal_report("Bad file name or number", 20));
  EXPECT_FALSE(std::filesystem::exists(board_ / "ACTIVITY.001"));
  EXPECT_TRUE(r.err.starts_with("KORANTIX: line 20: ")) << r.err;
  EXPECT_TRUE(
      r.err.ends_with(": the node count 300 is above the limit 255; run PLOVANTE again "
                      "with 1 to 250 nodes (52, Bad file name or number)\n"))
      << r.err;
}

TEST_F(Korantix, OnlyTheDateAndFigureColumnsChange) {
  configure(1);
  log(1, record("(MAIL.BAT) upload succes download succes"));
  const std::string before = usage_screen(13, "1234", "56", "7");
  display(before);
  e2e::RunResult r = run();
  ASSERT_EQ(r.status, 0);
  const std::string after = display();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    const int line = static_cast<int>(i / 80) + 1, column = static_cast<int>(i % 80) + 1;
    const bool date = line == 3 && column >= 44 && column <= 53;
    const bool figure = (line == 6 && column >= 48 && column <= 54) ||
                        (line == 7 && column >= 47 && column <= 53) ||
                        (line == 8 && column >= 46 && column <= 52);
    if (!date && !figure) {
      EXPECT_EQ(after[i], before[i]) << "line " << line << " column " << column;
    }
  }
  EXPECT_EQ(line_of(after, 3).substr(43, 10), date(r.out));
  EXPECT_EQ(line_of(after, 6).substr(47, 7), " 1235  ");
  EXPECT_EQ(line_of(after, 7).substr(46, 7), " 57    ");
  EXPECT_EQ(line_of(after, 8).substr(45, 7), " 8     ");
}

TEST_F(Korantix, FigureFieldWithLeadingBlanksReadsItsNumber) {
  configure(1);
  std::string screen = usage_screen(13, "", "", "");
  screen.replace(80 * 5 + 48, 6, "   12 ");
  display(screen);
  ASSERT_EQ(run().status, 0);
  EXPECT_EQ(line_of(display(), 6).substr(47, 7), " 12    ");
}

TEST_F(Korantix, MissingDisplayFileBecomes640Bytes) {
  configure(1);
  log(1, record("(MAIL.BAT)"));
  e2e::RunResult r = run();
  ASSERT_EQ(r.status, 0);
  const std::string made = display();
  ASSERT_EQ(made.size(), 640u);
  EXPECT_EQ(made.substr(0, 160), std::string(160, '\0'));
  EXPECT_EQ(line_of(made, 3), std::string(43, '\0') + date(r.out) + std::string(27, '\0'));
  EXPECT_EQ(line_of(made, 6), std::string(47, '\0') + " 1     " + std::string(26, '\0'));
  EXPECT_EQ(line_of(made, 7), std::string(46, '\0') + " 0     " + std::string(27, '\0'));
  EXPECT_EQ(line_of(made, 8), std::string(45, '\0') + " 0     " + std::string(28, '\0'));
}

TEST_F(Korantix, ReadOnlyDisplayFileFailsAtLine165AndStaysUnchanged) {
  configure(1);
  const std::string before = usage_screen(13, "1", "2", "3");
  display(before);
  e2e::open_to_everyone(board_.path());
  chmod((board_ / "DISP" / "VELDOR.BBS").c_str(), 0444);
  e2e::RunOptions opt;
  opt.in_child = e2e::drop_root;
  e2e::RunResult r = run(opt);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(e2e::mask_address(r.out).ends_with(
      "\r\nPath/File access error in line 165 of module VELDOR   at address XXXX:XXXX\r\n"))
      << r.out;
  EXPECT_EQ(display(), before);
}

TEST_F(Korantix, ReadOnlyLogIsScanned) {
  configure(1);
  log(1, record("(MAIL.BAT)"));
  e2e::open_to_everyone(board_.path());
  chmod((board_ / "ACTIVITY.001").c_str(), 0444);
  e2e::RunOptions opt;
  opt.in_child = e2e::drop_root;
  e2e::RunResult r = run(opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(progress_block(1, 1, 0, 0)), std::string::npos);
}

TEST_F(Korantix, AbsoluteDisplayDirectoryInAnotherLetterCase) {
  std::filesystem::create_directory(board_ / "Disp2");
  std::string dir = "C:" + (board_ / "Disp2").string() + "/";
  for (char& ch : dir) {
    if (ch == '/')
      ch = '\\';
    else if (ch >= 'a' && ch <= 'z')
      ch = static_cast<char>(ch - 'a' + 'A');
    else if (ch >= 'A' && ch <= 'Z')
      ch = static_cast<char>(ch - 'A' + 'a');
  }
  configure(1, dir);
  write_file(board_ / "Disp2" / "VELDOR.BBS", usage_screen(13, "41", "", ""));
  e2e::RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(line_of(read_file(board_ / "Disp2" / "VELDOR.BBS"), 6).substr(47, 7), " 41    ");
}

// Failures of the open at line 110: a directory that is not there, a name the 8.3 rules refuse.
struct DisplayOpenCase {
  const char* name;
  const char* directory;
  const char* report;
};
class DisplayOpen : public Korantix, public ::testing::WithParamInterface<DisplayOpenCase> {};

TEST_P(DisplayOpen, FailsAtLine110) {
  configure(1, GetParam().directory);
  e2e::RunResult r = run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(e2e::mask_address(r.out),
            banner(r.out) + progress_block(1, 0, 0, 0) + GetParam().report);
}

INSTANTIATE_TEST_SUITE_P(
    Errors, DisplayOpen,
    ::testing::Values(
        DisplayOpenCase{
            "MissingDirectory", "NOSUCH\\",
            "\r\nPath not found in line 110 of module VELDOR   at address XXXX:XXXX\r\n"},
        DisplayOpenCase{
            "MissingDirectoryWithoutSeparator", "NOSUCH",
            "\r\nPath not found in line 110 of module VELDOR   at address XXXX:XXXX\r\n"},
        DisplayOpenCase{
            "RefusedName", "A+B",
            "\r\nBad file name in line 110 of module VELDOR   at address XXXX:XXXX\r\n"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// Where the display directory puts VELDOR.BBS: a directory ending in a separator or a drive's
// colon is joined to the name directly, any other gets a "\" between them, and an empty one
// is the board directory.  Exactly that file is updated, and no other file appears anywhere.
struct DisplayDirectoryCase {
  const char* name;
  const char* directory;  // as configured
  const char* file;       // the display file it names, in the board
};
class DisplayDirectory : public Korantix,
                         public ::testing::WithParamInterface<DisplayDirectoryCase> {};

TEST_P(DisplayDirectory, NamesTheFileInIt) {
  const DisplayDirectoryCase& c = GetParam();
  std::filesystem::create_directory(board_ / "DISP" / "SUB");
  configure(1, c.directory);
  log(1, "");
  write_file(board_ / c.file, usage_screen(13, "41", "42", "43"));
  std::map<std::string, std::string> files = e2e::snapshot(board_.path());
  e2e::RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  files[c.file] = e2e::updated_screen(usage_screen(13), date(r.out), "41", "42", "43");
  EXPECT_EQ(e2e::snapshot(board_.path()), files);
}

INSTANTIATE_TEST_SUITE_P(
    Joins, DisplayDirectory,
    ::testing::Values(
        DisplayDirectoryCase{"Backslash", "DISP\\", "DISP/VELDOR.BBS"},
        DisplayDirectoryCase{"Slash", "DISP/", "DISP/VELDOR.BBS"},
        DisplayDirectoryCase{"NoSeparator", "DISP", "DISP/VELDOR.BBS"},
        DisplayDirectoryCase{"NoSeparatorInLowerCase", "disp", "DISP/VELDOR.BBS"},
        DisplayDirectoryCase{"TwoLevelsNoSeparator", "DISP\\SUB", "DISP/SUB/VELDOR.BBS"},
        DisplayDirectoryCase{"TwoLevelsWithSlashes", "DISP/SUB", "DISP/SUB/VELDOR.BBS"},
        DisplayDirectoryCase{"DriveOnly", "C:", "VELDOR.BBS"},
        DisplayDirectoryCase{"Empty", "", "VELDOR.BBS"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// What the run makes of the configuration record: the count field as a signed 16-bit number,
// the directory up to the first space, the bytes past a short file as zero bytes, and error 5
// at line 6, before the banner, for a directory field without any space.
struct ConfigCase {
  const char* name;
  std::string config;  // the bytes of KORANTIX.CFG
  std::string out;     // standard output after the banner; without "<banner>" no banner
  int status;
};
class Configuration : public Korantix, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(Configuration, GivesTheNodeCountAndTheDisplayDirectory) {
  const ConfigCase& c = GetParam();
  write_file(board_ / "KORANTIX.CFG", c.config);
  e2e::RunResult r = run();
  EXPECT_EQ(r.status, c.status);
  std::string expected = c.out;
  if (expected.starts_with("<banner>")) expected.replace(0, 8, banner(r.out));
  EXPECT_EQ(e2e::mask_address(r.out), expected);
  EXPECT_EQ(std::filesystem::exists(board_ / "DISP" / "VELDOR.BBS"), c.status == 0);
  EXPECT_EQ(std::filesystem::exists(board_ / "ACTIVITY.001"), c.status == 0);
  EXPECT_EQ(read_file(board_ / "KORANTIX.CFG"), c.config) << "the configuration is only read";
}

const std::string kDone = "VELDOR.BBS updated....All done\r\n";
const std::string kOneNode = progress_block(1, 0, 0, 0) + kDone;
const std::string kLine6Error =
    "\r\nIllegal function call in line 6 of module VELDOR   at address XXXX:XXXX\r\n";

INSTANTIATE_TEST_SUITE_P(
    Records, Configuration,
    ::testing::Values(ConfigCase{"SpaceInsideTheDirectoryEndsIt",
                                 config_record(1, "DISP\\ OTHER\\"), "<banner>" + kOneNode, 0},
                      ConfigCase{"NodeCountBelowOneAtLine12", config_record(-1, "DISP\\"),
                                 "<banner>" + e2e::fatal_report("Illegal function call", 12), 1},
                      ConfigCase{"ShortFileWithASpace", std::string("\1\0DISP\\ ", 8),
                                 "<banner>" + kOneNode, 0},
                      ConfigCase{"ShortFileWithoutASpace", std::string("\1", 1), kLine6Error, 1},
                      ConfigCase{"DirectoryOf126Characters",
                                 config_record(1, std::string(126, 'D')), kLine6Error, 1}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The old figures as the number scan reads them: no number is 0, integer suffixes are taken,
// and a number that the scan refuses ends the run at its line with the file left as it was
// (the date of line 3 and the figures of the lines before it included).
struct FieldCase {
  const char* name;
  std::string door, up, down;        // the old figure fields
  std::vector<std::string> written;  // columns 48-54, 47-53, 46-52 of lines 6, 7, 8 as rewritten;
                                     // none when the run fails
  std::string end;                   // standard output after the banner
};
class FigureFields : public Korantix, public ::testing::WithParamInterface<FieldCase> {};

TEST_P(FigureFields, ReadAsNumbers) {
  const FieldCase& c = GetParam();
  configure(1);
  const std::string before = usage_screen(13, c.door, c.up, c.down);
  display(before);
  e2e::RunResult r = run();
  EXPECT_EQ(r.status, c.written.size() == 3 ? 0 : 1);
  EXPECT_EQ(e2e::mask_address(r.out), banner(r.out) + progress_block(1, 0, 0, 0) + c.end);
  std::string expected = before;
  if (!c.written.empty()) expected.replace(80 * 2 + 43, 10, date(r.out));
  for (std::size_t i = 0; i < c.written.size(); ++i)
    expected.replace(80 * (5 + i) + 47 - i, 7, c.written[i]);
  EXPECT_EQ(display(), expected);
}

std::string field_error(const std::string& text, int line) {
  return "\r\n" + text + " in line " + std::to_string(line) +
         " of module VELDOR   at address XXXX:XXXX\r\n";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    OldFigures, FigureFields,
    ::testing::Values(
        FieldCase{"NoNumberReadsZero", "abc", "x1", "-", {" 0     ", " 0     ", " 0     "}, kDone},
        FieldCase{"IntegerSuffixesAreTaken", "12&", "2%", "3!", {" 12    ", " 2     ", " 3     "}, kDone},
        FieldCase{"PercentAfterAFractionAtLine180", "1.5%", "2", "3", {}, field_error("Type mismatch", 180)},
        FieldCase{"PercentBeyondSixteenBitsAtLine200", "1", "40000%", "3", {}, field_error("Type mismatch", 200)},
        FieldCase{"BeyondTheSingleRangeAtLine206", "1", "2", "1E+39", {}, field_error("Overflow", 206)}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
// clang-format on

TEST_F(Korantix, LinesOfAnotherLengthAreEditedAtRecordPositions) {
  configure(1);
  log(1, record("(MAIL.BAT)"));
  std::string before;
  for (int n = 1; n <= 13; ++n) before += std::string(78, static_cast<char>('a' + n - 1)) + "\n";
  before.replace(80 * 5 + 48, 6, "41    ");  // the field of record 6, in the middle of line 6
  display(before);
  e2e::RunResult r = run();
  ASSERT_EQ(r.status, 0) << r.out;
  std::string expected = before;
  expected.replace(80 * 2 + 43, 10, date(r.out));
  expected.replace(80 * 5 + 47, 7, " 42    ");
  expected.replace(80 * 6 + 46, 7, " 0     ");  // "ggg..." at record 7's field: no number
  expected.replace(80 * 7 + 45, 7, " 0     ");
  EXPECT_EQ(display(), expected);
}

// Six-digit figures go in whole and read back whole; figures the field cannot hold become
// 999999; figures below 100 000, exponent forms of up to six characters and the first six
// characters of longer fractions are written as before.  Every case runs on all three counter
// lines, each with its own columns.
struct FigureCase {
  const char* name;
  std::string old_figure;
  int added;            // to each of the three totals
  std::string columns;  // the sign column and the six-column field after the run
  std::string again;    // the same after a second run that adds nothing
};
class SixDigitFigures : public Korantix, public ::testing::WithParamInterface<FigureCase> {};

TEST_P(SixDigitFigures, WrittenWholeAndReadBackWhole) {
  const FigureCase& c = GetParam();
  struct Line {
    int number;
    int sign_column;
    char filler;
  };
  const Line lines[] = {{6, 48, 'f'}, {7, 47, 'g'}, {8, 46, 'h'}};
  auto expect_columns = [&](const std::string& columns) {
    const std::string screen = display();
    for (const Line& l : lines) {
      SCOPED_TRACE("line " + std::to_string(l.number));
      const std::string text = line_of(screen, l.number);
      EXPECT_EQ(text.substr(static_cast<std::size_t>(l.sign_column - 1), 7), columns);
      EXPECT_EQ(text.substr(static_cast<std::size_t>(l.sign_column + 6)),
                std::string(static_cast<std::size_t>(72 - l.sign_column), l.filler) + "\r\n");
    }
  };
  configure(1);
  std::string logs;
  for (int i = 0; i < c.added; ++i) logs += record("(MAIL.BAT) upload succes; download succes");
  log(1, logs);
  display(usage_screen(13, c.old_figure, c.old_figure, c.old_figure));
  ASSERT_EQ(run().status, 0);
  expect_columns(c.columns);

  log(1, "");  // a second run adds nothing: a whole figure must read back as written
  ASSERT_EQ(run().status, 0);
  expect_columns(c.again);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Figures, SixDigitFigures,
    ::testing::Values(FigureCase{"SixDigits", "123450", 6, " 123456", " 123456"},
                      FigureCase{"ReachesHundredThousand", "99999", 1, " 100000", " 100000"},
                      FigureCase{"BeyondSixDigits", "999999", 2, " 999999", " 999999"},
                      FigureCase{"MillionInExponentForm", "1E+06", 0, " 999999", " 999999"},
                      FigureCase{"LongerExponentForm", "1.5E+7", 0, " 999999", " 999999"},
                      FigureCase{"ShortExponentForm", "1E+07", 0, " 1E+07 ", " 1E+07 "},
                      FigureCase{"LongerFractionKeepsSixCharacters", "1234.5", 0, " 1234. ", " 1234  "},
                      FigureCase{"FiveDigits", "99990", 5, " 99995 ", " 99995 "}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
// clang-format on

// A log of `records` records of zero bytes that takes no room on the disk, with `tail`
// written over its last records.
void sparse_log(const std::filesystem::path& p, long long records, const std::string& tail) {
  write_file(p, "");
  std::filesystem::resize_file(p, static_cast<std::uintmax_t>(records * 80));
  int fd = open(p.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, tail.data(), tail.size(),
                   static_cast<off_t>(records * 80 - static_cast<long long>(tail.size()))),
            static_cast<ssize_t>(tail.size()));
  close(fd);
}

TEST_F(Korantix, BreakDuringAScanEndsWithBreakAndStatus130) {
  configure(1);
  sparse_log(board_ / "ACTIVITY.001", 1LL << 24, "");
  const std::string before = usage_screen(13, "1", "2", "3");
  display(before);
  e2e::RunOptions opt;
  opt.while_running = [](pid_t pid) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGINT);
  };
  e2e::RunResult r = run(opt);
  // Ended by the frame ("*Break*", the files closed), then by the break signal itself, so that
  // the shell sees 130 and that the break came.
  EXPECT_TRUE(r.signaled);
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.out, banner(r.out) + "*Break*");
  EXPECT_EQ(display(), before);
}

// More records than a single-precision counter can count one by one: the loop still ends after
// the last record, and the matches behind 2^24 records are counted.  The zero bytes before them
// are one line of 1.34 GB without a line end, which ends in the first record written over them.
TEST_F(Korantix, LogBeyondTwoToTheTwentyFourRecordsIsScannedToItsEnd) {
  configure(1);
  const long long records = (1LL << 24) + 3;
  sparse_log(board_ / "ACTIVITY.001", records,
             record("(MAIL.BAT)") + record("(MAIL.BAT) upload succes") + record("download succes"));
  e2e::RunOptions opt;
  opt.limit = std::chrono::milliseconds(300000);
  e2e::RunResult r = run(opt);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(progress_block(1, 2, 1, 1)), std::string::npos) << r.out;
}

}  // namespace
