// KORANTIX's update run, line by line in the order of its line table: read KORANTIX.CFG (lines
// 1 to 12), count the mail door entries and packet transfers in every node's activity log (13 to
// 100), and write the date and the new figures into the usage screen VELDOR.BBS (105 to 220).
// Each numbered line begins with begin_statement; the numbers appear in the fatal report when a
// line fails.  The daily job's two short procedures, the node count and the settling of an
// update against its receipt, come after it, on the same lines.
//
// A dry run is no branch of these lines: its files are opened by the file layer in a mode that
// changes nothing (rt::FileMode), which the lines below use exactly as a run that updates does.
#include "updater/korantix.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/base/ascii.h"
#include "runtime/base/error.h"
#include "runtime/base/notes.h"
#include "runtime/console/console.h"
#include "runtime/console/print.h"
#include "runtime/files/entries.h"
#include "runtime/files/host_files.h"
#include "runtime/files/recfile.h"
#include "runtime/frame/clock.h"
#include "runtime/frame/frame.h"
#include "runtime/values/number_scan.h"
#include "runtime/values/number_text.h"
#include "runtime/values/single.h"
#include "runtime/values/text.h"
#include "runtime/values/text_ops.h"
#include "shared/config_record.h"
#include "shared/display_path.h"
#include "updater/display_record.h"
#include "updater/log_lines.h"
#include "updater/log_names.h"
#include "updater/receipt.h"

