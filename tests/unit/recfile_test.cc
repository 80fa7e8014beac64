// Record files: the open with its order of checks, the access fallback and the create, field
// variables on the record buffer, numbered and sequential gets and puts, held puts and their
// final write, the length, the close, and the run-time errors that host failures become.  Most
// tests run on an in-memory host with injected failures; the last ones run on the real host in a
// scratch directory, those that need a refused access in a child process as a user whom file
// permissions bind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/base/notes.h"
#include "runtime/files/recfile.h"
#include "runtime/values/text_ops.h"
#include "support/case_names.h"
#include "support/error_of.h"
#include "support/fake_host_files.h"
#include "support/scratch_directory.h"

namespace {

using test_support::PrintTo;

using rt::HostAccess;
using rt::HostFailure;
using rt_test::error_of;
namespace err = rt::err;

// The tests open the short name KORANTIX.CFG and compare with this full path, since the fake
// host's current directory on C: is \ZR30 and the runtime resolves a name before it asks the host.
const std::string kCfg = "C:\\ZR30\\KORANTIX.CFG";

// Runs a test against the fake host, with the runtime's file table shared by all tests in the
// process. A test therefore has to leave that table empty for the next one, which TearDown sees to
// and checks.
class RecordFiles : public ::testing::Test {
 protected:
  // Runs before the members are destroyed, so the files close while the fake host is still
  // installed. error_of swallows the error here because several tests leave a close failure
  // injected; the count must come to 0 even then, since a refused close still frees its number.
  void TearDown() override {
    error_of([] { rt::close_all_files(); });
    EXPECT_EQ(rt::file_table().open_count(), 0);
  }

  // The log entries that record transfers ("read 80@160", "write ...").
  std::vector<std::string> transfers() const {
    // The offset after the @ counts bytes from 0, so record 3 of 80 bytes shows as 80@160, from (3
    // - 1) * 80. Opens, creates, sizes and syncs are left out, which lets a test compare just the
    // data moved.
    std::vector<std::string> out;
    for (const std::string& entry : fs_.log)
      if (entry.starts_with("read ") || entry.starts_with("write ")) out.push_back(entry);
    return out;
  }

  // Declared before installed_, which refers to it: members are destroyed in reverse order, so the
  // installation ends while the host it points to still exists.
  rt_test::FakeHostFileSystem fs_;
  rt_test::ScopedHostFileSystem installed_{fs_};
};

// ---- The open ---------------------------------------------------------------------------

struct OpenCase {
  // Shown by SCOPED_TRACE when a case fails; it says which check has to win.
  const char* what;
  const char* name;
  std::int16_t number;
  std::int16_t record_length;
  int error;
};

// Where a case breaks two rules at once, the error raised shows which check came first. The order
// is the name, the range of the number, a number already open, the record length, and last the
// device. For example, number 7 with record length 0 gives file_already_open, so the length was
// not looked at yet.
TEST_F(RecordFiles, OpenChecksInTheirOrder) {
  fs_.add(kCfg);
  rt::open_random("KORANTIX.CFG", 7, -1);  // number 7 is open throughout
  // Drops the entry of the open above, so that the log stays empty unless one of the refused opens
  // reaches the host.
  fs_.log.clear();
  const OpenCase cases[] = {
      {"empty name before the number", "", 0, 0, err::bad_file_name_or_number},
      {"refused name before the number", "A.B.C", 0, 0, err::bad_file_name},
      {"no current directory before the number", "E:X", 0, 0, err::device_unavailable},
      {"number 0", "X", 0, -1, err::bad_file_name_or_number},
      {"number 256", "X", 256, -1, err::bad_file_name_or_number},
      {"negative number", "X", -3, -1, err::bad_file_name_or_number},
      {"open number before the record length", "X", 7, 0, err::file_already_open},
      {"open number before the device", "LPT1:", 7, -1, err::file_already_open},
      {"record length 0", "X", 1, 0, err::illegal_function_call},
      {"record length below -1", "X", 1, -2, err::illegal_function_call},
      {"record length before the device", "LPT1:", 1, 0, err::illegal_function_call},
      {"device name", "LPT1:", 1, -1, err::device_unavailable},
      {"device name before the number", "LPT1:", 256, -1, err::bad_file_name_or_number},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of([&] { rt::open_random(c.name, c.number, c.record_length); }), c.error);
  }
  EXPECT_TRUE(fs_.log.empty()) << "the host was asked before the checks were done";
  // Only number 7 is left: a refused open adds nothing to the table.
  EXPECT_EQ(rt::file_table().open_count(), 1);
}

// The field is bound before the refused open and read after it, so the test would notice if the
// second open replaced the buffer or the handle of file 1. OTHER.DAT must not appear either,
// because the number is checked before the host could create anything.
TEST_F(RecordFiles, FileAlreadyOpenLeavesItWorking) {
  fs_.add(kCfg, std::string(128, 'c'));
  rt::TextVar field;
  rt::open_random("KORANTIX.CFG", 1, -1);
  rt::define_field(1, {{3, &field}});
  EXPECT_EQ(error_of([] { rt::open_random("OTHER.DAT", 1, 80); }), err::file_already_open);
  rt::get_record(1);
  EXPECT_EQ(field.view(), "ccc");
  EXPECT_EQ(fs_.files.count("C:\\ZR30\\OTHER.DAT"), 0u);
}

// A record length of -1 selects the default of 128 bytes. The name is given in lower case and must
// come out as the upper-case full path. next_record() is 0 after the open, so the first get
// without a number reads record 1.
TEST_F(RecordFiles, OpenMakesAnEmptyRecordFile) {
  fs_.add(kCfg, "existing content");
  rt::open_random("korantix.cfg", 1, -1);
  const rt::RecordFile* file = rt::file_table().find(1);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->number(), 1);
  EXPECT_EQ(file->path(), kCfg);
  EXPECT_EQ(file->access(), rt::HostAccess::read_write);
  EXPECT_EQ(file->record_length(), 128);
  EXPECT_EQ(file->next_record(), 0u);
  EXPECT_EQ(file->buffer(), std::string(128, '\0'));
  // One host call in all: the open neither reads a record nor asks for the size.
  EXPECT_EQ(fs_.log, (std::vector<std::string>{"open rw " + kCfg}));
  EXPECT_EQ(fs_.files[kCfg]->bytes, "existing content");  // never truncated
}

// The create alone does not leave the file open for records: the host is asked to open it a second
// time, and that second open decides the access, as CreatedFileStaysWhenTheReopenFails relies on.
TEST_F(RecordFiles, MissingFileIsCreatedThenOpened) {
  rt::open_random("NEW.DAT", 1, 80);
  EXPECT_EQ(fs_.log,
            (std::vector<std::string>{"open rw C:\\ZR30\\NEW.DAT", "create C:\\ZR30\\NEW.DAT",
                                      "open rw C:\\ZR30\\NEW.DAT"}));
  EXPECT_EQ(rt::file_length(1), 0);
}

