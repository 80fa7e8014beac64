// Fixtures for tests of console output: a fake terminal installed for each test, with standard
// output redirected, or with output on a cleared 80 x 25 screen that can be read back.
#pragma once

#include <gtest/gtest.h>

#include "runtime/console/console.h"
#include "support/fake_terminal.h"
#include "support/virtual_screen.h"

namespace rt_test {

/// Standard input and output redirected: printed output is `term_.stdout_bytes`.
class RedirectedConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    term_.stdout_console = false;
    term_.stdin_console = false;
    rt::console_start();
  }
  /// Everything printed to standard output so far, the output still held back included.
  const std::string& written() {
    rt::console_flush();
    return term_.stdout_bytes;
  }
  /// Forgets everything printed so far, the output still held back included.
  void forget_written() {
    rt::console_flush();
    term_.stdout_bytes.clear();
    term_.stdout_writes = 0;
  }
  FakeTerminal term_;
  ScopedTerminal installed_{term_};
};

/// Console mode on a cleared 80 x 25 screen.
class ScreenConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt::console_start();
    rt::clear_screen();
  }
  /// The screen as it stands after everything sent to it so far.
  VirtualScreen screen() const {
    VirtualScreen v(80, 25);
    v.feed(term_.screen_bytes);
    return v;
  }
  FakeTerminal term_;
  ScopedTerminal installed_{term_};
};

}  // namespace rt_test