namespace korantix {

namespace {

using rt::begin_statement;
namespace cfg = config_record;
namespace screen = display_record;

// The running totals of the run, by the indexes of log_lines.h.  They are counted exactly (a log
// may hold more records than a single-precision counter can count one by one); they are shown
// and added as single-precision numbers, which is exact for every total below 2^24.
using Totals = std::array<double, kTotals>;

constexpr std::int16_t kLogRecordLength = 80;

// File numbers go from 1 to 255, and the log of node n is file number n.
constexpr float kFirstNodeWithoutFileNumber = 256;

// The receipt is one record under this file number; the logs' numbers are closed by then, and
// the display file's is 4.
constexpr std::int16_t kReceiptFile = 5;

// Lines 170 to 210: each of the three figures of the usage screen is updated by five lines of
// its own, the same five for each: the line read (170), the old figure taken from the six
// columns of its field (180), the field blanked (182), the old figure plus the run's total
// written from the column before the field (183), and the line put (186).
struct FigureLines {
  // The numbers of its five lines, in that order.
  std::uint16_t get_line, old_figure_line, blank_line, new_figure_line, put_line;
  screen::Field field;  // where the figure stands on the screen
  std::size_t total;    // the index of the run's total that it adds (log_lines.h)
};
constexpr FigureLines kFigureLines[] = {
    {170, 180, 182, 183, 186, screen::kDoorEntriesField, kDoorEntries},
    {190, 200, 201, 202, 204, screen::kPacketUploadsField, kPacketUploads},
    {205, 206, 207, 208, 210, screen::kPacketDownloadsField, kPacketDownloads},
};

// The receipt keeps the date line and every figure line, in this order, and each total has the
// one figure line that shows it.
static_assert(std::size(kFigureLines) == kTotals, "each total has a figure line");
static_assert(std::size(kFigureLines) + 1 == receipt::kLines,
              "the receipt holds the date line and every figure line");
consteval bool figure_lines_agree() {
  bool shown[kTotals] = {};
  std::uint16_t last_line = 165;  // the date line's put
  std::int32_t last_record = screen::kDateField.line;
  for (const FigureLines& figure : kFigureLines) {
    const std::uint16_t lines[] = {figure.get_line, figure.old_figure_line, figure.blank_line,
                                   figure.new_figure_line, figure.put_line};
    for (const std::uint16_t line : lines) {
      if (line <= last_line) return false;  // the numbered lines run in order
      last_line = line;
    }
    if (figure.field.line <= last_record) return false;  // the receipt's order
    last_record = figure.field.line;
    if (figure.total >= kTotals || shown[figure.total]) return false;
    shown[figure.total] = true;
  }
  return last_line == 210;  // the last put is the final write's line
}
static_assert(figure_lines_agree(),
              "the figure lines run in order, in the receipt's order, one for each total");

// A line of the screen is a line of the receipt, and a record of a log the longest the scan
// takes.
static_assert(receipt::kLineLength == static_cast<std::size_t>(screen::kLineLength));
static_assert(static_cast<std::size_t>(kLogRecordLength) == LogLines::kMaxRecord);

// The records of the screen that the receipt's lines stand for, in its order: the date line,
// then each figure line.
consteval std::array<std::int32_t, receipt::kLines> receipt_records() {
  std::array<std::int32_t, receipt::kLines> records{screen::kDateField.line};
  for (std::size_t i = 0; i < std::size(kFigureLines); ++i)
    records[i + 1] = kFigureLines[i].field.line;
  return records;
}

// What a figure's field is blanked with before the new figure goes in.
constexpr std::string_view kBlankFigure = "      ";
static_assert(kBlankFigure.size() == static_cast<std::size_t>(screen::kFigureWidth));

// The parts of the run, defined below in the order of their lines.
struct Configuration {
  float node_count;
  rt::Text display_directory;
  // KORANTIX.CFG as the host found it, for the lines on standard error; empty when no line of
  // the run can name it (a node count that line 12 takes).
  std::string file;
};
Configuration read_configuration();
void refuse_unwritten_configuration(const std::string& file);
bool node_count_refused(float node_count);
void check_node_count(const Configuration& config);
void scan_activity_log(float node, std::string_view logs_directory, Totals& totals);
void note_logs_above(const Configuration& config, std::string_view logs_directory);
void show_progress(float node, const Totals& totals);
void update_display_file(const rt::Text& display_directory, const rt::Text& date_text,
                         const Totals& totals, receipt::Receipt& lines,
                         const UpdateOptions& options);
void read_screen_lines(receipt::ScreenLines& lines, rt::TextVar& line_text);
void open_usage_screen(const rt::Text& display_directory, rt::TextVar& line_text);

// What the lines are made of, defined at the end.
rt::Text date_text_of(const rt::CalendarDate& date);
std::size_t bytes_in_record(std::int64_t log_length, std::int64_t record);
struct FigureText {
  rt::Text text;
  std::int16_t count;
};
FigureText figure_for_field(rt::Text number);
void write_receipt(std::string_view receipt_name, const receipt::Receipt& lines);
receipt::NodeCount node_count_of(float node, const Totals& before, const Totals& after);

}  // namespace

void korantix_run(const UpdateOptions& options) {
  rt::set_file_mode(options.files);
  Totals totals{};
  // From the configuration to the note of the logs above the count the run changes no entry
  // of a directory but the files it makes itself, which the pass keeps in its listing: the
  // directory of the logs is read once for the look for a journal left behind, for every log
  // and for the note, and none of the logs found in it needs a status call before its open.
  std::optional<rt::LookupPass> pass(std::in_place);

  begin_statement(1);
  rt::clear_screen();

  Configuration config = read_configuration();  // lines 2 to 9
  // A batch of logs taken aside is counted with the count it was taken with.
  if (options.node_count > 0) config.node_count = static_cast<float>(options.node_count);

  begin_statement(11);
  const rt::Text date_text = date_text_of(rt::current_date());
  rt::print_text("Date screen updated ... ", false);
  rt::print_text(date_text, true);
  rt::console_flush();  // before the first log is opened

  // The receipt of the run: the night it belongs to, each node's counts, and below the lines.
  receipt::Receipt lines;
  lines.batch = options.batch;
  lines.local_time = options.local_time;
  lines.utc = options.utc;

  begin_statement(12);
  const float node_limit = config.node_count;
  check_node_count(config);
  for (float node = 1; node <= node_limit; node += 1) {
    const Totals before = totals;
    scan_activity_log(node, options.logs_directory, totals);  // lines 13 to 90
    lines.nodes.push_back(node_count_of(node, before, totals));
    begin_statement(100);
  }
  if (options.look_for_logs_above) note_logs_above(config, options.logs_directory);
  pass.reset();

  update_display_file(config.display_directory, date_text, totals, lines, options);  // 105-220

  rt::end_program();
}

namespace {

// Lines 2 to 9: the node count and the display directory from KORANTIX.CFG; an unfinished
// update of it is rolled back first.
Configuration read_configuration() {
  rt::TextVar count_field;
  rt::TextVar directory_field;

  begin_statement(2);
  rt::open_random(cfg::kFileName, cfg::kFileNumber, cfg::kRecordLength);
  rt::roll_back_unfinished_update(cfg::kFileNumber);

  begin_statement(3);
  rt::define_field(cfg::kFileNumber,
                   {{cfg::kCountWidth, &count_field}, {cfg::kDirectoryWidth, &directory_field}});

  begin_statement(4);
  rt::get_record(cfg::kFileNumber);

  begin_statement(5);
  const float node_count = rt::unpack_int16(count_field);
  const float space_position = rt::find_text(directory_field, " ");
  // The file's full name is asked of the host only for a refusal that names it.
  std::string file;
  if (space_position == 0 || node_count_refused(node_count)) {
    file = rt::file_host_name(cfg::kFileNumber);
    if (file.empty()) file = cfg::kFileName;  // a dry run's missing file
  }

  // No space in the field (a file never written, or a directory of 126 characters) asks for
  // -1 characters: `illegal_function_call`, before anything is shown.
  begin_statement(6);
  if (space_position == 0) refuse_unwritten_configuration(file);
  rt::Text display_directory =
      rt::left_text(directory_field, rt::round_int16(static_cast<double>(space_position) - 1));

  begin_statement(9);
  rt::close_file({cfg::kFileNumber});
  return {node_count, std::move(display_directory), std::move(file)};
}

// Line 6 without a space in the directory field: the -1 characters it would ask for raise
// `illegal_function_call`, which names the file and the way to a good one, since the operator
// meets it on the first run after the install or after a file went wrong.
void refuse_unwritten_configuration(const std::string& file) {
  const std::string_view why =
      rt::file_missing(cfg::kFileNumber) ? "is missing"
      : rt::file_length(cfg::kFileNumber) == 0
          ? "is empty (missing until this run made it, or emptied)"
          : "holds no space after its display directory (one of 126 characters or more, a file "
            "cut short, or one not written by PLOVANTE)";
  rt::raise_explained_error(rt::err::illegal_function_call, file,
                            std::string(why) + "; run PLOVANTE in this directory to write it");
}

// Whether line 12 refuses `node_count` (check_node_count).
bool node_count_refused(float node_count) {
  return node_count < 1 || node_count >= kFirstNodeWithoutFileNumber;
}

// Line 12, before the first pass.  A count below 1 would count no log and still end as an
// update, and the scheduled deletion of the logs would then throw away entries that were never
// counted: `illegal_function_call`, before any log is opened or the usage screen touched.  Both
// refusals name the count, which a hand-edited KORANTIX.CFG may hold.
void check_node_count(const Configuration& config) {
  // A count the caller chose (a batch's) is in range; were it not, the file has its DOS name.
  const std::string& file = config.file.empty() ? std::string(cfg::kFileName) : config.file;
  std::string count(rt::number_text(config.node_count).view());
  if (count.starts_with(' ')) count.erase(0, 1);  // the sign position of a positive number
  const std::string advice = "; run PLOVANTE again with 1 to 250 nodes";
  if (config.node_count < 1)
    rt::raise_explained_error(rt::err::illegal_function_call, file,
                              "the node count " + count + " is below 1" + advice);
  // A count above 255 reaches node 256, which has no file number: the open of its log at line
  // 20 fails with `bad_file_name_or_number`.  That failure is raised now, as line 20, before
  // the first log is opened, so that a count the run cannot finish creates no log of 255 nodes
  // and counts nothing.
  if (config.node_count >= kFirstNodeWithoutFileNumber) {
    begin_statement(20);
    rt::raise_explained_error(rt::err::bad_file_name_or_number, file,
                              "the node count " + count + " is above the limit 255" + advice);
  }
}

// Lines 13 to 90, one pass of the node loop: count the node's activity log into the totals and
// show them.
void scan_activity_log(float node, std::string_view logs_directory, Totals& totals) {
  rt::TextVar record_text;

  begin_statement(13);
  const rt::Text node_number_text = rt::number_text(node);
  const rt::Text node_digits =
      rt::right_text(node_number_text,
                     rt::round_int16(static_cast<double>(rt::text_length(node_number_text)) - 1));

  // The log of node n is ACTIVITY.nnn with three digits, so that nodes from 10 on read their
  // own logs (ACTIVITY.010, ACTIVITY.250) instead of the 8.3 rule cutting "ACTIVITY.0010" back
  // to ACTIVITY.001.  Nodes 1 to 9 get the names ACTIVITY.001 to ACTIVITY.009 as always.
  // With --logs the name is looked up in that directory instead, by the same rule.
  begin_statement(18);
  const rt::Text log_name = display_path::path_in(
      logs_directory,
      rt::join_text(kLogNameStem, rt::right_text(rt::join_text("00", node_digits), 3)));

  begin_statement(20);
  const std::int16_t log_file = rt::round_int16(node);
  rt::open_random(log_name, log_file, kLogRecordLength);

  // The records up to the length measured here, the last part record included; the limit is
  // taken once: what the board appends during the scan is left for the next run.
  begin_statement(30);
  const std::int64_t log_length = rt::file_length(log_file);
  const std::int64_t record_count = (log_length + kLogRecordLength - 1) / kLogRecordLength;

  begin_statement(40);
  rt::define_field(log_file, {{kLogRecordLength, &record_text}});

  // The entries are the log's lines: a line counts once for each match text it holds, whatever
  // records it spans.
  LogLines lines;
  const auto count = [&](std::size_t total) {
    totals[total] += lines.new_lines_with(total, kMatchTexts[total]);
  };
  begin_statement(50);
  for (std::int64_t record = 1; record <= record_count; ++record) {
    begin_statement(60);
    rt::get_record(log_file);
    lines.next_record(record_text.view().substr(0, bytes_in_record(log_length, record)));

    begin_statement(61);
    count(kDoorEntries);

    begin_statement(62);
    count(kPacketUploads);

    begin_statement(63);
    count(kPacketDownloads);

    begin_statement(80);
  }

  show_progress(node, totals);  // lines 84 to 88

  begin_statement(90);
  rt::close_file({log_file});
}

// The logs of nodes above the node count are not counted, and the daily job leaves them where
// they are: a board that has more nodes than its configuration says would see them grow for
// ever.  One note each, every run and in the dry run, names them, by their names on the disk.
void note_logs_above(const Configuration& config, std::string_view logs_directory) {
  const auto node_above = [&](std::string_view name) {
    const int node = node_of_log_name(name);
    return node >= 1 && static_cast<float>(node) > config.node_count ? node : 0;
  };
  // Only the logs above the count are named with their full paths, which most boards have none
  // of.
  std::vector<std::pair<int, std::string>> above;
  for (const std::string& path : rt::directory_entries(
           logs_directory, [&](std::string_view name) { return node_above(name) != 0; }))
    above.emplace_back(node_above(std::string_view(path).substr(path.rfind('/') + 1)), path);
  std::sort(above.begin(), above.end());
  std::string count(rt::number_text(config.node_count).view());
  if (count.starts_with(' ')) count.erase(0, 1);
  for (const auto& [node, path] : above)
    rt::add_note("KORANTIX: " + path + " lies above the node count " + count + ": not counted");
}

// Lines 84 to 88: the progress block of a node, with the totals up to its log.
void show_progress(float node, const Totals& totals) {
  begin_statement(84);
  rt::print_text("Reading  Veldor information from Node: ", false);
  rt::print_number(node, false);
  rt::print_text(" and updating counts.", true);

  begin_statement(85);
  rt::print_text("Updating VELDOR Door Entries=", false);
  rt::print_number(static_cast<float>(totals[kDoorEntries]), true);

  begin_statement(86);
  rt::print_text("Updating Packet Uploads     =", false);
  rt::print_number(static_cast<float>(totals[kPacketUploads]), true);

  begin_statement(87);
  rt::print_text("Updating Packet Downloads   =", false);
  rt::print_number(static_cast<float>(totals[kPacketDownloads]), true);

  begin_statement(88);
  rt::print_text("------------------------------", true);
  rt::console_flush();  // the block in one piece, before the next log is opened
}

// Lines 105 to 220: date and figures into VELDOR.BBS.  The puts of lines 165 to 210 are held
// back, so that a failure or a break on any of these lines leaves the file as it was; the four
// lines reach the file together at line 210 and are durable before the closing line is
// printed: after any failure, break or signal the file holds either all four new lines or its
// old bytes.
void update_display_file(const rt::Text& display_directory, const rt::Text& date_text,
                         const Totals& totals, receipt::Receipt& lines,
                         const UpdateOptions& options) {
  rt::TextVar line_text;  // lines 3, 6, 7 and 8 go into `lines` as they are read and put

  open_usage_screen(display_directory, line_text);  // lines 105 to 130

  begin_statement(150);
  rt::get_record(screen::kFileNumber, screen::kDateField.line);
  lines.before[0] = line_text.view();

  begin_statement(160);
  rt::overwrite_text(line_text, screen::kDateField.column, screen::kDateWidth, date_text);

  begin_statement(165);
  rt::put_record(screen::kFileNumber, screen::kDateField.line);
  lines.after[0] = line_text.view();

  for (std::size_t i = 0; i < std::size(kFigureLines); ++i) {
    const FigureLines& figure = kFigureLines[i];
    const std::int16_t column = figure.field.column;

    begin_statement(figure.get_line);
    rt::get_record(screen::kFileNumber, figure.field.line);
    lines.before[i + 1] = line_text.view();

    begin_statement(figure.old_figure_line);
    const float old_figure =
        rt::to_single(rt::text_value(rt::mid_text(line_text, column, screen::kFigureWidth)));

    begin_statement(figure.blank_line);
    rt::overwrite_text(line_text, column, screen::kFigureWidth, kBlankFigure);

    begin_statement(figure.new_figure_line);
    const FigureText text =
        figure_for_field(rt::number_text(static_cast<float>(totals[figure.total]) + old_figure));
    rt::overwrite_text(line_text, static_cast<std::int16_t>(column - 1), text.count, text.text);

    begin_statement(figure.put_line);
    rt::put_record(screen::kFileNumber, figure.field.line);
    lines.after[i + 1] = line_text.view();
  }

  // Still line 210: the receipt, then the four lines at once, as the run's final write.
  if (options.report != nullptr) *options.report = lines;
  if (!options.receipt.empty() && options.files != rt::FileMode::change_nothing)
    write_receipt(options.receipt, lines);
  rt::final_write(screen::kFileNumber);

  begin_statement(215);
  rt::print_text(options.closing_line, true);
  rt::console_flush();  // said once the lines are durable, before the file is let go

  begin_statement(220);
  rt::close_file({screen::kFileNumber});
}

// Lines 105 to 130: the usage screen opened as file 4 and taken for this run, its one field
// bound to `line_text`.  Line 110 locks it for the update (another run holding it ends this one,
// see rt::lock_for_update), holds its puts back for the final write, and rolls back from its
// journal (VELDOR.JNL beside it) an update that an earlier run left unfinished, before anything
// is read.  A rollback that fails raises its error (the journal stays).
void open_usage_screen(const rt::Text& display_directory, rt::TextVar& line_text) {
  begin_statement(105);
  const rt::Text display_path = display_path::display_path_in(display_directory);

  begin_statement(110);
  rt::open_random(display_path, screen::kFileNumber, screen::kLineLength);
  rt::lock_for_update(screen::kFileNumber);
  rt::hold_puts(screen::kFileNumber);
  rt::roll_back_unfinished_update(screen::kFileNumber);

  begin_statement(130);
  rt::define_field(screen::kFileNumber, {{screen::kLineLength, &line_text}});
}

// Gives the date as MM-DD-YYYY: the month and the day with a leading zero below 10, the year
// with all its digits.
rt::Text date_text_of(const rt::CalendarDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
  return rt::Text(text);
}

// The bytes of the log in record `record` (from 1) of a log of `log_length` bytes: a whole
// record, or the part record at its end.
std::size_t bytes_in_record(std::int64_t log_length, std::int64_t record) {
  return static_cast<std::size_t>(
      std::min<std::int64_t>(kLogRecordLength, log_length - (record - 1) * kLogRecordLength));
}

// How many characters of a new figure's number text go into the line, from the column before
// the six-column field.  Texts of up to 6 characters go in whole.  A figure of six digits
// before the point also goes in with its sign position and all six digits (7 characters), so
// that the next run reads it back whole; a figure of seven or more digits, which the field
// cannot hold, becomes 999999 rather than a smaller number with a digit cut off.  Any other
// longer text (a fraction, a tiny exponent form) keeps its first 6 characters.
FigureText figure_for_field(rt::Text number) {
  const std::string_view t = number.view();
  if (t.size() <= 6) return {std::move(number), 6};
  const std::size_t point = t.find('.');
  const bool exponent = t.find('E') != std::string_view::npos;
  const std::size_t whole_digits = (point == std::string_view::npos ? t.size() : point) - 1;
  const bool large = exponent ? t.find("E+") != std::string_view::npos : whole_digits >= 7;
  if (large) return {rt::join_text(t.substr(0, 1), "999999"), 7};
  if (!exponent && whole_digits == 6) return {std::move(number), 7};
  return {std::move(number), 6};
}

// Still line 210, before the screen is changed: the receipt of the update, made whole aside
// (RECEIPT.TMP beside RECEIPT.KOR, written and synced), then given its name and its directory
// synced, so that once the screen has changed, a whole receipt is there to say so, and a
// receipt that cannot be read is damage, never an update not made.  A failure here leaves the
// screen as it was.
void write_receipt(std::string_view receipt_name, const receipt::Receipt& lines) {
  const std::size_t dot = receipt_name.rfind('.');
  const std::size_t slash = receipt_name.find_last_of("/\\");
  const std::string_view stem =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)
          ? receipt_name.substr(0, dot)
          : receipt_name;
  rt::write_whole_file(receipt_name, std::string(stem) + ".TMP", receipt::encode(lines));
}

// What one node's log added to the totals.
// A node's counts in the receipt name each total (receipt::NodeCount).
static_assert(kTotals == 3, "receipt::NodeCount has a count for each total");
receipt::NodeCount node_count_of(float node, const Totals& before, const Totals& after) {
  const auto added = [&](std::size_t total) {
    return static_cast<std::int64_t>(after[total] - before[total]);
  };
  return {static_cast<int>(node), added(kDoorEntries), added(kPacketUploads),
          added(kPacketDownloads)};
}

// The screen's four lines as lines 150, 170, 190 and 205 of a run read them.
void read_screen_lines(receipt::ScreenLines& lines, rt::TextVar& line_text) {
  begin_statement(150);
  rt::get_record(screen::kFileNumber, screen::kDateField.line);
  lines[0] = line_text.view();
  for (std::size_t i = 0; i < std::size(kFigureLines); ++i) {
    begin_statement(kFigureLines[i].get_line);
    rt::get_record(screen::kFileNumber, kFigureLines[i].field.line);
    lines[i + 1] = line_text.view();
  }
}

}  // namespace

