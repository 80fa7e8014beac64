// The POSIX host file system: the DOS form of the working directory, finding host entries by
// their spelling, their letters or (directories) their DOS form, creating missing files under their
// normalised names, the failures of the lookup, and the positioned transfers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "runtime/files/entries.h"
#include "runtime/files/host_files.h"
#include "runtime/files/normalize_path.h"
#include "runtime/files/recfile.h"
#include "support/error_of.h"
#include "support/fake_host_files.h"
#include "support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using rt::HostAccess;
using rt::HostFailure;

void write_file(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

class HostFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!rt::host_file_system().current_directory('C'))
      GTEST_SKIP() << "the temporary directory has a name without a DOS form";
  }

  // Opens `name` through the host and returns the whole content, or the failure.
  std::string content_of(const std::string& name, HostFailure* failure_out = nullptr) {
    HostFailure failure = HostFailure::none;
    std::unique_ptr<rt::HostFile> file =
        rt::host_file_system().open(rt::normalize_path(name), HostAccess::read_only, failure);
    if (failure_out != nullptr) *failure_out = failure;
    if (file == nullptr) return "(failed)";
    char data[256];
    long n = file->read_at(0, data, sizeof data, failure);
    file->close(failure);
    return std::string(data, n < 0 ? 0 : static_cast<std::size_t>(n));
  }

  HostFailure failure_of_open(const std::string& name) {
    HostFailure failure = HostFailure::none;
    content_of(name, &failure);
    return failure;
  }

  test_support::ScratchDirectory scratch_{test_support::ScratchDirectory::Enter::yes};
};

TEST_F(HostFiles, CurrentDirectoryIsTheWorkingDirectoryInDosForm) {
  fs::create_directories("display_files/tmpk3j_2x9q");
  fs::current_path("display_files/tmpk3j_2x9q");
  std::string dir = rt::host_file_system().current_directory('C').value_or("(none)");
  EXPECT_TRUE(dir.ends_with("\\DISPLAY_.FIL\\TMPK3J_2.X9Q")) << dir;
  EXPECT_FALSE(rt::host_file_system().current_directory('D').has_value());
  EXPECT_EQ(rt::host_file_system().current_drive(), 'C');
}

// While a run holds its working directory, the first answer is held and read in place, and
// every relative name is made from it, until the hold ends.
TEST_F(HostFiles, HeldCurrentDirectoryIsTheFirstAnswerUntilTheHoldEnds) {
  rt::HostFileSystem& host = rt::host_file_system();
  struct Hold {
    explicit Hold(rt::HostFileSystem& files) : held(files) { held.hold_current_directory(true); }
    ~Hold() { held.hold_current_directory(false); }
    rt::HostFileSystem& held;
  };
  fs::create_directories("first/second");
  fs::current_path("first");
  {
    Hold hold(host);
    EXPECT_EQ(host.held_current_directory('C'), nullptr);  // nothing asked yet
    const std::string first = host.current_directory('C').value_or("(none)");
    EXPECT_TRUE(first.ends_with("\\FIRST")) << first;
    fs::current_path("second");
    const std::string* held = host.held_current_directory('C');
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(*held, first);
    EXPECT_EQ(host.held_current_directory('D'), nullptr);
    EXPECT_EQ(rt::normalize_path("X.TXT").path, "C:\\" + first + "\\X.TXT");
  }
  EXPECT_EQ(host.held_current_directory('C'), nullptr);
  const std::string now = host.current_directory('C').value_or("(none)");
  EXPECT_TRUE(now.ends_with("\\FIRST\\SECOND")) << now;
  EXPECT_EQ(rt::normalize_path("X.TXT").path, "C:\\" + now + "\\X.TXT");
}

TEST_F(HostFiles, RootIsTheEmptyCurrentDirectory) {
  fs::current_path("/");
  EXPECT_EQ(rt::host_file_system().current_directory('C').value_or("(none)"), "");
}