// The open for reading only asks for read-only access alone and never creates: a missing file
// reads as an empty one, refuses every put, is not there afterwards and says it is missing.
TEST_F(RecordFiles, OpenForReadingNeverCreates) {
  // The first half opens a file that exists: the log must hold the read-only open and the one
  // read, with no attempt at read/write first.
  fs_.add(kCfg, std::string(128, 'x'));
  rt::open_for_reading("KORANTIX.CFG", 1, -1);
  EXPECT_EQ(rt::file_table().find(1)->access(), rt::HostAccess::read_only);
  EXPECT_FALSE(rt::file_missing(1));
  rt::get_record(1);
  EXPECT_EQ(rt::file_table().find(1)->buffer(), std::string(128, 'x'));
  EXPECT_EQ(fs_.log, (std::vector<std::string>{"open ro " + kCfg, "read 128@0"}));

  // The second half opens a name that does not exist. The log still holds just the open after a
  // length, a get and a put, so these are answered without the host: length 0, a record of zero
  // bytes, and an access error for the put.
  fs_.log.clear();
  rt::open_for_reading("NEW.DAT", 2, 80);
  EXPECT_TRUE(rt::file_missing(2));
  EXPECT_EQ(rt::file_length(2), 0);
  rt::get_record(2, 3);
  EXPECT_EQ(rt::file_table().find(2)->buffer(), std::string(80, '\0'));
  EXPECT_EQ(error_of([] { rt::put_record(2, 3); }), err::path_file_access_error);
  EXPECT_EQ(fs_.log, (std::vector<std::string>{"open ro C:\\ZR30\\NEW.DAT"}));
  EXPECT_EQ(fs_.files.count("C:\\ZR30\\NEW.DAT"), 0u);

  // Failures of the open are those of open_random.
  fs_.open_failure = HostFailure::path_not_found;
  // An injected path_not_found is an error, unlike a missing file in a directory that exists, and
  // it leaves number 3 unused.
  EXPECT_EQ(error_of([] { rt::open_for_reading("NEW.DAT", 3, 80); }), err::path_not_found);
  EXPECT_EQ(rt::file_table().find(3), nullptr);
}

// One pattern of refusals: which accesses the host denies and with which failure, then what the
// open should end with and the exact list of opens it should have tried.
struct FallbackCase {
  std::set<HostAccess> refused;
  HostFailure refusal;
  rt::HostAccess granted;
  int error;  // when nothing is granted
  std::vector<std::string> tried;
};

// The open asks for read/write, then write-only, then read-only, and stops at the first one
// granted. When all three are refused, the kind of refusal picks the error: access_refused becomes
// path_file_access_error, while sharing_conflict becomes permission_denied.
TEST_F(RecordFiles, AccessFallsBackToWriteOnlyThenReadOnly) {
  const std::string rw = "open rw " + kCfg, wo = "open wo " + kCfg, ro = "open ro " + kCfg;
  const std::set<HostAccess> all = {HostAccess::read_write, HostAccess::write_only,
                                    HostAccess::read_only};
  // clang-format off
  const FallbackCase cases[] = {
      {{HostAccess::read_write}, HostFailure::access_refused, rt::HostAccess::write_only, 0, {rw, wo}},
      {{HostAccess::read_write, HostAccess::write_only},
       HostFailure::access_refused,
       rt::HostAccess::read_only,
       0,
       {rw, wo, ro}},
      {{HostAccess::read_write, HostAccess::write_only},
       HostFailure::write_protected,
       rt::HostAccess::read_only,
       0,
       {rw, wo, ro}},
      {all, HostFailure::access_refused, {}, err::path_file_access_error, {rw, wo, ro}},
      {all, HostFailure::sharing_conflict, {}, err::permission_denied, {rw, wo, ro}},
  };
  // clang-format on
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.tried));
    fs_.add(kCfg);
    fs_.refused = c.refused;
    fs_.refusal = c.refusal;
    // Each case compares the whole log, so entries of the case before have to go.
    fs_.log.clear();
    EXPECT_EQ(error_of([] { rt::open_random("KORANTIX.CFG", 1, -1); }), c.error);
    EXPECT_EQ(fs_.log, c.tried);
    // granted has a meaning only when the open succeeded; the cases that refuse everything leave
    // it value-initialized and check that number 1 stayed free instead.
    if (c.error == 0) {
      EXPECT_EQ(rt::file_table().find(1)->access(), c.granted);
    } else {
      EXPECT_EQ(rt::file_table().find(1), nullptr);
    }
    // Frees number 1 for the next case. After a failed open nothing is open under it, and the
    // close passes over such a number, so both kinds of case can share this line.
    rt::close_file({1});
  }
}

// A host failure and the run-time error it must become. The open, create, transfer and length
// tests each have their own table, because the same failure can map to different errors depending
// on the operation.
struct FailureCase {
  HostFailure failure;
  int error;
};

// These failures end the open at once. KORANTIX.CFG is not added to the host, so a runtime that
// took such a failure for a missing file would go on to create it, and the log would have more
// than the one entry.
TEST_F(RecordFiles, OpenFailuresOtherThanRefusals) {
  const FailureCase cases[] = {
      {HostFailure::path_not_found, err::path_not_found},
      {HostFailure::no_handles, err::path_file_access_error},
      {HostFailure::directory_full, err::path_file_access_error},
      {HostFailure::other, err::path_file_access_error},
      {HostFailure::no_such_unit, err::device_unavailable},
      {HostFailure::not_ready, err::disk_not_ready},
      {HostFailure::unknown_media, err::disk_media_error},
      {HostFailure::write_fault, err::device_fault},
      {HostFailure::device_failure, err::device_io_error},
      {HostFailure::out_of_memory, err::out_of_memory},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    fs_.open_failure = c.failure;
    fs_.log.clear();
    EXPECT_EQ(error_of([] { rt::open_random("KORANTIX.CFG", 1, -1); }), c.error);
    EXPECT_EQ(fs_.log.size(), 1u) << "no fallback and no create after such a failure";
    EXPECT_EQ(rt::file_table().find(1), nullptr);
  }
}

// NEW.DAT does not exist, so each open goes on to the create, where the injected failure strikes.
// The mapping differs from that of the open: directory_full is too_many_files here but
// path_file_access_error there, and path_not_found is path_file_access_error here but keeps its
// own error there.
TEST_F(RecordFiles, CreateFailures) {
  const FailureCase cases[] = {
      {HostFailure::directory_full, err::too_many_files},
      {HostFailure::access_refused, err::path_file_access_error},
      {HostFailure::path_not_found, err::path_file_access_error},
      {HostFailure::no_handles, err::path_file_access_error},
      {HostFailure::write_protected, err::permission_denied},
      {HostFailure::not_ready, err::disk_not_ready},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    fs_.create_failure = c.failure;
    EXPECT_EQ(error_of([] { rt::open_random("NEW.DAT", 1, -1); }), c.error);
    EXPECT_EQ(rt::file_table().find(1), nullptr);
  }
}

