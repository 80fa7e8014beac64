// The error table: the text of every number, and of a number without one.
#include <gtest/gtest.h>

#include "runtime/base/error.h"

namespace {

TEST(ErrorText, TableAndUnprintable) {
  EXPECT_EQ(rt::error_text(rt::err::disk_full), "Disk full");
  EXPECT_EQ(rt::error_text(rt::err::disk_media_error), "Disk-media error");
  EXPECT_EQ(rt::error_text(rt::err::path_file_access_error), "Path/File access error");
  EXPECT_EQ(rt::error_text(1), "Unprintable error");
  EXPECT_EQ(rt::error_text(255), "Unprintable error");
}

}  // namespace