TEST_F(HostFiles, WorkingDirectoryWithoutDosFormRefusesRelativeNames) {
  write_file("bad+name/X.TXT", "x");
  fs::current_path("bad+name");
  EXPECT_FALSE(rt::host_file_system().current_directory('C').has_value());
  EXPECT_EQ(rt_test::error_of([] { rt::open_random("X.TXT", 1, -1); }),
            rt::err::device_unavailable);
  EXPECT_EQ(rt_test::error_of([] { rt::open_random("C:", 1, -1); }), rt::err::device_unavailable);
}

struct Lookup {
  const char* typed;
  const char* found;  // the content of the host file it reaches
};

TEST_F(HostFiles, EntriesMatchBySpellingThenLettersThenDosForm) {
  write_file("korantix.cfg", "lower");
  write_file("Mixed.Txt", "Mixed");
  write_file("mixed.txt", "mixed");
  write_file("display_files/VELDOR.BBS", "display");
  write_file("documents_2023/a.txt", "2023");
  write_file("documents_2024/a.txt", "2024");
  write_file("ACTIVITY.001", "log");
  const Lookup cases[] = {
      {"KORANTIX.CFG", "lower"},
      {"mixed.txt", "mixed"},  // as the host spells it
      {"MIXED.TXT", "Mixed"},  // by its letters: the first in byte order
      {"DISPLAY_.FIL\\VELDOR.BBS", "display"},
      {"documents_2024\\a.txt", "2024"},
      {"DOCUMENT.S_2\\A.TXT", "2023"},  // by DOS form: the first in byte order
      {"ACTIVITY.0010", "log"},         // normalised to ACTIVITY.001
      {"ACTIVITY.0012", "log"},
  };
  for (const Lookup& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(content_of(c.typed), c.found);
  }
}

// The file itself is found only by its letters, as typed or as normalised; a host name that
// merely has its DOS form is another file, and the open says the file is not there (it is then
// created under its normalised name).  A directory written with an empty extension is found.
TEST_F(HostFiles, TheFileIsFoundByItsLettersOnly) {
  write_file("veldor.bbsold", "long name");
  write_file("ACTIVITY.0010", "long log name");
  write_file("disp/veldor.bbs", "display");
  write_file("longfile.nam", "short");
  const Lookup found[] = {
      {"disp\\VELDOR.BBS", "display"},  // the letters of the normalised name
      {"DISP.\\VELDOR.BBS", "display"},   {"disp.\\veldor.bbs", "display"},
      {"longfilename", "short"},           // normalised to LONGFILE.NAM
      {"ACTIVITY.0010", "long log name"},  // as typed
  };
  for (const Lookup& c : found) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(content_of(c.typed), c.found);
  }
  for (const char* missing : {"VELDOR.BBS", "ACTIVITY.001", "ACTIVITY.0012", "disp\\veldor.bb"}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(failure_of_open(missing), HostFailure::not_found);
  }
}

TEST_F(HostFiles, AbsoluteNamesAsTheHostSpellsThemOrInDosForm) {
  write_file("display_files/veldor.bbs", "display");
  std::string host_path = fs::current_path().string();
  if (rt_test::error_of([&] { rt::normalize_path("C:" + host_path); }) != 0)
    GTEST_SKIP() << "the temporary directory cannot be typed as a name";
  EXPECT_EQ(content_of("C:" + host_path + "/display_files/veldor.bbs"), "display");
  std::string dos = "C:\\" + *rt::host_file_system().current_directory('C');
  EXPECT_EQ(content_of(dos + "\\DISPLAY_.FIL\\VELDOR.BBS"), "display");
}

TEST_F(HostFiles, TheCurrentDirectoryIsNotSearchedAgain) {
  // Both directories have the DOS form DOCUMENT.S_2; a relative name stays in the one that is
  // the working directory, and ".." steps out of it on the host.
  fs::create_directories("documents_2023");
  fs::create_directories("documents_2024/inner");
  fs::current_path("documents_2024/inner");
  HostFailure failure = HostFailure::none;
  ASSERT_TRUE(rt::host_file_system().create(rt::normalize_path("..\\new.txt"), failure));
  fs::current_path(scratch_.path());
  EXPECT_TRUE(fs::exists("documents_2024/NEW.TXT"));
  EXPECT_TRUE(fs::is_empty("documents_2023"));
}

