// Record files: the open with its order of checks, the access fallback and the create, field
// variables on the record buffer, numbered and sequential gets and puts, the length, the close,
// and the run-time errors that host failures become.  Most tests run on an in-memory host with
// injected failures; the last ones run on the real host in a scratch directory.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "fake_host_files.h"
#include "runtime/recfile.h"

namespace {

using rt::HostAccess;
using rt::HostFailure;
using rt_test::error_of;

const std::string kCfg = "C:\\ZR30\\KORANTIX.CFG";

class RecordFiles : public ::testing::Test {
 protected:
  void TearDown() override {
    error_of([] { rt::close_all_files(); });
    EXPECT_EQ(rt::FileTable::open_count(), 0);
  }

  // The log entries that record transfers ("read 80@160", "write ...").
  std::vector<std::string> transfers() const {
    std::vector<std::string> out;
    for (const std::string& entry : fs_.log)
      if (entry.starts_with("read ") || entry.starts_with("write ")) out.push_back(entry);
    return out;
  }

  rt_test::FakeHostFileSystem fs_;
  rt_test::ScopedHostFileSystem installed_{fs_};
};

// ---- The open ---------------------------------------------------------------------------

struct OpenCase {
  const char* what;
  const char* name;
  std::int16_t number;
  std::int16_t record_length;
  int error;
};

TEST_F(RecordFiles, OpenChecksInTheirOrder) {
  fs_.add(kCfg);
  rt::open_random("KORANTIX.CFG", 7, -1);  // number 7 is open throughout
  fs_.log.clear();
  const OpenCase cases[] = {
      {"empty name before the number", "", 0, 0, 52},
      {"refused name before the number", "A.B.C", 0, 0, 64},
      {"no current directory before the number", "E:X", 0, 0, 68},
      {"number 0", "X", 0, -1, 52},
      {"number 256", "X", 256, -1, 52},
      {"negative number", "X", -3, -1, 52},
      {"open number before the record length", "X", 7, 0, 55},
      {"open number before the device", "LPT1:", 7, -1, 55},
      {"record length 0", "X", 1, 0, 5},
      {"record length below -1", "X", 1, -2, 5},
      {"record length before the device", "LPT1:", 1, 0, 5},
      {"device name", "LPT1:", 1, -1, 68},
      {"device name before the number", "LPT1:", 256, -1, 52},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of([&] { rt::open_random(c.name, c.number, c.record_length); }), c.error);
  }
  EXPECT_TRUE(fs_.log.empty()) << "the host was asked before the checks were done";
  EXPECT_EQ(rt::FileTable::open_count(), 1);
}

TEST_F(RecordFiles, FileAlreadyOpenLeavesItWorking) {
  fs_.add(kCfg, std::string(128, 'c'));
  rt::TextVar field;
  rt::open_random("KORANTIX.CFG", 1, -1);
  rt::define_field(1, {{3, &field}});
  EXPECT_EQ(error_of([] { rt::open_random("OTHER.DAT", 1, 80); }), 55);
  rt::get_record(1);
  EXPECT_EQ(field.view(), "ccc");
  EXPECT_EQ(fs_.files.count("C:\\ZR30\\OTHER.DAT"), 0u);
}

TEST_F(RecordFiles, OpenMakesAnEmptyRecordFile) {
  fs_.add(kCfg, "existing content");
  rt::open_random("korantix.cfg", 1, -1);
  const rt::RecordFile* file = rt::FileTable::find(1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->number(), 1);
  EXPECT_EQ(file->path(), kCfg);
  EXPECT_EQ(file->access(), rt::Access::read_write);
  EXPECT_EQ(file->record_length(), 128);
  EXPECT_EQ(file->next_record(), 0u);
  EXPECT_EQ(file->buffer(), std::string(128, '\0'));
  EXPECT_EQ(fs_.log, (std::vector<std::string>{"open rw " + kCfg}));
  EXPECT_EQ(fs_.files[kCfg]->bytes, "existing content");  // never truncated
}

