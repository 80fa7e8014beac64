// The lines of an activity log, record by record: the window of a record and the tail of the line
// that runs into it, and the lines of that window that hold a match text.
#include "updater/log_lines.h"

#include <algorithm>
#include <cstring>

namespace korantix {

namespace {
constexpr std::size_t kNone = std::string_view::npos;
}  // namespace

void LogLines::next_record(std::string_view bytes) noexcept {
  const std::string_view last(window_, size_);
  const std::size_t last_end = last.rfind('\n');
  const std::size_t line_start = last_end == kNone ? 0 : last_end + 1;
  const std::size_t keep = std::min(kCarry, size_ - line_start);
  std::memmove(window_, window_ + size_ - keep, keep);
  const std::size_t taken = std::min(bytes.size(), kMaxRecord);
  std::memcpy(window_ + keep, bytes.data(), taken);
  size_ = keep + taken;
  // The tail kept holds no line feed: it is part of one line.
  first_line_end_ = std::string_view(window_, size_).find('\n', keep);
}

int LogLines::new_lines_with(std::size_t total, std::string_view match) noexcept {
  const std::string_view window(window_, size_);
  bool& counted = counted_[total];
  std::size_t from = 0;
  if (counted) {
    // The line that runs in from the records before is counted: the search begins after it.
    if (first_line_end_ == kNone) return 0;
    from = first_line_end_ + 1;
    counted = false;
  }
  int lines = 0;
  while (from < size_) {
    const std::size_t at = window.find(match, from);
    if (at == kNone) break;
    ++lines;
    const std::size_t end = window.find('\n', at + match.size());
    if (end == kNone) {
      counted = true;  // the line runs on into the next record
      break;
    }
    from = end + 1;
  }
  return lines;
}

}  // namespace korantix