// The refusals apply to opens and not to the create, so the file comes into being and then cannot
// be opened with any access. The failed open does not remove it again, and a later open under the
// same number finds it there.
TEST_F(RecordFiles, CreatedFileStaysWhenTheReopenFails) {
  fs_.refused = {HostAccess::read_write, HostAccess::write_only, HostAccess::read_only};
  EXPECT_EQ(error_of([] { rt::open_random("NEW.DAT", 3, -1); }), err::path_file_access_error);
  EXPECT_EQ(fs_.files.count("C:\\ZR30\\NEW.DAT"), 1u);
  EXPECT_EQ(rt::file_table().find(3), nullptr);  // the number stays free
  fs_.refused.clear();
  rt::open_random("NEW.DAT", 3, -1);
  EXPECT_NE(rt::file_table().find(3), nullptr);
}

// ---- Field variables --------------------------------------------------------------------

TEST_F(RecordFiles, FieldsAreSlicesOfTheRecordBuffer) {
  // The widths 2 and 126 add up to exactly the 128 bytes of the record, so the two variables cover
  // the whole buffer. Neither holds a copy: the get below changes what both show without a new
  // define_field.
  fs_.add(kCfg, "AB" + std::string(126, 'd'));
  rt::TextVar count, directory;
  // Gives the variable a text of its own first, to show that binding replaces it: afterwards it is
  // the 2 zero bytes of the buffer and not the 3 bytes of "old".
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

// Pairs are bound one after the other. The first takes bytes 0 and 1, the second would need 2 +
// 127 = 129 of 128 bytes and raises the error, which does not undo the first.
TEST_F(RecordFiles, FieldOverflowKeepsEarlierPairsBound) {
  fs_.add(kCfg);
  rt::TextVar first, second;
  rt::open_random("KORANTIX.CFG", 1, -1);
  EXPECT_EQ(error_of([&] {
              rt::define_field(1, {{2, &first}, {127, &second}});
            }),
            err::field_overflow);
  EXPECT_TRUE(first.is_field());
  EXPECT_FALSE(second.is_field());
  // The two checks that follow part the errors: a negative width on an open file is
  // illegal_function_call, while a file number that is not open is bad_file_mode, whatever the
  // width.
  EXPECT_EQ(error_of([&] { rt::define_field(1, {{-1, &second}}); }), err::illegal_function_call);
  EXPECT_EQ(error_of([&] { rt::define_field(2, {{2, &second}}); }), err::bad_file_mode);
  EXPECT_EQ(error_of([&] {
              rt::define_field(0, {{-1, &second}});
            }),
            err::bad_file_mode);                                           // the begin step first
  EXPECT_EQ(error_of([&] { rt::define_field(1, {{128, &second}}); }), 0);  // begins again at 0
}

// A width of 0 still replaces the old text: the variable ends up empty, with no tie to the buffer
// that a later get or close could act on.
TEST_F(RecordFiles, WidthZeroMakesAnEmptyUnboundText) {
  fs_.add(kCfg);
  rt::TextVar var;
  var.assign("content");
  rt::open_random("KORANTIX.CFG", 1, -1);
  rt::define_field(1, {{0, &var}});
  EXPECT_FALSE(var.is_field());
  EXPECT_EQ(var.view(), "");
}

// var moves from file 1 to file 2. If file 1 still listed it as one of its fields, closing file 1
// would empty it; instead it must go on showing the bytes of file 2 until that file is closed.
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
  // Closing a file empties the fields still bound to it, because the buffer they point into goes
  // away.
  EXPECT_EQ(var.view(), "");
  EXPECT_EQ(overlap.view(), "");
}

// A field can stop being one before its file is closed, by going out of scope or by taking a text
// of its own. Both have to remove it from the file, or the close would reach into a destroyed
// variable or wipe a text that is no longer a field.
TEST_F(RecordFiles, AssignmentAndDestructionDetachAField) {
  fs_.add(kCfg, "abcd");
  rt::TextVar kept;
  rt::open_random("KORANTIX.CFG", 1, 4);
  rt::get_record(1);
  {
    rt::TextVar scoped;
    rt::define_field(1, {{2, &scoped}, {2, &kept}});
  }  // its destructor unbinds it; the close below must not touch it
  // The assignment goes to storage of the variable's own. Bytes 3 and 4 of the buffer, which it
  // was bound to, keep their "cd".
  kept.assign("own");
  EXPECT_FALSE(kept.is_field());
  EXPECT_EQ(rt::file_table().find(1)->buffer(), "abcd");
  rt::close_file({1});
  EXPECT_EQ(kept.view(), "own");
}

// ---- Gets and puts ----------------------------------------------------------------------