TEST_F(RecordFiles, MissingFileIsCreatedThenOpened) {
  rt::open_random("NEW.DAT", 1, 80);
  EXPECT_EQ(fs_.log, (std::vector<std::string>{"open rw C:\\ZR30\\NEW.DAT", "create C:\\ZR30\\NEW.DAT",
                                               "open rw C:\\ZR30\\NEW.DAT"}));
  EXPECT_EQ(rt::file_length(1), 0);
}

struct FallbackCase {
  std::set<HostAccess> refused;
  HostFailure refusal;
  rt::Access granted;
  int error;  // when nothing is granted
  std::vector<std::string> tried;
};

TEST_F(RecordFiles, AccessFallsBackToWriteOnlyThenReadOnly) {
  const std::string rw = "open rw " + kCfg, wo = "open wo " + kCfg, ro = "open ro " + kCfg;
  const std::set<HostAccess> all = {HostAccess::read_write, HostAccess::write_only, HostAccess::read_only};
  const FallbackCase cases[] = {
      {{HostAccess::read_write}, HostFailure::access_refused, rt::Access::write_only, 0, {rw, wo}},
      {{HostAccess::read_write, HostAccess::write_only}, HostFailure::access_refused,
       rt::Access::read_only, 0, {rw, wo, ro}},
      {{HostAccess::read_write, HostAccess::write_only}, HostFailure::write_protected,
       rt::Access::read_only, 0, {rw, wo, ro}},
      {all, HostFailure::access_refused, {}, 75, {rw, wo, ro}},
      {all, HostFailure::sharing_conflict, {}, 70, {rw, wo, ro}},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.tried));
    fs_.add(kCfg);
    fs_.refused = c.refused;
    fs_.refusal = c.refusal;
    fs_.log.clear();
    EXPECT_EQ(error_of([] { rt::open_random("KORANTIX.CFG", 1, -1); }), c.error);
    EXPECT_EQ(fs_.log, c.tried);
    if (c.error == 0) {
      EXPECT_EQ(rt::FileTable::find(1)->access(), c.granted);
    } else {
      EXPECT_EQ(rt::FileTable::find(1), nullptr);
    }
    rt::close_file({1});
  }
}

struct FailureCase {
  HostFailure failure;
  int error;
};

TEST_F(RecordFiles, OpenFailuresOtherThanRefusals) {
  const FailureCase cases[] = {
      {HostFailure::path_not_found, 76}, {HostFailure::no_handles, 75},
      {HostFailure::directory_full, 75}, {HostFailure::other, 75},
      {HostFailure::no_such_unit, 68},   {HostFailure::not_ready, 71},
      {HostFailure::unknown_media, 72},  {HostFailure::write_fault, 25},
      {HostFailure::device_failure, 57},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    fs_.open_failure = c.failure;
    fs_.log.clear();
    EXPECT_EQ(error_of([] { rt::open_random("KORANTIX.CFG", 1, -1); }), c.error);
    EXPECT_EQ(fs_.log.size(), 1u) << "no fallback and no create after such a failure";
    EXPECT_EQ(rt::FileTable::find(1), nullptr);
  }
}

TEST_F(RecordFiles, CreateFailures) {
  const FailureCase cases[] = {
      {HostFailure::directory_full, 67}, {HostFailure::access_refused, 75},
      {HostFailure::path_not_found, 75}, {HostFailure::no_handles, 75},
      {HostFailure::write_protected, 70}, {HostFailure::not_ready, 71},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    fs_.create_failure = c.failure;
    EXPECT_EQ(error_of([] { rt::open_random("NEW.DAT", 1, -1); }), c.error);
    EXPECT_EQ(rt::FileTable::find(1), nullptr);
  }
}

TEST_F(RecordFiles, CreatedFileStaysWhenTheReopenFails) {
  fs_.refused = {HostAccess::read_write, HostAccess::write_only, HostAccess::read_only};
  EXPECT_EQ(error_of([] { rt::open_random("NEW.DAT", 3, -1); }), 75);
  EXPECT_EQ(fs_.files.count("C:\\ZR30\\NEW.DAT"), 1u);
  EXPECT_EQ(rt::FileTable::find(3), nullptr);  // the number stays free
  fs_.refused.clear();
  rt::open_random("NEW.DAT", 3, -1);
  EXPECT_NE(rt::FileTable::find(3), nullptr);
}