TEST_F(HostFiles, MissingFileIsCreatedUnderItsNormalisedName) {
  HostFailure failure = HostFailure::none;
  for (const char* typed : {"newfile.txt", "longfilename", "ACTIVITY.0010"}) {
    SCOPED_TRACE(typed);
    rt::NormalizedPath path = rt::normalize_path(typed);
    EXPECT_EQ(rt::host_file_system().open(path, HostAccess::read_write, failure), nullptr);
    EXPECT_EQ(failure, HostFailure::not_found);
    EXPECT_TRUE(rt::host_file_system().create(path, failure));
  }
  EXPECT_EQ(entries("."), (std::set<std::string>{"ACTIVITY.001", "LONGFILE.NAM", "NEWFILE.TXT"}));
  EXPECT_EQ(fs::file_size("NEWFILE.TXT"), 0u);
}

// The create that hands back the file opens what an open after a create would open: a new
// file under its normalised name, empty and open for what was asked; a file that is there
// already untouched, with its bytes; a dangling link of the run's own directory followed, as
// the create follows it.
TEST_F(HostFiles, ACreateThatHandsBackTheFileOpensWhatAnOpenAfterItWould) {
  write_file("THERE.DAT", "old bytes");
  fs::create_symlink("made.dat", "LINKED.DAT");
  struct Case {
    const char* name;
    const char* content;    // what the file opened holds
    const char* host_name;  // the entry that holds it
  };
  const Case kCases[] = {
      {"new.dat", "", "NEW.DAT"},
      {"THERE.DAT", "old bytes", "THERE.DAT"},
      {"LINKED.DAT", "", "made.dat"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HostFailure failure = HostFailure::none;
    bool made = false;
    std::unique_ptr<rt::HostFile> file = rt::host_file_system().create_and_open(
        rt::normalize_path(c.name), HostAccess::read_write, failure, made);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(made);
    const std::string content(c.content);
    EXPECT_EQ(file->size(failure), static_cast<std::int64_t>(content.size()));
    char data[32] = {};
    EXPECT_EQ(file->read_at(0, data, sizeof data, failure), static_cast<long>(content.size()));
    EXPECT_EQ(std::string(data, content.size()), content);
    EXPECT_EQ(file->write_at(content.size(), "+", 1, failure), 1);
    EXPECT_TRUE(file->close(failure));
    EXPECT_EQ(read_file(c.host_name), content + "+");
  }
  EXPECT_EQ(entries("."),
            (std::set<std::string>{"LINKED.DAT", "NEW.DAT", "THERE.DAT", "made.dat"}));
}

TEST_F(HostFiles, FailuresOfTheLookup) {
  write_file("file.txt", "x");
  fs::create_directories("subdir");
  ASSERT_EQ(::mkfifo("pipe", 0600), 0);
  EXPECT_EQ(failure_of_open("NODIR\\X.TXT"), HostFailure::path_not_found);
  EXPECT_EQ(failure_of_open("file.txt\\X"), HostFailure::path_not_found);
  EXPECT_EQ(failure_of_open("subdir"), HostFailure::access_refused);
  EXPECT_EQ(failure_of_open("subdir\\"), HostFailure::access_refused);
  EXPECT_EQ(failure_of_open("pipe"), HostFailure::access_refused);
  EXPECT_EQ(failure_of_open("C:"), HostFailure::access_refused);
  EXPECT_EQ(failure_of_open("C:\\"), HostFailure::access_refused);
  EXPECT_EQ(failure_of_open("D:\\X.TXT"), HostFailure::no_such_unit);
  HostFailure failure = HostFailure::none;
  EXPECT_FALSE(rt::host_file_system().create(rt::normalize_path("NODIR\\X.TXT"), failure));
  EXPECT_EQ(failure, HostFailure::path_not_found);
}

TEST_F(HostFiles, PositionedTransfers) {
  write_file("DATA.BIN", "0123456789");
  HostFailure failure = HostFailure::none;
  auto file =
      rt::host_file_system().open(rt::normalize_path("DATA.BIN"), HostAccess::read_write, failure);
  ASSERT_NE(file, nullptr);
  char data[8];
  EXPECT_EQ(file->read_at(6, data, sizeof data, failure), 4);  // short at the end
  EXPECT_EQ(std::string(data, 4), "6789");
  EXPECT_EQ(file->read_at(20, data, sizeof data, failure), 0);
  EXPECT_EQ(file->write_at(12, "AB", 2, failure), 2);  // past the end: the gap reads as zeros
  EXPECT_EQ(file->size(failure), 14);
  EXPECT_TRUE(file->close(failure));
  EXPECT_EQ(read_file("DATA.BIN"), std::string("0123456789\0\0AB", 14));
}

// The first length asked of a file just opened is the one its open found; every later one is
// the host's own, so that a log the board is still writing is measured as it stands.
TEST_F(HostFiles, AfterTheOpensOwnLengthTheHostIsAsked) {
  write_file("GROWING.LOG", "0123456789");
  HostFailure failure = HostFailure::none;
  auto file = rt::host_file_system().open(rt::normalize_path("GROWING.LOG"), HostAccess::read_only,
                                          failure);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->size(failure), 10);
  write_file("GROWING.LOG", "0123456789ABCD");  // another process writes on
  EXPECT_EQ(file->size(failure), 14);
  EXPECT_EQ(file->size(failure), 14);
}

