// The process around a run, as the frame sets it up before anything else: the standard
// descriptors, and the signals by which a write would end the process instead of failing.
// process_posix.cc implements it for Linux.
#pragma once

namespace rt {

/// Opens each of standard input, output and error that is closed on the null device (input
/// for reading, output and error for writing), so that no file opened later can take one of
/// their numbers and receive the console output.  False when one cannot be opened.
[[nodiscard]] bool open_closed_standard_streams();

/// A write that a pipe without reader or the process's file-size limit refuses comes back as a
/// failed or short write instead of ending the process: console output to such a pipe is
/// dropped, and a record write beyond the limit is a full disk.
void keep_refused_writes_as_failures();

/// Holds back, from now to the exit, every signal that would end the process or run a handler
/// that ends it (the break signal, SIGTERM, SIGHUP, the real-time signals, ...), so that none of
/// them can end it half way through what follows; the program faults and the job-control signals
/// keep their effect.  Signals held back when the process exits are never acted on.
void hold_ending_signals();

}  // namespace rt
