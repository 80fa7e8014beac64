// The answer parser of console input.
#include "runtime/console/answer.h"

#include "runtime/values/number_scan.h"

namespace rt {

std::optional<float> number_answer(std::string_view line) {
  const ScanResult scan = scan_number(line, 1, Precision::single);
  // Positions count from 1: a scan that takes all of "12" ends at 3, while "12x" stops at 3, short
  // of 4.
  if (scan.position != line.size() + 1) return std::nullopt;
  return static_cast<float>(scan.value);
}

std::optional<Text> text_answer(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  // A blank line is an empty answer, not a refusal; past here front() has a character to read.
  if (start == std::string_view::npos) return Text();
  line.remove_prefix(start);
  if (line.front() == '"') {
    line.remove_prefix(1);
    const std::size_t close = line.find('"');
    if (close == std::string_view::npos) return Text(line);
    if (line.find_first_not_of(' ', close + 1) != std::string_view::npos) return std::nullopt;
    return Text(line.substr(0, close));
  }
  if (line.find(',') != std::string_view::npos) return std::nullopt;
  // The first character is no space, so the search always finds one: "AB  " gives 1 + 1 = 2
  // characters.
  return Text(line.substr(0, line.find_last_not_of(' ') + 1));
}

}  // namespace rt