TEST_F(RecordFiles, ReadsPastTheEndFillWithZeros) {
  // With 100 bytes in the file, record 2 covers bytes 80 to 159: 20 come from the file and 60 are
  // filled with zeros. Record 3 starts at 160, past the end, and is all zeros. Neither get is an
  // error or makes the file longer.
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

// A record buffer is the same whatever its length, kept with the file or allocated: zero bytes
// at the open, every byte of the record a field can reach, read and written whole.
TEST_F(RecordFiles, RecordsOfEveryLengthRoundTrip) {
  // 79, 80 and 81 stand close together, and 1 and 1024 far apart, so that a buffer handled
  // differently by size would show it at one of them.
  const std::int16_t lengths[] = {1, 79, 80, 81, 128, 255, 1024};
  for (const std::int16_t length : lengths) {
    SCOPED_TRACE(length);
    const auto size = static_cast<std::size_t>(length);
    // One and a half records: for length 81 that is 81 bytes of r and 40 of s. For length 1 the
    // half rounds down to nothing, and record 2 is then a single zero byte.
    fs_.add("C:\\ZR30\\DATA", std::string(size, 'r') + std::string(size / 2, 's'));
    rt::TextVar record;
    rt::open_random("DATA", 1, length);
    rt::define_field(1, {{length, &record}});
    EXPECT_EQ(record.view(), std::string(size, '\0'));
    // One byte more than the record must be refused, so the usable buffer ends where the record
    // does. The refused call leaves the earlier binding in place, and the lines below go on using
    // it.
    EXPECT_EQ(error_of([&] {
                rt::define_field(1, {{static_cast<std::int16_t>(length + 1), &record}});
              }),
              err::field_overflow);
    rt::get_record(1, 2);
    EXPECT_EQ(record.view(), std::string(size / 2, 's') + std::string(size - size / 2, '\0'));
    // Writes the last byte of the record, the one a buffer cut short would lose, and then puts it
    // as record 3, which starts at byte 2 * size.
    record.mutable_bytes()[size - 1] = 'w';
    rt::put_record(1, 3);
    EXPECT_EQ(fs_.files["C:\\ZR30\\DATA"]->bytes.substr(2 * size),
              std::string(size / 2, 's') + std::string(size - size / 2 - 1, '\0') + "w");
    rt::close_file({1});
    // The next length starts from a file of its own content, with number 1 closed just before.
    fs_.files.clear();
  }
}

// EMPTY does not exist beforehand: the open creates it, and a get of its first record is answered
// with zeros although there is nothing to read. The length stays 0 afterwards.
TEST_F(RecordFiles, GetOfAnEmptyFileIsZeroBytes) {
  rt::TextVar two;
  rt::open_random("EMPTY", 1, -1);
  rt::define_field(1, {{2, &two}});
  rt::get_record(1, 1);
  EXPECT_EQ(two.view(), std::string(2, '\0'));
  EXPECT_EQ(rt::file_length(1), 0);
}

// Record 3 of 80 bytes runs from byte 160 to 239, so the length becomes 240. The log shows a
// single write: the runtime does not fill in records 1 and 2 itself.
TEST_F(RecordFiles, PutBeyondTheEndWritesOnlyTheRecord) {
  rt::open_random("EMPTY", 1, 80);
  rt::put_record(1, 3);
  EXPECT_EQ(rt::file_length(1), 240);
  EXPECT_EQ(transfers(), (std::vector<std::string>{"write 80@160"}));
}

// Gets and puts share one position. A call without a number takes the record after the last one
// transferred, and a call with a number moves the position there. Record n of 10 bytes starts at
// (n - 1) * 10, which gives the offsets in the log.
TEST_F(RecordFiles, SequentialRecordsFollowTheLastOne) {
  fs_.add("C:\\ZR30\\SEQ", std::string(1000, 's'));
  rt::open_random("SEQ", 1, 10);
  rt::get_record(1);  // record 1 right after the open
  rt::get_record(1, 3);
  rt::get_record(1);  // 4
  rt::put_record(1, 8);
  rt::get_record(1);  // 9
  rt::put_record(1);  // 10
  // After record 10 the value is 10: it counts from 0, so it is the index of record 11.
  EXPECT_EQ(rt::file_table().find(1)->next_record(), 10u);
  EXPECT_EQ(transfers(), (std::vector<std::string>{"read 10@0", "read 10@20", "read 10@30",
                                                   "write 10@70", "read 10@80", "write 10@90"}));
}

// File 9 is not open, yet a record number of 0 or -1 given with it raises bad_record_number, so
// the record number is checked first. With a valid record number the same file gives
// bad_file_name_or_number.
TEST_F(RecordFiles, RecordNumbersAndFileNumbers) {
  rt::open_random("F", 1, 255);
  EXPECT_EQ(error_of([] { rt::get_record(9, 0); }),
            err::bad_record_number);  // before the number is looked up
  EXPECT_EQ(error_of([] { rt::put_record(9, -1); }), err::bad_record_number);
  EXPECT_EQ(error_of([] { rt::get_record(9, 1); }), err::bad_file_name_or_number);
  EXPECT_EQ(error_of([] { rt::get_record(0); }), err::bad_file_name_or_number);
  EXPECT_EQ(error_of([] { rt::put_record(300); }), err::bad_file_name_or_number);
  EXPECT_EQ(error_of([] { rt::file_length(2); }), err::bad_file_name_or_number);
  // 16843009 records of 255 bytes end exactly at the last 32-bit offset.
  EXPECT_EQ(error_of([] { rt::get_record(1, 16843010); }), 0);
  EXPECT_EQ(transfers().back(), "read 255@4294967295");
  // The limit is on where a record starts. Record 16843010 starts at 16843009 * 255 = 4294967295,
  // the largest 32-bit offset, and is still accepted; the next one starts 255 bytes further and is
  // refused.
  EXPECT_EQ(error_of([] { rt::get_record(1, 16843011); }), err::bad_record_number);
  EXPECT_EQ(error_of([] { rt::put_record(1, 0x7FFFFFFF); }), err::bad_record_number);
}

// A get and a put turn the same host failure into the same error, so one table serves both.
TEST_F(RecordFiles, RefusedTransfers) {
  rt_test::FakeFile& file = fs_.add(kCfg);
  rt::open_random("KORANTIX.CFG", 1, -1);
  const FailureCase cases[] = {
      {HostFailure::sharing_conflict, err::permission_denied},
      {HostFailure::access_refused, err::path_file_access_error},
      {HostFailure::position_refused, err::bad_record_number},
      {HostFailure::other, err::path_file_access_error},
      {HostFailure::write_protected, err::permission_denied},
      {HostFailure::not_ready, err::disk_not_ready},
      {HostFailure::unknown_media, err::disk_media_error},
      {HostFailure::write_fault, err::device_fault},
      {HostFailure::device_failure, err::device_io_error},
      {HostFailure::no_such_unit, err::device_unavailable},
      {HostFailure::out_of_memory, err::out_of_memory},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    // Sets both faults on the open file, so that neither needs a new open for each case.
    file.read_failure = file.write_failure = c.failure;
    EXPECT_EQ(error_of([] { rt::get_record(1, 1); }), c.error);
    EXPECT_EQ(error_of([] { rt::put_record(1, 1); }), c.error);
  }
  EXPECT_NE(rt::file_table().find(1), nullptr);  // a refused transfer does not close the file
}

// Of 200 bytes the first put takes 128, and the second finds room for 72. A write that comes up
// short closes the file before the error is raised: its fields are emptied, the handle is given
// back and the number is free.
TEST_F(RecordFiles, ShortWriteClosesTheFileThenDiskFull) {
  rt_test::FakeFile& file = fs_.add(kCfg);
  file.size_limit = 200;
  rt::TextVar field;
  rt::open_random("KORANTIX.CFG", 1, -1);
  rt::define_field(1, {{4, &field}});
  rt::put_record(1);
  EXPECT_EQ(error_of([] { rt::put_record(1); }), err::disk_full);
  EXPECT_EQ(rt::file_table().find(1), nullptr);
  EXPECT_FALSE(field.is_field());
  EXPECT_EQ(field.view(), "");
  EXPECT_EQ(file.open_handles, 0);
  EXPECT_EQ(file.bytes.size(), 200u);      // what the host did write stays
  rt::open_random("KORANTIX.CFG", 1, -1);  // the number is free again
}

// Nothing fits, and the close that follows the short write fails as well. The caller must hear of
// the full disk and not of the close, and the number must be free in spite of both.
TEST_F(RecordFiles, DiskFullEvenWhenTheCloseIsRefused) {
  rt_test::FakeFile& file = fs_.add(kCfg);
  file.size_limit = 0;
  file.close_failure = HostFailure::access_refused;
  rt::open_random("KORANTIX.CFG", 1, -1);
  EXPECT_EQ(error_of([] { rt::put_record(1); }), err::disk_full);
  EXPECT_EQ(rt::file_table().find(1), nullptr);
}

TEST_F(RecordFiles, LengthFailures) {
  rt_test::FakeFile& file = fs_.add(kCfg, "12345");
  rt::open_random("KORANTIX.CFG", 1, -1);
  // Puts the position at record 2, past the 5 bytes of the file, so that a length taken by moving
  // that position would show up in next_record() below.
  rt::get_record(1, 2);
  EXPECT_EQ(rt::file_length(1), 5);
  EXPECT_EQ(rt::file_table().find(1)->next_record(), 2u);  // the length leaves it alone
  // HostFailure::other becomes bad_record_number here, whereas a get or put turns it into
  // path_file_access_error.
  const FailureCase cases[] = {{HostFailure::position_refused, err::bad_record_number},
                               {HostFailure::other, err::bad_record_number},
                               {HostFailure::device_failure, err::device_io_error},
                               {HostFailure::not_ready, err::disk_not_ready},
                               {HostFailure::out_of_memory, err::out_of_memory}};
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    file.size_failure = c.failure;
    EXPECT_EQ(error_of([] { rt::file_length(1); }), c.error);
  }
}