// The open's own length answers only the very next call: a file open twice and written
// through the first handle after the second open shows its new length through the second,
// and the first handle, opened before, is asked of the host.
TEST_F(HostFiles, TheOpensLengthIsNotShownAfterAWriteThroughAnotherHandle) {
  write_file("TWICE.DAT", "0123456789");
  const rt::NormalizedPath path = rt::normalize_path("TWICE.DAT");
  HostFailure failure = HostFailure::none;
  auto first = rt::host_file_system().open(path, HostAccess::read_write, failure);
  auto second = rt::host_file_system().open(path, HostAccess::read_write, failure);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->write_at(10, "ABCD", 4, failure), 4);
  EXPECT_EQ(second->size(failure), 14);
  auto third = rt::host_file_system().open(path, HostAccess::read_only, failure);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(first->size(failure), 14);
  EXPECT_TRUE(second->truncate(2, failure));
  EXPECT_EQ(third->size(failure), 2);
}

// Whether a file is open for writing is told by a read lease: a descriptor open for writing
// anywhere keeps the answer "some" until it is closed; one open for reading only does not.
TEST_F(HostFiles, AFileIsWrittenWhileADescriptorIsOpenForWriting) {
  write_file("ACTIVITY.001", "an entry");
  const rt::NormalizedPath path = rt::normalize_path("ACTIVITY.001");
  HostFailure failure = HostFailure::none;
  rt::HostWriters writers = rt::HostWriters::unknown;
  ASSERT_TRUE(rt::host_file_system().writers_of(path, writers, failure));
  if (writers == rt::HostWriters::unknown) GTEST_SKIP() << "no lease on this file system";
  EXPECT_EQ(writers, rt::HostWriters::none);

  const int reader = ::open("ACTIVITY.001", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(rt::host_file_system().writers_of(path, writers, failure));
  EXPECT_EQ(writers, rt::HostWriters::none);

  const int writer = ::open("ACTIVITY.001", O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(rt::host_file_system().writers_of(path, writers, failure));
  EXPECT_EQ(writers, rt::HostWriters::some);
  EXPECT_EQ(rt::writers_of("ACTIVITY.001"), rt::HostWriters::some);
  ::close(writer);
  ASSERT_TRUE(rt::host_file_system().writers_of(path, writers, failure));
  EXPECT_EQ(writers, rt::HostWriters::none);
  ::close(reader);

  // A file that is not there is a failure, not an answer.
  EXPECT_FALSE(
      rt::host_file_system().writers_of(rt::normalize_path("ACTIVITY.009"), writers, failure));
  EXPECT_EQ(failure, HostFailure::not_found);
}

// A whole file is made aside and then given its name.  What a cut left under the aside name is
// written over, and cut off where it was longer than the new bytes; a file made anew holds just
// them.
TEST_F(HostFiles, AWholeFileHoldsOnlyItsBytesWhateverWasLeftAside) {
  write_file("LEFT.TMP", std::string(200, 'x'));
  rt::write_whole_file("LEFT.DAT", "LEFT.TMP", "the new bytes");
  EXPECT_EQ(read_file("LEFT.DAT"), "the new bytes");
  write_file("SHORT.TMP", "x");
  rt::write_whole_file("SHORT.DAT", "SHORT.TMP", "the new bytes");
  EXPECT_EQ(read_file("SHORT.DAT"), "the new bytes");
  rt::write_whole_file("NEW.DAT", "NEW.TMP", "the new bytes");
  EXPECT_EQ(read_file("NEW.DAT"), "the new bytes");
  EXPECT_EQ(entries("."), (std::set<std::string>{"LEFT.DAT", "NEW.DAT", "SHORT.DAT"}));
}

TEST_F(HostFiles, TransfersAgainstTheAccessGranted) {
  write_file("DATA.BIN", "0123456789");
  HostFailure failure = HostFailure::none;
  char data[4];
  auto reader =
      rt::host_file_system().open(rt::normalize_path("DATA.BIN"), HostAccess::read_only, failure);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->write_at(0, "X", 1, failure), -1);
  EXPECT_EQ(failure, HostFailure::access_refused);
  auto writer =
      rt::host_file_system().open(rt::normalize_path("DATA.BIN"), HostAccess::write_only, failure);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->read_at(0, data, sizeof data, failure), -1);
  EXPECT_EQ(failure, HostFailure::access_refused);
}

