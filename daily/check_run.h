// The check of the board in the working directory: the usage screen's three figures against the
// history of the nights.
#pragma once

#include <string>

#include "daily/night.h"

namespace daily {

/// Reads the screen as a dry run of the update reads it (a screen that a run left half written
/// is taken as its journal will put it back), with the board held as a night holds it so that
/// no night is half recorded meanwhile, and compares it with the history at `history_path`.
/// Prints the agreement or each difference; the exit status: 0 when they agree, 1 otherwise or
/// when either cannot be read.
int check_run(const std::string& board, const std::string& history_path, NightOutput& output);

}  // namespace daily
