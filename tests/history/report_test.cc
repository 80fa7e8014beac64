// The reports: each kind in each form over one small history, byte for byte; the bars fit the
// width they are given in either character set; the chart is a document a renderer takes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "daily/history/history_ledger.h"
#include "daily/history/output_style.h"
#include "daily/history/report.h"
#include "daily/history/report_format.h"
#include "history_fixture.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;
using namespace daily::history;
using history_test::night_of;

// Three nights of two nodes over two months: node n has n times 1, 3 and 2 door entries, and n
// uploads and downloads each night.
class Reports : public ::testing::Test {
 protected:
  // Each night starts from the counters the one before it ended with. The last argument multiplies
  // door entries but not uploads or downloads: on 2026-12-01 node 1 has 3 and node 2 has 6, the 9
  // seen in the tables, beside 1 + 2 = 3 uploads.
  void SetUp() override {
    HistoryLedger ledger(path, [](std::string_view) {});
    auto night = night_of("B1", "2026-11-30", {1000, 200, 300}, 2, 1);
    ledger.night_on_screen(night);
    night = night_of("B2", "2026-12-01", night.after, 2, 3);
    ledger.night_on_screen(night);
    ledger.night_on_screen(night_of("B3", "2026-12-02", night.after, 2, 2));
  }
  // The bars in kForms are drawn for this default of 60 columns without Unicode, so changing it
  // changes their lengths. The ledger that wrote the history is local to SetUp and gone by now:
  // the report works from the file alone.
  std::string report(const ReportRequest& request, OutputStyle style = {60, false}) {
    return write_report(path, request, style);
  }
  // Members are initialised in the order they are declared, so dir must stay ahead of path, whose
  // initialiser uses it.
  test_support::ScratchDirectory dir;
  std::string path = (dir / "KORANTIX.HIS").string();
};

// A request and the exact text it must give. The name ends up in the test's name, so it has to be
// unique within kForms and hold only characters GoogleTest accepts there, such as letters and
// digits.
struct Form {
  const char* name;
  ReportRequest request;
  const char* expected;
};

// A bar gets what the figures, a gap of two and one free column at the right leave of the 60: 60 -
// 44 - 3 = 13 by nights, 60 - 49 - 3 = 8 by months, 60 - 47 - 3 = 10 by nodes. The largest door
// entries fill it and the others round to the nearest '#': 13 * 6 / 9 = 8.67 gives 9. The number
// in a request counts nights even where the rows are nodes: NodesCsv with 1 covers 2026-12-02
// alone, so 2 and 4 door entries.
const Form kForms[] = {
    {"NightsTable",
     {ReportKind::nights, {}, ReportForm::table, {}},
     "Date        Door entries  Uploads  Downloads\n"
     "2026-11-30             3        3          3  ####\n"
     "2026-12-01             9        3          3  #############\n"
     "2026-12-02             6        3          3  #########\n"
     "Total                 18        9          9\n"},
    {"LastNightsTable",
     {ReportKind::nights, 2, ReportForm::table, {}},
     "Date        Door entries  Uploads  Downloads\n"
     "2026-12-01             9        3          3  #############\n"
     "2026-12-02             6        3          3  #########\n"
     "Total                 15        6          6\n"},
    {"MonthsTable",
     {ReportKind::months, {}, ReportForm::table, {}},
     "Month    Nights  Door entries  Uploads  Downloads\n"
     "2026-11       1             3        3          3  ##\n"
     "2026-12       2            15        6          6  ########\n"
     "Total         3            18        9          9\n"},
    {"NodesTable",
     {ReportKind::nodes, {}, ReportForm::table, {}},
     "Node   Nights  Door entries  Uploads  Downloads\n"
     "1           3             6        3          3  #####\n"
     "2           3            12        6          6  ##########\n"
     "Total       3            18        9          9\n"},
    {"NightsCsv",
     {ReportKind::nights, {}, ReportForm::csv, {}},
     "date,door_entries,uploads,downloads\r\n"
     "2026-11-30,3,3,3\r\n"
     "2026-12-01,9,3,3\r\n"
     "2026-12-02,6,3,3\r\n"},
    {"MonthsCsv",
     {ReportKind::months, {}, ReportForm::csv, {}},
     "month,nights,door_entries,uploads,downloads\r\n"
     "2026-11,1,3,3,3\r\n"
     "2026-12,2,15,6,6\r\n"},
    {"NodesCsv",
     {ReportKind::nodes, 1, ReportForm::csv, {}},
     "node,nights,door_entries,uploads,downloads\r\n"
     "1,1,2,1,1\r\n"
     "2,1,4,2,2\r\n"},
    {"NightsJson",
     {ReportKind::nights, {}, ReportForm::json, {}},
     "[\n"
     "  {\"date\": \"2026-11-30\", \"door_entries\": 3, \"uploads\": 3, \"downloads\": 3},\n"
     "  {\"date\": \"2026-12-01\", \"door_entries\": 9, \"uploads\": 3, \"downloads\": 3},\n"
     "  {\"date\": \"2026-12-02\", \"door_entries\": 6, \"uploads\": 3, \"downloads\": 3}\n"
     "]\n"},
    {"MonthsJson",
     {ReportKind::months, {}, ReportForm::json, {}},
     "[\n"
     "  {\"month\": \"2026-11\", \"nights\": 1, \"door_entries\": 3, \"uploads\": 3, "
     "\"downloads\": 3},\n"
     "  {\"month\": \"2026-12\", \"nights\": 2, \"door_entries\": 15, \"uploads\": 6, "
     "\"downloads\": 6}\n"
     "]\n"},
    {"NodesJson",
     {ReportKind::nodes, {}, ReportForm::json, {}},
     "[\n"
     "  {\"node\": 1, \"nights\": 3, \"door_entries\": 6, \"uploads\": 3, \"downloads\": 3},\n"
     "  {\"node\": 2, \"nights\": 3, \"door_entries\": 12, \"uploads\": 6, \"downloads\": 6}\n"
     "]\n"},
};

