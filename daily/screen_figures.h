// The figures of the usage screen's lines as the night and the check read them: the three
// figures of lines 6, 7 and 8, and a night as its receipt describes it.
#pragma once

#include <array>
#include <cstdint>

#include "daily/ledger.h"
#include "updater/receipt.h"

namespace daily {

/// The door entries, packet uploads and packet downloads that the screen's lines 6, 7 and 8
/// (in the order of receipt::ScreenLines) show.
std::array<std::int64_t, 3> figures_in(const korantix::receipt::ScreenLines& lines);

/// The night a receipt describes: its identity and times, the screen's date after it, the
/// figures before and after, each node's counts.
NightFigures figures_of(const korantix::receipt::Receipt& r);

}  // namespace daily
