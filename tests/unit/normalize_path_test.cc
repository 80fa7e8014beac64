// Name normalisation: the drive, the current directory, the component rules and the refusals,
// with the current drive C: and its current directory \ZR30 supplied by a fake host.
#include <gtest/gtest.h>

#include <string>

#include "runtime/files/normalize_path.h"
#include "support/error_of.h"
#include "support/fake_host_files.h"

namespace {

using rt_test::error_of;
namespace err = rt::err;

// A name and what normalising it must give: a path, or a refusal with the stated error. The error
// is read only when path is null.
struct NameCase {
  const char* name;
  const char* path;  // nullptr: refused
  int error = err::bad_file_name;
};

class NormalizePath : public ::testing::Test {
 protected:
  // Declared before installed_, because members are built in this order and destroyed in reverse:
  // the fake exists before it is installed and outlives its installation.
  rt_test::FakeHostFileSystem fs_;
  rt_test::ScopedHostFileSystem installed_{fs_};

  // Checks each row as a refusal or as a path. error_of gives 0 when nothing is raised. Accepted
  // rows must also not be devices, so device names need a test of their own.
  void expect_cases(std::initializer_list<NameCase> cases) {
    for (const NameCase& c : cases) {
      SCOPED_TRACE(c.name);
      if (c.path == nullptr) {
        EXPECT_EQ(error_of([&] { rt::normalize_path(c.name); }), c.error);
      } else {
        rt::NormalizedPath result;
        EXPECT_EQ(error_of([&] { result = rt::normalize_path(c.name); }), 0);
        EXPECT_EQ(result.path, c.path);
        EXPECT_FALSE(result.is_device);
      }
    }
  }
};

// A component keeps eight characters of name and three of extension. LONGDIRECTORYNAME has no dot,
// so its ninth to eleventh letters, CTO, become the extension and the rest is dropped. Separators
// stay as typed, slash or backslash.
TEST_F(NormalizePath, ExamplesOfTheCurrentDirectoryZr30) {
  expect_cases({
      {"KORANTIX.CFG", "C:\\ZR30\\KORANTIX.CFG"},
      {"ACTIVITY.0010", "C:\\ZR30\\ACTIVITY.001"},
      {"ACTIVITY.00250", "C:\\ZR30\\ACTIVITY.002"},
      {"c:/bbs/disp/news.txt", "C:/BBS/DISP/NEWS.TXT"},
      {"D:\\X\\..\\Y.TXT", "D:\\Y.TXT"},
      {"LONGDIRECTORYNAME\\F.TXT", "C:\\ZR30\\LONGDIRE.CTO\\F.TXT"},
      {"C:\\BBVELDOR.BBS", "C:\\BBVELDOR.BBS"},
      {"C:\\BBSVELDOR.BBS", nullptr},  // BBSVELDO, R begins the extension, then a second dot
      {"C:\\..\\A", nullptr},
      {"A.B.C", nullptr},
  });
}

TEST_F(NormalizePath, DriveAndCurrentDirectory) {
  // An empty directory means the root, and D:X must then become D:\X without a doubled separator.
  // E: gets no entry, which makes names relative to it fail.
  fs_.directories['D'] = "";  // D: stands in its root
  expect_cases({
      {"C:", "C:\\ZR30\\"},
      {"c:x", "C:\\ZR30\\X"},
      {"\\ROOT.TXT", "C:\\ROOT.TXT"},
      {"/ROOT.TXT", "C:/ROOT.TXT"},
      {"D:X", "D:\\X"},
      {"E:\\X", "E:\\X"},  // absolute: the current directory of E: is not needed
      {"E:X", nullptr, err::device_unavailable},
      {"e:", nullptr, err::device_unavailable},
      {"", nullptr, err::bad_file_name_or_number},
  });
}

// The fake's directory is written without drive or leading backslash. ".." takes off its last
// part, NODE1, and leaves BBS.
TEST_F(NormalizePath, CurrentDriveComesFromTheHost) {
  fs_.drive = 'D';
  fs_.directories['D'] = "BBS\\NODE1";
  expect_cases({{"LOG.TXT", "D:\\BBS\\NODE1\\LOG.TXT"}, {"..\\X", "D:\\BBS\\X"}});
}

// Dots are resolved against the current directory too: one ".." from \ZR30 reaches the root, a
// second has nowhere to go and is refused. A final "." or ".." leaves a trailing separator. Any
// other component that starts with a dot is refused.
TEST_F(NormalizePath, DotComponents) {
  expect_cases({
      {".\\X", "C:\\ZR30\\X"},
      {"X\\.\\Y", "C:\\ZR30\\X\\Y"},
      {"X\\.", "C:\\ZR30\\X\\"},
      {"X/..", "C:\\ZR30\\"},
      {"..", "C:\\"},
      {"..\\..\\A", nullptr},
      {"...", nullptr},
      {".X", nullptr},
      {"..X", nullptr},
      {"X\\.Y", nullptr},
  });
}

// Sixteen letters without a dot split as eight, three and five dropped. A lone final dot is kept,
// as in "A.".
TEST_F(NormalizePath, EightThreeComponents) {
  expect_cases({
      {"abcdefghijklmnop", "C:\\ZR30\\ABCDEFGH.IJK"},
      {"F.TEXT", "C:\\ZR30\\F.TEX"},
      {"A.", "C:\\ZR30\\A."},
      {"display_files\\veldor.bbs", "C:\\ZR30\\DISPLAY_.FIL\\VELDOR.BBS"},
      {"A B", "C:\\ZR30\\A B"},
      {"\xE9t\xE9.txt", "C:\\ZR30\\\xE9T\xE9.TXT"},  // bytes above ASCII stay as they are
      {"ABCDEFGHI.J", nullptr},                      // the ninth began the extension already
  });
}

TEST_F(NormalizePath, RefusedCharactersAndPatterns) {
  expect_cases({
      {"A+B", nullptr},
      {"A,B", nullptr},
      {"A;B", nullptr},
      {"A<B", nullptr},
      {"A=B", nullptr},
      {"A>B", nullptr},
      {"A[B", nullptr},
      {"A]B", nullptr},
      {"A|B", nullptr},
      {"A\"B", nullptr},
      {"AB:C", nullptr},
      {"A\x01"
       "B",
       nullptr},
      {"A*", nullptr},
      {"A?.TXT", nullptr},
      {"DIR\\*.*", nullptr},
      {"A*\\B", "C:\\ZR30\\A*\\B"},  // a pattern mark counts only in the last component
      {"COM3:", nullptr},            // not a device; ":" is refused in a name
  });
}

TEST_F(NormalizePath, PathOfAtMost128Characters) {
  std::string name = "C:\\";
  // The start has 3 characters and each round adds 9: 3 + 13 * 9 = 120, which leaves room for
  // exactly eight more.
  for (int i = 0; i < 13; ++i) name += "ABCDEFGH\\";
  const std::string full = name + "ABCDEFGH";  // 128 characters
  ASSERT_EQ(full.size(), 128u);
  EXPECT_EQ(rt::normalize_path(full).path, full);
  // The limit applies to the result. This name has 131 characters as typed, but cutting the
  // extension to EFG brings it down to 128.
  EXPECT_EQ(rt::normalize_path(name + "ABCD.EFGHIJ").path,
            name + "ABCD.EFG");  // dropped: no growth
  // One more character that survives normalising, a separator or a dot, makes 129 and is refused.
  EXPECT_EQ(error_of([&] { rt::normalize_path(full + "\\"); }), err::bad_file_name);
  EXPECT_EQ(error_of([&] { rt::normalize_path(full + "."); }), err::bad_file_name);
}

// A device needs its four-character name and then a colon, in either case of letters; text after
// the colon is allowed and kept. "LPT1" without the colon is an ordinary file name.
TEST_F(NormalizePath, DeviceNamesComeBackUnchanged) {
  for (const char* name : {"KYBD:", "SCRN:", "CONS:", "COM1:", "COM2:", "LPT1:", "LPT2:", "LPT3:",
                           "PIPE:", "lpt1:report", "PIPE:X", "Cons:", "kybd:"}) {
    SCOPED_TRACE(name);
    rt::NormalizedPath result = rt::normalize_path(name);
    EXPECT_TRUE(result.is_device);
    EXPECT_EQ(result.path, name);
  }
  EXPECT_FALSE(rt::normalize_path("LPT1").is_device);
  EXPECT_EQ(error_of([] { rt::normalize_path("C:LPT1:"); }),
            err::bad_file_name);  // the fifth character decides
}

TEST_F(NormalizePath, ComponentsKeepTheirOriginalSpelling) {
  rt::NormalizedPath absolute = rt::normalize_path("c:\\srv\\.\\bbs\\display_files");
  EXPECT_FALSE(absolute.relative);
  // Stops the test here on a wrong count, since the lines below index into the list. The "." has
  // left no component behind.
  ASSERT_EQ(absolute.components.size(), 3u);
  EXPECT_EQ(absolute.components[0].name, "SRV");
  EXPECT_EQ(absolute.components[0].original, "srv");
  EXPECT_EQ(absolute.components[2].name, "DISPLAY_.FIL");
  EXPECT_EQ(absolute.components[2].original, "display_files");
  EXPECT_FALSE(absolute.components[2].from_current_directory);
  EXPECT_FALSE(absolute.names_directory);

  // For a relative name the current directory's components come first in the list, marked as such,
  // so "Sub" stands at index 1, right behind ZR30.
  rt::NormalizedPath relative = rt::normalize_path("Sub\\ACTIVITY.0010");
  EXPECT_TRUE(relative.relative);
  EXPECT_EQ(relative.current_depth, 1u);
  ASSERT_EQ(relative.components.size(), 3u);
  EXPECT_TRUE(relative.components[0].from_current_directory);
  EXPECT_EQ(relative.components[0].name, "ZR30");
  EXPECT_EQ(relative.components[1].original, "Sub");
  EXPECT_EQ(relative.components[2].name, "ACTIVITY.001");
  EXPECT_EQ(relative.components[2].original, "ACTIVITY.0010");

  // ".." has removed ZR30 from the list, so only x is left, yet current_depth still counts the
  // current directory as it was before the climb. The trailing separator is what makes the name a
  // directory.
  rt::NormalizedPath up = rt::normalize_path("..\\x\\");
  EXPECT_TRUE(up.relative);
  EXPECT_EQ(up.current_depth, 1u);
  ASSERT_EQ(up.components.size(), 1u);
  EXPECT_FALSE(up.components[0].from_current_directory);
  EXPECT_TRUE(up.names_directory);
}

// The current directory's part of a path is kept from one name to the next, and a name of many
// components grows past the room first made for it: whatever the order of the names, each comes
// out as if it were the first, with the current directory the host gives at that moment.
TEST_F(NormalizePath, EveryNameOnTheCurrentDirectoryOfTheMoment) {
  const char* const deep = "a\\Bb\\c\\d\\e\\f\\ACTIVITY.0010";
  const std::string deep_path = "C:\\ZR30\\A\\BB\\C\\D\\E\\F\\ACTIVITY.001";
  expect_cases({{"ACTIVITY.001", "C:\\ZR30\\ACTIVITY.001"},
                {deep, deep_path.c_str()},
                {"ACTIVITY.002", "C:\\ZR30\\ACTIVITY.002"}});
  rt::NormalizedPath many = rt::normalize_path(deep);
  ASSERT_EQ(many.components.size(), 8u);
  EXPECT_EQ(many.current_depth, 1u);
  EXPECT_EQ(many.components[2].name, "BB");
  EXPECT_EQ(many.components[2].original, "Bb");
  EXPECT_FALSE(many.components[2].from_current_directory);
  EXPECT_EQ(many.components[7].original, "ACTIVITY.0010");

  fs_.directories['C'] = "SRV\\BBS";
  expect_cases({{"ACTIVITY.001", "C:\\SRV\\BBS\\ACTIVITY.001"}, {"..\\X", "C:\\SRV\\X"}});
  EXPECT_EQ(rt::normalize_path("X").current_depth, 2u);
  fs_.directories['C'] = "";
  expect_cases({{"ACTIVITY.001", "C:\\ACTIVITY.001"}, {"..", nullptr}});
  fs_.drive = 'D';
  fs_.directories['D'] = "NODE1";
  expect_cases({{"ACTIVITY.001", "D:\\NODE1\\ACTIVITY.001"}, {"C:X", "C:\\X"}});
}

}  // namespace
