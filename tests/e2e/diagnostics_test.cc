// The diagnostics table of the manual pages and the README, row by row: each board set-up gives
// exactly the report of its row (the error text, the line and the module) and status 1.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "e2e/board_files.h"
#include "e2e/e2e_util.h"
#include "e2e/strace_util.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using e2e::config_record;
using e2e::write_file;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif
#else
constexpr bool kSanitizer = false;
#endif

enum class Program { korantix, plovante };

struct DiagnosticCase {
  const char* name;
  Program program;
  // Makes the board in `board` and returns the directory to run in.
  std::function<fs::path(const fs::path& board)> setup;
  std::string answers;  // PLOVANTE's standard input
  const char* text;     // the error text of the report
  int line;             // the line it names
  // The line on standard error after "PROGRAM: line L: ": the file, the system's reason, the
  // error's number and text, or the number after the text when no file is involved.
  const char* error_line;
  unsigned long fsize = 0;          // a file-size limit for the run (a full disk), 0 for none
  bool as_user = false;             // run as an unprivileged user (refused permissions)
  const char* read_only = nullptr;  // a directory of the board mounted read-only for the run
  int open_files = 0;               // a limit on the run's open files, 0 for none
  // A file whose create fails as on a full file system (strace), named as the host opens it.
  const char* full_at = nullptr;
  bool long_scan = false;  // the run takes minutes rather than seconds
};

// A board with a configuration for `nodes` nodes and the display directory `directory`.
std::function<fs::path(const fs::path&)> board(int nodes, const std::string& directory,
                                               std::function<void(const fs::path&)> more = {}) {
  return [=](const fs::path& b) {
    write_file(b / "KORANTIX.CFG", config_record(nodes, directory));
    if (more) more(b);
    return b;
  };
}

// A display directory DISP holding `screen` as VELDOR.BBS.
std::function<void(const fs::path&)> display(const std::string& screen) {
  return [=](const fs::path& b) {
    fs::create_directory(b / "DISP");
    write_file(b / "DISP" / "VELDOR.BBS", screen);
  };
}

// A usage screen whose figure field on `line` (6, 7 or 8) holds `figure`.
std::string screen_with_figure(int line, const std::string& figure) {
  std::string s = e2e::usage_screen(8);
  const int sign_column = 53 - line;  // 0-based: 47, 46, 45
  s.replace(static_cast<std::size_t>((line - 1) * e2e::kLine + sign_column), 7,
            std::string(" ") + figure + std::string(6 - figure.size(), ' '));
  return s;
}

fs::path in_place(const fs::path& b) { return b; }

