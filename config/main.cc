// PLOVANTE, the configuration program.
#include "config/plovante.h"
#include "runtime/frame/command_line.h"
#include "runtime/frame/frame.h"

namespace {

// The text is fixed and repeats what plovante_run and the record layout decide, such as the file
// name, the order of the two questions and the 128 bytes, so a change there has to be made here by
// hand.
constexpr const char* kUsage =
    "Usage: PLOVANTE [--help | --version]\n"
    "\n"
    "Configures KORANTIX, the VELDOR usage-screen updater: asks for the number of nodes and\n"
    "for the directory of the display files (ending in \\ or /), writes both into KORANTIX.CFG\n"
    "and prints the installation advice.  Run it once, in the board's home directory.  The\n"
    "answers may also come from a file or a pipe, one per line.  It takes no other argument:\n"
    "a word that is no option, as an unknown option, is refused.\n"
    "\n"
    "Writes:  KORANTIX.CFG in the current directory (created when missing; only its first\n"
    "         128 bytes are replaced, and only after both answers are in)\n"
    "\n"
    "Exit status: 0 configured; 1 run-time error (the report names the error and the line),\n"
    "start-up failure, or another run under way in this directory (nothing was done);\n"
    "2 unknown option or argument (nothing was done); 130 break (SIGINT or Ctrl-C).\n"
    "\n"
    "Manual: man PLOVANTE\n";

}  // namespace

int main(int argc, char** argv) {
  const rt::CommandLine line =
      rt::read_command_line(argc, argv, {"PLOVANTE", kUsage, VELDOR_VERSION});
  // Tests whether a status is present, not its value: a status of 0 also ends the process here,
  // before plovante_run can clear the screen or open KORANTIX.CFG.
  if (line.exit_status) return *line.exit_status;
  // The dialogue needs nothing from the run context, so the lambda leaves it unnamed; what
  // run_program returns goes through finish_process to become the exit status.
  return rt::finish_process(rt::run_program(plovante::kModuleName, line.program_name,
                                            [](rt::RunContext&) { plovante::plovante_run(); }));
}
