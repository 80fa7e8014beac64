// Numbered run-time errors.  Every failure of the run-time library is one of these; it travels
// as an exception to the one handler in the frame, which writes the fatal report and ends the
// program.  Console input is the only place that catches some of them (6, 13, 14) to ask again.
#pragma once

#include <cstdint>
#include <string_view>

namespace rt {

/// A numbered failure (1-255).  `address` identifies the place that raised it, for the report.
struct RunTimeError {
  std::uint8_t number;
  std::uint32_t address;
};

/// Raises run-time error `number`; never returns.  The address printed in the fatal report is
/// derived from the caller's source file and line (filled in by the compiler at the call), so
/// each raising place has its own.
[[noreturn]] void raise_error(int number, const char* file = __builtin_FILE(),
                              unsigned line = __builtin_LINE());

/// The message text of an error number; "Unprintable error" for numbers without a text.
std::string_view error_text(int number);

// The error numbers the library raises, by name.
namespace err {
inline constexpr int illegal_function_call = 5;
inline constexpr int overflow = 6;
inline constexpr int out_of_memory = 7;
inline constexpr int type_mismatch = 13;
inline constexpr int out_of_string_space = 14;
inline constexpr int device_fault = 25;
inline constexpr int field_overflow = 50;
inline constexpr int bad_file_name_or_number = 52;
inline constexpr int bad_file_mode = 54;
inline constexpr int file_already_open = 55;
inline constexpr int device_io_error = 57;
inline constexpr int disk_full = 61;
inline constexpr int input_past_end = 62;
inline constexpr int bad_record_number = 63;
inline constexpr int bad_file_name = 64;
inline constexpr int too_many_files = 67;
inline constexpr int device_unavailable = 68;
inline constexpr int permission_denied = 70;
inline constexpr int disk_not_ready = 71;
inline constexpr int disk_media_error = 72;
inline constexpr int path_file_access_error = 75;
inline constexpr int path_not_found = 76;
}  // namespace err

}  // namespace rt