// ---- The close --------------------------------------------------------------------------

TEST_F(RecordFiles, CloseByNumberListOrAll) {
  // The numbers 1, 2 and 255 include both ends of the valid range.
  for (const char* name : {"A", "B", "C"}) fs_.add(std::string("C:\\ZR30\\") + name);
  rt::open_random("A", 1, -1);
  rt::open_random("B", 2, -1);
  rt::open_random("C", 255, -1);
  rt::close_file({9, 0, -1, 256});  // numbers not open are passed over
  EXPECT_EQ(rt::file_table().open_count(), 3);
  rt::close_file({255, 1});
  EXPECT_EQ(rt::file_table().open_count(), 1);
  EXPECT_NE(rt::file_table().find(2), nullptr);
  rt::open_random("A", 1, -1);
  // An empty list closes every open file, here numbers 1 and 2. Number 1 was closed and opened
  // again before, which shows that a close makes its number usable at once.
  rt::close_file({});
  EXPECT_EQ(rt::file_table().open_count(), 0);
  // The table alone would not show a handle left behind, so the host's own count is checked for
  // each file.
  for (const auto& [path, file] : fs_.files) EXPECT_EQ(file->open_handles, 0) << path;
}

// A and B refuse to close, and C does not. Closing 2 raises the error of B but frees it all the
// same. close_all_files then meets the refusal of A, still closes C, and raises the error of A
// once it is through.
TEST_F(RecordFiles, RefusedCloseFreesTheFileFirst) {
  fs_.add("C:\\ZR30\\A").close_failure = HostFailure::sharing_conflict;
  fs_.add("C:\\ZR30\\B").close_failure = HostFailure::access_refused;
  fs_.add("C:\\ZR30\\C");
  rt::TextVar field;
  rt::open_random("A", 1, -1);
  rt::open_random("B", 2, -1);
  rt::open_random("C", 3, -1);
  rt::define_field(1, {{5, &field}});
  EXPECT_EQ(error_of([] { rt::close_file({2}); }), err::path_file_access_error);
  EXPECT_EQ(rt::file_table().find(2), nullptr);
  EXPECT_EQ(error_of([] { rt::close_all_files(); }), err::permission_denied);
  EXPECT_EQ(rt::file_table().open_count(), 0);  // the rest are closed all the same
  EXPECT_EQ(field.view(), "");
}

// ---- Held puts and their final write ----------------------------------------------------

// An 80-byte record of one letter.
std::string line_of(char c) { return std::string(80, c); }

// Tests puts that are collected in memory and reach the file together in write_held_records. The
// screen file has five records, and the two held puts cover both situations: record 2 replaces old
// bytes, record 6 adds bytes beyond the old end.
class HeldPuts : public RecordFiles {
 protected:
  // C:\ZR30\V.BBS of five lines, a to e, open as file 4 with 80-byte records, puts held, and
  // records 2 and 6 put (6 beyond the end) from a buffer of x and then y.
  rt_test::FakeFile& open_with_two_held() {
    // The reference stays usable after the runtime closes the file, since the fake host owns it;
    // tests use it to compare the bytes and to inject faults.
    rt_test::FakeFile& file = fs_.add(kScreen, kBefore);
    rt::open_random("V.BBS", 4, 80);
    rt::define_field(4, {{80, &line_}});
    rt::hold_puts(4);
    // Fills the record buffer through its field. The same buffer is filled again with y before the
    // second put, so a held put has to keep its own copy of the bytes and not a reference to the
    // buffer.
    rt::left_justify(line_, line_of('x'));
    rt::put_record(4, 2);
    rt::left_justify(line_, line_of('y'));
    rt::put_record(4, 6);
    return file;
  }
  const std::string kScreen = "C:\\ZR30\\V.BBS";
  const std::string kBefore =
      line_of('a') + line_of('b') + line_of('c') + line_of('d') + line_of('e');
  // Record 2 changed and record 6 added: 480 bytes against the 400 of kBefore.
  const std::string kAfter =
      line_of('a') + line_of('x') + line_of('c') + line_of('d') + line_of('e') + line_of('y');
  rt::TextVar line_;
};

// A get of a record with a held put returns the held bytes, and any other record comes from the
// file. The length counts the held record 6 too, 6 * 80 = 480, although the file still has 400
// bytes. A close without write_held_records throws the held puts away.
TEST_F(HeldPuts, LeaveTheFileAsItIsAndAreSeenByGetsAndTheLength) {
  rt_test::FakeFile& file = open_with_two_held();
  EXPECT_EQ(file.bytes, kBefore);
  for (const std::string& transfer : transfers()) EXPECT_FALSE(transfer.starts_with("write"));
  rt::get_record(4, 2);
  EXPECT_EQ(line_.view(), line_of('x'));
  rt::get_record(4, 3);
  EXPECT_EQ(line_.view(), line_of('c'));
  EXPECT_EQ(rt::file_length(4), 6 * 80);
  rt::close_file({4});  // dropped
  EXPECT_EQ(file.bytes, kBefore);
}

// The old bytes go into the journal V.JNL, which is durable before the first record is written
// and removed after their sync.
TEST_F(HeldPuts, AreWrittenInOrderUnderAJournalAfterTheOldBytesAreReadThenSynced) {
  rt_test::FakeFile& file = open_with_two_held();
  // The expected list starts with the final write, so what the open did is dropped.
  fs_.log.clear();
  rt::write_held_records(4);
  EXPECT_EQ(file.bytes, kAfter);
  // Only record 2 is read for its old bytes: record 6 starts at byte 400, where the old file ends,
  // so shortening the file is enough to take it back. The journal must be synced and closed before
  // the first write to the file, and the file synced before the journal is removed; otherwise a
  // cut in between could leave a half-changed file with nothing to restore it from.
  const std::vector<std::string> expected = {"size",
                                             "read 80@80",
                                             "create C:\\ZR30\\V.JNL",
                                             "open rw C:\\ZR30\\V.JNL",
                                             "size",
                                             "write 308@0",
                                             "sync all",
                                             "close",
                                             "write 80@80",
                                             "write 80@400",
                                             "sync data",
                                             "remove C:\\ZR30\\V.JNL"};
  std::vector<std::string> log = fs_.log;
  EXPECT_EQ(log, expected);
  rt::close_file({4});
}

