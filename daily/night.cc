// The night's steps, top to bottom in the order they run.  Each step that changes the board is
// one call of the file layer; what each one relies on to count every entry exactly once is told
// where it stands.  Every failure comes to the one handler at the end of run_night as a
// NightStop: the status and the line for the operator.
#include "daily/night.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "daily/held_output.h"
#include "daily/screen_figures.h"
#include "runtime/base/error.h"
#include "runtime/base/notes.h"
#include "runtime/files/entries.h"
#include "runtime/files/host_files.h"
#include "runtime/frame/frame.h"
#include "runtime/frame/run_context.h"
#include "runtime/frame/run_lock.h"
#include "updater/display_record.h"
#include "updater/korantix.h"
#include "updater/log_lines.h"
#include "updater/log_names.h"
#include "updater/receipt.h"

namespace daily {

namespace {

constexpr std::string_view kBatch = "KORANTIX.BAT";
constexpr std::string_view kDone = "KORANTIX.DON";
constexpr std::string_view kReceipt = "KORANTIX.BAT\\RECEIPT.KOR";
constexpr std::string_view kReceiptAside = "RECEIPT.TMP";

// A log whose last record lies beyond the 32-bit byte offset of a record file cannot be read to
// its end.
constexpr std::int64_t kMaxRecordOffset = 0xFFFFFFFFLL;
constexpr std::int64_t kLogRecordLength = 80;

// How long a night waits in all for the nodes to close the logs of its batch, and how long
// between two looks: a node holds its log open only for the moment of one entry.
constexpr int kWriterWaitMilliseconds = 10000;
constexpr int kWriterPauseMilliseconds = 20;

// How a night stops before its end: the status and the line that says why and what to do.
struct NightStop {
  int status;
  std::string line;  // without "korantix-daily: " and the line end; empty: written already
};

[[noreturn]] void stop(std::string line, int status = 1) {
  throw NightStop{status, std::move(line)};
}

// The system's reason for the host call behind the run-time error raised last, else the
// error's own text.
std::string reason_of(const rt::RunTimeError& e) {
  const rt::FailedHostCall* call = rt::failed_host_call();
  if (call != nullptr && call->error_code != 0) return std::strerror(call->error_code);
  return std::string(rt::error_text(e.number));
}

std::string in_batch(std::string_view name) {
  return std::string(kBatch) + "\\" + std::string(name);
}

// The night never leaves the board directory it entered, so that its own steps, as the lines of
// a run do, take the working directory from the host once instead of at every name they find.
// A procedure's end lets go of it with its own run; the night then holds it again.
class HeldWorkingDirectory {
 public:
  HeldWorkingDirectory() { hold(); }
  ~HeldWorkingDirectory() { rt::host_file_system().hold_current_directory(false); }
  HeldWorkingDirectory(const HeldWorkingDirectory&) = delete;
  HeldWorkingDirectory& operator=(const HeldWorkingDirectory&) = delete;
  static void hold() { rt::host_file_system().hold_current_directory(true); }
};

class Night {
 public:
  Night(const NightOptions& options, Ledger& ledger, NightOutput& output)
      : options_(options), ledger_(ledger), output_(output) {}

  void run() {
    if (options_.dry_run) return dry_run();
    // One night, or one run of the programs, at a time on the board: the lock that KORANTIX and
    // PLOVANTE take, held from here, before KORANTIX.CFG is first read, to the end of the
    // process, so that the node count cannot change under the night.  The procedures run
    // below in the same process, under the lock the night holds.
    if (!(options_.take_board ? options_.take_board() : rt::take_run_lock())) stop("");
    settle_left_behind();
    take_logs_aside();
    if (!options_.quiet) say("korantix-daily: deleted " + taken_line());
  }

 private:
  // ---- 1. A batch left behind -----------------------------------------------------------

