// The process around a run, as the frame sets it up before anything else: the standard
// descriptors (the signals are signals.h's).  process_posix.cc implements it for Linux.
#pragma once

namespace rt {

/// Opens each of standard input, output and error that is closed on the null device (input
/// for reading, output and error for writing), so that no file opened later can take one of
/// their numbers and receive the console output.  False when one cannot be opened.
[[nodiscard]] bool open_closed_standard_streams();

}  // namespace rt
