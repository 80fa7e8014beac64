// The one rollback on a host file in memory: the calls it makes, where each kind of failure
// stops it or lets it go on, and the failure it gives back; and the view that keeps a
// rollback's writes in memory (the dry run's), read back after writes, cuts and writes past a
// cut.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/files/rollback.h"
#include "support/case_names.h"
#include "support/fake_host_files.h"

namespace {

using namespace std::string_literals;
using rt::HostFailure;
using rt::JournalFailure;
using rt::OnFailure;
using test_support::PrintTo;

constexpr const char* kPath = "C:\\V.BBS";

rt::NormalizedPath path() {
  rt::NormalizedPath p;
  p.path = kPath;
  return p;
}

// A screen of three 80-byte lines whose update rewrote line 2 and added line 3: the journal
// puts back line 2 and cuts the file to its two old lines.
const std::string kOld = std::string(80, 'a') + std::string(80, 'b');
const std::string kUpdated = std::string(80, 'a') + std::string(80, 'c') + std::string(80, 'd');

rt::Journal journal() {
  rt::Journal j;
  j.file_name = "/fake/file";
  j.old_length = 160;
  j.records.push_back({80, std::string(80, 'b'), std::string(80, 'c')});
  j.records.push_back({160, "", std::string(80, 'd')});
  return j;
}

struct RollBackCase {
  const char* name;
  OnFailure on_failure;
  void (*fault)(rt_test::FakeFile& file);
  std::vector<std::string> calls;
  HostFailure failure;
  JournalFailure::Call call;
  std::string bytes;  // the file afterwards
};

class RollBack : public ::testing::TestWithParam<RollBackCase> {};

TEST_P(RollBack, MakesItsCallsAndGivesBackTheFirstFailure) {
  const RollBackCase& c = GetParam();
  rt_test::FakeHostFileSystem fs;
  c.fault(fs.add(kPath, kUpdated));
  HostFailure failure = HostFailure::none;
  std::unique_ptr<rt::HostFile> file = fs.open(path(), rt::HostAccess::read_write, failure);
  ASSERT_NE(file, nullptr);
  fs.log.clear();
  const JournalFailure result = rt::roll_back(*file, journal(), c.on_failure);
  EXPECT_EQ(fs.log, c.calls);
  EXPECT_EQ(result.failure, c.failure);
  if (result) {
    EXPECT_EQ(result.call, c.call);
  }
  EXPECT_FALSE(result.short_write);
  EXPECT_EQ(fs.files.at(kPath)->bytes, c.bytes);
}

const std::vector<std::string> kEveryCall = {"write 80@80", "size", "truncate 160", "sync data"};
const std::string kHalfBack = std::string(80, 'a') + std::string(80, 'b') + std::string(80, 'd');

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, RollBack,
    ::testing::Values(
        RollBackCase{"Whole", OnFailure::stop, [](rt_test::FakeFile&) {}, kEveryCall, HostFailure::none, JournalFailure::Call::transfer, kOld},
        RollBackCase{"WholeGoingOn", OnFailure::go_on, [](rt_test::FakeFile&) {}, kEveryCall, HostFailure::none, JournalFailure::Call::transfer, kOld},
        RollBackCase{"WriteFailsAndStops", OnFailure::stop, [](rt_test::FakeFile& f) { f.write_failure = HostFailure::device_failure; }, {"write 80@80"}, HostFailure::device_failure, JournalFailure::Call::transfer, kUpdated},
        RollBackCase{"WriteFailsAndGoesOn", OnFailure::go_on, [](rt_test::FakeFile& f) { f.write_failure = HostFailure::device_failure; }, kEveryCall, HostFailure::device_failure, JournalFailure::Call::transfer, kUpdated.substr(0, 160)},
        // A write that stops short is a full disk.
        RollBackCase{"WriteStopsShort", OnFailure::stop, [](rt_test::FakeFile& f) { f.size_limit = 100; }, {"write 80@80"}, HostFailure::disk_full, JournalFailure::Call::transfer, std::string(80, 'a') + std::string(20, 'b') + std::string(60, 'c') + std::string(80, 'd')},
        RollBackCase{"SizeFailsAndStops", OnFailure::stop, [](rt_test::FakeFile& f) { f.size_failure = HostFailure::not_ready; }, {"write 80@80", "size"}, HostFailure::not_ready, JournalFailure::Call::size, kHalfBack},
        // Without the size the file is cut all the same.
        RollBackCase{"SizeFailsAndGoesOn", OnFailure::go_on, [](rt_test::FakeFile& f) { f.size_failure = HostFailure::not_ready; }, kEveryCall, HostFailure::not_ready, JournalFailure::Call::size, kOld},
        RollBackCase{"CutFails", OnFailure::stop, [](rt_test::FakeFile& f) { f.truncate_failure = HostFailure::write_fault; }, {"write 80@80", "size", "truncate 160"}, HostFailure::write_fault, JournalFailure::Call::transfer, kHalfBack},
        RollBackCase{"SyncFails", OnFailure::go_on, [](rt_test::FakeFile& f) { f.sync_failure = HostFailure::disk_full; }, kEveryCall, HostFailure::disk_full, JournalFailure::Call::transfer, kOld}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
// clang-format on

// The view that keeps the writes: a rollback onto it leaves the file below as it was, and reads
// through it see the rolled-back file.
TEST(KeepingWrites, ShowsTheRollbackAndLeavesTheFileBelowAsItWas) {
  rt_test::FakeHostFileSystem fs;
  fs.add(kPath, kUpdated);
  HostFailure failure = HostFailure::none;
  std::unique_ptr<rt::HostFile> view =
      rt::keeping_writes(fs.open(path(), rt::HostAccess::read_only, failure));
  EXPECT_FALSE(rt::roll_back(*view, journal(), OnFailure::stop));
  EXPECT_EQ(view->size(failure), 160);
  std::string seen(300, '?');
  EXPECT_EQ(view->read_whole(0, seen.data(), seen.size(), failure), 160);
  EXPECT_EQ(seen.substr(0, 160), kOld);
  EXPECT_EQ(fs.files.at(kPath)->bytes, kUpdated);
  EXPECT_EQ(view->read_at(200, seen.data(), 10, failure), 0);  // past the view's end
}

// Bytes past a cut read as zero when a later write takes the view beyond it again, as on a
// file; a write past the end leaves zero bytes before it.
TEST(KeepingWrites, ReadsAsAFileAfterWritesAndCuts) {
  rt_test::FakeHostFileSystem fs;
  fs.add(kPath, "0123456789");
  HostFailure failure = HostFailure::none;
  std::unique_ptr<rt::HostFile> view =
      rt::keeping_writes(fs.open(path(), rt::HostAccess::read_only, failure));
  auto all = [&] {
    std::string bytes(32, '?');
    bytes.resize(
        static_cast<std::size_t>(view->read_whole(0, bytes.data(), bytes.size(), failure)));
    return bytes;
  };
  EXPECT_TRUE(view->write_whole(2, "ab", failure));
  EXPECT_TRUE(view->write_whole(12, "XY", failure));
  EXPECT_EQ(all(), "01ab456789\0\0XY"s);
  EXPECT_TRUE(view->truncate(5, failure));
  EXPECT_EQ(all(), "01ab4");
  EXPECT_TRUE(view->write_whole(7, "Z", failure));
  EXPECT_EQ(all(), "01ab4\0\0Z"s);
  EXPECT_EQ(view->size(failure), 8);
  EXPECT_TRUE(view->sync(rt::SyncScope::data, failure));
  EXPECT_EQ(fs.files.at(kPath)->bytes, "0123456789");
}

}  // namespace
