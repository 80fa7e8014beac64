// The program frame: start-up, the break check, the fatal report and the three ends of a
// program.  run_program holds the one handler that every run-time error reaches.
#include "runtime/frame/frame.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/base/memory.h"
#include "runtime/base/notes.h"
#include "runtime/base/signals.h"
#include "runtime/base/system_call.h"
#include "runtime/console/console.h"
#include "runtime/console/input.h"
#include "runtime/console/print.h"
#include "runtime/files/host_files.h"
#include "runtime/files/recfile.h"
#include "runtime/frame/command_line.h"
#include "runtime/frame/process.h"
#include "runtime/frame/run_context.h"
#include "runtime/frame/run_lock.h"
#include "runtime/terminal/terminal.h"

namespace rt {

namespace {

// A program ended before its last line (another run holds its display file); thrown to
// run_program once the end's own steps are done.  A normal end throws nothing: it is the
// procedure's last statement, and the procedure returns.
struct ProgramEnd {
  int status;
};

// A failure of the frame's own start-up: its text, written without location or key prompt.
struct StartupFailure {
  const char* text;
};

void on_break_signal(int) { note_break(); }

// Armed before the terminal is touched, so that a break during the rest of the start-up is
// recorded and taken at the start of the first line instead of ending the program half set up.
// A caller that ignores the break signal (a script's background job) keeps it ignored: then no
// signal breaks the run, and only Ctrl-C typed during console input does.
void arm_key_watch() { watch_break_signal(on_break_signal); }

// "Hit any key to return to system", only with a person at the console: both standard input
// and standard output the terminal.
void wait_for_return_to_system() {
  const Console& c = console();
  if (c.redirected || !c.input_is_console) return;
  console_flush();
  Terminal& t = terminal();
  // The cursor shows only from the moment a key counts, after the keys typed before it were
  // thrown away (a break during input finds it shown).
  screen_cursor(CursorShape::hidden);
  console_line_end();
  console_write("Hit any key to return to system");
  console_flush();
  t.pause(150);
  t.set_signal_keys(false);  // every key answers it, Ctrl-C and Ctrl-Z too
  t.discard_typeahead();
  screen_cursor(CursorShape::underline);
  console_flush();
  // A terminal that hung up has no key to give: the wait ends at once.
  int key = kNoKey;
  while ((key = t.read_key_byte(-1)) == kNoKey) {
    console_apply_screen_events(console_screen_events());  // a stop or a resize meanwhile
    console_flush();
  }
  while (key >= 0 && (key = t.read_key_byte(40)) >= 0) {  // the rest of a key's sequence
  }
  t.set_signal_keys(true);
  console_line_end();
}

// Takes the last steps of every end: puts the terminal back, gives the break key its old action
// back, then writes the run's notes on standard error.
void restore_host() {
  console_flush();
  const Console& c = console();
  if (c.has_screen) screen_place_cursor(c.row, c.column);
  console_flush();  // before the terminal's own reset goes out
  terminal().restore();
  restore_break_signal();
  host_file_system().hold_current_directory(false);
  forget_break();  // nothing of a run survives into the next
  frame_state().started = false;
  write_notes();
}

void write_report(int number, std::uint32_t address) {
  const FrameState& frame = frame_state();
  std::string report = fatal_report_text(number, frame.current_line, frame.module, address);
  // The report is written as it stands, without the fit rule: CR LF, the line, CR LF.
  const ScreenBatch one_write;
  console_line_end();
  console_write(std::string_view(report).substr(2, report.size() - 4));
  console_line_end();
  console_flush();
}

// Closes what is still open at an error or break end.  A close that fails then is reported as
// well, so that it is not lost; the program still ends.
int close_after_end(int status) {
  try {
    close_all_files();
  } catch (const RunTimeError& e) {
    write_report(e.number, e.address);
    return kExitFatal;
  }
  return status;
}

// The end after a break.
int break_end() {
  terminal().discard_typeahead();
  console_write("*Break*");
  console_flush();
  int status = close_after_end(kExitBreak);
  wait_for_return_to_system();
  restore_host();
  return status;
}

// Appends `text` to the line being built in `out` (of `size` bytes), as far as it goes.
void append(char* out, std::size_t size, std::size_t& length, std::string_view text) {
  const std::size_t n = std::min(text.size(), size - 1 - length);
  std::memcpy(out + length, text.data(), n);
  length += n;
  out[length] = '\0';
}

// Appends `path` as the full Linux path: joined to the working directory when it does not begin
// with "/", its "." and ".." components resolved by name.
void append_full_path(char* out, std::size_t size, std::size_t& length, std::string_view path) {
  static char joined[2 * kMaxFailedPath + 2];
  std::size_t joined_length = 0;
  joined[0] = '\0';
  if (!path.starts_with('/') && ::getcwd(joined, kMaxFailedPath) != nullptr)
    joined_length = std::strlen(joined);
  joined[joined_length++] = '/';
  const std::size_t n = std::min(path.size(), sizeof joined - joined_length);
  std::memcpy(joined + joined_length, path.data(), n);
  joined_length += n;
  // The components, each kept where it lands in `out` so that ".." can take the last back.
  const std::size_t start = length;
  std::string_view rest(joined, joined_length);
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view name = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      while (length > start && out[length - 1] != '/') --length;
      if (length > start) --length;
      out[length] = '\0';
      continue;
    }
    append(out, size, length, "/");
    append(out, size, length, name);
  }
  if (length == start) append(out, size, length, "/");
}