// Lowers the file-size limit and ignores SIGXFSZ for the lifetime of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = SIG_DFL;
};

TEST_F(HostFiles, WriteBeyondTheSizeLimitIsShort) {
  write_file("DATA.BIN", "");
  HostFailure failure = HostFailure::none;
  auto file =
      rt::host_file_system().open(rt::normalize_path("DATA.BIN"), HostAccess::read_write, failure);
  ASSERT_NE(file, nullptr);
  const std::string record(80, 'r');
  {
    FileSizeLimit limit(100);
    EXPECT_EQ(file->write_at(0, record.data(), 80, failure), 80);
    EXPECT_EQ(file->write_at(80, record.data(), 80, failure), 20);
    EXPECT_EQ(file->write_at(160, record.data(), 80, failure), 0);  // not a failure: full
  }
  EXPECT_EQ(file->size(failure), 100);
}

}  // namespace

// ---- Entries of a directory: the calls of a program that moves whole files ----------------

TEST_F(HostFiles, EntriesAreFoundByTheOpensRuleAndNamedWithoutFollowingALink) {
  rt::HostFileSystem& host = rt::host_file_system();
  HostFailure failure = HostFailure::none;
  write_file("activity.001", "log");
  fs::create_directories("sub");
  fs::create_symlink("nowhere", "LINK");
  rt::EntryStatus status;
  // clang-format off
  const struct { const char* name; rt::EntryKind kind; const char* found; } rows[] = {
      {"ACTIVITY.001", rt::EntryKind::regular, "activity.001"},
      {"SUB", rt::EntryKind::directory, "sub"},
      {"LINK", rt::EntryKind::link, "LINK"},
      {"ACTIVITY.002", rt::EntryKind::missing, ""},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(host.look_up(rt::normalize_path(row.name), status, failure));
    EXPECT_EQ(status.kind, row.kind);
    EXPECT_EQ(status.name, row.found);
  }
  ASSERT_TRUE(host.look_up(rt::normalize_path("ACTIVITY.001"), status, failure));
  EXPECT_EQ(status.size, 3);
  EXPECT_FALSE(status.identity.empty());

  // A rename keeps the spelling it is given; a directory is made under its normalised name.
  ASSERT_TRUE(host.make_directory(rt::normalize_path("batch.bat"), failure));
  ASSERT_TRUE(host.rename(rt::normalize_path("ACTIVITY.001"),
                          rt::normalize_path("BATCH.BAT\\activity.001"), failure));
  EXPECT_EQ(entries("BATCH.BAT"), (std::set<std::string>{"activity.001"}));
  std::vector<std::string> names;
  ASSERT_TRUE(host.list_directory(rt::normalize_path("BATCH.BAT"), names, failure));
  EXPECT_EQ(names, (std::vector<std::string>{"activity.001"}));
  EXPECT_TRUE(host.sync_directory_of(rt::normalize_path("BATCH.BAT\\X"), failure));
  EXPECT_TRUE(host.sync_directory_of(rt::normalize_path("BATCH.BAT"), failure));
  EXPECT_TRUE(host.sync_file_system_of(rt::normalize_path("BATCH.BAT\\X"), failure));

  // The link itself goes, never what it names; a directory only when empty.
  EXPECT_TRUE(host.remove_entry(rt::normalize_path("LINK"), failure));
  EXPECT_FALSE(fs::is_symlink("LINK"));
  EXPECT_FALSE(host.remove_entry(rt::normalize_path("BATCH.BAT"), failure));
  EXPECT_TRUE(host.remove_entry(rt::normalize_path("BATCH.BAT\\ACTIVITY.001"), failure));
  EXPECT_TRUE(host.remove_entry(rt::normalize_path("BATCH.BAT"), failure));
  EXPECT_TRUE(host.remove_entry(rt::normalize_path("BATCH.BAT"), failure));  // gone already
  EXPECT_EQ(entries("."), (std::set<std::string>{"sub"}));
}

