// A terminal for the fuzz targets: a screen of a chosen size that records what is drawn on it,
// standard output recorded apart, keyboard bytes and redirected standard input from the fuzzer's
// input.  When the keyboard bytes are used up, a wait for a key ends the run (KeysUsedUp), so
// that console input, which otherwise polls for ever, comes back to the target.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/terminal.h"

namespace fuzz {

/// Thrown by a wait for a key that would never come.
struct KeysUsedUp {};

class FuzzTerminal final : public rt::Terminal {
 public:
  bool stdin_console = true;
  bool stdout_console = true;
  rt::ScreenSize size{80, 25};
  rt::ScreenPos start_cursor{1, 1};
  std::string screen;        // bytes sent to the screen, taken by the target as it goes
  std::string out;           // bytes sent to standard output
  std::deque<int> keys;      // keyboard bytes still to come
  std::deque<int> stdin_bytes;

  bool stdin_is_console() const override { return stdin_console; }
  bool stdout_is_console() const override { return stdout_console; }
  bool has_screen() const override { return true; }
  bool start() override { return true; }
  void restore() noexcept override {}
  rt::ScreenSize screen_size() override { return size; }
  std::optional<rt::ScreenPos> query_cursor() override { return start_cursor; }
  void write_screen(std::string_view bytes) override { screen.append(bytes); }
  void write_stdout(std::string_view bytes) override { out.append(bytes); }
  void bell() override {}
  int read_key_byte(int timeout_ms) override {
    if (!keys.empty()) {
      empty_waits_ = 0;
      const int k = keys.front();
      keys.pop_front();
      return k;
    }
    // A look for a waiting key, or the rest of a sequence, gets nothing; a run of waits means
    // console input is waiting for a key that will not come.
    if (timeout_ms < 0 || ++empty_waits_ > 8) throw KeysUsedUp{};
    return -1;
  }
  void discard_typeahead() override { keys.clear(); }
  int read_stdin_byte() override {
    if (stdin_bytes.empty()) return -1;
    const int b = stdin_bytes.front();
    stdin_bytes.pop_front();
    return b;
  }
  void pause(int) override {}

 private:
  int empty_waits_ = 0;
};

}  // namespace fuzz
