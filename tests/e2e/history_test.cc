// The history of the nights as a sysop meets it: a week of nights on the sample board in every
// report form, each figure what grep -c finds in that night's logs; the dry run's rows; the
// histories a night refuses before it touches the board; a history that cannot be written
// (held by a reader, a full disk) costing the screen nothing and losing no night; one
// transaction a night; the command line's refusals; the bars in a real terminal.
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/board_files.h"
#include "e2e/e2e_util.h"
#include "e2e/strace_util.h"
#include "e2e/tmux_harness.h"
#include "support/case_names.h"

namespace {

namespace fs = std::filesystem;
using e2e::read_file;
using e2e::record;
using e2e::write_file;
using test_support::PrintTo;

const char* const kTexts[3] = {"(MAIL.BAT)", "upload succes", "download succes"};

struct Figures {
  long door = 0, up = 0, down = 0;
  Figures& operator+=(const Figures& o) {
    door += o.door;
    up += o.up;
    down += o.down;
    return *this;
  }
  bool operator==(const Figures&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Figures& f) {
  return os << "{" << f.door << ", " << f.up << ", " << f.down << "}";
}

// What grep -c -F counts in `log` for each of the three texts.
Figures grep_counts(const fs::path& log) {
  long counts[3] = {};
  for (int t = 0; t < 3; ++t) {
    const std::string command =
        "LC_ALL=C grep -a -c -F -e " + e2e::sh_quote(kTexts[t]) + " " + e2e::sh_quote(log.string());
    FILE* grep = ::popen(command.c_str(), "r");
    if (grep == nullptr || std::fscanf(grep, "%ld", &counts[t]) != 1) counts[t] = -1;
    if (grep != nullptr) ::pclose(grep);
  }
  return {counts[0], counts[1], counts[2]};
}

// The log node `node` writes on night `night`: entries of each kind in numbers that change
// from night to night, a line that holds two texts (it counts once for each), a line longer
// than a record with its text past the record's end, and lines that count for nothing.
std::string log_of_night(int night, int node) {
  const std::string at =
      "12-1" + std::to_string(night) + "-26 08:22:11  Node " + std::to_string(node) + "  ";
  std::string text = record(at + "Dale Prentice connected");
  for (int i = 0; i < (night * 3 + node * 2) % 7 + 1; ++i)
    text += record(at + "Opening door (MAIL.BAT)");
  for (int i = 0; i < (night + node) % 4; ++i) text += record(at + "Packet upload successful");
  for (int i = 0; i < (night * 2 + node) % 5; ++i)
    text += record(at + "Packet download successful");
  if (node == 2) text += at + "Packet upload succeeded, packet download successful\r\n";
  text += at + std::string(90, '.') + " (MAIL.BAT) from a long line\r\n";
  return text + record(at + "Dale Prentice disconnected (MAIL.BAT");
}

// The sample board (three nodes, its usage screen) in a scratch directory, and the job.
class HistoryBoard {
 public:
  HistoryBoard() { e2e::copy_sample_board(board_.path()); }

  const fs::path& dir() const { return board_.path(); }
  fs::path history() const { return board_ / "KORANTIX.HIS"; }
  fs::path screen() const { return board_ / "DISPLAY/VELDOR.BBS"; }

  // korantix-daily with `args`, started in the board directory as cron starts it there.
  e2e::RunResult daily(const std::vector<std::string>& args, const std::string& env = "") {
    if (env.empty())
      return e2e::run(e2e::with_arguments(io_.path(), DAILY_JOB, args).string(), dir());
    std::string script = "#!/bin/sh\n";
    script.append(env).append(" exec ").append(e2e::sh_quote(DAILY_JOB));
    for (const std::string& a : args) script.append(" ").append(e2e::sh_quote(a));
    write_file(io_ / "env.sh", script.append("\n"));
    fs::permissions(io_ / "env.sh", fs::perms::owner_all);
    return e2e::run((io_ / "env.sh").string(), dir());
  }
  e2e::RunResult night() { return daily({dir().string()}); }
  e2e::RunResult report(std::vector<std::string> options) {
    options.insert(options.begin(), {"--report", dir().string()});
    return daily(options, "LC_ALL=C COLUMNS=80");
  }