// In a pass of look-ups the directory is read once for the names that are not there: each is
// still found by its other spelling, and a change made through the file system in the pass is
// seen by the look-ups after it.
TEST_F(HostFiles, ALookupPassFindsEveryNameAsALookupAloneDoes) {
  rt::HostFileSystem& host = rt::host_file_system();
  HostFailure failure = HostFailure::none;
  write_file("activity.001", "log");
  write_file("Activity.003", "log 3");
  rt::EntryStatus status;
  const auto kind_and_name = [&](const char* name) {
    EXPECT_TRUE(host.look_up(rt::normalize_path(name), status, failure)) << name;
    return std::make_pair(status.kind, status.name);
  };
  {
    const rt::LookupPass pass;
    EXPECT_EQ(kind_and_name("ACTIVITY.001"),
              std::make_pair(rt::EntryKind::regular, std::string("activity.001")));
    EXPECT_EQ(kind_and_name("ACTIVITY.002"), std::make_pair(rt::EntryKind::missing, std::string()));
    EXPECT_EQ(kind_and_name("ACTIVITY.003"),
              std::make_pair(rt::EntryKind::regular, std::string("Activity.003")));
    // A change through the file system in the pass: the look-ups after it see it.
    ASSERT_TRUE(
        host.rename(rt::normalize_path("ACTIVITY.001"), rt::normalize_path("moved.001"), failure));
    EXPECT_EQ(kind_and_name("ACTIVITY.001"), std::make_pair(rt::EntryKind::missing, std::string()));
    EXPECT_EQ(kind_and_name("MOVED.001"),
              std::make_pair(rt::EntryKind::regular, std::string("moved.001")));
    ASSERT_TRUE(host.make_directory(rt::normalize_path("batch.bat"), failure));
    EXPECT_EQ(kind_and_name("BATCH.BAT"),
              std::make_pair(rt::EntryKind::directory, std::string("BATCH.BAT")));
    ASSERT_TRUE(host.remove_entry(rt::normalize_path("MOVED.001"), failure));
    EXPECT_EQ(kind_and_name("MOVED.001"), std::make_pair(rt::EntryKind::missing, std::string()));
    std::set<std::string> listed;
    for (const std::string& path : host.entries_of(rt::normalize_path(".\\")))
      listed.insert(fs::path(path).filename().string());
    EXPECT_EQ(listed, (std::set<std::string>{"Activity.003", "BATCH.BAT"}));
  }
  // After the pass the directory is read as it stands.
  write_file("activity.002", "log 2");
  EXPECT_EQ(kind_and_name("ACTIVITY.002"),
            std::make_pair(rt::EntryKind::regular, std::string("activity.002")));
}

