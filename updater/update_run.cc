// The update run of KORANTIX, line by line: read KORANTIX.CFG, show the date, count the mail
// door entries and packet transfers in every node's activity log, and write the date and the
// new figures into the usage screen VELDOR.BBS.  Each numbered line begins with
// begin_statement; the numbers appear in the fatal report when a line fails.
#include "updater/update_run.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/base/error.h"
#include "runtime/base/notes.h"
#include "runtime/console/console.h"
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

namespace korantix {

namespace {

using rt::begin_statement;
namespace cfg = config_record;
namespace screen = display_record;

// The running totals of the run.  They are counted exactly (a log may hold more records than a
// single-precision counter can count one by one); they are shown and added as single-precision
// numbers, which is exact for every total below 2^24.
struct Totals {
  double door_entries = 0;
  double packet_uploads = 0;
  double packet_downloads = 0;
};

// The totals as the log's lines are counted for them.
constexpr std::size_t kDoorEntries = 0;
constexpr std::size_t kPacketUploads = 1;
constexpr std::size_t kPacketDownloads = 2;

constexpr std::int16_t kLogRecordLength = 80;

// File numbers go from 1 to 255, and the log of node n is file number n.
constexpr float kFirstNodeWithoutFileNumber = 256;

// A dry run changes nothing: its files are opened for reading only and never created, and the
// lines of the usage screen are shown instead of written.
bool g_dry_run = false;

void open_file(std::string_view name, std::int16_t number, std::int16_t record_length) {
  if (g_dry_run)
    rt::open_for_reading(name, number, record_length);
  else
    rt::open_random(name, number, record_length);
}

// An update of the open file `number` that an earlier run left unfinished (a kill, a power cut,
// a disk that failed even for the rollback) is rolled back before the file is read, so that
// the run reads the file as it was before that update, never half of it.  A dry run rolls back
// only in what it reads, and says so.
void roll_back_unfinished_update(std::int16_t number, std::string_view name) {
  const std::string journal = rt::roll_back_journal(number);
  if (g_dry_run && !journal.empty())
    rt::add_note("KORANTIX: " + std::string(name) +
                 " has an unfinished update that the next run rolls back first (" + journal +
                 "); the dry run shows it as it will be then.");
}

// The put of a usage-screen line, or in a dry run the line as it would be written: its text
// without the line end, control bytes shown as spaces, after a heading before the first.
void write_line(const rt::TextVar& line_text, std::int32_t record) {
  if (!g_dry_run) {
    rt::put_record(screen::kFileNumber, record);
    return;
  }
  if (record == screen::kDate.line)
    rt::print_text("Dry run: VELDOR.BBS is not written.  Its lines 3, 6, 7 and 8 would be:", true);
  std::string shown(line_text.view());
  if (shown.ends_with("\r\n")) shown.resize(shown.size() - 2);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  rt::print_text(shown, true);
}

// MM-DD-YYYY: month and day with a leading zero below 10, the year with all its digits.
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

// One pass of the node loop (lines 13 to 90): count the node's activity log into the totals
// and show them.
void scan_activity_log(float node, Totals& totals) {
  rt::TextVar record_text;

  begin_statement(13);
  const rt::Text node_number_text = rt::number_text(node);
  const rt::Text node_digits =
      rt::right_text(node_number_text,
                     rt::round_int16(static_cast<double>(rt::text_length(node_number_text)) - 1));

  // The log of node n is ACTIVITY.nnn with three digits, so that nodes from 10 on read their
  // own logs (ACTIVITY.010, ACTIVITY.250) instead of the 8.3 rule cutting "ACTIVITY.0010" back
  // to ACTIVITY.001.  Nodes 1 to 9 get the names ACTIVITY.001 to ACTIVITY.009 as always.
  begin_statement(18);
  const rt::Text log_name =
      rt::join_text("ACTIVITY.", rt::right_text(rt::join_text("00", node_digits), 3));

  begin_statement(20);
  const std::int16_t log_file = rt::round_int16(node);
  open_file(log_name, log_file, kLogRecordLength);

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
  begin_statement(50);
  for (std::int64_t record = 1; record <= record_count; ++record) {
    begin_statement(60);
    rt::get_record(log_file);
    lines.next_record(record_text.view().substr(0, bytes_in_record(log_length, record)));

    begin_statement(61);
    totals.door_entries += lines.new_lines_with(kDoorEntries, "(MAIL.BAT)");

    begin_statement(62);
    totals.packet_uploads += lines.new_lines_with(kPacketUploads, "upload succes");

    begin_statement(63);
    totals.packet_downloads += lines.new_lines_with(kPacketDownloads, "download succes");

    begin_statement(80);
  }

  begin_statement(84);
  rt::print_text("Reading  Veldor information from Node: ", false);
  rt::print_number(node, false);
  rt::print_text(" and updating counts.", true);

  begin_statement(85);
  rt::print_text("Updating VELDOR Door Entries=", false);
  rt::print_number(static_cast<float>(totals.door_entries), true);

  begin_statement(86);
  rt::print_text("Updating Packet Uploads     =", false);
  rt::print_number(static_cast<float>(totals.packet_uploads), true);

  begin_statement(87);
  rt::print_text("Updating Packet Downloads   =", false);
  rt::print_number(static_cast<float>(totals.packet_downloads), true);

  begin_statement(88);
  rt::print_text("------------------------------", true);
  rt::console_flush();  // the block in one piece, before the next log is opened

  begin_statement(90);
  rt::close_file({log_file});
}

// How many characters of a new figure's number text go into the line, from the column before
// the six-column field.  Texts of up to 6 characters go in whole.  A figure of six digits
// before the point also goes in with its sign position and all six digits (7 characters), so
// that the next run reads it back whole; a figure of seven or more digits, which the field
// cannot hold, becomes 999999 rather than a smaller number with a digit cut off.  Any other
// longer text (a fraction, a tiny exponent form) keeps its first 6 characters.
struct FigureText {
  rt::Text text;
  std::int16_t count;
};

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

// Line 180 and its twins: the old figure, the number in the six columns from `field`.
float old_figure_of(const rt::TextVar& line_text, std::int16_t field) {
  return rt::to_single(rt::text_value(rt::mid_text(line_text, field, screen::kFigureWidth)));
}

// Line 183 and its twins: the old figure plus the run's total, written from the column before
// the field.
void write_figure(rt::TextVar& line_text, std::int16_t field, double total, float old_figure) {
  FigureText text = figure_for_field(rt::number_text(static_cast<float>(total) + old_figure));
  rt::overwrite_text(line_text, static_cast<std::int16_t>(field - 1), text.count, text.text);
}

}  // namespace

void open_display_file(std::string_view display_path) {
  open_file(display_path, screen::kFileNumber, screen::kLineLength);
  if (!g_dry_run) {
    rt::lock_for_update(screen::kFileNumber);
    rt::hold_puts(screen::kFileNumber);
  }
  roll_back_unfinished_update(screen::kFileNumber, screen::kFileName);
}

namespace {

// Lines 105 to 210: the display file opened and taken for this run, and its four new lines
// computed from the old ones.  The puts of lines 165 to 210 are held back: the file is not
// changed here, so a failure or a break on any of these lines leaves it as it was.
void compute_display_update(const rt::Text& display_directory, const rt::Text& date_text,
                            const Totals& totals, rt::TextVar& line_text) {
  float old_figure = 0;

  begin_statement(105);
  const rt::Text display_path = display_path::display_path_in(display_directory);

  begin_statement(110);
  open_display_file(display_path);

  begin_statement(130);
  rt::define_field(screen::kFileNumber, {{screen::kLineLength, &line_text}});

  begin_statement(150);
  rt::get_record(screen::kFileNumber, screen::kDate.line);

  begin_statement(160);
  rt::overwrite_text(line_text, screen::kDate.column, screen::kDateWidth, date_text);

  begin_statement(165);
  write_line(line_text, screen::kDate.line);

  begin_statement(170);
  rt::get_record(screen::kFileNumber, screen::kDoorEntries.line);

  begin_statement(180);
  old_figure = old_figure_of(line_text, screen::kDoorEntries.column);

  begin_statement(182);
  rt::overwrite_text(line_text, screen::kDoorEntries.column, screen::kFigureWidth, "      ");

  begin_statement(183);
  write_figure(line_text, screen::kDoorEntries.column, totals.door_entries, old_figure);

  begin_statement(186);
  write_line(line_text, screen::kDoorEntries.line);

  begin_statement(190);
  rt::get_record(screen::kFileNumber, screen::kPacketUploads.line);

  begin_statement(200);
  old_figure = old_figure_of(line_text, screen::kPacketUploads.column);

  begin_statement(201);
  rt::overwrite_text(line_text, screen::kPacketUploads.column, screen::kFigureWidth, "      ");

  begin_statement(202);
  write_figure(line_text, screen::kPacketUploads.column, totals.packet_uploads, old_figure);

  begin_statement(204);
  write_line(line_text, screen::kPacketUploads.line);

  begin_statement(205);
  rt::get_record(screen::kFileNumber, screen::kPacketDownloads.line);

  begin_statement(206);
  old_figure = old_figure_of(line_text, screen::kPacketDownloads.column);

  begin_statement(207);
  rt::overwrite_text(line_text, screen::kPacketDownloads.column, screen::kFigureWidth, "      ");

  begin_statement(208);
  write_figure(line_text, screen::kPacketDownloads.column, totals.packet_downloads, old_figure);

  begin_statement(210);
  write_line(line_text, screen::kPacketDownloads.line);
}

// Lines 105 to 220: date and figures into VELDOR.BBS.  The four lines reach the file together
// at line 210 and are durable before the closing line is printed: after any failure, break or
// signal the file holds either all four new lines or its old bytes.
void update_display_file(const rt::Text& display_directory, const rt::Text& date_text,
                         const Totals& totals) {
  rt::TextVar line_text;
  compute_display_update(display_directory, date_text, totals, line_text);
  if (!g_dry_run) rt::final_write(screen::kFileNumber);  // still line 210

  begin_statement(215);
  rt::print_text(g_dry_run ? "Dry run....All done" : "VELDOR.BBS updated....All done", true);
  rt::console_flush();  // said once the lines are durable, before the file is let go

  begin_statement(220);
  rt::close_file({screen::kFileNumber});
}

}  // namespace

void update_run(const UpdateOptions& options) {
  g_dry_run = options.dry_run;
  rt::TextVar count_field;
  rt::TextVar directory_field;
  Totals totals;

  begin_statement(1);
  rt::clear_screen();

  begin_statement(2);
  open_file(cfg::kFileName, cfg::kFileNumber, cfg::kRecordLength);
  roll_back_unfinished_update(cfg::kFileNumber, cfg::kFileName);

  begin_statement(3);
  rt::define_field(cfg::kFileNumber,
                   {{cfg::kCountWidth, &count_field}, {cfg::kDirectoryWidth, &directory_field}});

  begin_statement(4);
  rt::get_record(cfg::kFileNumber);

  begin_statement(5);
  const float node_count = rt::unpack_int16(count_field);
  const float space_position = rt::find_text(directory_field, " ");

  // No space in the field (a file never written, or a directory of 126 characters) asks for
  // -1 characters: `illegal_function_call`, before anything is shown.
  begin_statement(6);
  const rt::Text display_directory =
      rt::left_text(directory_field, rt::round_int16(static_cast<double>(space_position) - 1));

  begin_statement(9);
  rt::close_file({cfg::kFileNumber});

  begin_statement(11);
  const rt::Text date_text = date_text_of(rt::current_date());
  rt::print_text("Date screen updated ... ", false);
  rt::print_text(date_text, true);
  rt::console_flush();  // before the first log is opened

  // A count below 1 would count no log and still end as an update, and the scheduled deletion
  // of the logs would then throw away entries that were never counted: `illegal_function_call`,
  // before any log is opened or the usage screen touched.
  begin_statement(12);
  const float node_limit = node_count;
  if (node_limit < 1) rt::raise_error(rt::err::illegal_function_call);
  // A count above 255 reaches node 256, which has no file number: the open of its log at line
  // 20 fails with `bad_file_name_or_number`.  That failure is raised now, as line 20, before
  // the first log is opened, so that a count the run cannot finish creates no log of 255 nodes
  // and counts nothing.
  if (node_limit >= kFirstNodeWithoutFileNumber) {
    begin_statement(20);
    rt::raise_error(rt::err::bad_file_name_or_number);
  }
  for (float node = 1; node <= node_limit; node += 1) {
    scan_activity_log(node, totals);
    begin_statement(100);
  }

  update_display_file(display_directory, date_text, totals);

  rt::end_program();
}

}  // namespace korantix