// The one line on standard error after a run-time error ended the run, so that an operator
// whose output went elsewhere learns what failed and where: "KORANTIX: line 110:
// /srv/bbs/display/VELDOR.BBS: Permission denied (75, Path/File access error)" when a host call
// on a file failed, "KORANTIX: line 6: Illegal function call (5)" otherwise; with a file but no
// reason from the system the error's text stands for it ("...: Disk full (61)").
void write_error_line() noexcept {
  static char out[3 * kMaxFailedPath];
  std::size_t length = 0;
  out[0] = '\0';
  const FrameState& frame = frame_state();
  const FrameState::EndingError& ending = frame.ending;
  const std::string_view name = frame.program_name;
  if (name.empty()) {
    std::string_view module = frame.module;
    while (module.ends_with(' ')) module.remove_suffix(1);
    append(out, sizeof out, length, module);
  } else {
    append(out, sizeof out, length, name);
  }
  char number[32];
  std::snprintf(number, sizeof number, ": line %u: ", static_cast<unsigned>(ending.line));
  append(out, sizeof out, length, number);
  const std::string_view text = error_text(ending.number);
  // The file, then what is wrong with it (the explanation, or the system's reason), then the
  // error's number and text; without a reason the error's text stands in its place.
  std::string_view reason;
  if (!ending.explained.text.empty()) {
    if (!ending.explained.path.empty()) {
      append_full_path(out, sizeof out, length, ending.explained.path);
      append(out, sizeof out, length, ": ");
    }
    reason = ending.explained.text;
  } else if (ending.has_call) {
    append_full_path(out, sizeof out, length, ending.call.path_view());
    append(out, sizeof out, length, ": ");
    if (ending.call.error_code != 0) reason = std::strerror(ending.call.error_code);
  }
  if (!reason.empty()) {
    append(out, sizeof out, length, reason);
    std::snprintf(number, sizeof number, " (%d, ", ending.number);
    append(out, sizeof out, length, number);
    append(out, sizeof out, length, text);
    append(out, sizeof out, length, ")\n");
    write_diagnostic(std::string_view(out, length));
    return;
  }
  append(out, sizeof out, length, text);
  std::snprintf(number, sizeof number, " (%d)\n", ending.number);
  append(out, sizeof out, length, number);
  write_diagnostic(std::string_view(out, length));
}

// `call` is the failed host call behind the error, or nullptr.
int fatal_end(int number, std::uint32_t address, const FailedHostCall* call) {
  FrameState& frame = frame_state();
  frame.ending.number = number;
  frame.ending.line = frame.current_line;
  frame.ending.has_call = call != nullptr;
  if (call != nullptr) frame.ending.call = *call;
  if (call == nullptr) take_error_explanation(frame.ending.explained);
  write_report(number, address);
  int status = close_after_end(kExitFatal);
  wait_for_return_to_system();
  restore_host();
  write_error_line();
  return status;
}

// Before anything else: no file of the program may take the number of a closed standard
// descriptor.
void open_standard_streams() {
  if (!open_closed_standard_streams()) throw StartupFailure{"Error during run-time initialization"};
}

void startup_failure(const char* text) {
  console_flush();  // written straight to standard output, after whatever was printed
  std::string out = "\r\n";
  out += text;
  out += "\r\n";
  terminal().write_stdout(out);
}

}  // namespace

std::string fatal_report_text(int number, std::uint16_t line, std::string_view module,
                              std::uint32_t address) {
  char location[16];
  std::snprintf(location, sizeof location, "%04X:%04X", static_cast<unsigned>(address >> 16),
                static_cast<unsigned>(address & 0xFFFFu));
  std::string out = "\r\n";
  out += error_text(number);
  out += " in line ";
  out += std::to_string(line);
  out += " of module ";
  out += module;
  out += " at address ";
  out += location;
  out += "\r\n";
  return out;
}

void start_program(std::string_view module_name) {
  FrameState& frame = frame_state();
  frame.module.assign(module_name.substr(0, kModuleNameLength));
  frame.module.resize(kModuleNameLength, ' ');
  frame.current_line = 0;
  arm_key_watch();
  keep_refused_writes_as_failures();
  if (!terminal().start()) throw StartupFailure{"Error during run-time initialization"};
  console_start();
  input_start();
  host_file_system().hold_current_directory(true);
  frame.started = true;
}