// ---- Field variables --------------------------------------------------------------------

TEST_F(RecordFiles, FieldsAreSlicesOfTheRecordBuffer) {
  fs_.add(kCfg, "AB" + std::string(126, 'd'));
  rt::TextVar count, directory;
  count.assign("old");
  rt::open_random("KORANTIX.CFG", 1, -1);
  rt::define_field(1, {{2, &count}, {126, &directory}});
  EXPECT_EQ(count.view(), std::string(2, '\0'));  // right after the open: zero bytes
  EXPECT_EQ(directory.size(), 126u);
  rt::get_record(1);
  EXPECT_EQ(count.view(), "AB");
  EXPECT_EQ(directory.view(), std::string(126, 'd'));
  count.mutable_bytes()[0] = 'Z';  // an in-place store reaches the buffer and the next put
  rt::put_record(1, 1);
  EXPECT_EQ(fs_.files[kCfg]->bytes.substr(0, 3), "ZBd");
}

TEST_F(RecordFiles, FieldOverflowKeepsEarlierPairsBound) {
  fs_.add(kCfg);
  rt::TextVar first, second;
  rt::open_random("KORANTIX.CFG", 1, -1);
  EXPECT_EQ(error_of([&] { rt::define_field(1, {{2, &first}, {127, &second}}); }), 50);
  EXPECT_TRUE(first.is_field());
  EXPECT_FALSE(second.is_field());
  EXPECT_EQ(error_of([&] { rt::define_field(1, {{-1, &second}}); }), 5);
  EXPECT_EQ(error_of([&] { rt::define_field(2, {{2, &second}}); }), 54);
  EXPECT_EQ(error_of([&] { rt::define_field(0, {{-1, &second}}); }), 54);  // the begin step first
  EXPECT_EQ(error_of([&] { rt::define_field(1, {{128, &second}}); }), 0);  // begins again at 0
}

TEST_F(RecordFiles, WidthZeroMakesAnEmptyUnboundText) {
  fs_.add(kCfg);
  rt::TextVar var;
  var.assign("content");
  rt::open_random("KORANTIX.CFG", 1, -1);
  rt::define_field(1, {{0, &var}});
  EXPECT_FALSE(var.is_field());
  EXPECT_EQ(var.view(), "");
}

TEST_F(RecordFiles, RebindingDetachesFromTheEarlierBuffer) {
  fs_.add(kCfg, "1111");
  fs_.add("C:\\ZR30\\OTHER.DAT", "2222");
  rt::TextVar var, overlap;
  rt::open_random("KORANTIX.CFG", 1, 4);
  rt::open_random("OTHER.DAT", 2, 4);
  rt::get_record(1);
  rt::get_record(2);
  rt::define_field(1, {{2, &var}});
  rt::define_field(2, {{3, &var}});
  rt::define_field(2, {{4, &overlap}});  // overlapping fields of two calls both stay bound
  rt::close_file({1});
  EXPECT_EQ(var.view(), "222");
  EXPECT_EQ(overlap.view(), "2222");
  rt::close_file({2});
  EXPECT_EQ(var.view(), "");
  EXPECT_EQ(overlap.view(), "");
}

TEST_F(RecordFiles, AssignmentAndDestructionDetachAField) {
  fs_.add(kCfg, "abcd");
  rt::TextVar kept;
  rt::open_random("KORANTIX.CFG", 1, 4);
  rt::get_record(1);
  {
    rt::TextVar scoped;
    rt::define_field(1, {{2, &scoped}, {2, &kept}});
  }  // its destructor unbinds it; the close below must not touch it
  kept.assign("own");
  EXPECT_FALSE(kept.is_field());
  EXPECT_EQ(rt::FileTable::find(1)->buffer(), "abcd");
  rt::close_file({1});
  EXPECT_EQ(kept.view(), "own");
}

// ---- Gets and puts ----------------------------------------------------------------------