// Reports is a ::testing::Test already, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class ReportForms : public Reports, public ::testing::WithParamInterface<Form> {};

TEST_P(ReportForms, ShowTheRowsOfTheSpan) {
  EXPECT_EQ(report(GetParam().request), GetParam().expected);
}

std::string form_name(const ::testing::TestParamInfo<Form>& c) { return c.param.name; }
INSTANTIATE_TEST_SUITE_P(Kinds, ReportForms, ::testing::ValuesIn(kForms), form_name);

// The columns a line takes on a terminal: every UTF-8 sequence is one block character.
std::size_t columns_of(const std::string& line) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are left out, so a sequence counts once, by its
  // first byte: the full block, E2 96 88, adds 1 and not 3.
  for (char c : line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

struct Width {
  int width;
  bool unicode;
};

class BarWidths : public Reports, public ::testing::WithParamInterface<Width> {};

TEST_P(BarWidths, FitTheLineAndTheLargestFillsIt) {
  const auto [width, unicode] = GetParam();
  const std::string text =
      report({ReportKind::nights, {}, ReportForm::table, {}}, {width, unicode});
  std::istringstream lines(text);
  std::string line;
  std::size_t longest = 0;
  // The figures' columns take 44; a terminal narrower than that gets them without a bar.
  constexpr std::size_t kColumns = 44;
  // getline drops the line feed, so it is not counted as a column. The header and the Total line
  // go through the same checks as the nights.
  while (std::getline(lines, line)) {
    // Beyond the figures a bar needs the gap of two, the free last column and at least one column
    // of its own. At 47 nothing is left for it, and the exact 44 also rules out trailing blanks.
    if (static_cast<std::size_t>(width) <= kColumns + 3) {
      EXPECT_EQ(columns_of(line), kColumns) << line;
    } else {
      EXPECT_LT(columns_of(line), static_cast<std::size_t>(width)) << line;
    }
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
    longest = std::max(longest, columns_of(line));
    // Block characters or '#', never both.
    if (unicode) {
      EXPECT_EQ(line.find('#'), std::string::npos);
    } else {
      // Any character outside ASCII takes more bytes than columns in UTF-8, so equal counts prove
      // the line plain ASCII.
      EXPECT_EQ(columns_of(line), line.size());
    }
  }
  // The night with the most door entries reaches the last column but one where there is room.
  if (static_cast<std::size_t>(width) > kColumns + 3) {
    EXPECT_EQ(longest, static_cast<std::size_t>(width - 1));
  }
}

// 47 and 48 stand on either side of the limit: the first has no bar, the second a bar of one
// column at most.
INSTANTIATE_TEST_SUITE_P(Terminals, BarWidths,
                         ::testing::Values(Width{20, false}, Width{47, false}, Width{48, true},
                                           Width{80, false}, Width{80, true}, Width{213, true}));

TEST_F(Reports, BlockCharactersDrawEighthsOfAColumn) {
  // In eighths, 3 of 9 door entries come to 13 * 8 / 3 = 34.67, rounded to 35: four full blocks
  // and three eighths. The line feed in the text searched for makes sure nothing follows the bar.
  const std::string text = report({ReportKind::nights, {}, ReportForm::table, {}}, {60, true});
  // 13 columns for 9 door entries: 3 are 4 columns and a third (4 whole, 3 eighths).
  EXPECT_NE(
      text.find("2026-11-30             3        3          3  \u2588\u2588\u2588\u2588\u258d\n"),
      std::string::npos)
      << text;
}

// The variables of one case and the style they must lead to. A null pointer means the variable is
// not set at all.
struct Environment {
  const char* lc_all;
  const char* lc_ctype;
  const char* lang;
  const char* columns;
  OutputStyle style;
};

class Styles : public ::testing::TestWithParam<Environment> {};

void set_or_unset(const char* name, const char* value) {
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

TEST_P(Styles, ComeFromTheLocaleAndColumnsOffATerminal) {
  const auto& e = GetParam();
  // All four are set or removed in every case, so nothing from the shell that runs the tests gets
  // into the result.
  set_or_unset("LC_ALL", e.lc_all);
  set_or_unset("LC_CTYPE", e.lc_ctype);
  set_or_unset("LANG", e.lang);
  set_or_unset("COLUMNS", e.columns);
  // A pipe is never a terminal, so the width is the environment's or 80.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const OutputStyle style = output_style(fds[1]);
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(style.width, e.style.width);
  EXPECT_EQ(style.unicode, e.style.unicode);
  // The checks above are EXPECTs, which carry on after a mismatch, so a failed comparison still
  // reaches this cleanup.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "COLUMNS"}) ::unsetenv(name);
}

// LC_ALL and LC_CTYPE win over LANG: "C" or "POSIX" there turns Unicode off despite a UTF-8 LANG.
// Both "UTF-8" and "utf8" are recognised. COLUMNS counts only as a whole positive number: "wide",
// "0" and "40x" all fall back to 80.
INSTANTIATE_TEST_SUITE_P(
    Environments, Styles,
    ::testing::Values(Environment{nullptr, nullptr, nullptr, nullptr, {80, false}},
                      Environment{nullptr, nullptr, "en_US.UTF-8", "132", {132, true}},
                      Environment{nullptr, nullptr, "de_DE.utf8", "wide", {80, true}},
                      Environment{"C", nullptr, "en_US.UTF-8", "0", {80, false}},
                      Environment{"", "C.UTF-8", "C", "40x", {80, true}},
                      Environment{nullptr, "POSIX", "en_US.UTF-8", "100", {100, false}}));

// The chart is well-formed XML with a bar per figure, and a renderer draws it where one is
// installed.
TEST_F(Reports, TheChartIsADocumentARendererDraws) {
  const std::string svg_file = (dir / "chart.svg").string();
  // The chart goes to the file named in the request, so the returned text is empty.
  EXPECT_EQ(report({ReportKind::nights, {}, ReportForm::svg, svg_file}), "");
  std::ifstream in(svg_file);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With position 0, rfind can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(
      svg.rfind(
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"",
          0),
      0u);
  std::size_t bars = 0;
  for (auto at = svg.find("<rect x="); at != std::string::npos; at = svg.find("<rect x=", at + 1))
    ++bars;
  EXPECT_EQ(bars, 3u + 3 * 3);  // the legend's three, and three bars a night
  EXPECT_NE(svg.find("<title>2026-12-01: 9 door entries, 3 uploads, 3 downloads</title>"),
            std::string::npos);
  // Without xmllint this check is passed over and the test goes on.
  if (std::system("command -v xmllint >/dev/null") == 0) {
    EXPECT_EQ(std::system(("xmllint --noout " + svg_file).c_str()), 0);
  }
  // GTEST_SKIP returns from the test, so whatever does not need the renderer has to be checked
  // before this point.
  if (std::system("command -v rsvg-convert >/dev/null") != 0)
    GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
  const std::string png = (dir / "chart.png").string();
  ASSERT_EQ(std::system(("rsvg-convert -o " + png + " " + svg_file).c_str()), 0);
  std::ifstream image(png, std::ios::binary);
  char magic[8] = {};
  // The buffer starts zeroed, so a missing or short image fails the comparison below instead of
  // leaving bytes unset.
  image.read(magic, 8);
  EXPECT_EQ(std::string(magic, 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(Reports, AChartThatCannotBeWrittenSaysWhere) {
  // The directory "no" is never made, so creating the chart fails with the system error the
  // message must end with.
  const std::string svg_file = (dir / "no" / "chart.svg").string();
  try {
    report({ReportKind::nights, {}, ReportForm::svg, svg_file});
    // Reached only if no exception came; without it the test would pass when nothing is thrown.
    FAIL() << "written";
  } catch (const HistoryError& e) {
    EXPECT_STREQ(e.what(),
                 ("chart " + svg_file + ": cannot make it: No such file or directory").c_str());
  }
}

}  // namespace
