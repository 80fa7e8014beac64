#include "daily/check_run.h"

#include <sys/stat.h>

#include <string>

#include "daily/held_output.h"
#include "daily/history/check.h"
#include "daily/history/history_error.h"
#include "daily/screen_figures.h"
#include "runtime/frame/frame.h"
#include "runtime/frame/run_context.h"
#include "runtime/frame/run_lock.h"
#include "updater/korantix.h"

namespace daily {

int check_run(const std::string& board, const std::string& history_path, NightOutput& output) {
  rt::RunContext context;
  // A night under way may have the screen ahead of the history for a moment: the check waits
  // for no one and says so instead.
  if (!rt::take_run_lock()) return 1;
  korantix::receipt::Receipt screen;
  korantix::UpdateOptions look;
  look.report = &screen;
  look = korantix::dry_run_of(look);
  std::string text;
  int status = 0;
  {
    HeldOutput held;
    status = rt::run_program(
        "VELDOR  ", "KORANTIX", [&](rt::RunContext&) { korantix::korantix_run(look); },
        rt::BoardLock::none);
    text = held.text();
  }
  if (status != 0) {
    if (!text.empty()) output.err(text + "\n");
    output.err("korantix-daily: the usage screen of " + board + " cannot be read; nothing was " +
               "checked\n");
    return status;
  }
  try {
    history::HistoryStore store(history_path, history::HistoryStore::Use::read);
    std::string lines;
    const bool agree = history::check_history(store, figures_in(screen.before), lines);
    // A night the history could not take waits in the batch left behind, counted: the
    // difference it makes is no fault, and the next night closes it.
    struct stat batch {};
    if (!agree && ::lstat("KORANTIX.BAT", &batch) == 0)
      lines += "A batch left behind in " + board + (board.ends_with('/') ? "" : "/") +
               "KORANTIX.BAT may hold a night the screen shows and the history lacks; the next "
               "night records it\n";
    output.out(lines);
    return agree ? 0 : 1;
  } catch (const history::HistoryError& e) {
    output.err(std::string("korantix-daily: ") + e.what() + "\n");
    return 1;
  }
}

}  // namespace daily
