// korantix-daily, the board's daily job: its command line, the board directory entered (as its
// owner when root starts it), and the night.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "daily/ledger.h"
#include "daily/night.h"
#include "daily/owner.h"
#include "runtime/base/system_call.h"

namespace {

constexpr std::string_view kUsageLine = "usage: korantix-daily [--dry-run] [--quiet] BOARD_DIR\n";

constexpr std::string_view kHelp =
    "\n"
    "The board's daily job: takes the activity logs of nodes 1 to the node count aside into\n"
    "BOARD_DIR/KORANTIX.BAT, counts them with KORANTIX's update, and deletes them only after the\n"
    "update succeeded.  A batch left behind by an earlier job is settled first, exactly once.\n"
    "\n"
    "  -n, --dry-run  print what KORANTIX --dry-run prints and the logs the job would take;\n"
    "                 nothing is moved, written or locked\n"
    "  -q, --quiet    print nothing after a good night (failures still go to standard error)\n"
    "  -h, --help     print this text\n"
    "      --version  print the name and version\n"
    "\n"
    "Exit status: 0 counted; 1 a failure (the line on standard error says what to do);\n"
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
  output.err(std::string("korantix-daily: write error: ") + std::strerror(output.lost()) + "\n");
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

}  // namespace

int main(int argc, char** argv) {
  StandardOutput output;
  daily::NightOptions options;
  bool have_board = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help")
      return print_only(output, std::string(kUsageLine) + std::string(kHelp));
    if (arg == "--version") return print_only(output, "korantix-daily " VELDOR_VERSION "\n");
    if (arg == "-n" || arg == "--dry-run") {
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

  // The board directory, opened once: its owner is read from it, and it is entered through it.
  const int board = ::open(options.board.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (board < 0 || ::fstat(board, &st) != 0) {
    output.err("korantix-daily: cannot enter the board directory " + options.board +
               sandbox_hint(errno) + "\n");
    return 1;
  }
  options.owner = daily::user_name_of(st.st_uid);
  if (::geteuid() == 0 && st.st_uid != 0) {
    const std::string refused = daily::take_on_user(st.st_uid, st.st_gid);
    if (!refused.empty()) {
      output.err("korantix-daily: cannot act as the board's owner " + options.owner + " in " +
                 options.board + ": " + refused + "; nothing was done\n");
      return 1;
    }
  }
  options.as_owner = ::geteuid() == st.st_uid;
  if (::fchdir(board) != 0) {
    output.err("korantix-daily: cannot enter the board directory " + options.board +
               sandbox_hint(errno) + "\n");
    return 1;
  }
  ::close(board);

  stamp_night(options);
  daily::NullLedger ledger;
  const int status = daily::run_night(options, ledger, output);
  if (output.lost() != 0) {
    const std::string why = std::strerror(output.lost());
    if (options.dry_run || status != 0) {
      output.err("korantix-daily: write error: " + why + "\n");
      return status != 0 ? status : 1;
    }
    // The night is done and durable: what it printed is lost, not what it counted.
    output.err("korantix-daily: write error: " + why +
               "; the output was lost, the screen was updated and the logs counted were "
               "deleted\n");
  }
  return status;
}
