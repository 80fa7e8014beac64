// The one failure of the history: a line that names the history file, what could not be done
// and why (SQLite's own message, or the system's), for the night's report on standard error.
#pragma once

#include <stdexcept>
#include <string>

namespace daily::history {

class HistoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace daily::history