void between_lines(const std::function<void()>& steps) {
  check_break();
  restore_break_signal();
  steps();
  arm_key_watch();
}

void lock_for_update(std::int16_t number) {
  switch (lock_file(number)) {
    case HostLock::taken: return;
    case HostLock::unavailable: add_note(no_lock_note(file_host_name(number))); return;
    case HostLock::held: break;
  }
  const std::string name = file_host_name(number);
  const int status = close_after_end(kExitFatal);
  restore_host();
  report_other_run(name);
  throw ProgramEnd{status};
}

void roll_back_unfinished_update(std::int16_t number) {
  const std::string journal = roll_back_journal(number);
  if (file_mode() != FileMode::change_nothing || journal.empty()) return;
  // The file by its full name as it is on the disk, like the journal beside it; a file that
  // is missing has only its DOS name.
  std::string file = file_host_name(number);
  if (file.empty()) file = file_base_name(number);
  add_note(std::string(frame_state().program_name) + ": " + file +
           " has an unfinished update that the next run rolls back first (" + journal +
           "); the dry run shows it as it will be then.");
}

namespace {

// Lists the numbers of the held records as the heading of a dry run names them ("3, 6, 7 and
// 8").
std::string record_list(const std::vector<KeptRecord>& records) {
  std::string list;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) list += i + 1 == records.size() ? " and " : ", ";
    list += std::to_string(records[i].record);
  }
  return list;
}

// A run that changes nothing shows the lines its final write would write, in the order of
// their first put: the text of each without its line end, a control byte shown as a space.
void show_held_lines(std::int16_t number) {
  const std::vector<KeptRecord> records = held_records(number);
  if (records.empty()) return;
  print_text("Dry run: " + file_base_name(number) + " is not written.  Its line" +
                 (records.size() > 1 ? "s " : " ") + record_list(records) + " would be:",
             true);
  for (const KeptRecord& kept : records) {
    std::string shown = kept.bytes;
    if (shown.ends_with("\r\n")) shown.resize(shown.size() - 2);
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    print_text(shown, true);
  }
}

}  // namespace

void final_write(std::int16_t number) {
  if (file_mode() == FileMode::change_nothing) {
    show_held_lines(number);
    return;
  }
  hold_ending_signals();
  check_break();  // one that came just before the signals were held back
  write_held_records(number);
}

void end_program() {
  close_all_files();
  restore_host();
}

namespace {

int run(std::string_view module_name, const ProgramProcedure& procedure, RunContext& context,
        BoardLock lock) {
  const FrameState& frame = context.frame();
  try {
    open_standard_streams();
    if (lock == BoardLock::take && !take_run_lock()) return kExitFatal;
    if (!reserve_memory()) return kExitFatal;
    start_program(module_name);
    procedure(context);
    if (frame.started) end_program();  // a procedure that returned without its end
    return kExitNormal;
  } catch (const ProgramEnd& end) {
    return end.status;
  } catch (const BreakRequest&) {
    return break_end();
  } catch (const RunTimeError& e) {
    return fatal_end(e.number, e.address, failed_host_call());
  } catch (const StartupFailure& f) {
    startup_failure(f.text);
    if (frame.started) restore_host();
    terminal().restore();
    return kExitFatal;
  } catch (const std::bad_alloc&) {
    if (!frame.started) {
      startup_failure("Out of memory");
      terminal().restore();
      return kExitFatal;
    }
    return fatal_end(err::out_of_memory, 0, nullptr);
  }
}

// Output that a full disk or a failing device refused was lost, and the operator learns it on
// standard error.  A run that was to change nothing (a dry run, a question of the daily job)
// has then done nothing at all and fails; a run that made its update keeps its status 0, since
// the update stands and must not be made again.
int report_lost_output(int status) {
  const int error = stdout_write_error();
  if (error == 0) return status;
  const bool changed = status == kExitNormal && file_mode() != FileMode::change_nothing;
  const FrameState& frame = frame_state();
  std::string line(frame.program_name);
  if (line.empty()) line = frame.module.substr(0, frame.module.find_last_not_of(' ') + 1);
  line += ": write error on standard output: ";
  line += std::strerror(error);
  if (changed) line += "; the run's work was done, only its output was lost";
  line += '\n';
  write_diagnostic(line);
  return status == kExitNormal && !changed ? kExitFatal : status;
}

}  // namespace

int run_program(std::string_view module_name, std::string_view program_name,
                const ProgramProcedure& procedure, BoardLock lock) {
  // Made before anything else of the run and dropped only after its very last step.
  RunContext context;
  context.frame().program_name = program_name;
  const int status = report_lost_output(run(module_name, procedure, context, lock));
  restore_signal_actions();
  return status;
}

int finish_process(int status) {
  if (status == kExitBreak) end_by_break_signal();
  return status;
}

}  // namespace rt