  void settle_left_behind() {
    // On a good night neither name is there, nor the node count's journal, nor every log the
    // night looks for: from here to the look for the logs to take, nothing changes the board
    // directory (a deletion in between forgets the listing), so it is read once for the other
    // spellings of all of them, not once for each.
    board_looks_.emplace();
    const rt::EntryStatus done = look_up(kDone);
    if (done.kind != rt::EntryKind::missing) {
      if (done.kind != rt::EntryKind::directory)
        stop(path_of(kDone) + " is no directory; move it away");
      delete_done();
    }
    const rt::EntryStatus batch = look_up(kBatch);
    if (batch.kind == rt::EntryKind::missing) return;
    board_looks_.reset();
    if (batch.kind != rt::EntryKind::directory)
      stop(path_of(kBatch) + " is no directory; move it away");

    const int nodes = drop_second_names();
    const std::optional<korantix::receipt::Receipt> receipt = read_receipt();

    korantix::receipt::Outcome outcome = korantix::receipt::Outcome::not_made;
    run_procedure([&] { korantix::settle_run(receipt ? &*receipt : nullptr, outcome); },
                  "no log was deleted");
    switch (outcome) {
      case korantix::receipt::Outcome::made:
      case korantix::receipt::Outcome::mixed:
        say(outcome == korantix::receipt::Outcome::made
                ? "korantix-daily: the batch left behind in KORANTIX.BAT was counted; deleting it"
                : "korantix-daily: the update of the batch left behind in KORANTIX.BAT was cut "
                  "short on the screen and is finished from its receipt; deleting it");
        record_on_screen(*receipt);
        mark_done_and_delete();
        return;
      case korantix::receipt::Outcome::not_made:
        say("korantix-daily: the batch left behind in KORANTIX.BAT was not counted; counting it");
        if (receipt) record_not_on_screen(receipt->batch);
        // Counted under an identity of its own: the night's batch comes after it.
        count_batch(nodes, options_.batch + ".left");
        return;
      case korantix::receipt::Outcome::neither: break;
    }
    stop("VELDOR.BBS shows neither the lines before nor those after the count of " +
         path_of(kBatch) +
         " (edited by hand, or another board's update since): the batch is kept.  What it "
         "counted is in its receipt " +
         path_of(kReceipt) +
         " (the figures before and after) and in the logs kept in the batch; set the "
         "screen's figures by hand if they lack it, then delete " +
         path_of(kBatch));
  }

  // A log under both its board name and its name in the batch (one file, two names: a cut
  // after the file system made the rename into the batch durable but not yet the removal of
  // the old name) is one log, the batch's: the board's name is dropped, so that it is counted
  // once.  The highest node whose log the batch holds, at least 1: the count the batch was
  // taken with as far as its logs tell (a node without a log counts nothing either way).
  int drop_second_names() {
    int highest = 1;
    for (const std::string& name : entries_of(kBatch)) {
      const int node = korantix::node_of_log_name(name);
      if (node == 0 || node > 255) continue;  // no file number beyond 255, so never taken
      highest = std::max(highest, node);
      const rt::EntryStatus aside = look_up(in_batch(name));
      const rt::EntryStatus board = look_up(name);
      if (board.kind == rt::EntryKind::regular && !aside.identity.empty() &&
          board.identity == aside.identity && board.name == name)
        change("cannot drop " + path_of(name) + ", a second name of " + path_of(in_batch(name)), "",
               [&] { rt::remove_entry(name); });
    }
    return highest;
  }

  // The receipt of the batch's count: nothing when there is none (the count never reached the
  // screen), a stop when there is one that cannot be read (damage: whether the screen holds
  // the batch cannot be told from it).
  std::optional<korantix::receipt::Receipt> read_receipt() {
    std::optional<std::string> bytes;
    change("cannot read " + path_of(kReceipt), "; the batch is kept",
           [&] { bytes = rt::read_whole_file(kReceipt, korantix::receipt::kMaxLength + 1); });
    if (!bytes) return std::nullopt;
    std::optional<korantix::receipt::Receipt> receipt = korantix::receipt::decode(*bytes);
    if (!receipt)
      stop(path_of(kReceipt) +
           ", the receipt of the batch left behind, is damaged: the batch is kept.  If "
           "VELDOR.BBS lacks the entries of the logs in " +
           path_of(kBatch) +
           ", remove the receipt and the next night counts them; if it holds them, delete " +
           path_of(kBatch));
    return receipt;
  }