  // Writes night `n`'s logs; returns what each node's holds, as grep -c counts it.
  std::vector<Figures> write_logs(int n) {
    std::vector<Figures> nodes;
    for (int node = 1; node <= 3; ++node) {
      const fs::path log = board_ / ("ACTIVITY.00" + std::to_string(node));
      // The first night counts the sample board's own logs.
      if (n > 0) write_file(log, log_of_night(n, node));
      nodes.push_back(grep_counts(log));
    }
    return nodes;
  }

  fs::path io() const { return io_.path(); }

 private:
  e2e::ScratchDirectory board_, io_;
};

Figures sum(const std::vector<Figures>& nodes) {
  Figures total;
  for (const Figures& f : nodes) total += f;
  return total;
}

// Whether `text` has the shape of `pattern`, in which '#' stands for a digit and '*' for a run
// of one or more characters (no line end); every other character for itself.
bool shaped(std::string_view text, std::string_view pattern) {
  if (pattern.empty()) return text.empty();
  if (pattern[0] == '*') {
    for (std::size_t n = 1; n <= text.size() && text[n - 1] != '\n'; ++n)
      if (shaped(text.substr(n), pattern.substr(1))) return true;
    return false;
  }
  if (text.empty()) return false;
  const bool same = pattern[0] == '#' ? text[0] >= '0' && text[0] <= '9' : text[0] == pattern[0];
  return same && shaped(text.substr(1), pattern.substr(1));
}

// The fields of a CSV record that quotes none.
std::vector<std::string> fields_of(const std::string& record) {
  std::vector<std::string> fields;
  std::istringstream in(record);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

std::vector<std::string> lines_of(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = text.find(end, at);
    lines.push_back(text.substr(at, next - at));
    at = next == std::string::npos ? text.size() : next + end.size();
  }
  return lines;
}

// The figures of the usage screen.
Figures screen_figures(const std::string& screen) {
  return {std::stol(e2e::line_of(screen, 6).substr(48, 6)),
          std::stol(e2e::line_of(screen, 7).substr(47, 6)),
          std::stol(e2e::line_of(screen, 8).substr(46, 6))};
}

TEST(History, AWeekOfNightsShowsInEveryReportFormAsGrepCountsIt) {
  HistoryBoard board;
  const Figures first_screen = screen_figures(read_file(board.screen()));
  std::vector<Figures> nights;
  std::vector<Figures> nodes(3);
  for (int n = 0; n < 7; ++n) {
    const std::vector<Figures> logs = board.write_logs(n);
    const e2e::RunResult r = board.night();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    ASSERT_EQ(r.err, "");
    nights.push_back(sum(logs));
    for (int i = 0; i < 3; ++i)
      nodes[static_cast<std::size_t>(i)] += logs[static_cast<std::size_t>(i)];
  }
  Figures week;
  for (const Figures& f : nights) week += f;
  Figures on_screen = first_screen;
  on_screen += week;
  ASSERT_EQ(screen_figures(read_file(board.screen())), on_screen);

  // The nights as CSV: a header, then a night a line, oldest first, each with its date.
  const e2e::RunResult csv = board.report({"--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const auto csv_lines = lines_of(csv.out, "\r\n");
  ASSERT_EQ(csv_lines.size(), 8u) << csv.out;
  EXPECT_EQ(csv_lines[0], "date,door_entries,uploads,downloads");
  std::vector<std::string> dates;
  for (std::size_t i = 0; i < nights.size(); ++i) {
    const auto f = fields_of(csv_lines[i + 1]);
    ASSERT_EQ(f.size(), 4u) << csv_lines[i + 1];
    ASSERT_TRUE(shaped(f[0], "####-##-##")) << csv_lines[i + 1];
    dates.push_back(f[0]);
    EXPECT_EQ((Figures{std::stol(f[1]), std::stol(f[2]), std::stol(f[3])}), nights[i]) << i;
  }

  // The same rows as JSON, and the last three with --days 3.
  std::string json = "[";
  for (std::size_t i = 0; i < nights.size(); ++i)
    json += std::string(i ? ",\n  " : "\n  ") + "{\"date\": \"" + dates[i] +
            "\", \"door_entries\": " + std::to_string(nights[i].door) +
            ", \"uploads\": " + std::to_string(nights[i].up) +
            ", \"downloads\": " + std::to_string(nights[i].down) + "}";
  EXPECT_EQ(board.report({"--json"}).out, json + "\n]\n");
  const auto last_three = lines_of(board.report({"--days", "3", "--csv"}).out, "\r\n");
  ASSERT_EQ(last_three.size(), 4u);
  EXPECT_EQ(last_three[1], csv_lines[5]);
  EXPECT_EQ(last_three[3], csv_lines[7]);

  // The table: a row a night with its bar of '#' (no UTF-8 locale), the totals, nothing past
  // column 79, and the night with the most door entries filling it.
  const e2e::RunResult table = board.report({});
  ASSERT_EQ(table.status, 0) << table.err;
  const auto rows = lines_of(table.out);
  ASSERT_EQ(rows.size(), 9u) << table.out;
  EXPECT_EQ(rows[0], "Date        Door entries  Uploads  Downloads");
  long most = 0;
  for (const Figures& f : nights) most = std::max(most, f.door);
  for (std::size_t i = 0; i < nights.size(); ++i) {
    std::istringstream cells(rows[i + 1]);
    std::string date, bar;
    Figures f;
    cells >> date >> f.door >> f.up >> f.down >> bar;
    EXPECT_EQ(date, dates[i]);
    EXPECT_EQ(f, nights[i]);
    EXPECT_EQ(bar.find_first_not_of('#'), std::string::npos) << rows[i + 1];
    EXPECT_LE(rows[i + 1].size(), 79u);
    if (f.door == most) {
      EXPECT_EQ(rows[i + 1].size(), 79u) << rows[i + 1];
    }
  }
  auto right = [](long n, std::size_t width) {
    const std::string text = std::to_string(n);
    return std::string(width - text.size(), ' ') + text;
  };
  EXPECT_EQ(rows[8], "Total       " + right(week.door, 12) + "  " + right(week.up, 7) + "  " +
                         right(week.down, 9));

  // The months: every night in one (or two, across a month's end), their sums the week's.
  const auto months = lines_of(board.report({"--monthly", "--csv"}).out, "\r\n");
  ASSERT_GE(months.size(), 2u);
  EXPECT_EQ(months[0], "month,nights,door_entries,uploads,downloads");
  Figures monthly;
  long month_nights = 0;
  for (std::size_t i = 1; i < months.size(); ++i) {
    const auto f = fields_of(months[i]);
    ASSERT_EQ(f.size(), 5u) << months[i];
    ASSERT_TRUE(shaped(f[0], "####-##")) << months[i];
    month_nights += std::stol(f[1]);
    monthly += {std::stol(f[2]), std::stol(f[3]), std::stol(f[4])};
  }
  EXPECT_EQ(month_nights, 7);
  EXPECT_EQ(monthly, week);

  // The nodes: each node's week, as grep -c counted its logs.
  std::string by_node = "node,nights,door_entries,uploads,downloads\r\n";
  for (std::size_t i = 0; i < 3; ++i)
    by_node += std::to_string(i + 1) + ",7," + std::to_string(nodes[i].door) + "," +
               std::to_string(nodes[i].up) + "," + std::to_string(nodes[i].down) + "\r\n";
  EXPECT_EQ(board.report({"--nodes", "--csv"}).out, by_node);

  // The chart: a group of three bars a night, titled with its figures; a renderer draws it.
  const fs::path chart = board.io() / "week.svg";
  const e2e::RunResult svg = board.report({"--svg", chart.string()});
  ASSERT_EQ(svg.status, 0) << svg.err;
  EXPECT_EQ(svg.out, "");
  const std::string drawn = read_file(chart);
  for (std::size_t i = 0; i < nights.size(); ++i)
    EXPECT_NE(drawn.find("<title>" + dates[i] + ": " + std::to_string(nights[i].door) +
                         " door entries, " + std::to_string(nights[i].up) + " uploads, " +
                         std::to_string(nights[i].down) + " downloads</title>"),
              std::string::npos)
        << i;
  if (std::system("command -v rsvg-convert >/dev/null") == 0) {
    EXPECT_EQ(std::system(("rsvg-convert -o " + e2e::sh_quote((board.io() / "week.png").string()) +
                           " " + e2e::sh_quote(chart.string()))
                              .c_str()),
              0);
  }

  // The check: the screen is the first night's figures before plus the week.
  const e2e::RunResult check = board.daily({"--check", board.dir().string()});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(check.out, "The screen agrees with the history: " + std::to_string(on_screen.door) +
                           " door entries, " + std::to_string(on_screen.up) + " uploads, " +
                           std::to_string(on_screen.down) + " downloads, 7 nights recorded since " +
                           e2e::line_of(read_file(board.screen()), 3).substr(43, 10) + "\n");
}

TEST(History, TheDryRunShowsTheRowsItWouldAddAndMakesNoHistory) {
  HistoryBoard board;
  const std::vector<Figures> logs = board.write_logs(0);
  const auto before = e2e::snapshot(board.dir());
  const e2e::RunResult r = board.daily({"--dry-run", board.dir().string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string rows = r.out.substr(r.out.find("korantix-daily: would add to "));
  const std::string header = "korantix-daily: would add to " + board.history().string() +
                             " the night * (##-##-####), node by node:";
  const auto lines = lines_of(rows);
  ASSERT_EQ(lines.size(), 4u) << rows;
  EXPECT_TRUE(shaped(lines[0], header)) << lines[0];
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(lines[i + 1], "  node " + std::to_string(i + 1) + ": " +
                                std::to_string(logs[i].door) + " door entries, " +
                                std::to_string(logs[i].up) + " uploads, " +
                                std::to_string(logs[i].down) + " downloads");
  EXPECT_EQ(e2e::snapshot(board.dir()), before);
}

// A history the night cannot write, planted in the board before the night: refused before
// the board is touched.
struct Planted {
  const char* name;
  void (*plant)(const fs::path& history);
  const char* why;
};

void run_sql(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

const Planted kPlanted[] = {
    {"NoDatabase", [](const fs::path& h) { write_file(h, "KORANTIX history, kept by hand\r\n"); },
     "cannot read it: file is not a database"},
    {"NewerSchema",
     [](const fs::path& h) { run_sql(h, "CREATE TABLE nights (x); PRAGMA user_version = 7;"); },
     "it has schema version 7, newer than this program's 1: use the korantix-daily that wrote "
     "it"},
    {"AnotherDatabase", [](const fs::path& h) { run_sql(h, "CREATE TABLE callers (name);"); },
     "it is a SQLite database of something else: name another file with --history"},
    {"SymbolicLink", [](const fs::path& h) { fs::create_symlink("/tmp/somewhere-else.his", h); },
     "it is a symbolic link: name the file itself with --history"},
    {"Directory", [](const fs::path& h) { fs::create_directory(h); }, "it is no regular file"},
};

class RefusedHistory : public ::testing::TestWithParam<Planted> {};

TEST_P(RefusedHistory, StopsTheNightBeforeItTouchesTheBoard) {
  HistoryBoard board;
  GetParam().plant(board.history());
  const auto before = e2e::snapshot(board.dir());
  const e2e::RunResult r = board.night();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "korantix-daily: history " + board.history().string() + ": " + GetParam().why +
                       "; nothing was done\n");
  EXPECT_EQ(e2e::snapshot(board.dir()), before);
  // The reports refuse it too, with the same reason.
  const e2e::RunResult report = board.report({});
  EXPECT_EQ(report.status, 1);
  EXPECT_EQ(report.err,
            "korantix-daily: history " + board.history().string() + ": " + GetParam().why + "\n");
}

std::string planted_name(const ::testing::TestParamInfo<Planted>& c) { return c.param.name; }
INSTANTIATE_TEST_SUITE_P(Histories, RefusedHistory, ::testing::ValuesIn(kPlanted), planted_name);

TEST(History, AHistoryOfAnotherUserIsRefusedBeforeTheNight) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the history to another user";
  HistoryBoard board;
  run_sql(board.history(), "SELECT 1");
  ASSERT_EQ(::chown(board.history().c_str(), e2e::kUnprivileged, e2e::kUnprivileged), 0);
  const auto before = e2e::snapshot(board.dir());
  const e2e::RunResult r = board.night();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "korantix-daily: history " + board.history().string() +
                       ": it belongs to another user (uid 65534): the daily job writes only a "
                       "history of the user it runs as; nothing was done\n");
  EXPECT_EQ(e2e::snapshot(board.dir()), before);
}

// A history that cannot take the night once the screen has it: the night ends with status 1
// and the line, the batch stays counted with the night's rows in its receipt, and the next
// night records it before its own.  Nothing is counted twice, no night is missing.
struct Unwritable {
  const char* name;
  // Runs the night so that the history cannot be written.
  e2e::RunResult (*night)(HistoryBoard& board);
  const char* why;
};

e2e::RunResult night_with_a_reader(HistoryBoard& board) {
  // A report reading the history at that moment: its read transaction holds a shared lock
  // that the night's write cannot get past within its wait.
  sqlite3* reader = nullptr;
  sqlite3_open_v2(board.history().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM node_nights;", nullptr, nullptr, nullptr);
  const e2e::RunResult r = board.night();
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(reader);
  return r;
}

e2e::RunResult night_on_a_full_disk(HistoryBoard& board) {
  // The disk full for the history's journal: every write into it fails with ENOSPC.
  const fs::path journal = board.dir() / "KORANTIX.HIS-journal";
  return e2e::run(
      e2e::traced_script(board.io(),
                         "-f -o /dev/null -P " + e2e::sh_quote(journal.string()) +
                             " -e trace=pwrite64,write "
                             "-e inject=pwrite64:error=ENOSPC "
                             "-e inject=write:error=ENOSPC",
                         e2e::sh_quote(DAILY_JOB) + " " + e2e::sh_quote(board.dir().string()))
          .string(),
      board.dir());
}

const Unwritable kUnwritable[] = {
    {"HeldByAReader", night_with_a_reader, "database is locked"},
    {"DiskFull", night_on_a_full_disk, "database or disk is full"},
};

class UnwritableHistory : public ::testing::TestWithParam<Unwritable> {};

TEST_P(UnwritableHistory, CostsTheScreenNoNightAndLosesNone) {
  if (std::string(GetParam().name) == "DiskFull" && !e2e::strace_works())
    GTEST_SKIP() << "strace is missing or may not trace here";
  HistoryBoard board;
  Figures expected = screen_figures(read_file(board.screen()));
  expected += sum(board.write_logs(0));
  ASSERT_EQ(board.night().status, 0);

  // The second night: counted onto the screen, not into the history.
  expected += sum(board.write_logs(1));
  const e2e::RunResult failed = GetParam().night(board);
  EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
  const std::string line =
      "korantix-daily: the history of the nights could not take the batch in " +
      board.dir().string() + "/KORANTIX.BAT (history " + board.history().string() +
      ": cannot record the night *: " + GetParam().why +
      "): it stays counted, and the next night records it and deletes it";
  EXPECT_TRUE(shaped(lines_of(failed.err).back(), line)) << failed.err;
  EXPECT_EQ(screen_figures(read_file(board.screen())), expected);
  EXPECT_TRUE(fs::exists(board.dir() / "KORANTIX.BAT"));
  EXPECT_FALSE(fs::exists(board.dir() / "KORANTIX.HIS-journal"));
  const e2e::RunResult meanwhile = board.daily({"--check", board.dir().string()});
  EXPECT_EQ(meanwhile.status, 1) << meanwhile.out;
  EXPECT_NE(meanwhile.out.find("A batch left behind in " + board.dir().string() +
                               "/KORANTIX.BAT may hold a night the screen shows and the history "
                               "lacks; the next night records it\n"),
            std::string::npos)
      << meanwhile.out;

  // The third night records the second before its own.
  expected += sum(board.write_logs(2));
  const e2e::RunResult next = board.night();
  ASSERT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_NE(next.out.find("korantix-daily: the batch left behind in KORANTIX.BAT was counted; "
                          "deleting it\n"),
            std::string::npos)
      << next.out;
  EXPECT_EQ(screen_figures(read_file(board.screen())), expected);
  EXPECT_EQ(lines_of(board.report({"--csv"}).out, "\r\n").size(), 4u);
  const e2e::RunResult check = board.daily({"--check", board.dir().string()});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
}

std::string unwritable_name(const ::testing::TestParamInfo<Unwritable>& c) { return c.param.name; }
INSTANTIATE_TEST_SUITE_P(Histories, UnwritableHistory, ::testing::ValuesIn(kUnwritable),
                         unwritable_name);

// A night killed at each of its syncs, the history's among them (a kill leaves the disk as it
// stood, so each sync is an instant where part of the night is durable and the rest not yet
// done): the next night ends exact, and the history holds each night the screen shows once.
TEST(History, ANightKilledAtAnySyncIsRecordedOnceByTheNext) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  int kills = 0;
  // The board's syncs are fsync calls, SQLite's fdatasync: each kind counted on its own.
  for (const std::string call : {"fsync", "fdatasync"}) {
    for (int sync = 1;; ++sync) {
      SCOPED_TRACE("killed at " + call + " " + std::to_string(sync));
      HistoryBoard board;
      Figures expected = screen_figures(read_file(board.screen()));
      expected += sum(board.write_logs(0));
      const e2e::RunResult killed = e2e::run(
          e2e::traced_script(board.io(),
                             "-f -o /dev/null -e trace=" + call + " -e inject=" + call +
                                 ":signal=KILL:when=" + std::to_string(sync),
                             e2e::sh_quote(DAILY_JOB) + " " + e2e::sh_quote(board.dir().string()))
              .string(),
          board.dir());
      expected += sum(board.write_logs(1));
      const e2e::RunResult next = board.night();
      ASSERT_EQ(next.status, 0) << next.out << next.err;
      EXPECT_EQ(screen_figures(read_file(board.screen())), expected);
      const e2e::RunResult check = board.daily({"--check", board.dir().string()});
      EXPECT_EQ(check.status, 0) << check.out << check.err;
      // No such call left to kill at: the first night ran to its end.
      if (killed.status == 0) break;
      EXPECT_EQ(killed.status, 128 + SIGKILL);
      ++kills;
      ASSERT_LT(sync, 40) << "the night never ended";
    }
  }
  // The batch's, the receipt's, the screen's journal and lines, the history's transaction (its
  // journal, its directory, the file, the journal's removal), the mark and the deletion.
  EXPECT_GE(kills, 12);
}

// A night costs the history one transaction: one journal made, and a night recorded already
// (a batch settled as made) none.
TEST(History, ANightIsOneTransactionOfTheHistory) {
  if (!e2e::strace_works()) GTEST_SKIP() << "strace is missing or may not trace here";
  HistoryBoard board;
  const fs::path trace = board.io() / "trace";
  const e2e::RunResult r = e2e::run(
      e2e::traced_script(board.io(), "-f -y -e trace=openat -o " + e2e::sh_quote(trace.string()),
                         e2e::sh_quote(DAILY_JOB) + " " + e2e::sh_quote(board.dir().string()))
          .string(),
      board.dir());
  ASSERT_EQ(r.status, 0) << r.err;
  int journals = 0;
  for (const std::string& call : lines_of(read_file(trace)))
    journals += call.find("KORANTIX.HIS-journal\", O_RDWR|O_CREAT") != std::string::npos;
  EXPECT_EQ(journals, 1) << read_file(trace);
}

TEST(History, AHistoryNamedOnTheCommandLineIsFoundFromWhereTheJobStarted) {
  HistoryBoard board;
  fs::create_directory(board.dir() / "KEPT");
  board.write_logs(0);
  ASSERT_EQ(board.daily({"--history", "KEPT/NIGHTS.DB", board.dir().string()}).status, 0);
  EXPECT_TRUE(fs::exists(board.dir() / "KEPT/NIGHTS.DB"));
  EXPECT_FALSE(fs::exists(board.history()));
  const e2e::RunResult report = board.report({"--history=KEPT/NIGHTS.DB", "--csv"});
  EXPECT_EQ(lines_of(report.out, "\r\n").size(), 2u) << report.out << report.err;
  const e2e::RunResult missing = board.report({});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "korantix-daily: history " + board.dir().string() +
                             "/KORANTIX.HIS: there is no history there: the daily job makes it "
                             "on its first night; name another with --history\n");
}

// A command line the history's options do not fit: status 2, the reason and the usage, and
// nothing touched.
struct Refusal {
  const char* name;
  std::vector<std::string> args;  // "BOARD" stands for the board directory
  const char* line;               // the first line on standard error
};

const Refusal kRefusals[] = {
    {"DaysZero",
     {"--report", "BOARD", "--days", "0"},
     "korantix-daily: --days takes a number of nights from 1 to 100000, not '0'"},
    {"DaysWord",
     {"--report", "BOARD", "--days=week"},
     "korantix-daily: --days takes a number of nights from 1 to 100000, not 'week'"},
    {"DaysWithoutValue",
     {"--report", "BOARD", "--days"},
     "korantix-daily: option '--days' needs a value"},
    {"ReportWithoutBoard", {"--report"}, "korantix-daily: option '--report' needs a value"},
    {"MonthlyWithoutReport",
     {"--monthly", "BOARD"},
     "korantix-daily: --monthly goes with --report"},
    {"SvgWithCheck",
     {"--check", "BOARD", "--svg", "x.svg"},
     "korantix-daily: --svg goes with --report"},
    {"TwoKinds",
     {"--report", "BOARD", "--monthly", "--nodes"},
     "korantix-daily: --monthly and --nodes: one kind of row at a time"},
    {"TwoForms",
     {"--report", "BOARD", "--csv", "--json"},
     "korantix-daily: --csv and --json: one form at a time"},
    {"ReportAndCheck",
     {"--report", "BOARD", "--check", "BOARD"},
     "korantix-daily: one board at a time: a night, --report or --check"},
    {"ReportAndBoard",
     {"BOARD", "--report", "BOARD"},
     "korantix-daily: one board at a time: a night, --report or --check"},
    {"DryRunReport",
     {"--report", "BOARD", "--dry-run"},
     "korantix-daily: --dry-run goes with a night, not with --report"},
    {"QuietCheck",
     {"-q", "--check", "BOARD"},
     "korantix-daily: --quiet goes with a night, not with --check"},
    {"ValueOnAFlag",
     {"--report", "BOARD", "--csv=yes"},
     "korantix-daily: option '--csv' takes no value"},
    {"NoOption",
     {"--report", "BOARD", "monthly"},
     "usage: korantix-daily [--dry-run] [--quiet] BOARD_DIR"},
};

class HistoryCommandLine : public ::testing::TestWithParam<Refusal> {};

TEST_P(HistoryCommandLine, IsRefusedWithTheUsage) {
  HistoryBoard board;
  board.write_logs(0);
  const auto before = e2e::snapshot(board.dir());
  std::vector<std::string> args = GetParam().args;
  for (std::string& a : args)
    if (a == "BOARD") a = board.dir().string();
  const e2e::RunResult r = board.daily(args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  const auto lines = lines_of(r.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), GetParam().line);
  EXPECT_EQ(lines.back(), "usage: korantix-daily [--dry-run] [--quiet] BOARD_DIR");
  EXPECT_EQ(e2e::snapshot(board.dir()), before);
}

std::string refusal_name(const ::testing::TestParamInfo<Refusal>& c) { return c.param.name; }
INSTANTIATE_TEST_SUITE_P(Arguments, HistoryCommandLine, ::testing::ValuesIn(kRefusals),
                         refusal_name);

TEST(History, TheHelpNamesTheHistorysOptions) {
  HistoryBoard board;
  const e2e::RunResult r = board.daily({"--help"});
  ASSERT_EQ(r.status, 0);
  for (const char* option : {"--history FILE", "--report BOARD_DIR", "--days N", "--monthly",
                             "--nodes", "--csv", "--json", "--svg FILE", "--check BOARD_DIR"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// In a real terminal the bars take its width (from the terminal, not COLUMNS), drawn with
// block characters in a UTF-8 locale.
TEST(History, TheBarsFitARealTerminal) {
  if (!e2e::tmux_available()) GTEST_SKIP() << "tmux is missing";
  HistoryBoard board;
  for (int n = 0; n < 3; ++n) {
    board.write_logs(n);
    ASSERT_EQ(board.night().status, 0);
  }
  const fs::path script =
      e2e::with_arguments(board.io(), DAILY_JOB, {"--report", board.dir().string()});
  e2e::TmuxTerminal term(64, 20);
  ASSERT_TRUE(
      term.start({script.string(), board.dir(), "", "", "export LANG=C.UTF-8 COLUMNS=200", ""}));
  ASSERT_TRUE(term.wait_text("Total"));
  const e2e::Screen screen = term.screen();
  int widest = 0;
  for (int r = 1; r <= 20; ++r) {
    const std::string row = screen.row(r);
    if (row.rfind("20", 0) != 0) continue;  // the rows of the nights
    int columns = 0;
    for (char c : row) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_LE(columns, 63) << row;
    EXPECT_NE(row.find("\u2588"), std::string::npos) << row;
    widest = std::max(widest, columns);
  }
  EXPECT_EQ(widest, 63) << screen.dump();
}

}  // namespace
