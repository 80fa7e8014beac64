// The console layer's state of a run: the console itself, its own copy of the screen, what is
// collected for the screen and held back for standard output, and console input's line ends.
// Only the console's own operations (console.cc, input.cc) touch it.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/in_use.h"
#include "runtime/console/console_types.h"
#include "runtime/console/edit_keys.h"
#include "runtime/terminal/screen_codes.h"

namespace rt {

/// Redirected mode: the output held back for one write per group of lines (a node's progress
/// block, the date line, the advice), written out when the program ends a group, and before
/// every wait, bell, report and end (`console_flush`).  A fixed buffer, so that console output
/// never needs memory; more than it holds goes out in pieces, in order.  The handler of a signal
/// that ends the process writes what it holds (`console_flush_for_signal`): the two counts are
/// plain values set in an order that lets it never write a byte twice.
class HeldOutput {
 public:
  // Every printed item and line end comes here, so what fits goes in without a call.
  void append(std::string_view bytes) {
    const auto used = static_cast<std::size_t>(used_);
    if (bytes.size() > sizeof bytes_ - used) {
      append_beyond_room(bytes);
      return;
    }
    bytes.copy(bytes_ + used, bytes.size());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    used_ = static_cast<std::sig_atomic_t>(used + bytes.size());
  }
  /// The CR LF of a line end, as `append("\r\n")`.
  void append_line_end() {
    const auto used = static_cast<std::size_t>(used_);
    if (sizeof bytes_ - used < 2) {
      append_beyond_room("\r\n");
      return;
    }
    bytes_[used] = '\r';
    bytes_[used + 1] = '\n';
    std::atomic_signal_fence(std::memory_order_seq_cst);
    used_ = static_cast<std::sig_atomic_t>(used + 2);
  }
  void flush();
  void flush_for_signal() noexcept;
  void drop() { used_ = 0; }

 private:
  // `bytes` do not fit beside what is held: what is held goes out first.
  void append_beyond_room(std::string_view bytes);
  void send(std::string_view bytes);

  char bytes_[4096];
  volatile std::sig_atomic_t used_ = 0;
  volatile std::sig_atomic_t writing_ = 0;
};

struct ConsoleState {
  // The reference screen of 80 x 25 that the copy never gets smaller than.
  static constexpr int kReferenceWidth = 80;
  static constexpr int kReferenceHeight = 25;

  Console console;
  const screen_codes::CursorCodes* cursor = &screen_codes::kAnsiCursor;
  HeldOutput held_output;

  // The console's own copy of the screen, one code page byte per cell, kept so that the whole
  // screen can be drawn again after a stop or a resize.  It is never smaller than the reference
  // screen and never loses a cell to a smaller terminal: a row keeps its columns beyond the
  // width, and the rows of the output area that a lower terminal has no room for stay in the
  // copy, above the rows it shows (`hidden` of them) or below them.  So a screen that shrinks
  // and grows again shows all of its text again, where the text still stands.
  std::vector<std::string> area;  // the output area; screen row r is area[hidden + r - 1]
  std::string bottom;             // the bottom row
  std::size_t hidden = 0;
  std::size_t area_rows = kReferenceHeight - 1;  // the area's rows in the copy
  std::size_t copy_width = kReferenceWidth;
  CursorShape shape = CursorShape::hidden;

  // What is collected for the screen, and where the terminal's cursor stands after it (row 0:
  // not known), so that a move to where the cursor already is costs nothing.
  std::string pending;
  int batch_depth = 0;
  int at_row = 0;
  int at_column = 0;

  // The line ends of the input: a CR LF line end is one line end, wherever the two questions
  // split.
  LineEnds line_ends;
};

// A console starts out with the reference screen's size, until start-up reads the terminal's.
static_assert(Console{}.width == ConsoleState::kReferenceWidth &&
              Console{}.height == ConsoleState::kReferenceHeight);

/// The console layer's state in use.
inline ConsoleState& console_state() noexcept { return InUse<ConsoleState>::get(); }

}  // namespace rt