  // ---- 2. The logs taken aside ----------------------------------------------------------

  // One run of the updater's procedure takes the logs aside and counts them: the node count
  // (its lines 2 to 12), then the night's own steps between its lines (the logs moved into the
  // batch, made durable, and no writer left on them), then the count of the batch, so that the
  // run's set-up and its end are made once.  A step that stops the night ends the run as the
  // procedure's end does, and the night stops after it.
  void take_logs_aside() {
    korantix::receipt::Receipt counted;
    korantix::UpdateOptions update = update_for(options_.batch, counted);
    // Tonight's batch holds the logs of nodes 1 to the node count that the night renamed into it
    // and nothing else: the board's logs above the count are noted by the node count, where
    // they stay, and the batch has none.
    update.look_for_logs_above = false;
    std::optional<NightStop> stopped;
    run_procedure(
        [&] {
          // The count the logs are taken with, and a note for each log above it, which stays.
          korantix::read_node_count(update.node_count, true);
          pass_on_notes();
          rt::between_lines([&] {
            try {
              move_logs_into_batch(update.node_count);
              wait_for_writers(taken_logs_);
            } catch (NightStop& s) {
              stopped = std::move(s);
            }
          });
          if (stopped) return rt::end_program();
          korantix::korantix_run(update);
        },
        "no log was deleted");
    if (stopped) throw std::move(*stopped);
    finish_count(counted, update.node_count, taken_logs_);
  }

  void move_logs_into_batch(int count) {
    const std::vector<std::string> logs = logs_of(count);
    board_looks_.reset();
    change("cannot make " + path_of(kBatch), "", [&] { rt::make_directory(kBatch); });
    for (const std::string& log : logs) {
      change("cannot take " + path_of(log) + " aside into " + path_of(kBatch),
             "; nothing was counted, the logs already taken are counted on the next run",
             [&] { rt::rename_entry(log, in_batch(log)); });
      taken_logs_.push_back(log);
    }
    // The renames made durable together, the new names with the old names' removal, by one
    // sync of the board's file system rather than one of each directory: btrfs makes the batch
    // directory's sync durable without the board directory's removals, so a cut between two
    // directory syncs left every log under both names.  The next night takes such a log for one
    // (drop_second_names), but a copy of the board that does not keep hard links (rsync -a)
    // makes two logs of it, counted twice.  A cut before this sync leaves each log under one
    // of its names: ext4, xfs and btrfs each journal or commit a rename whole.
    change("cannot sync " + options_.board, "; nothing was counted, the next run counts it",
           [&] { rt::sync_file_system_of(kBatch); });
  }

  // The names of the logs of nodes 1 to `count` that are there, as the count opens them; a
  // stop for one that cannot be taken aside or counted.
  std::vector<std::string> logs_of(int count) {
    std::vector<std::string> logs;
    // The logs that are not there are answered from one reading of the board directory.
    const rt::LookupPass pass;
    for (int node = 1; node <= count; ++node) {
      const rt::EntryStatus log = look_up(korantix::log_file_name(node));
      if (log.kind == rt::EntryKind::missing) continue;
      if (log.kind != rt::EntryKind::regular)
        stop("cannot take " + path_of(log.name) +
             " aside: it is no regular file; replace it with the node's log file");
      if (log.size > 0 && (log.size - 1) / kLogRecordLength * kLogRecordLength > kMaxRecordOffset)
        stop("cannot count " + path_of(log.name) +
             ": it holds 4 GiB or more, more than a log can hold to be counted; move it out of "
             "the board directory (its entries are then not counted)");
      logs.push_back(log.name);
    }
    return logs;
  }

  // ---- 3. The count, the mark, the deletion -----------------------------------------------