TEST_F(RecordFiles, ReadsPastTheEndFillWithZeros) {
  fs_.add("C:\\ZR30\\LOG", std::string(100, 'x'));
  rt::TextVar record;
  rt::open_random("LOG", 1, 80);
  rt::define_field(1, {{80, &record}});
  rt::get_record(1, 2);
  EXPECT_EQ(record.view(), std::string(20, 'x') + std::string(60, '\0'));
  rt::get_record(1, 3);
  EXPECT_EQ(record.view(), std::string(80, '\0'));
  EXPECT_EQ(rt::file_length(1), 100);
  EXPECT_EQ(transfers(), (std::vector<std::string>{"read 80@80", "read 80@160"}));
}

TEST_F(RecordFiles, GetOfAnEmptyFileIsZeroBytes) {
  rt::TextVar two;
  rt::open_random("EMPTY", 1, -1);
  rt::define_field(1, {{2, &two}});
  rt::get_record(1, 1);
  EXPECT_EQ(two.view(), std::string(2, '\0'));
  EXPECT_EQ(rt::file_length(1), 0);
}

TEST_F(RecordFiles, PutBeyondTheEndWritesOnlyTheRecord) {
  rt::open_random("EMPTY", 1, 80);
  rt::put_record(1, 3);
  EXPECT_EQ(rt::file_length(1), 240);
  EXPECT_EQ(transfers(), (std::vector<std::string>{"write 80@160"}));
}

TEST_F(RecordFiles, SequentialRecordsFollowTheLastOne) {
  fs_.add("C:\\ZR30\\SEQ", std::string(1000, 's'));
  rt::open_random("SEQ", 1, 10);
  rt::get_record(1);     // record 1 right after the open
  rt::get_record(1, 3);
  rt::get_record(1);     // 4
  rt::put_record(1, 8);
  rt::get_record(1);     // 9
  rt::put_record(1);     // 10
  EXPECT_EQ(rt::FileTable::find(1)->next_record(), 10u);
  EXPECT_EQ(transfers(), (std::vector<std::string>{"read 10@0", "read 10@20", "read 10@30",
                                                   "write 10@70", "read 10@80", "write 10@90"}));
}

TEST_F(RecordFiles, RecordNumbersAndFileNumbers) {
  rt::open_random("F", 1, 255);
  EXPECT_EQ(error_of([] { rt::get_record(9, 0); }), 63);  // before the number is looked up
  EXPECT_EQ(error_of([] { rt::put_record(9, -1); }), 63);
  EXPECT_EQ(error_of([] { rt::get_record(9, 1); }), 52);
  EXPECT_EQ(error_of([] { rt::get_record(0); }), 52);
  EXPECT_EQ(error_of([] { rt::put_record(300); }), 52);
  EXPECT_EQ(error_of([] { rt::file_length(2); }), 52);
  // 16843009 records of 255 bytes end exactly at the last 32-bit offset.
  EXPECT_EQ(error_of([] { rt::get_record(1, 16843010); }), 0);
  EXPECT_EQ(transfers().back(), "read 255@4294967295");
  EXPECT_EQ(error_of([] { rt::get_record(1, 16843011); }), 63);
  EXPECT_EQ(error_of([] { rt::put_record(1, 0x7FFFFFFF); }), 63);
}

TEST_F(RecordFiles, RefusedTransfers) {
  rt_test::FakeFile& file = fs_.add(kCfg);
  rt::open_random("KORANTIX.CFG", 1, -1);
  const FailureCase cases[] = {
      {HostFailure::sharing_conflict, 70}, {HostFailure::access_refused, 75},
      {HostFailure::position_refused, 63}, {HostFailure::other, 75},
      {HostFailure::write_protected, 70},  {HostFailure::not_ready, 71},
      {HostFailure::unknown_media, 72},    {HostFailure::write_fault, 25},
      {HostFailure::device_failure, 57},   {HostFailure::no_such_unit, 68},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    file.read_failure = file.write_failure = c.failure;
    EXPECT_EQ(error_of([] { rt::get_record(1, 1); }), c.error);
    EXPECT_EQ(error_of([] { rt::put_record(1, 1); }), c.error);
  }
  EXPECT_NE(rt::FileTable::find(1), nullptr);  // a refused transfer does not close the file
}

