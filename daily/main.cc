// korantix-daily, the board's daily job: its command line, the board directory entered (as its
// owner when root starts it), and the night.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daily/check_run.h"
#include "daily/history/history_error.h"
#include "daily/history/history_ledger.h"
#include "daily/history/report.h"
#include "daily/history/store.h"
#include "daily/night.h"
#include "daily/owner.h"
#include "runtime/base/system_call.h"
#include "runtime/frame/frame.h"

namespace {

constexpr std::string_view kUsageLine = "usage: korantix-daily [--dry-run] [--quiet] BOARD_DIR\n";

constexpr std::string_view kHelp =
    "       korantix-daily --report BOARD_DIR [--days N] [--monthly | --nodes]\n"
    "                      [--csv | --json | --svg FILE] [--history FILE]\n"
    "       korantix-daily --check BOARD_DIR [--history FILE]\n"
    "\n"
    "The board's daily job: takes the activity logs of nodes 1 to the node count aside into\n"
    "BOARD_DIR/KORANTIX.BAT, counts them with KORANTIX's update, and deletes them only after the\n"
    "update succeeded.  A batch left behind by an earlier job is settled first, exactly once.\n"
    "\n"
    "  -n, --dry-run  print what KORANTIX --dry-run prints and the logs the job would take;\n"
    "                 nothing is moved, written or locked\n"
    "  -q, --quiet    print nothing after a good night (failures still go to standard error)\n"
    "      --history FILE  the history of the nights (default BOARD_DIR/KORANTIX.HIS), which\n"
    "                 every good night adds its figures to, node by node\n"
    "\n"
    "  --report BOARD_DIR  print the history: a row per night of the last 30 (door entries,\n"
    "                 uploads, downloads, a bar for the door entries) and their totals\n"
    "      --days N   the last N nights instead\n"
    "      --monthly  a row per month (of every night, unless --days is given)\n"
    "      --nodes    a row per node over the nights\n"
    "      --csv      the rows as CSV (RFC 4180, a header line)\n"
    "      --json     the rows as a JSON array of objects\n"
    "      --svg FILE the rows as a bar chart into the SVG file FILE\n"
    "  --check BOARD_DIR  compare the usage screen's figures with the history: the figures\n"
    "                 before its first night plus every night since; print each difference\n"
    "\n"
    "  -h, --help     print this text\n"
    "      --version  print the name and version\n"
    "\n"
    "Exit status: 0 counted (a report printed, the check agreed); 1 a failure (the line on\n"
    "standard error says what to do) or a difference the check found;\n"
    "2 a wrong command line; else the status KORANTIX's update ended with.\n"
    "\n"
    "Manual: man korantix-daily\n";

// Standard output and standard error.  Standard output that cannot be written is given up at
// the first failure, and its reason kept for the line at the end.
class StandardOutput final : public daily::NightOutput {
 public:
  bool out(std::string_view text) override {
    if (lost_ != 0) return false;
    if (rt::write_all(STDOUT_FILENO, text)) return true;
    lost_ = errno != 0 ? errno : EIO;
    return false;
  }
  void err(std::string_view text) override { rt::write_all(STDERR_FILENO, text); }
  int lost() const { return lost_; }

