// Numbered run-time errors.  Every failure of the run-time library is one of these; it travels
// as an exception to the one handler in the frame, which writes the fatal report and ends the
// program.  Console input is the only place that catches some of them (`overflow`,
// `type_mismatch`, `out_of_string_space`) to ask again.
//
// `kErrorTable` is the one place where an error's number, name and text are written; the names
// in `err` and the texts of `error_text` are both taken from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/base/error_details.h"

namespace rt {

/// A numbered failure (1-255).  `address` identifies the place that raised it, for the report.
struct RunTimeError {
  std::uint8_t number;
  std::uint32_t address;
};

/// One run-time error: its number, the name the code uses for it, and its message text.
struct ErrorEntry {
  int number;
  std::string_view name;
  std::string_view text;
};

// clang-format off
inline constexpr ErrorEntry kErrorTable[] = {
    {5,  "illegal_function_call",   "Illegal function call"},
    {6,  "overflow",                "Overflow"},
    {7,  "out_of_memory",           "Out of memory"},
    {13, "type_mismatch",           "Type mismatch"},
    {14, "out_of_string_space",     "Out of string space"},
    {25, "device_fault",            "Device fault"},
    {50, "field_overflow",          "FIELD overflow"},
    {52, "bad_file_name_or_number", "Bad file name or number"},
    {54, "bad_file_mode",           "Bad file mode"},
    {55, "file_already_open",       "File already open"},
    {57, "device_io_error",         "Device I/O error"},
    {61, "disk_full",               "Disk full"},
    {62, "input_past_end",          "Input past end of file"},
    {63, "bad_record_number",       "Bad record number"},
    {64, "bad_file_name",           "Bad file name"},
    {67, "too_many_files",          "Too many files"},
    {68, "device_unavailable",      "Device unavailable"},
    {70, "permission_denied",       "Permission denied"},
    {71, "disk_not_ready",          "Disk not ready"},
    {72, "disk_media_error",        "Disk-media error"},
    {75, "path_file_access_error",  "Path/File access error"},
    {76, "path_not_found",          "Path not found"},
};
// clang-format on

/// The number of the error named `name` in `kErrorTable`; a name not in it does not compile.
consteval int error_number(std::string_view name) {
  for (const ErrorEntry& entry : kErrorTable)
    if (entry.name == name) return entry.number;
  throw "no run-time error of that name";
}

/// Raises run-time error `number`; never returns.  The address printed in the fatal report is
/// derived from the caller's source file and line (filled in by the compiler at the call), so
/// each raising place has its own.
[[noreturn]] void raise_error(int number, const char* file = __builtin_FILE(),
                              unsigned line = __builtin_LINE());

/// Raises run-time error `number` for the host call that failed last (note_failed_host_call):
/// the frame names its file and the system's reason on standard error when the error ends the
/// run.  Never returns.
[[noreturn]] void raise_host_error(int number, const char* file = __builtin_FILE(),
                                   unsigned line = __builtin_LINE());

/// Raises run-time error `number` with the file it is about (`path`, from the working directory
/// unless it begins with "/") and what the operator should know of it, which stand where a
/// host call's file and the system's reason stand on the line on standard error: "KORANTIX:
/// line 6: /srv/bbs/KORANTIX.CFG: EXPLANATION (5, Illegal function call)".  Never returns.
[[noreturn]] void raise_explained_error(int number, std::string_view path,
                                        std::string_view explanation,
                                        const char* file = __builtin_FILE(),
                                        unsigned line = __builtin_LINE());

/// Moves the explanation of the run-time error raised last into `into` (asking for no memory)
/// and forgets it; false, with `into` unchanged, when that error came without one.
bool take_error_explanation(ErrorExplanation& into) noexcept;

/// Notes the host call that has just failed, for the run-time error that may follow from it;
/// asks for no memory.  The record-file layer forgets it (forget_failed_host_call) before each
/// of its operations, so that an error of a later operation never names an older call.
void note_failed_host_call(std::string_view path, int error_code) noexcept;
void forget_failed_host_call() noexcept;
/// The host call noted last and not forgotten since, or nullptr.
const FailedHostCall* noted_host_call() noexcept;

/// The host call behind the run-time error raised last, or nullptr when it came without one:
/// raise_error raises an error without one, raise_host_error with the call noted last (if any).
const FailedHostCall* failed_host_call() noexcept;

/// The message text of an error number; "Unprintable error" for numbers without a text.
std::string_view error_text(int number);

// The error numbers the library raises, by name.
namespace err {
inline constexpr int illegal_function_call = error_number("illegal_function_call");
inline constexpr int overflow = error_number("overflow");
inline constexpr int out_of_memory = error_number("out_of_memory");
inline constexpr int type_mismatch = error_number("type_mismatch");
inline constexpr int out_of_string_space = error_number("out_of_string_space");
inline constexpr int device_fault = error_number("device_fault");
inline constexpr int field_overflow = error_number("field_overflow");
inline constexpr int bad_file_name_or_number = error_number("bad_file_name_or_number");
inline constexpr int bad_file_mode = error_number("bad_file_mode");
inline constexpr int file_already_open = error_number("file_already_open");
inline constexpr int device_io_error = error_number("device_io_error");
inline constexpr int disk_full = error_number("disk_full");
inline constexpr int input_past_end = error_number("input_past_end");
inline constexpr int bad_record_number = error_number("bad_record_number");
inline constexpr int bad_file_name = error_number("bad_file_name");
inline constexpr int too_many_files = error_number("too_many_files");
inline constexpr int device_unavailable = error_number("device_unavailable");
inline constexpr int permission_denied = error_number("permission_denied");
inline constexpr int disk_not_ready = error_number("disk_not_ready");
inline constexpr int disk_media_error = error_number("disk_media_error");
inline constexpr int path_file_access_error = error_number("path_file_access_error");
inline constexpr int path_not_found = error_number("path_not_found");
}  // namespace err

}  // namespace rt
