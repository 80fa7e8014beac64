// The check of the screen against its history: the figures the usage screen shows must be the
// figures before the history's first night plus every entry of every night since.  A screen
// edited by hand, or a night counted without the daily job, shows as a difference.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "daily/history/store.h"

namespace daily::history {

/// The screen's three figures: door entries, uploads, downloads.
using ScreenFigures = std::array<std::int64_t, 3>;

/// Appends to `out` a line for every difference between `screen` and the history (and, for each
/// one, the gaps between two nights where the screen changed without the job), or one line
/// saying that they agree; true when they agree.
bool check_history(HistoryStore& store, const ScreenFigures& screen, std::string& out);

}  // namespace daily::history
