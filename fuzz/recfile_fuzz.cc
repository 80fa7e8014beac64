// The record-file layer driven by any sequence of operations on two real files in a scratch
// directory, against a model of the files' bytes, the open file numbers with their record
// buffers, and the text variables bound onto them.  Between the layer and the host sits a
// file system that passes everything on to the real one but can, for one operation, refuse
// accesses, fail a transfer, a size or a close with a chosen host failure, or write fewer bytes
// than asked.  After every operation the run-time error raised, the open numbers, their
// buffers and next records, every variable's content and both files' bytes must be the model's.
//
// Input: a byte for which files exist at the start, their lengths and a fill seed, then
// operations: an operation byte, a fault byte and the operation's argument bytes.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "fuzz/fuzz_util.h"
#include "runtime/files/host_files.h"
#include "runtime/files/recfile.h"
#include "runtime/frame/run_context.h"
#include "runtime/values/text_ops.h"
#include "support/error_of.h"

namespace {

using rt::HostFailure;

// The index is used throughout: 0 is A.DAT and 1 is B.DAT, in host_path, in the model's file array
// and in the bits of the start byte.
constexpr std::size_t kFiles = 2;
constexpr std::size_t kVars = 4;
// Byte offsets above this are expected to raise 63 before any transfer, so they can be tried at no
// cost however far out they lie.
constexpr std::uint64_t kMaxOffset = 0xFFFFFFFFu;
constexpr std::uint64_t kFarthestTried = 1u << 16;  // records further out are not tried at all

// ---- The host in between -------------------------------------------------------------------

// What the host in between does wrong during one operation.
struct Fault {
  std::set<rt::HostAccess> refused;  // opens granted by the real host, refused here
  HostFailure refusal = HostFailure::access_refused;
  HostFailure open = HostFailure::none;  // every open fails with this
  HostFailure create = HostFailure::none;
  HostFailure transfer = HostFailure::none;
  // -1 means no fault, which keeps 0 free to mean a write that puts nothing at all.
  long short_write = -1;  // a write puts only this many bytes
  HostFailure size = HostFailure::none;
  HostFailure close = HostFailure::none;  // the first close of the operation
};

// One global serves the host and every file it handed out, because files stay open across
// operations while a fault belongs to a single one. The operations arm it just before they call
// the layer, and the main loop resets it around each step.
Fault g_fault;

class FaultyFile final : public rt::HostFile {
 public:
  explicit FaultyFile(std::unique_ptr<rt::HostFile> real) : real_(std::move(real)) {}
  long read_at(std::uint64_t offset, char* data, std::size_t size, HostFailure& failure) override {
    // The comma expression stores the failure and then yields -1. The real file is not touched, so
    // a failed transfer must leave the bytes on disk as they were.
    if (g_fault.transfer != HostFailure::none) return failure = g_fault.transfer, -1;
    return real_->read_at(offset, data, size, failure);
  }
  long write_at(std::uint64_t offset, const char* data, std::size_t size,
                HostFailure& failure) override {
    if (g_fault.transfer != HostFailure::none) return failure = g_fault.transfer, -1;
    // Nothing reaches the real file here, so even a file opened for reading only reports 0 bytes
    // written instead of a refusal. op_put relies on that when it works out the expected error.
    if (g_fault.short_write == 0) return 0;
    // The count replaces the size outright, so it must not exceed the data handed in; op_put arms
    // at most half a record.
    if (g_fault.short_write > 0) size = static_cast<std::size_t>(g_fault.short_write);
    return real_->write_at(offset, data, size, failure);
  }
  std::int64_t size(HostFailure& failure) override {
    if (g_fault.size != HostFailure::none) return failure = g_fault.size, -1;
    return real_->size(failure);
  }
  bool truncate(std::uint64_t size, HostFailure& failure) override {
    return real_->truncate(size, failure);
  }
  bool sync(rt::SyncScope scope, HostFailure& failure) override {
    return real_->sync(scope, failure);
  }
  rt::HostLock lock() override { return real_->lock(); }
  std::string host_name() const override { return real_->host_name(); }
  std::string identity(HostFailure& failure) override { return real_->identity(failure); }
  // The real file is closed first whatever fault is armed, so an injected failure does not leak a
  // descriptor.
  bool close(HostFailure& failure) override {
    HostFailure ignored = HostFailure::none;
    const bool closed = real_->close(ignored);
    if (g_fault.close != HostFailure::none) {
      // Taking the fault out as it is reported makes just one close fail. When several files are
      // closed in one operation, the later ones go through normally.
      failure = std::exchange(g_fault.close, HostFailure::none);
      return false;
    }
    failure = ignored;
    return closed;
  }