// In a pass of look-ups the files of a directory are answered from one listing of it: every
// kind of entry is opened, or refused, as an open alone opens or refuses it.
TEST_F(HostFiles, InALookupPassEveryEntryOpensAsItDoesAlone) {
  write_file("ACTIVITY.001", "log 1");
  write_file("activity.002", "log 2");
  write_file("target.003", "log 3");
  fs::create_symlink("target.003", "ACTIVITY.003");
  fs::create_symlink("nowhere.004", "ACTIVITY.004");
  ASSERT_EQ(::mkfifo("ACTIVITY.005", 0600), 0);
  fs::create_directory("ACTIVITY.006");
  struct Case {
    const char* name;
    const char* content;  // "(failed)" for none
    HostFailure failure;
  };
  const Case kCases[] = {
      {"ACTIVITY.001", "log 1", HostFailure::none},
      {"ACTIVITY.002", "log 2", HostFailure::none},  // by its other spelling
      {"ACTIVITY.003", "log 3", HostFailure::none},  // through a link of the run's own
      {"ACTIVITY.004", "(failed)", HostFailure::not_found},
      {"ACTIVITY.005", "(failed)", HostFailure::access_refused},  // a FIFO is never opened
      {"ACTIVITY.006", "(failed)", HostFailure::access_refused},
      {"ACTIVITY.007", "(failed)", HostFailure::not_found},
  };
  for (const bool in_pass : {false, true}) {
    std::optional<rt::LookupPass> pass;
    if (in_pass) pass.emplace();
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (in_pass ? " in a pass" : " alone"));
      HostFailure failure = HostFailure::none;
      EXPECT_EQ(content_of(c.name, &failure), c.content);
      EXPECT_EQ(failure, c.failure);
    }
  }
}

// What another process changes in the directory after the pass has read it: a file renamed
// to another spelling, one replaced by a link and one by a FIFO are each found as they are
// now, and a file it makes under another spelling of a name the listing called missing is
// found by the create, which then makes no second spelling beside it.
TEST_F(HostFiles, ALookupPassSeesWhatChangedSinceItsListingBeforeItOpensOrCreates) {
  for (const char* name : {"ACTIVITY.001", "ACTIVITY.002", "ACTIVITY.003", "KORANTIX.CFG"})
    write_file(name, std::string("was ") + name);
  write_file("other.002", "the link's");
  rt::HostFileSystem& host = rt::host_file_system();
  HostFailure failure = HostFailure::none;
  const rt::LookupPass pass;
  EXPECT_EQ(content_of("KORANTIX.CFG"), "was KORANTIX.CFG");  // the listing is read here

  write_file("activity.004", "made meanwhile");
  EXPECT_EQ(host.open(rt::normalize_path("ACTIVITY.004"), HostAccess::read_write, failure),
            nullptr);
  EXPECT_EQ(failure, HostFailure::not_found);  // the listing's answer, which the create checks
  EXPECT_TRUE(host.create(rt::normalize_path("ACTIVITY.004"), failure));
  EXPECT_EQ(content_of("ACTIVITY.004"), "made meanwhile");
  EXPECT_FALSE(entries(".").contains("ACTIVITY.004"));

  fs::rename("ACTIVITY.001", "activity.001");
  fs::remove("ACTIVITY.002");
  fs::create_symlink("other.002", "ACTIVITY.002");
  fs::remove("ACTIVITY.003");
  ASSERT_EQ(::mkfifo("ACTIVITY.003", 0600), 0);
  EXPECT_EQ(content_of("ACTIVITY.001"), "was ACTIVITY.001");
  EXPECT_EQ(content_of("ACTIVITY.002"), "the link's");
  EXPECT_EQ(content_of("ACTIVITY.003", &failure), "(failed)");
  EXPECT_EQ(failure, HostFailure::access_refused);
}

