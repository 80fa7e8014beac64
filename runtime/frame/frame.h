// The program frame: start-up, the start of every numbered line with its break check, and the
// three ends of a program (normal end, fatal run-time error, break), each of which closes every
// open file and puts the terminal back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/base/break_event.h"
#include "runtime/base/error.h"
#include "runtime/frame/frame_state.h"

namespace rt {

class RunContext;

/// Exit statuses of the ends of a program.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitFatal = 1;
inline constexpr int kExitBreak = 130;

/// Whether a run takes the board (the lock of one run at a time) before it starts.  A run that
/// changes nothing need not.
enum class BoardLock { take, none };

/// The program that a run runs, with the run's context.  The programs pass a lambda that
/// captures what their command line chose.
using ProgramProcedure = std::function<void(RunContext&)>;

/// Runs a program in a run context of its own: `start_program` with the 8-character module
/// name, the procedure, and the one handler that turns a run-time error into the fatal report.
/// `program_name` ("KORANTIX") begins its lines on standard error (empty: the module name).
/// Returns the exit status.  The procedure ends with `end_program` and returns.  A break
/// (`check_break`, or console input's Ctrl-C, raise `BreakRequest`) ends the program in the same
/// handler: typed-ahead keys discarded, "*Break*" written, the files closed, the terminal put back,
/// status `kExitBreak`.
int run_program(std::string_view module_name, std::string_view program_name,
                const ProgramProcedure& procedure, BoardLock lock = BoardLock::take);

/// What a program's main returns with the status of `run_program`: the status, except after a
/// break, which ends the process by the break signal itself once the run is over (the key wait
/// answered, the terminal and the signal actions put back).  The shell still sees 130, and a
/// shell loop over boards stops at the break as it would for any other program.
int finish_process(int status);

/// Starts the frame; called once, before the first line (run_program does it).
void start_program(std::string_view module_name);

/// Starts numbered line `line`: records it for error reports and acts on a pending break.
/// Without a break event it only stores the number.
inline void begin_statement(std::uint16_t line) {
  frame_state().current_line = line;
  if (break_pending()) [[unlikely]] {
    check_break();
  }
}

/// Runs `steps`, the caller's own work and no line of the program, in the middle of a run, after
/// the line before them: a break noted so far is taken first (raises `BreakRequest`); while they
/// run, the break signal has the action the caller gave it (a break ends the process there and
/// then, as between two runs); it is watched again for the lines after them.  Whatever `steps`
/// raise ends the run as it would from a line.
void between_lines(const std::function<void()>& steps);

/// Takes the open file `number` for this run's update of it: an exclusive lock until it is
/// closed, without waiting.  When another run holds it, this run is refused: its files are
/// closed with nothing more written, the terminal is put back, "Another run is under way in
/// FILE; nothing was done." goes to standard error and the program ends with status 1.  Where
/// no lock can be had, the run goes on and says so on standard error at its end.  Raises
/// `bad_file_name_or_number`.
void lock_for_update(std::int16_t number);

/// Rolls back the unfinished update of the open file `number` that its journal shows, before
/// the file is read (`roll_back_journal`, and its errors).  In a run that changes nothing
/// (FileMode::change_nothing) the rollback is made only in what the file's gets read, and a
/// note on standard error says that the next run makes it.
void roll_back_unfinished_update(std::int16_t number);

/// The program's final write: the held puts of file `number` written and made durable
/// (`write_held_records`, and its errors).  From its start to the exit no signal ends the
/// program and no break is taken, so that the run ends either before it, with nothing of it
/// written, or with all of it written and durable; a break that came before it is taken first.
/// In a run that changes nothing the held lines are shown on the console instead, after a
/// heading that names the file and its lines, each without its CR LF and with its control
/// bytes as spaces; the file is not touched.
void final_write(std::int16_t number);

/// Ends the program normally: closes every open file and puts the terminal back.  It is the
/// procedure's last statement; the procedure returns right after it and `run_program` gives
/// exit status 0.  A close the host refuses raises its error (as `close_file`), which ends the
/// program with the fatal report.
void end_program();

/// The fatal report of error `number` raised at `address` in line `line` of `module`, as it is
/// written: CR LF, the text, " in line L of module M at address XXXX:XXXX", CR LF.
std::string fatal_report_text(int number, std::uint16_t line, std::string_view module,
                              std::uint32_t address);

}  // namespace rt
