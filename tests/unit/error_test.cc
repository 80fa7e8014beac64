// The error table: every number the programs raise with its text and its name in the code,
// written out here as the programs' reports print them, and "Unprintable error" for every other
// number.
#include <gtest/gtest.h>

#include <iterator>
#include <set>

#include "runtime/base/error.h"

namespace {

struct KnownError {
  int number;
  int named;  // the number the code uses under the error's name
  const char* text;
};

// clang-format off
const KnownError kKnownErrors[] = {
    {5,  rt::err::illegal_function_call,   "Illegal function call"},
    {6,  rt::err::overflow,                "Overflow"},
    {7,  rt::err::out_of_memory,           "Out of memory"},
    {13, rt::err::type_mismatch,           "Type mismatch"},
    {14, rt::err::out_of_string_space,     "Out of string space"},
    {25, rt::err::device_fault,            "Device fault"},
    {50, rt::err::field_overflow,          "FIELD overflow"},
    {52, rt::err::bad_file_name_or_number, "Bad file name or number"},
    {54, rt::err::bad_file_mode,           "Bad file mode"},
    {55, rt::err::file_already_open,       "File already open"},
    {57, rt::err::device_io_error,         "Device I/O error"},
    {61, rt::err::disk_full,               "Disk full"},
    {62, rt::err::input_past_end,          "Input past end of file"},
    {63, rt::err::bad_record_number,       "Bad record number"},
    {64, rt::err::bad_file_name,           "Bad file name"},
    {67, rt::err::too_many_files,          "Too many files"},
    {68, rt::err::device_unavailable,      "Device unavailable"},
    {70, rt::err::permission_denied,       "Permission denied"},
    {71, rt::err::disk_not_ready,          "Disk not ready"},
    {72, rt::err::disk_media_error,        "Disk-media error"},
    {75, rt::err::path_file_access_error,  "Path/File access error"},
    {76, rt::err::path_not_found,          "Path not found"},
};
// clang-format on

TEST(ErrorText, EveryNumberHasItsTextAndItsName) {
  for (const KnownError& e : kKnownErrors) {
    SCOPED_TRACE(e.text);
    EXPECT_EQ(e.named, e.number);
    EXPECT_EQ(rt::error_text(e.number), e.text);
  }
  EXPECT_EQ(std::size(rt::kErrorTable), std::size(kKnownErrors));  // no number besides these
}

TEST(ErrorText, EveryOtherNumberIsUnprintable) {
  std::set<int> known;
  for (const KnownError& e : kKnownErrors) known.insert(e.number);
  for (int number = 0; number <= 255; ++number) {
    if (known.contains(number)) continue;
    EXPECT_EQ(rt::error_text(number), "Unprintable error") << number;
  }
}

}  // namespace