  // The logs of the batch left behind, as its directory shows them.
  std::vector<std::string> logs_in_batch() {
    std::vector<std::string> logs;
    for (const std::string& name : entries_of(kBatch)) {
      const int node = korantix::node_of_log_name(name);
      if (node != 0 && node <= 255) logs.push_back(name);
    }
    return logs;
  }

  // The count of the batch left behind, with the node count it was taken with, in a run of its
  // own.
  void count_batch(int nodes, const std::string& batch) {
    korantix::receipt::Receipt counted;
    korantix::UpdateOptions update = update_for(batch, counted);
    update.node_count = nodes;
    const std::vector<std::string> logs = logs_in_batch();
    wait_for_writers(logs);
    run_procedure([&] { korantix::korantix_run(update); }, "no log was deleted");
    finish_count(counted, nodes, logs);
  }

  // The update that counts the logs of the batch, its receipt made in the batch, `counted`
  // receiving what it counted; the node count is the caller's.
  korantix::UpdateOptions update_for(const std::string& batch,
                                     korantix::receipt::Receipt& counted) const {
    korantix::UpdateOptions update;
    update.logs_directory = kBatch;
    update.receipt = kReceipt;
    update.batch = batch;
    update.local_time = options_.local_time;
    update.utc = options_.utc;
    update.report = &counted;
    return update;
  }

  // After the count of nodes 1 to `nodes` over the batch whose logs are `logs`: the history
  // told, the batch marked done and deleted.  The batch then holds its logs, the empty log the
  // count made for each node that had none (as a run of KORANTIX makes one), and the receipt;
  // anything else is found when its directory will not go.
  void finish_count(const korantix::receipt::Receipt& counted, int nodes,
                    const std::vector<std::string>& logs) {
    record_on_screen(counted);
    std::vector<std::string> held = logs;
    std::vector<bool> has_log(static_cast<std::size_t>(nodes) + 1);
    for (const std::string& log : logs) {
      const int node = korantix::node_of_log_name(log);
      if (node > 0 && node <= nodes) has_log[static_cast<std::size_t>(node)] = true;
    }
    for (int node = 1; node <= nodes; ++node)
      if (!has_log[static_cast<std::size_t>(node)]) held.push_back(korantix::log_file_name(node));
    held.push_back(std::string(kReceipt.substr(kBatch.size() + 1)));
    mark_done_and_delete(&held);
  }

  // A node appends an entry by opening its log, writing and closing.  One that opened the log
  // just before the rename into the batch writes into the batch's file, and an entry written
  // after the count measured the log would be deleted with the batch uncounted.  So no log is
  // counted while a process has it open for writing.  Nobody can open a log of the batch by its
  // board name any more, so once a log has no writer it gets none.  Where the host cannot tell
  // (no lease for the night's user on that file, or none on that file system) the log is
  // counted as it is, as before the question was asked.
  void wait_for_writers(const std::vector<std::string>& logs) {
    for (const std::string& name : logs) {
      const std::string log = in_batch(name);
      for (;;) {
        rt::HostWriters writers = rt::HostWriters::unknown;
        change("cannot look at " + path_of(log),
               "; nothing was counted, the next night counts the batch",
               [&] { writers = rt::writers_of(log); });
        if (writers != rt::HostWriters::some) break;
        if (waited_ >= kWriterWaitMilliseconds)
          stop(path_of(log) + " is still open for writing after " +
               std::to_string(kWriterWaitMilliseconds / 1000) +
               " s (a node that does not close its log?); nothing was counted, the next night "
               "counts the batch");
        if (options_.pause)
          options_.pause(kWriterPauseMilliseconds);
        else
          ::usleep(kWriterPauseMilliseconds * 1000);
        waited_ += kWriterPauseMilliseconds;
      }
    }
  }