 private:
  int lost_ = 0;
};

int usage() {
  rt::write_all(STDERR_FILENO, kUsageLine);
  return 2;
}

// What is printed and nothing else (--help, --version): a write error is a line and status 1,
// as every tool of the system has it.
int print_only(StandardOutput& output, std::string_view text) {
  output.out(text);
  if (output.lost() == 0) return 0;
  output.err(std::string("korantix-daily: write error on standard output: ") +
             std::strerror(output.lost()) + "\n");
  return 1;
}

// The night's identity and times from the clock: a batch id unique per night (the UTC time to
// the nanosecond), its local date and time as the screen shows the date, and UTC.
void stamp_night(daily::NightOptions& options) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  tm local{}, utc{};
  ::localtime_r(&now.tv_sec, &local);
  ::gmtime_r(&now.tv_sec, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%m-%d-%Y %H:%M:%S", &local);
  options.local_time = text;
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  options.utc = text;
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
  char batch[96];
  std::snprintf(batch, sizeof batch, "%s.%09ldZ", text, static_cast<long>(now.tv_nsec));
  options.batch = batch;
}

// Under systemd a board the unit's sandbox hides or keeps read-only fails as a missing or
// read-only directory: the line then says where to look.
std::string sandbox_hint(int code) {
  if (std::getenv("INVOCATION_ID") == nullptr) return {};
  if (code != ENOENT && code != EACCES && code != EROFS) return {};
  return "; under systemd the service's sandbox may hide it or keep it read-only: widen it in "
         "the instance's drop-in (ReadWritePaths=, ProtectHome=; see korantix-daily(1))";
}

// What the command line asks for besides the night's own options.
struct Command {
  enum class Mode { night, report, check } mode = Mode::night;
  std::optional<std::string> history;  // --history FILE
  daily::history::ReportRequest report;
  std::vector<std::string_view> report_options;  // the report's options given, for refusals
  std::string_view form_option;                  // --csv, --json or --svg, when given
  std::string_view kind_option;                  // --monthly or --nodes, when given
};

// The most nights --days takes: more than a board could have recorded in two centuries.
constexpr int kMaxDays = 100000;

int refuse(StandardOutput& output, const std::string& why) {
  output.err("korantix-daily: " + why + "\n");
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  StandardOutput output;
  daily::NightOptions options;
  Command command;
  bool have_board = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // An option's value follows it, or its equals sign.
    std::optional<std::string_view> attached;
    if (const auto equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      attached = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
    }
    auto value = [&]() -> std::optional<std::string_view> {
      if (attached) return attached;
      if (i + 1 < argc) return std::string_view(argv[++i]);
      return std::nullopt;
    };
    auto takes_value = [&](std::string_view name) {
      return name == "--history" || name == "--report" || name == "--check" || name == "--days" ||
             name == "--svg";
    };
    if (attached && !takes_value(arg))
      return refuse(output, "option '" + std::string(arg) + "' takes no value");
    if (arg == "-h" || arg == "--help")
      return print_only(output, std::string(kUsageLine) + std::string(kHelp));
    if (arg == "--version") return print_only(output, "korantix-daily " VELDOR_VERSION "\n");
    if (takes_value(arg)) {
      const auto given = value();
      if (!given || given->empty())
        return refuse(output, "option '" + std::string(arg) + "' needs a value");
      if (arg == "--history") {
        command.history = std::string(*given);
      } else if (arg == "--report" || arg == "--check") {
        if (command.mode != Command::Mode::night || have_board)
          return refuse(output, "one board at a time: a night, --report or --check");
        command.mode = arg == "--report" ? Command::Mode::report : Command::Mode::check;
        options.board = *given;
        have_board = true;
      } else if (arg == "--days") {
        int days = 0;
        const auto [end, ec] = std::from_chars(given->data(), given->data() + given->size(), days);
        if (ec != std::errc() || end != given->data() + given->size() || days < 1 ||
            days > kMaxDays)
          return refuse(output, "--days takes a number of nights from 1 to " +
                                    std::to_string(kMaxDays) + ", not '" + std::string(*given) +
                                    "'");
        command.report.nights = days;
        command.report_options.push_back("--days");
      } else {  // --svg
        if (!command.form_option.empty())
          return refuse(output,
                        std::string(command.form_option) + " and --svg: one form at a time");
        command.form_option = "--svg";
        command.report.form = daily::history::ReportForm::svg;
        command.report.svg_file = *given;
        command.report_options.push_back("--svg");
      }
    } else if (arg == "--monthly" || arg == "--nodes") {
      if (!command.kind_option.empty() && command.kind_option != arg)
        return refuse(output, "--monthly and --nodes: one kind of row at a time");
      command.kind_option = arg == "--monthly" ? "--monthly" : "--nodes";
      command.report.kind = arg == "--monthly" ? daily::history::ReportKind::months
                                               : daily::history::ReportKind::nodes;
      command.report_options.push_back(command.kind_option);
    } else if (arg == "--csv" || arg == "--json") {
      const std::string_view form = arg == "--csv" ? "--csv" : "--json";
      if (!command.form_option.empty() && command.form_option != form)
        return refuse(output, std::string(command.form_option) + " and " + std::string(form) +
                                  ": one form at a time");
      command.form_option = form;
      command.report.form =
          arg == "--csv" ? daily::history::ReportForm::csv : daily::history::ReportForm::json;
      command.report_options.push_back(form);
    } else if (arg == "-n" || arg == "--dry-run") {
      options.dry_run = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg.size() > 1 && arg.front() == '-') {
      output.err("korantix-daily: unknown option '" + std::string(arg) + "'\n");
      return usage();
    } else {
      if (have_board || arg.empty()) return usage();
      options.board = arg;
      have_board = true;
    }
  }
  if (!have_board) return usage();
  if (command.mode != Command::Mode::report && !command.report_options.empty())
    return refuse(output, std::string(command.report_options.front()) + " goes with --report");
  if (command.mode != Command::Mode::night && (options.dry_run || options.quiet))
    return refuse(output, std::string(options.dry_run ? "--dry-run" : "--quiet") +
                              " goes with a night, not with " +
                              (command.mode == Command::Mode::report ? "--report" : "--check"));

