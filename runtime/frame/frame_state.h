// The frame's state of a run, declared apart from the frame's operations (frame.h) so that the
// run context, which the frame makes, holds it below the frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/base/error_details.h"
#include "runtime/base/in_use.h"

namespace rt {

/// The length of a module name, which the fatal report prints whole, trailing spaces included.
inline constexpr std::size_t kModuleNameLength = 8;

/// The frame's state of a run: which program runs, the line it is in, and how it ended.
struct FrameState {
  std::uint16_t current_line = 0;
  std::string module = std::string(kModuleNameLength, ' ');  // the fatal report's module name
  std::string_view program_name;  // what its lines on standard error begin with
  bool started = false;
  // The error that ended the run, kept from the moment it reached the frame for the line on
  // standard error, which comes after everything else: a failure of the closes after the report
  // does not change it.  Held in place, so that the end after a shortage of memory needs none.
  struct EndingError {
    int number = 0;
    std::uint16_t line = 0;
    bool has_call = false;
    FailedHostCall call;
    ErrorExplanation explained;  // an explained error: its text non-empty, no host call
  } ending;
};

/// The frame's state in use.
inline FrameState& frame_state() noexcept { return InUse<FrameState>::get(); }

}  // namespace rt
