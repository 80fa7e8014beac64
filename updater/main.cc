// KORANTIX, the usage-screen updater.
#include "runtime/frame/frame.h"
#include "runtime/frame/usage.h"
#include "updater/update_run.h"

namespace {

// Written by hand and not derived from kOptions: an option added there needs its lines here too,
// and the exit statuses listed must stay in step with what the program returns.
constexpr const char* kUsage =
    "Usage: KORANTIX [-n | --dry-run] | --help | --version\n"
    "\n"
    "Updates the VELDOR usage screen: counts the door entries, packet uploads and packet\n"
    "downloads in the activity logs of every node and adds them, with today's date, to the\n"
    "figures of the usage screen VELDOR.BBS.  Run it in the board's home directory, once a day\n"
    "(or once a week) before the activity logs are deleted.  Words that are no options are\n"
    "ignored; an unknown option is refused.\n"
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
    "  -h, --help     print this text\n"
    "      --version  print the name and version\n"
    "\n"
    "Exit status: 0 updated; 1 run-time error (the report names the error and the line),\n"
    "start-up failure, or another run under way in this directory (nothing was done);\n"
    "2 unknown option (nothing was done); 130 break (SIGINT).\n"
    "\n"
    "Manual: man KORANTIX\n";

// The program's own options, in the order of CommandLine::chosen.
constexpr rt::ProgramOption kOptions[] = {{"--dry-run", "-n"}};
// The position of --dry-run in kOptions, by which main asks for it; reordering the table means
// changing this number.
constexpr std::size_t kDryRun = 0;

// Global because procedure, which run_program calls through a plain function pointer, takes no
// arguments.
korantix::UpdateOptions g_options;

void procedure() { korantix::update_run(g_options); }

}  // namespace

// Settles the command line first, then hands the update to run_program, whose result becomes the
// exit status.
int main(int argc, char** argv) {
  const rt::CommandLine line =
      rt::read_command_line(argc, argv, {"KORANTIX", kUsage, VELDOR_VERSION, kOptions});
  // A status set here ends the program before the board lock is asked for or any update begins, as
  // for an unknown option, which exits with 2.
  if (line.exit_status) return *line.exit_status;
  // Must be set before run_program is called: both the lock choice below and the update itself
  // read it.
  g_options.dry_run = line.has(kDryRun);
  // A dry run changes nothing on the board, so it does not take it from a run under way.
  return rt::run_program("VELDOR  ", &procedure,
                         g_options.dry_run ? rt::BoardLock::none : rt::BoardLock::take);
}
