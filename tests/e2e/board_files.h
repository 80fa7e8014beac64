// The files of a board as the end-to-end tests make them and find them: log records, usage
// screens and what a run makes of them, the sample board, every file of a board at once, and
// the progress block that KORANTIX writes for each node.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "e2e/e2e_util.h"

namespace e2e {

/// Bytes per log record and per line of the usage screen.
inline constexpr int kLine = 80;

/// One 80-byte log record: the text, blanks, CR LF.
inline std::string record(const std::string& text) {
  std::string r = text;
  r.resize(78, ' ');
  return r + "\r\n";
}

/// A usage screen of `lines` lines of 78 characters and CR LF, each filled with its own letter so
/// that any byte changed outside the date and figure columns shows, with the figures given
/// (written as the programs write them: a sign position, then the digits from the field's start).
inline std::string usage_screen(int lines, const std::string& door = "10",
                                const std::string& up = "20", const std::string& down = "30") {
  std::string file;
  for (int n = 1; n <= lines; ++n) {
    std::string line(78, static_cast<char>('a' + (n - 1) % 26));
    if (n == 3) line.replace(43, 10, "01-01-1990");
    if (n == 6) line.replace(47, 7, " " + door + std::string(6 - door.size(), ' '));
    if (n == 7) line.replace(46, 7, " " + up + std::string(6 - up.size(), ' '));
    if (n == 8) line.replace(45, 7, " " + down + std::string(6 - down.size(), ' '));
    file += line + "\r\n";
  }
  return file;
}

/// Line n (1-based, 80 bytes) of a display file; shorter or empty past its end.
inline std::string line_of(const std::string& file, int n) {
  const std::size_t at = static_cast<std::size_t>(kLine) * static_cast<std::size_t>(n - 1);
  return at < file.size() ? file.substr(at, kLine) : std::string();
}

/// `before` (a usage screen) as a KORANTIX run leaves it that wrote `date` and the figures given,
/// grown to its eighth line as a put of record 8 grows it.
inline std::string updated_screen(std::string before, const std::string& date,
                                  const std::string& door, const std::string& up,
                                  const std::string& down) {
  if (before.size() < 8 * kLine) before.resize(8 * kLine, '\0');
  before.replace(2 * kLine + 43, 10, date);
  before.replace(5 * kLine + 47, 7, " " + door + std::string(6 - door.size(), ' '));
  before.replace(6 * kLine + 46, 7, " " + up + std::string(6 - up.size(), ' '));
  before.replace(7 * kLine + 45, 7, " " + down + std::string(6 - down.size(), ' '));
  return before;
}

/// The progress block of one node, line by line, as KORANTIX writes it (a figure with the blank
/// after it).
inline std::vector<std::string> progress_lines(int node, int door, int up, int down) {
  return {
      "Reading  Veldor information from Node:  " + std::to_string(node) + "  and updating counts.",
      "Updating VELDOR Door Entries= " + std::to_string(door) + " ",
      "Updating Packet Uploads     = " + std::to_string(up) + " ",
      "Updating Packet Downloads   = " + std::to_string(down) + " ",
      "------------------------------"};
}

/// The progress block as standard output gets it when it is redirected: each line ends in CR LF.
inline std::string progress_block(int node, int door, int up, int down) {
  std::string block;
  for (const std::string& line : progress_lines(node, door, up, down)) block += line + "\r\n";
  return block;
}

/// The progress block as the screen shows it: the rows without their trailing blanks.
inline std::vector<std::string> progress_rows(int node, int door, int up, int down) {
  std::vector<std::string> rows = progress_lines(node, door, up, down);
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

/// Fills `to` with the sample board of the source tree (configuration, logs, display file).
inline void copy_sample_board(const std::filesystem::path& to) {
  std::filesystem::copy(
      std::filesystem::path(SAMPLE_DIR) / "board", to,
      std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

/// Every entry under `dir` by its path relative to it: the bytes of a regular file, "<dir>"
/// for a directory, "<link to TARGET>" for a symbolic link, "<other>" for anything else (a
/// FIFO).  An entry is named by the way it was found, never through a link: a link is an entry
/// of its own, whatever it points at, and the snapshot does not hang on the order in which
/// the file system lists a directory.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().lexically_relative(dir).string();
    const fs::file_status st = fs::symlink_status(e.path());
    files[name] = fs::is_symlink(st) ? "<link to " + fs::read_symlink(e.path()).string() + ">"
                  : fs::is_regular_file(st) ? read_file(e.path())
                  : fs::is_directory(st)    ? "<dir>"
                                            : "<other>";
  }
  return files;
}

}  // namespace e2e