// The error lines on standard error name the board's files from "{board}", the board's full
// path.
const DiagnosticCase kCases[] = {
    {"NoConfiguration", Program::korantix, in_place, "", "Illegal function call", 6,
     "{board}/KORANTIX.CFG: is empty (missing until this run made it, or emptied); run PLOVANTE "
     "in this directory to write it (5, Illegal function call)"},
    {"EmptyConfiguration", Program::korantix,
     [](const fs::path& b) {
       write_file(b / "KORANTIX.CFG", "");
       return b;
     },
     "", "Illegal function call", 6,
     "{board}/KORANTIX.CFG: is empty (missing until this run made it, or emptied); run PLOVANTE "
     "in this directory to write it (5, Illegal function call)"},
    {"ShortConfiguration", Program::korantix,
     [](const fs::path& b) {
       write_file(b / "KORANTIX.CFG", std::string("\x03\x00"
                                                  "DISP\\",
                                                  7));
       return b;
     },
     "", "Illegal function call", 6,
     "{board}/KORANTIX.CFG: holds no space after its display directory (one of 126 characters "
     "or more, a file cut short, or one not written by PLOVANTE); run PLOVANTE in this directory "
     "to write it (5, Illegal function call)"},
    {"DirectoryNameNoDosName", Program::korantix, board(1, "A+B\\"), "", "Bad file name", 110,
     "Bad file name (64)"},
    {"WorkingDirectoryNoDosName", Program::korantix,
     [](const fs::path& b) {
       fs::create_directory(b / "a+b");
       write_file(b / "a+b" / "KORANTIX.CFG", config_record(0, "DISP\\"));
       return b / "a+b";
     },
     "", "Device unavailable", 2,
     "{board}/a+b: no DOS name (it holds the character +), which every directory of the board's "
     "path needs; move the board to a path such as /srv/bbs (68, Device unavailable)"},
    {"BoardInADotNamedDirectory", Program::plovante,
     [](const fs::path& b) {
       fs::create_directory(b / ".bbs");
       return b / ".bbs";
     },
     "3\r\nDISP\\\r\n", "Device unavailable", 110,
     "{board}/.bbs: no DOS name (it begins with a dot), which every directory of the board's "
     "path needs; move the board to a path such as /srv/bbs (68, Device unavailable)"},
    {"DirectoryOnAnotherDrive", Program::korantix, board(1, "D:\\DISP\\"), "", "Device unavailable",
     110, "Device unavailable (68)"},
    {"MissingDisplayDirectory", Program::korantix, board(1, "NOSUCH\\"), "", "Path not found", 110,
     "{board}/NOSUCH: No such file or directory (76, Path not found)"},
    {"DisplayFileIsADirectory", Program::korantix,
     board(1, "DISP\\",
           [](const fs::path& b) { fs::create_directories(b / "DISP" / "VELDOR.BBS"); }),
     "", "Path/File access error", 110,
     "{board}/DISP/VELDOR.BBS: Is a directory (75, Path/File access error)"},
    {"ReadOnlyDisplayFile", Program::korantix,
     board(1, "DISP\\",
           [](const fs::path& b) {
             display(e2e::usage_screen(8))(b);
             e2e::open_to_everyone(b);
             chmod((b / "DISP" / "VELDOR.BBS").c_str(), 0444);
           }),
     "", "Path/File access error", 165,
     "{board}/DISP/VELDOR.BBS: Permission denied (75, Path/File access error)", 0, true},
    {"ConfigurationIsADirectory", Program::korantix,
     [](const fs::path& b) {
       fs::create_directory(b / "KORANTIX.CFG");
       return b;
     },
     "", "Path/File access error", 2,
     "{board}/KORANTIX.CFG: Is a directory (75, Path/File access error)"},
    {"TooManyOpenFiles", Program::korantix, board(1, "DISP\\", display(e2e::usage_screen(8))), "",
     "Path/File access error", 2,
     "{board}/KORANTIX.CFG: Too many open files (75, Path/File access error)", 0, false, nullptr,
     // The standard streams and the board's lock: no descriptor is left for the configuration.
     4},
    {"ReadOnlyFileSystemAtTheDisplayFile", Program::korantix,
     board(1, "DISP\\", display(e2e::usage_screen(8))), "", "Path/File access error", 165,
     "{board}/DISP/VELDOR.BBS: Read-only file system (75, Path/File access error)", 0, false,
     "DISP"},
    {"ReadOnlyFileSystemWithoutTheDisplayFile", Program::korantix,
     board(1, "DISP\\", [](const fs::path& b) { fs::create_directory(b / "DISP"); }), "",
     "Permission denied", 110,
     "{board}/DISP/VELDOR.BBS: Read-only file system (70, Permission denied)", 0, false, "DISP"},
    {"MissingLogInABoardNotWritable", Program::korantix,
     board(1, "DISP\\",
           [](const fs::path& b) {
             display(e2e::usage_screen(8))(b);
             e2e::open_to_everyone(b);
             chmod(b.c_str(), 0555);
           }),
     "", "Path/File access error", 20,
     "{board}/ACTIVITY.001: Permission denied (75, Path/File access error)", 0, true},
    // The create of the missing log meets a full file system (injected): the directory cannot
    // take another entry.
    {"MissingLogOnAFullFileSystem", Program::korantix,
     board(1, "DISP\\", display(e2e::usage_screen(8))), "", "Too many files", 20,
     "{board}/ACTIVITY.001: No space left on device (67, Too many files)", 0, false, nullptr, 0,
     "./ACTIVITY.001"},
    {"LogIsADirectory", Program::korantix,
     board(1, "DISP\\", [](const fs::path& b) { fs::create_directory(b / "ACTIVITY.001"); }), "",
     "Path/File access error", 20,
     "{board}/ACTIVITY.001: Is a directory (75, Path/File access error)"},
    {"WriteOnlyLog", Program::korantix,
     board(1, "DISP\\",
           [](const fs::path& b) {
             display(e2e::usage_screen(8))(b);
             write_file(b / "ACTIVITY.001", "(MAIL.BAT)\n");
             e2e::open_to_everyone(b);
             chmod((b / "ACTIVITY.001").c_str(), 0222);
           }),
     "", "Path/File access error", 60,
     "{board}/ACTIVITY.001: Permission denied (75, Path/File access error)", 0, true},
    // A sparse log of 4 GiB and one record: every record up to 4 GiB is read (a minute's work)
    // before the one beyond the 32-bit byte offset.
    {"LogOf4GiBOrMore", Program::korantix,
     board(1, "DISP\\",
           [](const fs::path& b) {
             display(e2e::usage_screen(8))(b);
             write_file(b / "ACTIVITY.001", "");
             fs::resize_file(b / "ACTIVITY.001", (std::uintmax_t{1} << 32) + 80);
           }),
     "", "Bad record number", 60,
     "{board}/ACTIVITY.001: 4 GiB or more: its records beyond the 32-bit byte offset cannot be "
     "read; nothing was written (delete or split the file) (63, Bad record number)",
     0, false, nullptr, 0, nullptr, true},
    {"NodeCountBelowOne", Program::korantix, board(0, "DISP\\", display(e2e::usage_screen(8))), "",
     "Illegal function call", 12,
     "{board}/KORANTIX.CFG: the node count 0 is below 1; run PLOVANTE again with 1 to 250 nodes "
     "(5, Illegal function call)"},
    {"NodeCountAbove255", Program::korantix, board(300, "DISP\\", display(e2e::usage_screen(8))),
     "", "Bad file name or number", 20,
     "{board}/KORANTIX.CFG: the node count 300 is above the limit 255; run PLOVANTE again with 1 "
     "to 250 nodes (52, Bad file name or number)"},
    {"DoorFigureWithATypeSuffix", Program::korantix,
     board(1, "DISP\\", display(screen_with_figure(6, "1.5%"))), "", "Type mismatch", 180,
     "Type mismatch (13)"},
    {"UploadFigureBeyondTheNumberRange", Program::korantix,
     board(1, "DISP\\", display(screen_with_figure(7, "1E39"))), "", "Overflow", 200,
     "Overflow (6)"},
    {"DownloadFigureWithATypeSuffix", Program::korantix,
     board(1, "DISP\\", display(screen_with_figure(8, "40000%"))), "", "Type mismatch", 206,
     "Type mismatch (13)"},
    // A limit at the date line: the date's put is held with the others, so the full disk shows
    // at the final write, with the file as it was.
    {"DiskFullAtTheDateLine", Program::korantix, board(1, "DISP\\", display(e2e::usage_screen(2))),
     "", "Disk full", 210, "{board}/DISP/VELDOR.JNL: Disk full (61)", 2 * e2e::kLine},
    {"DiskFullAtTheDisplayFile", Program::korantix,
     board(1, "DISP\\", display(e2e::usage_screen(5))), "", "Disk full", 210,
     "{board}/DISP/VELDOR.JNL: Disk full (61)", 5 * e2e::kLine},
    {"PlovanteInADirectoryWithoutADosName", Program::plovante,
     [](const fs::path& b) {
       fs::create_directory(b / "a+b");
       return b / "a+b";
     },
     "3\nDISP/\n", "Device unavailable", 110,
     "{board}/a+b: no DOS name (it holds the character +), which every directory of the board's "
     "path needs; move the board to a path such as /srv/bbs (68, Device unavailable)"},
    {"NoAnswers", Program::plovante, in_place, "", "Input past end of file", 60,
     "Input past end of file (62)"},
    {"SecondAnswerMissing", Program::plovante, in_place, "3\n", "Input past end of file", 100,
     "Input past end of file (62)"},
    {"DiskFullAtTheConfiguration", Program::plovante, in_place, "3\nDISP/\n", "Disk full", 150,
     "{board}/KORANTIX.JNL: Disk full (61)", 1},
};

