// The run context's host seams: a context reaches the host's file system and terminal through
// the ones it was made with, a context made without them keeps the ones in use, and a scoped
// use puts back what was in use before it, however deep the uses nest.
#include <gtest/gtest.h>

#include <string>

#include "runtime/files/host_files.h"
#include "runtime/files/normalize_path.h"
#include "runtime/frame/run_context.h"
#include "runtime/terminal/terminal.h"
#include "support/fake_host_files.h"
#include "support/fake_terminal.h"

namespace {

TEST(RunContext, ReachesTheHostThroughTheFakesItWasMadeWith) {
  ASSERT_EQ(&rt::host_file_system(), &rt::posix_host_file_system());
  ASSERT_EQ(&rt::terminal(), &rt::posix_terminal());
  rt_test::FakeHostFileSystem files;
  files.drive = 'D';
  files.directories = {{'D', "NODE2"}};
  rt_test::FakeTerminal terminal;
  {
    rt::RunContext context({.files = &files, .terminal = &terminal});
    EXPECT_EQ(&rt::host_file_system(), &files);
    EXPECT_EQ(&rt::terminal(), &terminal);
    // The file layer asks the fake for the drive and its current directory.
    EXPECT_EQ(rt::normalize_path("KORANTIX.CFG").path, "D:\\NODE2\\KORANTIX.CFG");
  }
  EXPECT_EQ(&rt::host_file_system(), &rt::posix_host_file_system());
  EXPECT_EQ(&rt::terminal(), &rt::posix_terminal());
}

TEST(RunContext, MadeWithoutSeamsKeepsTheOnesInUse) {
  // As a program that a test runs keeps the test's fakes.
  rt_test::FakeHostFileSystem files;
  rt_test::FakeTerminal terminal;
  const rt_test::ScopedHostFileSystem files_in_use(files);
  const rt_test::ScopedTerminal terminal_in_use(terminal);
  {
    rt::RunContext inner;
    EXPECT_EQ(&rt::host_file_system(), &files);
    EXPECT_EQ(&rt::terminal(), &terminal);
  }
  {
    rt_test::FakeTerminal other;
    rt::RunContext inner({.terminal = &other});
    EXPECT_EQ(&rt::host_file_system(), &files);
    EXPECT_EQ(&rt::terminal(), &other);
  }
  EXPECT_EQ(&rt::terminal(), &terminal);
}

TEST(RunContext, ScopedUsesNestAndPutBackWhatWasInUse) {
  rt_test::FakeHostFileSystem outer;
  rt_test::FakeHostFileSystem inner;
  {
    const rt_test::ScopedHostFileSystem outer_in_use(outer);
    {
      const rt_test::ScopedHostFileSystem inner_in_use(inner);
      EXPECT_EQ(&rt::host_file_system(), &inner);
    }
    EXPECT_EQ(&rt::host_file_system(), &outer);
  }
  EXPECT_EQ(&rt::host_file_system(), &rt::posix_host_file_system());
}

}  // namespace
