// The signal dispositions of a run: the actions it sets, the one a caller ignores left alone,
// and every action given back as it was found at the end.
#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "runtime/base/signals.h"

namespace {

void marker(int) {}
void other_marker(int) {}

rt::SignalHandler handler_of(int sig) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

// Gives every signal the test touches a known action first, and puts the found ones back.
class Signals : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int sig : kTouched) {
      struct sigaction found {};
      sigaction(sig, nullptr, &found);
      found_.push_back(found);
      signal(sig, marker);
    }
  }
  void TearDown() override {
    rt::restore_signal_actions();
    for (std::size_t i = 0; i < std::size(kTouched); ++i)
      sigaction(kTouched[i], &found_[i], nullptr);
  }
  static constexpr int kTouched[] = {SIGINT,  SIGPIPE, SIGXFSZ,  SIGTERM, SIGHUP,
                                     SIGTSTP, SIGCONT, SIGWINCH, SIGTTOU, SIGTTIN};
  std::vector<struct sigaction> found_;
};

TEST_F(Signals, EveryActionSetIsGivenBackAsItWasFound) {
  EXPECT_TRUE(rt::watch_break_signal(other_marker));
  rt::keep_refused_writes_as_failures();
  rt::ignore_background_stops();
  rt::catch_terminal_signals({.ending = other_marker,
                              .stop = other_marker,
                              .continued = other_marker,
                              .resized = other_marker});
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGTSTP, SIGCONT, SIGWINCH})
    EXPECT_EQ(handler_of(sig), &other_marker) << sigabbrev_np(sig);
  for (int sig : {SIGPIPE, SIGXFSZ, SIGTTOU, SIGTTIN})
    EXPECT_EQ(handler_of(sig), SIG_IGN) << sigabbrev_np(sig);
  rt::restore_signal_actions();
  for (int sig : kTouched) EXPECT_EQ(handler_of(sig), &marker) << sigabbrev_np(sig);
}

TEST_F(Signals, TheBreakSignalAloneCanBeGivenBackFirst) {
  ASSERT_TRUE(rt::watch_break_signal(other_marker));
  rt::keep_refused_writes_as_failures();
  rt::restore_break_signal();
  EXPECT_EQ(handler_of(SIGINT), &marker);
  EXPECT_EQ(handler_of(SIGPIPE), SIG_IGN);  // until the run's last step
}

TEST_F(Signals, ASignalTheCallerIgnoresStaysIgnored) {
  signal(SIGINT, SIG_IGN);
  signal(SIGTERM, SIG_IGN);
  EXPECT_FALSE(rt::watch_break_signal(other_marker));
  rt::catch_terminal_signals({.ending = other_marker,
                              .stop = other_marker,
                              .continued = other_marker,
                              .resized = other_marker});
  EXPECT_EQ(handler_of(SIGINT), SIG_IGN);
  EXPECT_EQ(handler_of(SIGTERM), SIG_IGN);
  EXPECT_EQ(handler_of(SIGHUP), &other_marker);
}

}  // namespace
