// The configuration dialogue of PLOVANTE, line by line: two questions, the configuration
// record written from the answers, and the installation advice.  Each numbered line begins with
// begin_statement; the numbers appear in the fatal report when a line fails.
#include "config/plovante.h"

#include <cstdint>

#include "config/display_note.h"
#include "runtime/console/console.h"
#include "runtime/console/input.h"
#include "runtime/console/print.h"
#include "runtime/files/host_files.h"
#include "runtime/files/recfile.h"
#include "runtime/frame/frame.h"
#include "runtime/values/text.h"
#include "runtime/values/text_ops.h"
#include "shared/config_record.h"

namespace plovante {

namespace {

using rt::begin_statement;

namespace cfg = config_record;

void print_line(std::string_view text) { rt::print_text(text, true); }

// The node counts the updater can use, as line 130 stores them: rounded to the nearest whole
// number, halfway to even, from 1 to the 250 that the question names.  Any other count would
// make every later update count nothing (or fail at node 256), so it is asked for again.
constexpr float kMostNodes = 250;

bool usable_node_count(float answer) {
  // Within these bounds the rounding cannot overflow.
  if (!(answer > 0 && answer < kMostNodes + 1)) return false;
  const std::int16_t stored = rt::round_int16(answer);
  return stored >= 1 && stored <= kMostNodes;
}

}  // namespace

void plovante_run() {
  float node_count = 0;
  rt::Text display_directory;
  rt::TextVar count_field;
  rt::TextVar directory_field;

  begin_statement(10);
  rt::clear_screen();
  begin_statement(20);
  print_line("  Veldor Usage Scrren Update [ KORANTIX.EXE ] Configuration Program ");
  begin_statement(30);
  print_line("");
  begin_statement(40);
  print_line("");
  begin_statement(50);
  print_line("Enter how many nodes running Veldor");
  begin_statement(60);
  node_count =
      rt::input_number("you want to read the activity logs for ( 1 - 250 ) ->", &usable_node_count);
  begin_statement(70);
  print_line("");
  begin_statement(80);
  print_line("");
  begin_statement(90);
  print_line("Enter the PATH for where you keep your display files");
  begin_statement(100);
  display_directory = rt::input_text("Example C:\\ZR30\\DISP\\   ->");
  begin_statement(110);
  {
    // The open of KORANTIX.CFG and the look for a journal left beside it read the directory
    // once between them.  The pass ends before the record's journal is made, which a pass
    // would have the directory read again for.
    const rt::LookupPass pass;
    rt::open_random(cfg::kFileName, cfg::kFileNumber, cfg::kRecordLength);
    // A record that an earlier run's write left unfinished is put back first, from its journal.
    rt::roll_back_journal(cfg::kFileNumber);
  }
  begin_statement(120);
  rt::define_field(cfg::kFileNumber,
                   {{cfg::kCountWidth, &count_field}, {cfg::kDirectoryWidth, &directory_field}});
  begin_statement(130);
  rt::left_justify(count_field, rt::pack_int16(rt::round_int16(node_count)));
  begin_statement(140);
  rt::left_justify(directory_field, display_directory);
  // The record is written as the run's final write: durable before the advice says all is
  // done, or KORANTIX.CFG is left as it was.
  begin_statement(150);
  rt::hold_puts(cfg::kFileNumber);
  rt::put_record(cfg::kFileNumber);
  rt::final_write(cfg::kFileNumber);
  begin_statement(160);
  rt::close_file({cfg::kFileNumber});
  begin_statement(1110);
  print_line("");
  begin_statement(1120);
  print_line("");
  begin_statement(1130);
  print_line("Thats all there is to it");
  begin_statement(1140);
  print_line("");
  begin_statement(1150);
  print_line(" Copy KORANTIX.EXE and KORANTIX.CFG to your ZR home directory");
  begin_statement(1160);
  print_line(" and copy VELDOR.BBS to your display directory.  Run this program");
  begin_statement(1170);
  print_line(" once a day from an event prior to deleting your activity logs.");
  begin_statement(1180);
  print_line(" If you only delete your activity logs once a week, then run");
  begin_statement(1190);
  print_line(" this program from an event only once a week prior to deleting");
  begin_statement(1200);
  print_line(" your activity logs.");
  // After the advice, and on standard error at the end: what the next KORANTIX will make of the
  // display directory, when it cannot use it as it stands.  The screen and the record stay as
  // they are either way; the advice is out before the lookup, which may have to wait for a slow
  // disk.
  rt::console_flush();
  note_display_directory(display_directory.view());
  rt::end_program();
}

}  // namespace plovante
