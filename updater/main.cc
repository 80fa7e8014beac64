// KORANTIX, the usage-screen updater.
#include <string_view>

#include "runtime/frame/command_line.h"
#include "runtime/frame/frame.h"
#include "runtime/frame/run_context.h"
#include "updater/korantix.h"

namespace {

// This text is kept by hand beside `kOptions`: an option added to the table or taken from it needs
// the same change here. --help and --version stand only in the text, since `main` does not ask for
// them itself.
constexpr const char* kUsage =
    "Usage: KORANTIX [-n | --dry-run] [--logs DIR] [--receipt FILE]\n"
    "       KORANTIX --help | --version\n"
    "\n"
    "Updates the VELDOR usage screen: counts the door entries, packet uploads and packet\n"
    "downloads in the activity logs of every node and adds them, with today's date, to the\n"
    "figures of the usage screen VELDOR.BBS.  Run it in the board's home directory, once a day\n"
    "(or once a week) before the activity logs are deleted.  It takes no other argument: a\n"
    "word that is no option, as an unknown option, is refused.\n"
    "\n"
    "Reads:   KORANTIX.CFG (written by PLOVANTE); ACTIVITY.001 to ACTIVITY.nnn, one for each\n"
    "         node (a missing log is created empty)\n"
    "Writes:  VELDOR.BBS in the display directory named in KORANTIX.CFG: the date on line 3\n"
    "         and the figures on lines 6, 7 and 8\n"
    "\n"
    "Options:\n"
    "  -n, --dry-run  read the configuration and the logs and print the progress as a run\n"
    "                 does, then the lines it would write into VELDOR.BBS instead of writing\n"
    "                 them: nothing is written, created or locked (a missing log reads as\n"
    "                 empty); the status is the one the run would have\n"
    "      --logs DIR read the activity logs from DIR instead of the current directory\n"
    "      --receipt FILE  write the four lines of VELDOR.BBS as they are and as they will\n"
    "                 be into FILE, on the disk before VELDOR.BBS changes\n"
    "  -h, --help     print this text\n"
    "      --version  print the name and version\n"
    "\n"
    "Exit status: 0 updated; 1 run-time error (the report names the error and the line),\n"
    "start-up failure, or another run under way in this directory (nothing was done);\n"
    "2 unknown option or argument (nothing was done); 130 break (SIGINT).\n"
    "\n"
    "Manual: man KORANTIX\n";

// The program's own options, in the order of CommandLine::chosen.
constexpr rt::ProgramOption kOptions[] = {
    {"--dry-run", "-n"}, {"--logs", "", true}, {"--receipt", "", true}};
// Each index is the option's place in `kOptions`: --receipt, third in the table, is 2. Reordering
// the table without these would make `main` read another option's value.
constexpr std::size_t kDryRun = 0;
constexpr std::size_t kLogs = 1;
constexpr std::size_t kReceipt = 2;

}  // namespace

// Gathers the options, then hands `run_program` the update as a callback; its result passes
// through `finish_process` to become the exit status. The callback holds `options` by reference,
// so they must be complete before that call.
int main(int argc, char** argv) {
  const rt::CommandLine line =
      rt::read_command_line(argc, argv, {"KORANTIX", kUsage, VELDOR_VERSION, kOptions});
  // A status already set here ends the program before the board lock is asked for or the update
  // starts.
  if (line.exit_status) return *line.exit_status;
  korantix::UpdateOptions options;
  options.logs_directory = line.value(kLogs);
  options.receipt = line.value(kReceipt);
  // Comes after the two values are stored, because `dry_run_of` works from the options as they
  // stand and its result replaces them. The lock below is chosen by `options.files`, not by the
  // flag, so it follows what is returned here.
  if (line.has(kDryRun)) options = korantix::dry_run_of(options);
  // A dry run changes nothing on the board, so it does not take it from a run under way.
  return rt::finish_process(rt::run_program(
      korantix::kModuleName, line.program_name,
      [&options](rt::RunContext&) { korantix::korantix_run(options); },
      options.files == rt::FileMode::change_nothing ? rt::BoardLock::none : rt::BoardLock::take));
}