// ---- The daily job's two short procedures ------------------------------------------------

void read_node_count(int& count, bool note_logs_above_it) {
  rt::set_file_mode(rt::FileMode::change_nothing);  // a question: nothing is created or written
  // Nothing here changes the directory, so the look for a journal left behind and the look for
  // the logs above the count read it once between them.
  const rt::LookupPass pass;
  const Configuration config = read_configuration();

  begin_statement(12);
  check_node_count(config);
  count = static_cast<int>(config.node_count);
  if (note_logs_above_it) note_logs_above(config, {});
}

void node_count_run(int& count, bool note_logs_above_it) {
  read_node_count(count, note_logs_above_it);
  rt::end_program();
}

void settle_run(const receipt::Receipt* written, receipt::Outcome& outcome) {
  rt::TextVar line_text;
  receipt::ScreenLines screen_lines;

  rt::set_file_mode(rt::FileMode::update);  // the open of line 110 rolls back for good
  const Configuration config = read_configuration();

  open_usage_screen(config.display_directory, line_text);
  read_screen_lines(screen_lines, line_text);

  begin_statement(210);
  outcome = written ? receipt::compare(*written, screen_lines) : receipt::Outcome::not_made;
  if (outcome == receipt::Outcome::mixed) {
    // The update the receipt describes, finished: its four new lines, put and written as one
    // final write, as the run that was cut short would have written them.
    constexpr std::array<std::int32_t, receipt::kLines> kRecords = receipt_records();
    for (std::size_t i = 0; i < receipt::kLines; ++i) {
      written->after[i].copy(line_text.mutable_bytes().data(), written->after[i].size());
      rt::put_record(screen::kFileNumber, kRecords[i]);
    }
    rt::final_write(screen::kFileNumber);
  }

  begin_statement(220);
  rt::close_file({screen::kFileNumber});

  rt::end_program();
}

}  // namespace korantix