 private:
  std::unique_ptr<rt::HostFile> real_;
};

class FaultyHost final : public rt::HostFileSystem {
 public:
  explicit FaultyHost(rt::HostFileSystem& real) : real_(real) {}
  std::unique_ptr<rt::HostFile> open(const rt::NormalizedPath& path, rt::HostAccess access,
                                     HostFailure& failure) override {
    if (g_fault.open != HostFailure::none) return failure = g_fault.open, nullptr;
    // The real open runs before the refusal is looked at, so a missing file still reports the real
    // host's failure, and a refusal is given only for a file that could have been opened.
    std::unique_ptr<rt::HostFile> file = real_.open(path, access, failure);
    if (file != nullptr && g_fault.refused.contains(access)) {
      HostFailure ignored;
      file->close(ignored);
      failure = g_fault.refusal;
      return nullptr;
    }
    if (file == nullptr) return nullptr;
    // Wrapping the file is what lets later transfer, size and close faults reach it; the wrapper
    // takes over ownership.
    return std::make_unique<FaultyFile>(std::move(file));
  }
  bool create(const rt::NormalizedPath& path, HostFailure& failure) override {
    if (g_fault.create != HostFailure::none) return failure = g_fault.create, false;
    return real_.create(path, failure);
  }
  bool remove(const rt::NormalizedPath& path, HostFailure& failure) override {
    return real_.remove(path, failure);
  }
  char current_drive() override { return real_.current_drive(); }
  std::optional<std::string> current_directory(char drive) override {
    return real_.current_directory(drive);
  }

