// The output of a procedure that the night runs in its own process, held in memory: the console
// output it would give a redirected standard output, and its lines for the operator (its report
// and notes), in the order they came, as one text with Linux line ends.  While it is held, the
// procedure sees no terminal at all: standard input is at its end (a failure never waits for a
// key) and there is no screen to draw on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/base/in_use.h"
#include "runtime/terminal/terminal.h"

namespace daily {

class HeldOutput final : public rt::Terminal {
 public:
  /// Puts itself in use as the terminal and as the holder of the run's diagnostics, until it
  /// goes; the terminal in use before comes back then.
  HeldOutput();
  ~HeldOutput() override;
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  /// What was held, the carriage returns taken out, without the line ends at its end.
  std::string text() const;

  /// What was held so far, as `text` gives it; what comes after it is held anew.
  std::string take();

  bool stdin_is_console() const override { return false; }
  bool stdout_is_console() const override { return false; }
  bool has_screen() const override { return false; }
  std::string_view type_name() const override { return {}; }
  bool start() override { return true; }
  void restore() noexcept override {}
  rt::ScreenSize screen_size() override { return {}; }
  std::optional<rt::ScreenPos> query_cursor() override { return std::nullopt; }
  void write_screen(std::string_view) override {}
  void write_stdout(std::string_view bytes) override { held_.append(bytes); }
  void bell() override {}
  int read_key_byte(int) override { return rt::kKeyboardGone; }
  void discard_typeahead() override {}
  int read_stdin_byte() override { return rt::kEndOfInput; }
  void pause(int) override {}

 private:
  std::string held_;
  // Last, so that the terminal is in use only while the object is whole.
  rt::InUse<rt::Terminal> in_use_{*this};
};

}  // namespace daily