  // A history named on the command line is found from where the job was started, before the
  // job enters the board.
  if (command.history && !command.history->starts_with('/')) {
    char here[4096];
    if (::getcwd(here, sizeof here) != nullptr)
      command.history = std::string(here) + "/" + *command.history;
  }
  if (command.mode == Command::Mode::report) {
    // A report only reads the history: it needs neither the board's lock nor its owner.
    const std::string path = daily::history::history_path(options.board, command.history);
    try {
      return print_only(output,
                        daily::history::write_report(path, command.report,
                                                     daily::history::output_style(STDOUT_FILENO)));
    } catch (const daily::history::HistoryError& e) {
      output.err(std::string("korantix-daily: ") + e.what() + "\n");
      return 1;
    }
  }

  // The board directory, opened once: its owner is read from it, and it is entered through it.
  const int board = ::open(options.board.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (board < 0 || ::fstat(board, &st) != 0) {
    output.err("korantix-daily: cannot enter the board directory " + options.board +
               sandbox_hint(errno) + "\n");
    return 1;
  }
  options.owner = [uid = st.st_uid] { return daily::user_name_of(uid); };
  if (::geteuid() == 0 && st.st_uid != 0) {
    const std::string refused = daily::take_on_user(st.st_uid, st.st_gid);
    if (!refused.empty()) {
      output.err("korantix-daily: cannot act as the board's owner " + options.owner() + " in " +
                 options.board + ": " + refused + "; nothing was done\n");
      return 1;
    }
  }
  options.as_owner = ::geteuid() == st.st_uid;
  options.under_systemd = std::getenv("INVOCATION_ID") != nullptr;
  if (::fchdir(board) != 0) {
    output.err("korantix-daily: cannot enter the board directory " + options.board +
               sandbox_hint(errno) + "\n");
    return 1;
  }
  ::close(board);

  // The history beside KORANTIX.CFG, named by its full path in every line about it.
  std::string history_file = command.history.value_or("");
  if (history_file.empty()) {
    char here[4096];
    history_file = ::getcwd(here, sizeof here) != nullptr
                       ? daily::history::history_path(here, std::nullopt)
                       : daily::history::history_path("", std::nullopt);
  }
  if (command.mode == Command::Mode::check) {
    const int status = daily::check_run(options.board, history_file, output);
    return output.lost() != 0 ? print_only(output, "") : status;
  }
  daily::history::HistoryLedger ledger(history_file, [&](std::string_view line) {
    if (!options.quiet) output.out(std::string(line) + "\n");
  });
  try {
    ledger.check_usable(options.dry_run);
  } catch (const daily::history::HistoryError& e) {
    output.err(std::string("korantix-daily: ") + e.what() + "; nothing was done\n");
    return 1;
  }
  stamp_night(options);
  const int status = daily::run_night(options, ledger, output);
  if (output.lost() != 0) {
    const std::string why = std::strerror(output.lost());
    if (options.dry_run || status != 0) {
      output.err("korantix-daily: write error on standard output: " + why + "\n");
      return status != 0 ? status : 1;
    }
    // The night is done and durable: what it printed is lost, not what it counted.
    output.err("korantix-daily: write error on standard output: " + why +
               "; the night's work was done, only its output was lost: the screen was updated "
               "and the logs counted were deleted\n");
  }
  return rt::finish_process(status);
}