 private:
  // Held by reference, so the real file system must outlive this object.
  rt::HostFileSystem& real_;
};

// The scratch directory, made once for the whole run: its host path and the same as a
// drive-letter name ("C:\TMP\FZ1A2B3C\"; drive C is the host root).  The working directory
// stays as it is, so that libFuzzer still finds the corpus files it was given.
struct Scratch {
  std::string host;  // "/tmp/fz1a2B3c/"
  std::string dos;   // "C:\tmp\fz1a2B3c\"
};

const Scratch& scratch() {
  // The static initialiser runs once per process, so all inputs share one directory and
  // set_up_files has to clear it each time.
  static const Scratch s = [] {
    char name[] = "/tmp/fzXXXXXX";  // every component a valid 8.3 name
    if (mkdtemp(name) == nullptr) fuzz::fail("no scratch directory");
    // The name begins with a slash, so putting "C:" in front gives an absolute name on drive C;
    // the loop below then turns its slashes into backslashes.
    Scratch made{std::string(name) + "/", "C:" + std::string(name) + "/"};
    for (char& c : made.dos)
      if (c == '/') c = '\\';
    return made;
  }();
  return s;
}

// compare looks for exactly this spelling, so on a case-sensitive host a file the layer creates
// for "a.dat" has to appear as A.DAT.
std::string host_path(std::size_t file) { return scratch().host + (file == 0 ? "A.DAT" : "B.DAT"); }

std::optional<std::string> read_host_file(const char* name) {
  std::ifstream in(name, std::ios::binary);
  // A missing file gives nullopt and an empty one gives an empty string; compare needs the two
  // kept apart.
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- The model -----------------------------------------------------------------------------

// The run-time error of a host failure in a get, put or close, and in a length.
int transfer_error(HostFailure f) {
  // Callers test for HostFailure::none first, since it would fall into the default and come out as
  // 75. The injected access_refused and other are meant to end there.
  switch (f) {
    case HostFailure::sharing_conflict:
    case HostFailure::write_protected: return 70;
    case HostFailure::no_such_unit: return 68;
    case HostFailure::not_ready: return 71;
    case HostFailure::unknown_media: return 72;
    case HostFailure::write_fault: return 25;
    case HostFailure::device_failure: return 57;
    case HostFailure::position_refused: return 63;
    default: return 75;
  }
}

struct OpenFile {
  std::size_t file;  // index into the model's files
  std::uint16_t record_length;
  // Counted from zero: record 1 of a numbered get or put is 0 here. A transfer that succeeds
  // leaves it one past the record used.
  std::uint32_t next = 0;
  // Kept exactly record_length bytes long, filled with zero bytes at the open and again behind a
  // short read.
  std::string buffer;
  // The access the open ended up with, which decides whether later gets or puts are refused.
  rt::HostAccess access = rt::HostAccess::read_write;
};

struct Var {
  // 0 can stand for "not bound" because only 1 to 255 are accepted as file numbers.
  std::int16_t number = 0;  // the open file whose buffer it is bound to; 0: an ordinary text
  // op_define keeps offset + width within the record length, so view and the text operations can
  // index the buffer without checks.
  std::uint16_t offset = 0, width = 0;
  std::string own;
};

// A bound variable must name a number present in `open`, otherwise view throws from at(). For that
// reason detach accompanies every erase from `open`.
struct Model {
  std::array<std::optional<std::string>, kFiles> files;
  std::map<std::int16_t, OpenFile> open;
  std::array<Var, kVars> vars;

  std::string view(const Var& v) const {
    return v.number != 0 ? open.at(v.number).buffer.substr(v.offset, v.width) : v.own;
  }
  // Variables bound to the number become empty ordinary texts; they do not keep the content they
  // showed.
  void detach(std::int16_t number) {
    for (Var& v : vars)
      if (v.number == number) v = Var{};
  }
  void write(std::size_t file, std::uint64_t offset, std::string_view bytes) {
    // Writing nothing must not lengthen the file, even at an offset beyond its end.
    if (bytes.empty()) return;
    std::string& f = *files[file];
    // A gap before the offset is filled with zero bytes: 5 bytes at offset 20 of a 10-byte file
    // make it 25 long, with bytes 10 to 19 zero.
    if (f.size() < offset + bytes.size()) f.resize(offset + bytes.size(), '\0');
    f.replace(offset, bytes.size(), bytes);
  }
};

// ---- The operations ------------------------------------------------------------------------

struct Step {
  // Each operation takes its arguments from this shared input, so how many bytes it reads decides
  // where the next operation begins.
  fuzz::Input& in;
  Model& m;
  std::array<rt::TextVar, kVars>& vars;
  std::uint8_t fault;  // below 160: no fault
};

std::int16_t file_number(std::uint8_t b) {
  // 0 and 256 lie just outside the valid range and 255 is its upper end. 1 and 2 come twice, which
  // makes reuse of an open number more likely.
  constexpr std::int16_t kNumbers[] = {1, 2, 3, 1, 2, 0, 256, 255};
  return kNumbers[b % 8];
}

// The record number of a numbered get or put (0 and below included), or none for an
// un-numbered one.
std::optional<std::int32_t> record_number(std::uint8_t b) {
  if (b < 40) return std::nullopt;
  if (b >= 250) return 0x7FFFFFFF;
  // Gives -1 to 13: byte 45 becomes -1, 46 becomes 0 and 47 becomes 1. The two lowest are there to
  // be refused with 63.
  return static_cast<std::int32_t>(b % 15) - 1;
}

void check_error(int got, int want, const char* op) {
  if (got == want) return;
  char detail[64];
  std::snprintf(detail, sizeof detail, "%s raised %d, the model %d", op, got, want);
  fuzz::fail("run-time error differs from the model", detail);
}

// The faults of an open: accesses refused, every open or the create failing.
void arm_open_fault(std::uint8_t fault) {
  // Fault bytes from 160 up arm something, so 96 of the 256 values do.
  if (fault < 160) return;
  using rt::HostAccess;
  switch (fault % 8) {
    // With only read_write refused, the open should fall back to write_only, and gets on that
    // number then fail with 75.
    case 0: g_fault.refused = {HostAccess::read_write}; break;
    case 1: g_fault.refused = {HostAccess::read_write, HostAccess::write_only}; break;
    case 2:
      g_fault.refused = {HostAccess::read_write, HostAccess::write_only, HostAccess::read_only};
      break;
    case 3:
      g_fault.refused = {HostAccess::read_write, HostAccess::write_only, HostAccess::read_only};
      g_fault.refusal = HostFailure::sharing_conflict;
      break;
    case 4: g_fault.open = HostFailure::path_not_found; break;
    case 5: g_fault.open = HostFailure::not_ready; break;
    case 6: g_fault.create = HostFailure::directory_full; break;
    case 7: g_fault.create = HostFailure::other; break;
  }
}

// The model's open of `file` under `number`, in the order of the layer's checks.
int model_open(Model& m, std::string_view pick, std::size_t file, std::int16_t number,
               std::int16_t length) {
  // The order of these returns is what is being tested: when several things are wrong at once, the
  // first match is the error expected. g_fault is read here too, so it must still be armed when
  // this runs.
  if (pick.empty()) return 52;
  if (pick == "A.B.C") return 64;
  if (number < 1 || number > 255) return 52;
  if (m.open.contains(number)) return 55;
  // -1 asks for the default record length of 128; other lengths below 1 are refused.
  if (length != -1 && length <= 0) return 5;
  if (pick == "LPT1:X") return 68;
  if (g_fault.open == HostFailure::path_not_found) return 76;
  if (g_fault.open == HostFailure::not_ready) return 71;
  // A create fault matters only when the file is missing; for an existing file it stays armed
  // without effect.
  if (!m.files[file]) {
    if (g_fault.create == HostFailure::directory_full) return 67;
    if (g_fault.create != HostFailure::none) return 75;
    m.files[file] = std::string();  // created, and it stays whatever follows
  }
  constexpr rt::HostAccess kOrder[] = {rt::HostAccess::read_write, rt::HostAccess::write_only,
                                       rt::HostAccess::read_only};
  // The first access not refused wins and is recorded, so the model falls back in the same order
  // as the layer must.
  for (const rt::HostAccess access : kOrder) {
    if (g_fault.refused.contains(access)) continue;
    const auto record_length = static_cast<std::uint16_t>(length == -1 ? 128 : length);
    m.open[number] = OpenFile{file, record_length, 0, std::string(record_length, '\0'), access};
    return 0;
  }
  // Reached only when all three accesses were refused; the error then depends on the failure the
  // refusal carried.
  return g_fault.refusal == HostFailure::sharing_conflict ? 70 : 75;
}

int op_open(Step& s) {
  const std::uint8_t which = s.in.byte();
  const std::int16_t number = file_number(s.in.byte());
  constexpr std::int16_t kLengths[] = {-1, 0, -5, 1, 7, 80, 128, 300};
  const std::int16_t length = kLengths[s.in.byte() % 8];
  // The two files by their full names (also in lower case, which names the same file), and
  // names that the open refuses.
  constexpr const char* kNames[] = {"A.DAT", "B.DAT", "a.dat", "", "A.B.C", "LPT1:X", "B.DAT"};
  const std::string_view pick = kNames[which % 7];
  const bool ours = pick == "A.DAT" || pick == "B.DAT" || pick == "a.dat";
  const std::string name = ours ? scratch().dos + std::string(pick) : std::string(pick);
  arm_open_fault(s.fault);
  const int got = rt_test::error_of([&] { rt::open_random(name, number, length); });
  // The layer has already run when the model is advanced. The comparison gives index 1 for B.DAT
  // and 0 for both spellings of A.DAT.
  check_error(got, model_open(s.m, pick, std::size_t{pick == "B.DAT"}, number, length),
              "open_random");
  return got;
}

int op_define(Step& s) {
  const std::int16_t number = file_number(s.in.byte());
  const std::size_t pairs = 1u + s.in.byte() % 3u;
  std::array<std::pair<std::int16_t, rt::TextVar*>, 3> list{};
  std::array<std::size_t, 3> var_index{};
  // 126 and 127 are there to meet the end of a 128-byte record: 126 and 2 fill it exactly, while
  // 127 and 2 are one too many and raise 50.
  constexpr std::int16_t kWidths[] = {-1, 0, 1, 2, 5, 40, 80, 128, 200, 126, 127, 300};
  // Three bytes are read however many pairs are used, so the pair count does not shift the input
  // that follows.
  for (std::size_t i = 0; i < 3; ++i) {
    const std::uint8_t b = s.in.byte();
    var_index[i] = b % kVars;
    // One byte picks both parts: 21 gives variable 21 % 4 = 1 and width index 21 / 4 = 5, which is
    // 40.
    list[i] = {kWidths[(b / kVars) % 12], &s.vars[var_index[i]]};
  }
  const int got = rt_test::error_of([&] {
    // The list is a braced one whose length is fixed in the source, hence one call for each count.
    if (pairs == 1) rt::define_field(number, {list[0]});
    if (pairs == 2) rt::define_field(number, {list[0], list[1]});
    if (pairs == 3) rt::define_field(number, {list[0], list[1], list[2]});
  });

  int want = 0;
  if (!s.m.open.contains(number)) {
    want = 54;
  } else {
    int room = s.m.open[number].record_length;
    std::uint16_t offset = 0;
    // Stopping at the first bad pair leaves the earlier ones bound. In an 80-byte record, widths
    // 40 and 80 bind the first variable at offset 0, then raise 50 because only 40 bytes are left.
    for (std::size_t i = 0; i < pairs && want == 0; ++i) {
      const std::int16_t width = list[i].first;
      if (width < 0)
        want = 5;
      else if (width > room)
        want = 50;
      else {
        Var& v = s.m.vars[var_index[i]];
        v = Var{};
        // A width of 0 leaves the variable an empty ordinary text. If a variable is listed twice
        // the later binding wins, yet the offset has moved on for both.
        if (width > 0) v = Var{number, offset, static_cast<std::uint16_t>(width), ""};
        offset = static_cast<std::uint16_t>(offset + width);
        room -= width;
      }
    }
  }
  check_error(got, want, "define_field");
  return got;
}

// The expected error of a get or put before the transfer, with next record set and the byte
// offset; -1 when the record lies so far out that the operation is not tried at all.
int before_transfer(Model& m, std::int16_t number, std::optional<std::int32_t> record,
                    std::uint64_t& offset) {
  // Tested before the file number, so record 0 on a number that is not open raises 63 and not 52.
  if (record && *record <= 0) return 63;
  if (!m.open.contains(number)) return 52;
  OpenFile& f = m.open[number];
  const std::uint32_t next = record ? static_cast<std::uint32_t>(*record - 1) : f.next;
  // Widened to 64 bits first, since record 0x7FFFFFFF times a length of 300 does not fit in 32.
  offset = std::uint64_t{next} * f.record_length;
  // Returns before `next` changes, because the caller then skips the layer's call as well and both
  // sides must stay as they were. With length 1, record 0x7FFFFFFF is skipped; with length 7 its
  // offset passes kMaxOffset and is tried.
  if (offset <= kMaxOffset && offset > kFarthestTried) return -1;
  // Set even when 63 follows, so an un-numbered get or put afterwards starts from the same far
  // record.
  f.next = next;
  return offset > kMaxOffset ? 63 : 0;
}

HostFailure transfer_failure(std::uint8_t fault) {
  constexpr HostFailure kFailures[] = {HostFailure::sharing_conflict, HostFailure::write_protected,
                                       HostFailure::no_such_unit,     HostFailure::not_ready,
                                       HostFailure::unknown_media,    HostFailure::write_fault,
                                       HostFailure::device_failure,   HostFailure::position_refused,
                                       HostFailure::access_refused,   HostFailure::other};
  // Remainders 0 to 9 pick a failure; 10 and 11 give none here and are left for op_put's short
  // writes. Fault byte 160 has remainder 4, unknown_media, which is expected as 72.
  return fault >= 160 && fault % 12 < 10 ? kFailures[fault % 12] : HostFailure::none;
}

int op_get(Step& s) {
  const std::int16_t number = file_number(s.in.byte());
  const std::optional<std::int32_t> record = record_number(s.in.byte());
  std::uint64_t offset = 0;
  int want = before_transfer(s.m, number, record, offset);
  if (want < 0) return 0;
  g_fault.transfer = transfer_failure(s.fault);
  const int got = rt_test::error_of([&] {
    if (record)
      rt::get_record(number, *record);
    else
      rt::get_record(number);
  });
  if (want == 0) {
    OpenFile& f = s.m.open[number];
    // An injected failure comes before the access check because FaultyFile reports it without
    // asking the real file. In both error cases the buffer stays unchanged and `next` stays at the
    // record asked for.
    if (g_fault.transfer != HostFailure::none) {
      want = transfer_error(g_fault.transfer);
    } else if (f.access == rt::HostAccess::write_only) {
      want = 75;
    } else {
      const std::string& bytes = *s.m.files[f.file];
      // The test keeps substr from throwing beyond the end. Reading there is no error: record 2 of
      // length 7 in a 10-byte file gives 3 bytes and 4 zeros, and a record wholly outside gives
      // zeros alone.
      f.buffer = offset < bytes.size() ? bytes.substr(offset, f.record_length) : std::string();
      f.buffer.resize(f.record_length, '\0');
      ++f.next;
    }
  }
  check_error(got, want, "get_record");
  return got;
}

int op_put(Step& s) {
  const std::int16_t number = file_number(s.in.byte());
  const std::optional<std::int32_t> record = record_number(s.in.byte());
  std::uint64_t offset = 0;
  int want = before_transfer(s.m, number, record, offset);
  if (want < 0) return 0;
  g_fault.transfer = transfer_failure(s.fault);
  if (want == 0 && s.fault >= 160 && s.fault % 12 >= 10) {
    // Remainder 10 writes nothing and 11 writes half a record, rounded down, so a record of length
    // 1 also writes nothing. The number is known to be open because `want` is still 0.
    g_fault.short_write = s.fault % 12 == 10 ? 0 : s.m.open[number].record_length / 2;
  }
  const int got = rt_test::error_of([&] {
    if (record)
      rt::put_record(number, *record);
    else
      rt::put_record(number);
  });
  if (want == 0) {
    OpenFile& f = s.m.open[number];
    // A write of 0 bytes never gets to the real file, so a read-only file is expected to raise 61
    // for it instead of 75.
    const bool refused = f.access == rt::HostAccess::read_only && g_fault.short_write != 0;
    if (g_fault.transfer != HostFailure::none) {
      want = transfer_error(g_fault.transfer);
    } else if (refused) {
      want = 75;
    } else if (g_fault.short_write >= 0) {
      // Fewer bytes than a record: those that were written stay, and the file is closed.
      s.m.write(
          f.file, offset,
          std::string_view(f.buffer).substr(0, static_cast<std::size_t>(g_fault.short_write)));
      s.m.detach(number);
      s.m.open.erase(number);
      want = 61;
    } else {
      // A put beyond the end lengthens the file and fills the gap with zero bytes.
      s.m.write(f.file, offset, f.buffer);
      ++f.next;
    }
  }
  check_error(got, want, "put_record");
  return got;
}

int op_length(Step& s) {
  const std::int16_t number = file_number(s.in.byte());
  constexpr HostFailure kFailures[] = {HostFailure::position_refused, HostFailure::sharing_conflict,
                                       HostFailure::not_ready, HostFailure::device_failure,
                                       HostFailure::write_fault};
  // Armed even if the number is not open; 52 is then expected, as no file is there to be asked for
  // its size.
  if (s.fault >= 160) g_fault.size = kFailures[s.fault % 5];
  std::int64_t length = -1;
  const int got = rt_test::error_of([&] { length = rt::file_length(number); });
  int want = 0;
  if (!s.m.open.contains(number))
    want = 52;
  else if (g_fault.size != HostFailure::none)
    want = transfer_error(g_fault.size);
  check_error(got, want, "file_length");
  if (want == 0) {
    const std::string& bytes = *s.m.files[s.m.open[number].file];
    fuzz::check(length == static_cast<std::int64_t>(bytes.size()),
                "file_length differs from the file's size");
  }
  return got;
}

int op_close(Step& s) {
  const std::uint8_t b = s.in.byte();
  // The same byte chooses between closing everything and closing one number: 5 closes all, while 6
  // names 256 and so closes nothing.
  const bool all = b % 5 == 0;
  const std::int16_t number = file_number(b);
  constexpr HostFailure kFailures[] = {HostFailure::sharing_conflict, HostFailure::access_refused,
                                       HostFailure::other, HostFailure::not_ready,
                                       HostFailure::device_failure};
  const HostFailure fault = s.fault >= 160 ? kFailures[s.fault % 5] : HostFailure::none;
  g_fault.close = fault;
  const int got = rt_test::error_of([&] {
    if (all)
      rt::close_file({});
    else
      rt::close_file({number});
  });
  bool closed_any = false;
  // The number is given up even when its close fails, so the model drops the file and its bindings
  // without looking at the fault.
  for (std::int16_t n = 1; n <= 255; ++n) {
    if ((all || n == number) && s.m.open.contains(n)) {
      s.m.detach(n);
      s.m.open.erase(n);
      closed_any = true;
    }
  }
  // An armed fault shows only if some file was closed; closing a number that is not open is no
  // error.
  check_error(got, closed_any && fault != HostFailure::none ? transfer_error(fault) : 0,
              "close_file");
  return got;
}

int op_overwrite(Step& s) {
  const std::size_t index = s.in.byte() % kVars;
  // Start and count both run from -2 to 137, which takes in the refused values and positions past
  // the longest ordinary texts.
  const std::int16_t start = static_cast<std::int16_t>(s.in.byte() % 140) - 2;
  const std::int16_t count = static_cast<std::int16_t>(s.in.byte() % 140) - 2;
  const std::string_view source = s.in.text(s.in.byte() % 24);
  const int got =
      rt_test::error_of([&] { rt::overwrite_text(s.vars[index], start, count, source); });
  Var& v = s.m.vars[index];
  const std::size_t size = s.m.view(v).size();
  int want = 0;
  // An empty variable raises 5 for any start, since even 1 lies beyond its size of 0.
  if (start < 1 || count < 0 || static_cast<std::size_t>(start) > size) {
    want = 5;
  } else {
    const auto first = static_cast<std::size_t>(start);
    // The shortest of count, room and source wins: in a 5-character text, start 4, count 9 and a
    // 6-character source replace 2 characters.
    const std::size_t n =
        std::min({static_cast<std::size_t>(count), size - first + 1, source.size()});
    // For a bound variable the change goes into the record buffer, so other variables bound over
    // the same bytes must show it too.
    std::string& bytes = v.number != 0 ? s.m.open[v.number].buffer : v.own;
    // As many bytes go in as come out, so neither the buffer nor the text changes length.
    bytes.replace((v.number != 0 ? v.offset : 0) + first - 1, n, source.substr(0, n));
  }
  check_error(got, want, "overwrite_text");
  return got;
}

int op_left_justify(Step& s) {
  const std::size_t index = s.in.byte() % kVars;
  const std::string_view source = s.in.text(s.in.byte() % 140);
  rt::left_justify(s.vars[index], source);
  Var& v = s.m.vars[index];
  std::string& bytes = v.number != 0 ? s.m.open[v.number].buffer : v.own;
  const std::size_t at = v.number != 0 ? v.offset : 0;
  // An ordinary text keeps its present length as the width, so an empty one stays empty.
  const std::size_t width = v.number != 0 ? v.width : v.own.size();
  std::string field(source.substr(0, width));
  // The source is cut or filled with blanks to the width: "AB" in a field of 5 becomes "AB" and
  // three blanks.
  field.resize(width, ' ');
  bytes.replace(at, width, field);
  return 0;
}

int op_assign(Step& s) {
  const std::size_t index = s.in.byte() % kVars;
  const std::string_view value = s.in.text(s.in.byte() % 40);
  s.vars[index].assign(value);
  // Assigning unbinds the variable and leaves the record buffer alone, unlike the two operations
  // above, which write through to it.
  s.m.vars[index] = Var{0, 0, 0, std::string(value)};
  return 0;
}

// The layer's state against the model's.
void compare(const Model& m, const std::array<rt::TextVar, kVars>& vars) {
  // Equal counts, together with finding every model number below, show that the layer has no
  // further number open.
  fuzz::check(rt::file_table().open_count() == static_cast<int>(m.open.size()),
              "open files differ from the model");
  for (const auto& [number, f] : m.open) {
    const rt::RecordFile* r = rt::file_table().find(number);
    fuzz::check(r != nullptr, "a number open in the model is not open");
    fuzz::check(r->record_length() == f.record_length && r->next_record() == f.next &&
                    r->access() == f.access,
                "record length, next record or access differs from the model");
    fuzz::check(r->buffer() == f.buffer, "record buffer differs from the model", r->buffer());
  }
  for (std::size_t i = 0; i < kVars; ++i) {
    // Compared apart from the content, because a bound and an ordinary variable can hold the same
    // text and still behave differently at the next operation.
    fuzz::check(vars[i].is_field() == (m.vars[i].number != 0),
                "a variable is bound where the model is not");
    fuzz::check(vars[i].view() == m.view(m.vars[i]), "a variable differs from the model",
                vars[i].view());
  }
  for (std::size_t i = 0; i < kFiles; ++i) {
    // Read straight from disk past the layer, so bytes it reports as written but has not handed to
    // the host show up here.
    const std::optional<std::string> bytes = read_host_file(host_path(i).c_str());
    fuzz::check(bytes.has_value() == m.files[i].has_value(),
                "a file exists where the model has none, or not");
    if (bytes) fuzz::check(*bytes == *m.files[i], "a file's bytes differ from the model", *bytes);
  }
}

void set_up_files(fuzz::Input& in, Model& m) {
  const std::uint8_t exist = in.byte();
  for (std::size_t i = 0; i < kFiles; ++i) {
    // Up to 765 bytes. Length and seed are read even for a file that will not exist, so the
    // operations begin at the same place in every input.
    const std::size_t length = in.byte() * 3u;
    const std::uint8_t seed = in.byte();
    // Removes what the previous input left behind, as the directory is shared by the whole run.
    unlink(host_path(i).c_str());
    if ((exist >> i & 1) == 0) continue;
    std::string bytes(length, '\0');
    // Neighbouring bytes differ by 31 modulo 256, so the pattern repeats only after 256 bytes and
    // a read from a slightly wrong offset is noticed. Seed 1 gives 1, 32, 63.
    for (std::size_t k = 0; k < length; ++k) bytes[k] = static_cast<char>(seed + k * 31);
    // The stream is a temporary, so it is closed at the end of the statement and the bytes are on
    // disk before anything reads them.
    std::ofstream(host_path(i), std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    m.files[i] = bytes;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rt::RunContext context;  // each input runs as a run of its own
  static FaultyHost host(rt::posix_host_file_system());
  const rt::InUse<rt::HostFileSystem> installed(host);

  fuzz::Input in(data, size);
  Model m;
  std::array<rt::TextVar, kVars> vars;
  set_up_files(in, m);
  // Checks the starting state first, so files open from an earlier input would show before any
  // operation runs.
  compare(m, vars);
  for (int steps = 0; !in.empty() && steps < 64; ++steps) {
    const std::uint8_t op = in.byte();
    // Braces evaluate their items from left to right, and the operation byte was read before, so
    // the fault byte is always the second of a step.
    Step s{in, m, vars, in.byte()};
    g_fault = Fault{};
    switch (op % 10) {
      case 0: op_open(s); break;
      case 1: op_define(s); break;
      case 2:
      case 3: op_get(s); break;
      case 4:
      case 5: op_put(s); break;
      case 6: op_length(s); break;
      case 7: op_close(s); break;
      case 8: op_overwrite(s); break;
      // Takes one more byte to choose between the two, read before the operation's own arguments.
      case 9: (in.byte() % 2 == 0 ? op_left_justify : op_assign)(s); break;
    }
    // A fault that nothing used up, such as a close fault with no file to close, must not reach
    // the next step or the final close.
    g_fault = Fault{};
    compare(m, vars);
  }
  // Runs while the host is still installed and no fault is armed, so an error here comes from the
  // layer or the real files.
  fuzz::check(rt_test::error_of([] { rt::close_all_files(); }) == 0, "closing everything failed");
  return 0;
}
