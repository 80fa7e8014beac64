// The terminal of the unit tests and the fuzz targets: records every byte written to the screen
// and to standard output, and plays scripted keyboard bytes and redirected standard input.  A
// wait for a key that can never come throws `KeysUsedUp`, so that console input, which
// otherwise polls for ever, comes back to the test.  `ScopedTerminal` installs one.
#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/base/in_use.h"
#include "runtime/terminal/terminal.h"

namespace rt_test {

/// Thrown by a wait for a key that would never come.
struct KeysUsedUp : std::runtime_error {
  KeysUsedUp() : std::runtime_error("waited for a key that never comes") {}
};

class FakeTerminal final : public rt::Terminal {
 public:
  bool stdin_console = true;
  bool stdout_console = true;
  bool screen = true;
  std::string terminal_type = "xterm";  // TERM as the run sees it, whatever the machine's is
  rt::ScreenSize size{80, 25};
  rt::ScreenPos start_cursor{1, 1};  // what the cursor query answers
  std::string screen_bytes;          // everything sent to the screen
  std::string stdout_bytes;          // everything sent to standard output (screen bytes excluded)
  int stdout_writes = 0;             // how many writes brought them
  int bells = 0;
  std::deque<int> keys;        // keyboard bytes still to come
  std::deque<int> stdin_data;  // redirected standard input still to come
  int discards = 0;
  std::deque<int> keys_after_discard;  // keys "typed" only after discard number
  int discards_before_keys = 1;        // ... this one (a break discards once before the wait)
  /// How many looks for a key in a row may find none before the wait counts as one that never
  /// ends (-1: any number; a wait without a time limit on an empty script always counts).
  int max_empty_waits = -1;
  bool hung_up = false;       // once the scripted keys are used up, the terminal has hung up
  bool refuse_start = false;  // the terminal cannot be taken over for the run
  int restores = 0;           // how often the terminal was put back

  bool stdin_is_console() const override { return stdin_console; }
  bool stdout_is_console() const override { return stdout_console; }
  bool has_screen() const override { return screen; }
  std::string_view type_name() const override { return terminal_type; }
  bool start() override { return !refuse_start; }
  void restore() noexcept override { ++restores; }
  rt::ScreenSize screen_size() override { return size; }
  std::optional<rt::ScreenPos> query_cursor() override { return start_cursor; }
  void write_screen(std::string_view bytes) override { screen_bytes.append(bytes); }
  void write_stdout(std::string_view bytes) override {
    stdout_bytes.append(bytes);
    ++stdout_writes;
  }
  void bell() override { ++bells; }
  int read_key_byte(int timeout_ms) override {
    if (!keys.empty()) {
      empty_waits_ = 0;
      const int k = keys.front();
      keys.pop_front();
      return k;
    }
    if (hung_up) return rt::kKeyboardGone;
    ++empty_waits_;
    if (timeout_ms < 0 || (max_empty_waits >= 0 && empty_waits_ > max_empty_waits)) {
      throw KeysUsedUp();
    }
    return rt::kNoKey;
  }
  void discard_typeahead() override {
    ++discards;
    keys.clear();
    if (discards == discards_before_keys) keys.swap(keys_after_discard);
  }
  int read_stdin_byte() override {
    if (stdin_data.empty()) return rt::kEndOfInput;
    const int b = stdin_data.front();
    stdin_data.pop_front();
    return b;
  }
  void pause(int) override {}

  void type(std::string_view bytes) {
    for (char c : bytes) keys.push_back(static_cast<unsigned char>(c));
  }
  void feed_stdin(std::string_view bytes) {
    for (char c : bytes) stdin_data.push_back(static_cast<unsigned char>(c));
  }

 private:
  int empty_waits_ = 0;
};

/// Puts a terminal in use for the lifetime of the object; the one in use before comes back
/// afterwards, so that these nest.
using ScopedTerminal = rt::InUse<rt::Terminal>;

}  // namespace rt_test
