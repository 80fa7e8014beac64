// PLOVANTE's procedure: the configuration dialogue.
#pragma once

namespace plovante {

/// Asks for the node count and the display directory, writes them into record 1 of
/// KORANTIX.CFG and prints the installation advice; ends with `end_program`.  The file is
/// written only after both answers are in.
void plovante_run();

}  // namespace plovante