  // Marked done in one rename, made durable: from here on no cut can make the batch be counted
  // again.  `held`, when known, names every entry the batch holds.
  void mark_done_and_delete(const std::vector<std::string>* held = nullptr) {
    change("cannot mark " + path_of(kBatch) + " done",
           "; it is counted, and the next night deletes it", [&] {
             rt::rename_entry(kBatch, kDone);
             rt::sync_directory_of(kDone);
           });
    delete_done(held);
  }

  // A batch marked done is deleted without a sync: a deletion that a cut undoes is made again
  // by the next night.  The entries of a batch the night filled itself (`held`) are removed by
  // their names, without reading the directory; should the directory then not go (something
  // else put into it meanwhile, or a removal refused), it is read and emptied as a batch found
  // marked done is, and a failure that stays is the one reported.
  void delete_done(const std::vector<std::string>* held = nullptr) {
    change("cannot delete " + path_of(kDone) + " (counted already)", "; the next night deletes it",
           [&] {
             if (held != nullptr) {
               for (const std::string& name : *held)
                 rt::remove_entry(std::string(kDone) + "\\" + name);
               try {
                 rt::remove_entry(kDone);
                 return;
               } catch (const rt::RunTimeError&) {
               }
             }
             for (const std::string& name : rt::names_in_directory(kDone))
               rt::remove_entry(std::string(kDone) + "\\" + name);
             rt::remove_entry(kDone);
           });
  }

  // ---- The dry run --------------------------------------------------------------------------

  void dry_run() {
    if (look_up(kDone).kind != rt::EntryKind::missing)
      say("korantix-daily: would first delete KORANTIX.DON, a batch counted and marked done");
    if (look_up(kBatch).kind != rt::EntryKind::missing)
      say("korantix-daily: would first settle KORANTIX.BAT, a batch left behind (not counted "
          "below)");
    korantix::receipt::Receipt would;
    korantix::UpdateOptions update;
    update.batch = options_.batch;
    update.local_time = options_.local_time;
    update.utc = options_.utc;
    update.report = &would;
    update = korantix::dry_run_of(update);
    run_procedure([&] { korantix::korantix_run(update); }, "nothing was moved");
    int count = 0;
    run_procedure([&] { korantix::node_count_run(count); }, "nothing was moved");
    std::string names;
    for (const std::string& log : logs_of(count)) names += " " + log;
    say("korantix-daily: would take" + (names.empty() ? std::string(" no log") : names));
    ledger_.would_add(figures_of(would));
  }

  // ---- What the steps are made of -----------------------------------------------------------

  // Runs a procedure of the updater in this process (under the night's lock, or none in a dry
  // run, which changes nothing), its output held: on status 0 it goes to
  // standard output (nowhere with --quiet); otherwise to standard error with the night's line,
  // `outcome` saying what became of the logs, and the night stops with the status.
  void run_procedure(const std::function<void()>& procedure, std::string_view outcome) {
    std::string text;
    int status = 0;
    {
      HeldOutput held;
      held_ = &held;
      status = rt::run_program(
          korantix::kModuleName, "KORANTIX", [&](rt::RunContext&) { procedure(); },
          rt::BoardLock::none);
      held_ = nullptr;
      text = held.text();
    }
    HeldWorkingDirectory::hold();
    if (status == 0) {
      if (!text.empty()) say(text);
      return;
    }
    if (!text.empty()) output_.err(text + "\n");
    const bool read_only = text.find(std::strerror(EROFS)) != std::string::npos;
    stop("KORANTIX ended with status " + std::to_string(status) + " in " + options_.board + "; " +
             std::string(outcome) + (read_only ? sandbox_hint() : ""),
         status);
  }

  // The logs taken aside as the night's last line names them.
  std::string taken_line() const {
    if (taken_logs_.empty()) return "no log";
    std::string line = taken_logs_.front();
    for (std::size_t i = 1; i < taken_logs_.size(); ++i) line += " " + taken_logs_[i];
    return line;
  }

  // Inside a procedure's run: the notes of its lines so far go to standard error now (with
  // --quiet too, as each says that something is amiss on the board), before whatever the run
  // does next.
  void pass_on_notes() {
    rt::write_notes();
    const std::string text = held_->take();
    if (!text.empty()) output_.err(text + "\n");
  }