TEST_F(HeldPuts, OfAFileTheOpenCreatedSyncTheWholeFileAndItsDirectory) {
  rt::open_random("NEW.BBS", 4, 80);
  rt::hold_puts(4);
  // The record is put without being filled, so it is the 80 zero bytes the buffer holds after the
  // open.
  rt::put_record(4, 1);
  rt::write_held_records(4);
  // For a file made by this open the last sync is "sync all", where a file that was there before
  // gets "sync data".
  const std::vector<std::string> last(fs_.log.end() - 2, fs_.log.end());
  EXPECT_EQ(last, (std::vector<std::string>{"sync all", "remove C:\\ZR30\\NEW.JNL"}));
  EXPECT_EQ(fs_.files.at("C:\\ZR30\\NEW.BBS")->bytes, std::string(80, '\0'));
}

// The host grants only read access. The error must come at the put, where the program expects it,
// and not wait until write_held_records.
TEST_F(HeldPuts, OnAReadOnlyFileFailAtThePutAsAWriteWould) {
  fs_.add(kScreen, kBefore);
  fs_.refused = {HostAccess::read_write, HostAccess::write_only};
  rt::open_random("V.BBS", 4, 80);
  rt::hold_puts(4);
  EXPECT_EQ(error_of([] { rt::put_record(4, 2); }), err::path_file_access_error);
}

// In a run that changes nothing, open_random opens for reading only and creates nothing, takes
// no lock, and keeps every put without a write: the held records stay for the frame to show.
TEST_F(HeldPuts, InARunThatChangesNothingAreKeptAndNeverWritten) {
  // The file mode holds for the whole process. The destructor puts it back even when the ASSERT
  // below leaves the test early, so the tests after this one do not run in the wrong mode.
  struct ModeBack {
    ~ModeBack() { rt::set_file_mode(rt::FileMode::update); }
  } mode_back;
  rt::set_file_mode(rt::FileMode::change_nothing);
  rt_test::FakeFile& file = open_with_two_held();
  // Another holder has the lock on the host, yet lock_file answers taken: in this mode the host is
  // not asked.
  file.lock = rt::HostLock::held;
  EXPECT_EQ(rt::lock_file(4), rt::HostLock::taken);
  rt::write_held_records(4);
  EXPECT_EQ(file.bytes, kBefore);
  // write_held_records has run, and the two records are still kept, in order of their record
  // numbers and each with the bytes it was put with.
  const std::vector<rt::KeptRecord> kept = rt::held_records(4);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].record, 2);
  EXPECT_EQ(kept[0].bytes, line_of('x'));
  EXPECT_EQ(kept[1].record, 6);
  EXPECT_EQ(kept[1].bytes, line_of('y'));
  EXPECT_EQ(rt::file_base_name(4), "V.BBS");

  rt::open_random("NEW.BBS", 5, 80);
  rt::put_record(5, 1);  // kept without hold_puts
  EXPECT_EQ(rt::held_records(5).size(), 1u);
  // The two read-only opens are all the host ever saw in this test: no create for the missing
  // NEW.BBS, no lock, read, size or write.
  EXPECT_EQ(fs_.log, (std::vector<std::string>{"open ro " + kScreen, "open ro C:\\ZR30\\NEW.BBS"}));
  EXPECT_EQ(fs_.files.count("C:\\ZR30\\NEW.BBS"), 0u);
}

// A final write that fails, wherever it fails, leaves the file byte for byte and to its length
// as it was, and raises the failure; only a full disk closes the file.  Where the rollback
// itself fails, the journal stays for the next run; everywhere else it is gone.
struct HeldFailureCase {
  // Names the test instance; closed and journal_kept below say what state the failed write must
  // leave behind.
  const char* name;
  // A plain function pointer, which the lambdas of the table convert to because they capture
  // nothing. It gets both the host and the file, as some faults sit in the file's writes and syncs
  // and others in creating or removing the journal.
  void (*fault)(rt_test::FakeHostFileSystem& fs, rt_test::FakeFile& file);
  int error;
  bool closed;
  bool journal_kept;
};

class HeldFailure : public HeldPuts, public ::testing::WithParamInterface<HeldFailureCase> {};

// The fault is set after the two puts are held, so it strikes in the final write alone. With
// ShortWrite, for example, the limit of 440 lets record 2 in and stops record 6 after 40 of its 80
// bytes; the rollback must then restore record 2 and cut the file back to 400 bytes.
TEST_P(HeldFailure, RollsTheFileBackAndRaises) {
  const HeldFailureCase& c = GetParam();
  rt_test::FakeFile& file = open_with_two_held();
  c.fault(fs_, file);
  EXPECT_EQ(error_of([] { rt::write_held_records(4); }), c.error);
  // Clears the faults that could also stop a second attempt, as if the device worked again; a
  // size_limit of -1 means no limit. The file's bytes are not touched by this.
  file.write_failure = HostFailure::none;
  file.sync_failure = HostFailure::none;
  file.size_limit = -1;
  fs_.remove_failure = HostFailure::none;
  // A full disk met while writing closes the file, as a short write of an ordinary put does; after
  // the other failures number 4 must still be open.
  EXPECT_EQ(rt::file_table().find(4) == nullptr, c.closed);
  EXPECT_EQ(fs_.files.count("C:\\ZR30\\V.JNL"), c.journal_kept ? 1u : 0u);
  if (c.journal_kept) {
    // The next open rolls back what this one could not.
    error_of([] { rt::close_all_files(); });
    // Plays the next run: after a fresh open, roll_back_journal finds the journal beside the file,
    // restores the old bytes, returns the host's path of the file and removes the journal.
    rt::open_random("V.BBS", 4, 80);
    EXPECT_EQ(rt::roll_back_journal(4), "/fake/file");
    EXPECT_EQ(fs_.files.count("C:\\ZR30\\V.JNL"), 0u);
  }
  EXPECT_EQ(file.bytes, kBefore);
}

using rt_test::FakeFile;
using rt_test::FakeHostFileSystem;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Faults, HeldFailure,
    ::testing::Values(
        // Record 2 goes in, record 6 stops half way beyond the old end.
        HeldFailureCase{"ShortWrite", [](FakeHostFileSystem&, FakeFile& f) { f.size_limit = 440; }, err::disk_full, true, false},
        // Every write of the file fails, those of the rollback too.
        HeldFailureCase{"WriteFailed", [](FakeHostFileSystem&, FakeFile& f) { f.write_failure = HostFailure::device_failure; }, err::device_io_error, false, true},
        HeldFailureCase{"OldBytesUnreadable", [](FakeHostFileSystem&, FakeFile& f) { f.read_failure = HostFailure::device_failure; }, err::device_io_error, false, false},
        HeldFailureCase{"SyncFailed", [](FakeHostFileSystem&, FakeFile& f) { f.sync_failure = HostFailure::device_failure; }, err::device_io_error, false, true},
        HeldFailureCase{"SyncWithoutRoom", [](FakeHostFileSystem&, FakeFile& f) { f.sync_failure = HostFailure::disk_full; }, err::disk_full, false, true},
        // The directory takes no journal: refused before the file is touched.
        HeldFailureCase{"JournalRefused", [](FakeHostFileSystem& fs, FakeFile&) { fs.create_failure = HostFailure::access_refused; }, err::path_file_access_error, false, false},
        HeldFailureCase{"NoRoomForTheJournal", [](FakeHostFileSystem& fs, FakeFile&) { fs.create_failure = HostFailure::directory_full; }, err::disk_full, true, false},
        // The journal cannot be removed after the update: the update is taken back, and the
        // journal that stays restores what the file already holds.
        HeldFailureCase{"JournalNotRemoved", [](FakeHostFileSystem& fs, FakeFile&) { fs.remove_failure = HostFailure::device_failure; }, err::device_io_error, false, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });
// clang-format on

// Once the held records are durable, a close that the host refuses no longer fails the run: it
// becomes a note for the end.  A put after the write makes the file's close count again.
TEST_F(HeldPuts, ACloseRefusedAfterTheWriteIsANote) {
  rt_test::FakeFile& file = open_with_two_held();
  rt::write_held_records(4);
  // Set after the final write has succeeded, so the close is the only thing that fails.
  file.close_failure = HostFailure::device_failure;
  testing::internal::CaptureStderr();
  EXPECT_EQ(error_of([] { rt::close_file({4}); }), 0);
  rt::write_notes();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Closing /fake/file failed (Device I/O error) after its update was made durable; the "
            "update stands.\n");
  // A fresh open carries nothing over from the update before it. As the close failure is still
  // injected, the last close raises it: this file has had no records made durable, and the put
  // after write_held_records is still held.
  rt::open_random("V.BBS", 4, 80);
  rt::hold_puts(4);
  rt::write_held_records(4);  // nothing held: nothing written, and nothing made durable anew
  rt::put_record(4, 1);
  EXPECT_EQ(error_of([] { rt::close_file({4}); }), err::device_io_error);
}

TEST_F(HeldPuts, TheLockIsTheHosts) {
  rt_test::FakeFile& file = fs_.add(kScreen, kBefore);
  rt::open_random("V.BBS", 4, 80);
  // lock_file hands on each of the host's three answers and does not turn held or unavailable into
  // an error; only a number that is not open raises one.
  for (rt::HostLock lock : {rt::HostLock::taken, rt::HostLock::held, rt::HostLock::unavailable}) {
    file.lock = lock;
    EXPECT_EQ(rt::lock_file(4), lock);
  }
  EXPECT_EQ(error_of([] { rt::lock_file(5); }), err::bad_file_name_or_number);
}

// ---- On the real host -------------------------------------------------------------------

class RecordFilesOnHost : public ::testing::Test {
 protected:
  // scratch_ is built before SetUp runs, so the current directory asked about here is already the
  // scratch directory. Without a DOS name for it no file could be opened by a DOS path, and the
  // tests are skipped rather than failed.
  void SetUp() override {
    if (!rt::host_file_system().current_directory('C'))
      GTEST_SKIP() << "the temporary directory has a name without a DOS form";
  }
  // Closes the files before scratch_ is destroyed, and ignores errors, since the test itself has
  // made its checks by then.
  void TearDown() override {
    error_of([] { rt::close_all_files(); });
  }

