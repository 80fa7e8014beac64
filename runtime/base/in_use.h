// The state of one layer for the run under way.  Every layer keeps what lives from line to line
// of a run (the console's screen copy, the open files, the text store, ...) in one object of its
// own type; the run context of the frame holds one of each and puts them in use for its
// lifetime.  A layer reaches its object through the one pointer of its type here, never through
// variables of its own, so that a run, or a test, starts from fresh state by making new objects.
#pragma once

#include <atomic>
#include <cstdlib>

namespace rt {

/// Puts `state` in use for the lifetime of the object, and the one in use before back after it.
/// Uses nest: an inner run (a test's program run) has state of its own and leaves the outer's
/// as it was.
template <typename State>
class InUse {
 public:
  explicit InUse(State& state) noexcept : previous_(current_.load(std::memory_order_relaxed)) {
    current_.store(&state, std::memory_order_seq_cst);
  }
  ~InUse() { current_.store(previous_, std::memory_order_seq_cst); }
  InUse(const InUse&) = delete;
  InUse& operator=(const InUse&) = delete;

  /// The state in use.  There is always one while a run (or a test) is under way: a call of a
  /// layer outside of any is a fault of the program, which ends at once.
  static State& get() noexcept {
    State* const state = current_.load(std::memory_order_relaxed);
    if (state == nullptr) [[unlikely]] {
      std::abort();
    }
    return *state;
  }
  /// The state in use, or nullptr: for a signal handler, which may come before a run or after.
  static State* find() noexcept { return current_.load(std::memory_order_relaxed); }

 private:
  // The pointer is read by the handler of a signal (the console's output held back), hence
  // atomic, which on every host this runs on is a plain load.
  static_assert(std::atomic<State*>::is_always_lock_free);
  State* previous_;
  static inline std::atomic<State*> current_{nullptr};
};

}  // namespace rt
