// KORANTIX, the usage-screen updater.
#include "runtime/frame.h"
#include "runtime/usage.h"
#include "updater/update_run.h"

namespace {

constexpr const char* kUsage =
    "Usage: KORANTIX [--help | --version]\n"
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
    "Exit status: 0 updated; 1 run-time error (the report names the error and the line),\n"
    "start-up failure, or another run under way in this directory (nothing was done);\n"
    "2 unknown option (nothing was done); 130 break (SIGINT).\n"
    "\n"
    "Manual: man KORANTIX\n";

}  // namespace

int main(int argc, char** argv) {
  const rt::CommandLine line =
      rt::read_command_line(argc, argv, {"KORANTIX", kUsage, VELDOR_VERSION});
  if (line.exit_status) return *line.exit_status;
  return rt::run_program("VELDOR  ", &korantix::update_run);
}