class Diagnostics : public ::testing::TestWithParam<DiagnosticCase> {
 protected:
  e2e::ScratchDirectory board_;
  e2e::ScratchDirectory scripts_;
};

TEST_P(Diagnostics, GivesTheReportOfItsRow) {
  const DiagnosticCase& c = GetParam();
  const bool korantix = c.program == Program::korantix;
  const std::string binary = korantix ? KORANTIX_BIN : PLOVANTE_BIN;
  const fs::path dir = c.setup(board_.path());
  e2e::RunOptions opt;
  opt.stdin_bytes = c.answers;
  if (c.as_user) opt.in_child = e2e::drop_root;
  // The sanitizers' run-time needs descriptors of its own (a pipe to probe memory), which the
  // limit leaves it none of.
  if (c.open_files != 0 && kSanitizer)
    GTEST_SKIP() << "the sanitizers need descriptors beyond the program's";
  if (c.open_files != 0) {
    opt.in_child = [&c] {
      close_range(3, ~0U, 0);  // the test's own descriptors stay out of the count
      const rlimit limit{static_cast<rlim_t>(c.open_files), static_cast<rlim_t>(c.open_files)};
      setrlimit(RLIMIT_NOFILE, &limit);
    };
  }
  if (c.long_scan) opt.limit = std::chrono::minutes(8);
  if (c.read_only != nullptr && !e2e::read_only_mount_works())
    GTEST_SKIP() << "this machine gives a run no mount namespace of its own";
  if (c.full_at != nullptr && !e2e::strace_works())
    GTEST_SKIP() << "strace is missing, or may not trace here";
  const std::string program =
      c.fsize != 0  ? e2e::size_limited(scripts_.path(), c.fsize, binary).string()
      : c.read_only ? e2e::read_only_mounted(scripts_.path(), c.read_only, binary).string()
      : c.full_at != nullptr
          ? e2e::traced_script(scripts_.path(),
                               std::string("-o /dev/null -P ") + c.full_at +
                                   " -e trace=openat -e inject=openat:error=ENOSPC",
                               binary)
                .string()
          : binary;
  const e2e::RunResult r = e2e::run(program, dir, opt);
  EXPECT_EQ(r.status, 1);
  std::string error_line = c.error_line;
  if (const std::size_t at = error_line.find("{board}"); at != std::string::npos)
    error_line.replace(at, 7, fs::canonical(board_.path()).string());
  EXPECT_EQ(r.err, std::string(korantix ? "KORANTIX" : "PLOVANTE") + ": line " +
                       std::to_string(c.line) + ": " + error_line + "\n");
  const std::string report = std::string("\r\n") + c.text + " in line " + std::to_string(c.line) +
                             " of module " + (korantix ? "VELDOR  " : "PLOVANTE") +
                             " at address XXXX:XXXX\r\n";
  EXPECT_TRUE(e2e::mask_address(r.out).ends_with(report)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Table, Diagnostics, ::testing::ValuesIn(kCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