  // A change of the board through the file layer; a failure stops the night with `what`, the
  // system's reason, what to do (`then`, or the advice for a refusal).
  void change(const std::string& what, std::string_view then, const std::function<void()>& call) {
    try {
      call();
    } catch (const rt::RunTimeError& e) {
      std::string line = what + ": " + reason_of(e);
      const rt::FailedHostCall* host = rt::failed_host_call();
      const bool refused =
          host != nullptr && (host->error_code == EACCES || host->error_code == EPERM);
      if (host != nullptr && host->error_code == EROFS) line += sandbox_hint();
      if (refused && !options_.as_owner)
        line += "; run it as the board's owner (" + options_.owner() + ")";
      else if (refused)
        line += "; give the board's owner (" + options_.owner() +
                ") the write right on the board directory";
      stop(line + std::string(then));
    }
  }

  // Under systemd a read-only file system is most often the service's sandbox.
  std::string sandbox_hint() const {
    if (!options_.under_systemd) return {};
    return "; under systemd the service's sandbox may keep it read-only: widen it in the "
           "instance's drop-in (ReadWritePaths=; see korantix-daily(1))";
  }

  rt::EntryStatus look_up(std::string_view name) {
    rt::EntryStatus status;
    change("cannot look at " + path_of(name), "", [&] { status = rt::look_up_entry(name); });
    return status;
  }

  std::vector<std::string> entries_of(std::string_view name) {
    std::vector<std::string> names;
    change("cannot list " + path_of(name), "", [&] { names = rt::names_in_directory(name); });
    return names;
  }

  void record_on_screen(const korantix::receipt::Receipt& receipt) {
    const NightFigures figures = figures_of(receipt);
    ledger_call([&] { ledger_.night_on_screen(figures); });
  }
  void record_not_on_screen(const std::string& batch) {
    ledger_call([&] { ledger_.night_not_on_screen(batch); });
  }
  void ledger_call(const std::function<void()>& call) {
    try {
      call();
    } catch (const NightStop&) {
      throw;
    } catch (const rt::RunTimeError& e) {
      ledger_failed(std::string(rt::error_text(e.number)));
    } catch (const std::exception& e) {
      ledger_failed(e.what());
    }
  }
  [[noreturn]] void ledger_failed(const std::string& why) {
    stop("the history of the nights could not take the batch in " + path_of(kBatch) + " (" + why +
         "): it stays counted, and the next night records it and deletes it");
  }

  // The board's entry `name` (a DOS path from the board) as the operator finds it.
  std::string path_of(std::string_view name) const {
    std::string shown = options_.board;
    if (!shown.ends_with('/')) shown += '/';
    for (const char c : name) shown += c == '\\' ? '/' : c;
    return shown;
  }

  void say(const std::string& text) {
    if (!options_.quiet) output_.out(text + "\n");
  }

  const NightOptions& options_;
  Ledger& ledger_;
  NightOutput& output_;
  std::vector<std::string> taken_logs_;  // the logs taken aside, as the batch holds them
  int waited_ = 0;              // milliseconds waited so far for writers of the batch's logs
  HeldOutput* held_ = nullptr;  // the output of the procedure that runs now
  // The pass of look-ups from the night's first to its look for the logs to take.
  std::optional<rt::LookupPass> board_looks_;
};

}  // namespace

int run_night(const NightOptions& options, Ledger& ledger, NightOutput& output) {
  rt::RunContext context;  // the file layer's state of the night's own steps
  const HeldWorkingDirectory working_directory;
  try {
    Night(options, ledger, output).run();
    return 0;
  } catch (const NightStop& s) {
    if (!s.line.empty()) output.err("korantix-daily: " + s.line + "\n");
    return s.status;
  } catch (const rt::RunTimeError& e) {
    output.err("korantix-daily: " + reason_of(e) + " in " + options.board + "\n");
    return 1;
  }
}

}  // namespace daily