TEST_F(RecordFiles, ShortWriteClosesTheFileThenDiskFull) {
  rt_test::FakeFile& file = fs_.add(kCfg);
  file.size_limit = 200;
  rt::TextVar field;
  rt::open_random("KORANTIX.CFG", 1, -1);
  rt::define_field(1, {{4, &field}});
  rt::put_record(1);
  EXPECT_EQ(error_of([] { rt::put_record(1); }), 61);
  EXPECT_EQ(rt::FileTable::find(1), nullptr);
  EXPECT_FALSE(field.is_field());
  EXPECT_EQ(field.view(), "");
  EXPECT_EQ(file.open_handles, 0);
  EXPECT_EQ(file.bytes.size(), 200u);  // what the host did write stays
  rt::open_random("KORANTIX.CFG", 1, -1);  // the number is free again
}

TEST_F(RecordFiles, DiskFullEvenWhenTheCloseIsRefused) {
  rt_test::FakeFile& file = fs_.add(kCfg);
  file.size_limit = 0;
  file.close_failure = HostFailure::access_refused;
  rt::open_random("KORANTIX.CFG", 1, -1);
  EXPECT_EQ(error_of([] { rt::put_record(1); }), 61);
  EXPECT_EQ(rt::FileTable::find(1), nullptr);
}

TEST_F(RecordFiles, LengthFailures) {
  rt_test::FakeFile& file = fs_.add(kCfg, "12345");
  rt::open_random("KORANTIX.CFG", 1, -1);
  rt::get_record(1, 2);
  EXPECT_EQ(rt::file_length(1), 5);
  EXPECT_EQ(rt::FileTable::find(1)->next_record(), 2u);  // the length leaves it alone
  const FailureCase cases[] = {{HostFailure::position_refused, 63}, {HostFailure::other, 63},
                               {HostFailure::device_failure, 57}, {HostFailure::not_ready, 71}};
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    file.size_failure = c.failure;
    EXPECT_EQ(error_of([] { rt::file_length(1); }), c.error);
  }
}

// ---- The close --------------------------------------------------------------------------

TEST_F(RecordFiles, CloseByNumberListOrAll) {
  for (const char* name : {"A", "B", "C"}) fs_.add(std::string("C:\\ZR30\\") + name);
  rt::open_random("A", 1, -1);
  rt::open_random("B", 2, -1);
  rt::open_random("C", 255, -1);
  rt::close_file({9, 0, -1, 256});  // numbers not open are passed over
  EXPECT_EQ(rt::FileTable::open_count(), 3);
  rt::close_file({255, 1});
  EXPECT_EQ(rt::FileTable::open_count(), 1);
  EXPECT_NE(rt::FileTable::find(2), nullptr);
  rt::open_random("A", 1, -1);
  rt::close_file({});
  EXPECT_EQ(rt::FileTable::open_count(), 0);
  for (const auto& [path, file] : fs_.files) EXPECT_EQ(file->open_handles, 0) << path;
}

TEST_F(RecordFiles, RefusedCloseFreesTheFileFirst) {
  fs_.add("C:\\ZR30\\A").close_failure = HostFailure::sharing_conflict;
  fs_.add("C:\\ZR30\\B").close_failure = HostFailure::access_refused;
  fs_.add("C:\\ZR30\\C");
  rt::TextVar field;
  rt::open_random("A", 1, -1);
  rt::open_random("B", 2, -1);
  rt::open_random("C", 3, -1);
  rt::define_field(1, {{5, &field}});
  EXPECT_EQ(error_of([] { rt::close_file({2}); }), 75);
  EXPECT_EQ(rt::FileTable::find(2), nullptr);
  EXPECT_EQ(error_of([] { rt::close_all_files(); }), 70);
  EXPECT_EQ(rt::FileTable::open_count(), 0);  // the rest are closed all the same
  EXPECT_EQ(field.view(), "");
}

// ---- On the real host -------------------------------------------------------------------

class RecordFilesOnHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rt::host_file_system().current_directory('C'))
      GTEST_SKIP() << "the temporary directory has a name without a DOS form";
  }
  void TearDown() override { error_of([] { rt::close_all_files(); }); }

  static void write_file(const char* name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  rt_test::ScratchDirectory scratch_;
};

TEST_F(RecordFilesOnHost, CreatesPutsAndReadsRecords) {
  rt::TextVar field;
  rt::open_random("activity.0010", 1, 80);
  EXPECT_TRUE(std::filesystem::exists("ACTIVITY.001"));
  EXPECT_EQ(rt::file_length(1), 0);
  rt::define_field(1, {{80, &field}});
  std::fill(field.mutable_bytes().begin(), field.mutable_bytes().end(), 'r');
  rt::put_record(1, 3);
  EXPECT_EQ(rt::file_length(1), 240);
  rt::close_file({1});
  EXPECT_EQ(read_file("ACTIVITY.001"), std::string(160, '\0') + std::string(80, 'r'));
}

TEST_F(RecordFilesOnHost, ReadOnlyFileOpensReadOnly) {
  if (::geteuid() == 0) GTEST_SKIP() << "root is not refused access";
  write_file("RO.DAT", std::string(10, 'o'));
  std::filesystem::permissions("RO.DAT", std::filesystem::perms::owner_read);
  rt::TextVar field;
  rt::open_random("RO.DAT", 1, 10);
  EXPECT_EQ(rt::FileTable::find(1)->access(), rt::Access::read_only);
  rt::define_field(1, {{10, &field}});
  rt::get_record(1);
  EXPECT_EQ(field.view(), std::string(10, 'o'));
  EXPECT_EQ(error_of([] { rt::put_record(1); }), 75);
}

TEST_F(RecordFilesOnHost, WriteOnlyFileOpensWriteOnly) {
  if (::geteuid() == 0) GTEST_SKIP() << "root is not refused access";
  write_file("WO.DAT", "");
  std::filesystem::permissions("WO.DAT", std::filesystem::perms::owner_write);
  rt::open_random("WO.DAT", 1, 10);
  EXPECT_EQ(rt::FileTable::find(1)->access(), rt::Access::write_only);
  EXPECT_EQ(error_of([] { rt::get_record(1); }), 75);
  rt::put_record(1, 1);
  EXPECT_EQ(rt::file_length(1), 10);
}

TEST_F(RecordFilesOnHost, UnreadableFileIsAnAccessError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root is not refused access";
  write_file("NONE.DAT", "");
  std::filesystem::permissions("NONE.DAT", std::filesystem::perms::none);
  EXPECT_EQ(error_of([] { rt::open_random("NONE.DAT", 1, -1); }), 75);
  std::filesystem::create_directory("locked");
  std::filesystem::permissions("locked", std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_exec);
  EXPECT_EQ(error_of([] { rt::open_random("locked\\NEW.DAT", 1, -1); }), 75);
}

TEST_F(RecordFilesOnHost, PathErrors) {
  std::filesystem::create_directory("subdir");
  EXPECT_EQ(error_of([] { rt::open_random("NODIR\\KORANTIX.CFG", 1, -1); }), 76);
  EXPECT_EQ(error_of([] { rt::open_random("subdir", 1, -1); }), 75);
  EXPECT_EQ(error_of([] { rt::open_random("D:\\KORANTIX.CFG", 1, -1); }), 68);
  EXPECT_EQ(rt::FileTable::open_count(), 0);
}

TEST_F(RecordFilesOnHost, FileSizeLimitMakesAShortWrite) {
  rt::TextVar field;
  rt::open_random("FULL.DAT", 4, 80);
  rt::define_field(4, {{80, &field}});
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit lowered = saved;
  lowered.rlim_cur = 100;
  ::setrlimit(RLIMIT_FSIZE, &lowered);
  rt::put_record(4);
  int error = error_of([] { rt::put_record(4); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(error, 61);
  EXPECT_EQ(rt::FileTable::find(4), nullptr);
  EXPECT_EQ(field.view(), "");
  EXPECT_EQ(std::filesystem::file_size("FULL.DAT"), 100u);
}

}  // namespace
