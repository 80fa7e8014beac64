// A terminal for unit tests: records every byte written to the screen and to standard output,
// and plays scripted keyboard bytes and redirected standard input.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>

#include "runtime/terminal.h"

namespace rt_test {

class FakeTerminal : public rt::Terminal {
 public:
  bool stdin_console = true;
  bool stdout_console = true;
  bool screen = true;
  rt::ScreenSize size{80, 25};
  std::string screen_bytes;   // everything sent to the screen
  std::string stdout_bytes;   // everything sent to standard output (screen bytes excluded)
  int bells = 0;
  std::deque<int> keys;       // keyboard bytes still to come
  std::deque<int> stdin_data; // redirected standard input still to come
  int discards = 0;

  bool stdin_is_console() const override { return stdin_console; }
  bool stdout_is_console() const override { return stdout_console; }
  bool has_screen() const override { return screen; }
  bool start() override { return true; }
  void restore() noexcept override {}
  rt::ScreenSize screen_size() override { return size; }
  std::optional<rt::ScreenPos> query_cursor() override { return rt::ScreenPos{1, 1}; }
  void write_screen(std::string_view bytes) override { screen_bytes.append(bytes); }
  void write_stdout(std::string_view bytes) override { stdout_bytes.append(bytes); }
  void bell() override { ++bells; }
  std::deque<int> keys_after_discard;  // keys "typed" only after discard number
  int discards_before_keys = 1;        // ... this one (a break discards once before the wait)
  int read_key_byte(int timeout_ms) override {
    // A wait without a limit on an empty script would never end: fail the test instead.
    if (keys.empty() && timeout_ms < 0) throw std::runtime_error("waited for a key that never comes");
    if (keys.empty()) return -1;
    int k = keys.front();
    keys.pop_front();
    return k;
  }
  void discard_typeahead() override {
    ++discards;
    keys.clear();
    if (discards == discards_before_keys) keys.swap(keys_after_discard);
  }
  int read_stdin_byte() override {
    if (stdin_data.empty()) return -1;
    int b = stdin_data.front();
    stdin_data.pop_front();
    return b;
  }

  void pause(int) override {}

  void type(std::string_view bytes) {
    for (unsigned char c : bytes) keys.push_back(c);
  }
  void feed_stdin(std::string_view bytes) {
    for (unsigned char c : bytes) stdin_data.push_back(c);
  }
};

}  // namespace rt_test