// The pass's listing stays true for what the run itself does: a file it creates is opened,
// and one it removes is missing, without the directory being read again.
TEST_F(HostFiles, ALookupPassKeepsTheRunsOwnCreatesAndRemovals) {
  write_file("ACTIVITY.001", "log 1");
  rt::HostFileSystem& host = rt::host_file_system();
  HostFailure failure = HostFailure::none;
  const rt::LookupPass pass;
  EXPECT_EQ(content_of("ACTIVITY.001"), "log 1");
  EXPECT_TRUE(host.create(rt::normalize_path("activity.002"), failure));
  EXPECT_EQ(content_of("ACTIVITY.002", &failure), "");
  EXPECT_EQ(failure, HostFailure::none);
  EXPECT_TRUE(host.remove(rt::normalize_path("ACTIVITY.001"), failure));
  EXPECT_EQ(content_of("ACTIVITY.001", &failure), "(failed)");
  EXPECT_EQ(failure, HostFailure::not_found);
  std::set<std::string> listed;
  for (const std::string& path : host.entries_of(rt::normalize_path(".\\")))
    listed.insert(fs::path(path).filename().string());
  EXPECT_EQ(listed, (std::set<std::string>{"ACTIVITY.002"}));
  EXPECT_EQ(entries("."), listed);
}

// In a directory that others can write, a link on the way is never followed by a rename, a
// directory made or removed, a listing or a sync: each is refused, and nothing behind the link
// changes.
TEST_F(HostFiles, EntryChangesNeverGoThroughALinkPlantedOnTheWay) {
  rt::HostFileSystem& host = rt::host_file_system();
  fs::create_directories("open");
  fs::permissions("open", fs::perms::all);
  fs::create_directories("victim");
  write_file("victim/FILE", "kept");
  write_file("open/LOG", "log");
  fs::create_symlink(fs::absolute("victim"), "open/BATCH");
  const std::function<bool(HostFailure&)> calls[] = {
      [&](HostFailure& f) {
        return host.rename(rt::normalize_path("OPEN\\LOG"), rt::normalize_path("OPEN\\BATCH\\LOG"),
                           f);
      },
      [&](HostFailure& f) {
        return host.make_directory(rt::normalize_path("OPEN\\BATCH\\NEW"), f);
      },
      [&](HostFailure& f) { return host.remove_entry(rt::normalize_path("OPEN\\BATCH\\FILE"), f); },
      [&](HostFailure& f) {
        std::vector<std::string> names;
        return host.list_directory(rt::normalize_path("OPEN\\BATCH"), names, f);
      },
      [&](HostFailure& f) {
        return host.sync_directory_of(rt::normalize_path("OPEN\\BATCH\\X"), f);
      },
      [&](HostFailure& f) {
        return host.sync_file_system_of(rt::normalize_path("OPEN\\BATCH\\X"), f);
      },
  };
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(i);
    HostFailure failure = HostFailure::none;
    EXPECT_FALSE(calls[i](failure));
    EXPECT_TRUE(failure == HostFailure::planted_link || failure == HostFailure::access_refused);
  }
  EXPECT_EQ(entries("victim"), (std::set<std::string>{"FILE"}));
  EXPECT_EQ(read_file("victim/FILE"), "kept");
  EXPECT_TRUE(fs::exists("open/LOG"));
}
