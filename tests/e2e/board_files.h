// The files of a board as the end-to-end tests make them: log records and usage screens.
#pragma once

#include <string>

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
inline std::string usage_screen(int lines, const std::string& door = "10", const std::string& up = "20",
                                const std::string& down = "30") {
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

}  // namespace e2e