  static void write_file(const char* name, const std::string& bytes) {
    // The stream is a temporary that is closed at the end of this statement, so the bytes are in
    // the file before the runtime opens it.
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Enters the directory, which lets the tests name files without a path.
  test_support::ScratchDirectory scratch_{test_support::ScratchDirectory::Enter::yes};
};

// What a check run in a child process found wrong, one line per failed expectation.
class Findings {
 public:
  // A failed gtest expectation in a forked child would not count in the parent, so failures are
  // collected as text and sent over. Both values must have the same type T, which is why callers
  // write std::string("read-only") or std::int64_t{10}. The result lets a caller stop when going
  // on makes no sense, for instance after a failed open.
  template <class T>
  bool expect_eq(const char* what, const T& actual, const T& expected) {
    if (actual == expected) return true;
    text_ += std::string(what) + ": " + testing::PrintToString(actual) + ", expected " +
             testing::PrintToString(expected) + "\n";
    return false;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Exit statuses of the child that runs a check as an ordinary user.
constexpr int kCheckPassed = 0;
constexpr int kCheckFailed = 1;
// Tells the parent to skip the test instead of failing it.
constexpr int kNoOrdinaryUser = 2;

// Whether file permissions bind this process: a file without any rights cannot be read.
bool permissions_bind() {
  const char* probe = "PROBE.$$$";
  // Created with mode 0, which does not affect this first descriptor; only the second open below
  // is checked against the permissions. If the probe cannot even be made, the answer is false and
  // the test is skipped.
  int fd = ::open(probe, O_WRONLY | O_CREAT | O_EXCL, 0);
  if (fd < 0) return false;
  ::close(fd);
  fd = ::open(probe, O_RDONLY);
  const bool refused = fd < 0;
  if (fd >= 0) ::close(fd);
  ::unlink(probe);
  return refused;
}

// The child's side: become a user that permissions bind, run the check, report what it found.
[[noreturn]] void run_check_in_child(const std::function<std::string()>& check, int report) {
  // A root process gives up its extra groups first, then its group and its user last, because
  // after setuid it would no longer be allowed to change the other two.
  if (::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
    ::_exit(kNoOrdinaryUser);
  if (!permissions_bind()) ::_exit(kNoOrdinaryUser);
  std::string found;
  // Nothing may be thrown out of here: the child is a copy of the test program, and an exception
  // reaching gtest would make it carry on with the tests as a second run.
  try {
    found = check();
  } catch (const rt::RunTimeError& e) {
    found = "run-time error " + std::to_string(e.number) + " escaped the check\n";
  } catch (const std::exception& e) {
    found = std::string("exception escaped the check: ") + e.what() + "\n";
  }
  // The child ends with _exit, so neither TearDown nor any destructor runs in it and the files
  // have to be closed here. For the same reason the scratch directory is left for the parent to
  // remove.
  error_of([] { rt::close_all_files(); });
  // A write to a pipe may take only part of the text, so the loop goes on from where it stopped.
  // If the pipe fails, the text is lost but the exit status still reports the failure.
  for (std::size_t done = 0; done < found.size();) {
    const ssize_t n = ::write(report, found.data() + done, found.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::_exit(found.empty() ? kCheckPassed : kCheckFailed);
}

// Runs `check` (which returns what it found wrong, "" when all is well) in a child process as
// a user whom file permissions bind: the user running the tests, or, when that is root, whom
// no permission refuses, the unprivileged user 65534 in the scratch directory opened to
// everyone.  Skips the test when no such user can be had.
void check_as_ordinary_user(const std::function<std::string()>& check) {
  // Opens the directory the child is going to work in, because user 65534 does not own it and must
  // create files there.
  if (::geteuid() == 0) std::filesystem::permissions(".", std::filesystem::perms::all);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    // Does not return, so everything below runs in the parent alone.
    run_check_in_child(check, fds[1]);
  }
  ::close(fds[1]);
  std::string found;
  char chunk[512];
  // Reads until every write end of the pipe is closed, which is why the parent closes its own
  // first. The reading has to come before waitpid: a child with more text than the pipe holds
  // would block in its write while the parent waited for it to end.
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
    found.append(chunk, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the check ended with signal " << WTERMSIG(status);
  // Leaves this helper only, so a test has to call it as its last step.
  if (WEXITSTATUS(status) == kNoOrdinaryUser) GTEST_SKIP() << "no user whom file permissions bind";
  EXPECT_EQ(WEXITSTATUS(status), kCheckPassed) << found;
}

// Turns the access into words so that a mismatch reads clearly in the text the child sends back.
std::string access_name(rt::HostAccess access) {
  switch (access) {
    case rt::HostAccess::read_write: return "read/write";
    case rt::HostAccess::write_only: return "write-only";
    case rt::HostAccess::read_only: return "read-only";
  }
  return "?";
}

TEST_F(RecordFilesOnHost, CreatesPutsAndReadsRecords) {
  rt::TextVar field;
  // The DOS form of the name is upper case with an extension of at most three characters, so
  // activity.0010 becomes ACTIVITY.001 on the disk.
  rt::open_random("activity.0010", 1, 80);
  EXPECT_TRUE(std::filesystem::exists("ACTIVITY.001"));
  EXPECT_EQ(rt::file_length(1), 0);
  rt::define_field(1, {{80, &field}});
  std::fill(field.mutable_bytes().begin(), field.mutable_bytes().end(), 'r');
  rt::put_record(1, 3);
  EXPECT_EQ(rt::file_length(1), 240);
  rt::close_file({1});
  // Only record 3 was put. The 160 bytes before it were not written by anyone and read as zeros,
  // as the host fills a gap left by writing past the end.
  EXPECT_EQ(read_file("ACTIVITY.001"), std::string(160, '\0') + std::string(80, 'r'));
}

TEST_F(RecordFilesOnHost, ReadOnlyFileOpensReadOnly) {
  check_as_ordinary_user([] {
    Findings found;
    write_file("RO.DAT", std::string(10, 'o'));
    std::filesystem::permissions("RO.DAT", std::filesystem::perms::owner_read);
    rt::TextVar field;
    // Stops here when the open failed, as find(1) would then be null and the next check would
    // follow it.
    if (!found.expect_eq("open", error_of([] { rt::open_random("RO.DAT", 1, 10); }), 0))
      return found.text();
    found.expect_eq("access", access_name(rt::file_table().find(1)->access()),
                    std::string("read-only"));
    rt::define_field(1, {{10, &field}});
    found.expect_eq("get", error_of([] { rt::get_record(1); }), 0);
    found.expect_eq("field", std::string(field.view()), std::string(10, 'o'));
    // The refused put must leave the file as it was, which the next line confirms by reading it
    // apart from the runtime.
    found.expect_eq("put", error_of([] { rt::put_record(1); }), err::path_file_access_error);
    found.expect_eq("file", read_file("RO.DAT"), std::string(10, 'o'));
    return found.text();
  });
}

// With only the owner's write right, read/write is refused and write-only is granted. The get then
// fails, but a put works, and so does the length, which needs no right to read: one record of 10
// bytes.
TEST_F(RecordFilesOnHost, WriteOnlyFileOpensWriteOnly) {
  check_as_ordinary_user([] {
    Findings found;
    write_file("WO.DAT", "");
    std::filesystem::permissions("WO.DAT", std::filesystem::perms::owner_write);
    if (!found.expect_eq("open", error_of([] { rt::open_random("WO.DAT", 1, 10); }), 0))
      return found.text();
    found.expect_eq("access", access_name(rt::file_table().find(1)->access()),
                    std::string("write-only"));
    found.expect_eq("get", error_of([] { rt::get_record(1); }), err::path_file_access_error);
    found.expect_eq("put", error_of([] { rt::put_record(1, 1); }), 0);
    found.expect_eq("length", rt::file_length(1), std::int64_t{10});
    return found.text();
  });
}

TEST_F(RecordFilesOnHost, UnreadableFileIsAnAccessError) {
  check_as_ordinary_user([] {
    Findings found;
    write_file("NONE.DAT", "");
    std::filesystem::permissions("NONE.DAT", std::filesystem::perms::none);
    found.expect_eq("open of a file without rights",
                    error_of([] { rt::open_random("NONE.DAT", 1, -1); }),
                    err::path_file_access_error);
    found.expect_eq("number left free", rt::file_table().find(1) == nullptr, true);
    std::filesystem::create_directory("locked");
    // Reading and searching the directory stay allowed, so the lookup finds that NEW.DAT is
    // missing and it is the create that is refused. The right to read is also what lets is_empty
    // look inside below.
    std::filesystem::permissions(
        "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    found.expect_eq("create in a read-only directory",
                    error_of([] { rt::open_random("locked\\NEW.DAT", 1, -1); }),
                    err::path_file_access_error);
    found.expect_eq("nothing created", std::filesystem::is_empty("locked"), true);
    return found.text();
  });
}

// Three ways for a path to be wrong: a directory that does not exist, a name that is a directory
// itself, and a drive the host does not have. None of them may leave an entry in the table.
TEST_F(RecordFilesOnHost, PathErrors) {
  std::filesystem::create_directory("subdir");
  EXPECT_EQ(error_of([] { rt::open_random("NODIR\\KORANTIX.CFG", 1, -1); }), err::path_not_found);
  EXPECT_EQ(error_of([] { rt::open_random("subdir", 1, -1); }), err::path_file_access_error);
  EXPECT_EQ(error_of([] { rt::open_random("D:\\KORANTIX.CFG", 1, -1); }), err::device_unavailable);
  EXPECT_EQ(rt::file_table().open_count(), 0);
}

// The real counterpart of the short-write test. With a limit of 100 bytes the first put fills
// bytes 0 to 79, and the second finds room for 20 of its 80 bytes.
TEST_F(RecordFilesOnHost, FileSizeLimitMakesAShortWrite) {
  rt::TextVar field;
  rt::open_random("FULL.DAT", 4, 80);
  rt::define_field(4, {{80, &field}});
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // By default SIGXFSZ ends the process when a write goes beyond the limit; ignored, the write
  // fails with an error the runtime can handle.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit lowered = saved;
  // Lowers only the soft limit. The hard limit stays, so the old value can be set again without
  // privileges.
  lowered.rlim_cur = 100;
  ::setrlimit(RLIMIT_FSIZE, &lowered);
  rt::put_record(4);
  // The error is kept and checked only after the limit and the signal are restored, so that output
  // gtest writes to a file is not cut off by the limit.
  int error = error_of([] { rt::put_record(4); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(error, err::disk_full);
  EXPECT_EQ(rt::file_table().find(4), nullptr);
  EXPECT_EQ(field.view(), "");
  EXPECT_EQ(std::filesystem::file_size("FULL.DAT"), 100u);
}

}  // namespace
