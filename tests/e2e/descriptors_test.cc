// KORANTIX and PLOVANTE started with standard input, output or error closed (`<&-`, `>&-`,
// `2>&-`, as a daemon or a careless crontab starts them): no file of the run may take the
// number of a closed descriptor and receive the console output.  Every file of the board is
// compared byte for byte with what a normal run leaves, or with what it was before.
#include <unistd.h>

#include <map>
#include <string>

#include "e2e/board_files.h"
#include "e2e/e2e_util.h"
#include "support/case_names.h"

namespace {

using test_support::PrintTo;

namespace fs = std::filesystem;
using e2e::config_record;
using e2e::read_file;
using e2e::write_file;

struct ClosedCase {
  const char* name;
  bool input, output, error;  // which of standard input, output and error are closed
};

const ClosedCase kClosedCases[] = {
    {"Output", false, true, false},
    {"Input", true, false, false},
    {"Error", false, false, true},
    {"AllThree", true, true, true},
};

std::string case_name(const ::testing::TestParamInfo<ClosedCase>& info) { return info.param.name; }

// The run's options: standard input `answers`, and the descriptors of `c` closed just before
// the program starts.
e2e::RunOptions closing(const ClosedCase& c, const std::string& answers = "") {
  e2e::RunOptions opt;
  opt.stdin_bytes = answers;
  opt.in_child = [c] {
    if (c.input) close(STDIN_FILENO);
    if (c.output) close(STDOUT_FILENO);
    if (c.error) close(STDERR_FILENO);
  };
  return opt;
}

const std::string kPlovanteAnswers = "3\r\nC:\\ZR30\\DISP\\\r\n";

class ClosedDescriptor : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(ClosedDescriptor, KorantixLeavesEveryFileAsANormalRunDoes) {
  const ClosedCase& c = GetParam();
  e2e::ScratchDirectory normal, closed;
  e2e::copy_sample_board(normal.path());
  e2e::copy_sample_board(closed.path());
  const std::map<std::string, std::string> before = e2e::snapshot(closed.path());

  const e2e::RunResult want = e2e::run(KORANTIX_BIN, normal.path());
  const e2e::RunResult got = e2e::run(KORANTIX_BIN, closed.path(), closing(c));
  ASSERT_EQ(want.status, 0) << want.out;
  EXPECT_EQ(got.status, 0) << got.out;
  EXPECT_FALSE(got.signaled);
  EXPECT_NE(e2e::snapshot(normal.path()), before);  // the run did update the display file
  EXPECT_EQ(e2e::snapshot(closed.path()), e2e::snapshot(normal.path()));
  EXPECT_EQ(got.out, c.output ? "" : want.out);
  EXPECT_EQ(got.err, "");
}

TEST_P(ClosedDescriptor, PlovanteStoresTheAnswersOrFindsTheInputEnded) {
  const ClosedCase& c = GetParam();
  e2e::ScratchDirectory dir;
  const std::string old = config_record(7, "C:\\OLD\\") + "tail";
  write_file(dir / "KORANTIX.CFG", old);
  const e2e::RunResult r = e2e::run(PLOVANTE_BIN, dir.path(), closing(c, kPlovanteAnswers));
  EXPECT_FALSE(r.signaled);
  // A closed standard input ends the dialogue at once, with its line on standard error; a
  // dialogue that ends normally may leave its note on the display directory there.
  if (c.input && !c.error)
    EXPECT_EQ(r.err, "PLOVANTE: line 60: Input past end of file (62)\n");
  else if (c.error)
    EXPECT_EQ(r.err, "");
  else
    EXPECT_TRUE(e2e::nothing_but_a_display_directory_note(r.err)) << r.err;
  const std::map<std::string, std::string> after = e2e::snapshot(dir.path());
  ASSERT_EQ(after.size(), 1u);
  if (c.input) {
    // A closed standard input reads as an empty one.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir / "KORANTIX.CFG"), old);
    if (!c.output) {
      EXPECT_TRUE(e2e::mask_address(r.out).ends_with(
          "\r\nInput past end of file in line 60 of module PLOVANTE at address XXXX:XXXX\r\n"))
          << r.out;
    }
  } else {
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(read_file(dir / "KORANTIX.CFG"), config_record(3, "C:\\ZR30\\DISP\\") + "tail");
  }
  if (c.output) {
    EXPECT_EQ(r.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ClosedDescriptor, ::testing::ValuesIn(kClosedCases),
                         case_name);

}  // namespace
