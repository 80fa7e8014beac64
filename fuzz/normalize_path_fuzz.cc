// Name normalisation of any name, with a host whose current drive and current directories
// come from the input.  Properties: only errors 52 (the empty name, and only it), 64 and 68 (a
// name relative to a drive without a current directory, and only such); a device name comes
// back as given; any other result is at most 128 characters, without lower-case letters, a
// drive and ":" followed by 8.3 components without ".", "..", forbidden characters or a
// pattern in the last one; the components listed match the path; and normalising the result
// again gives the result.
//
// Input: one byte for the host (current drive, current directories), the rest is the name.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "runtime/files/host_files.h"
#include "runtime/files/normalize_path.h"
#include "runtime/frame/run_context.h"
#include "support/error_of.h"

namespace {

// Current directories in the DOS form a host reports them in, the last one close to the limit.
constexpr const char* kDirectories[] = {
    "",
    "ZR30",
    "SRV\\BBS",
    "A\\B\\C\\D.E",
    ("AAAAAAAA.AAA\\BBBBBBBB.BBB\\CCCCCCCC.CCC\\DDDDDDDD.DDD\\EEEEEEEE.EEE\\FFFFFFFF.FFF\\"
     "GGGGGGGG.GGG\\HHHHHHHH.HHH\\IIIIII"),
};
constexpr int kDirectoryCount = sizeof kDirectories / sizeof kDirectories[0];

// A host that knows drives C and D (and the current one), each with a current directory.
class FakeHost final : public rt::HostFileSystem {
 public:
  explicit FakeHost(std::uint8_t config) {
    drive_ = "CDAZ"[config & 3];
    c_dir_ = kDirectories[(config >> 2) % kDirectoryCount];
    d_dir_ = kDirectories[(config >> 5) % kDirectoryCount];
  }
  std::unique_ptr<rt::HostFile> open(const rt::NormalizedPath&, rt::HostAccess,
                                     rt::HostFailure& failure) override {
    failure = rt::HostFailure::other;
    return nullptr;
  }
  bool create(const rt::NormalizedPath&, rt::HostFailure& failure) override {
    failure = rt::HostFailure::other;
    return false;
  }
  bool remove(const rt::NormalizedPath&, rt::HostFailure& failure) override {
    failure = rt::HostFailure::other;
    return false;
  }
  char current_drive() override { return drive_; }
  std::optional<std::string> current_directory(char drive) override {
    if (drive == 'C') return c_dir_;
    if (drive == 'D') return d_dir_;
    if (drive == drive_) return std::string("CUR");
    return std::nullopt;
  }

 private:
  char drive_;
  std::string c_dir_, d_dir_;
};

bool is_separator(char c) { return c == '\\' || c == '/'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_device(std::string_view name) {
  if (name.size() < 5 || name[4] != ':') return false;
  std::string head;
  for (char c : name.substr(0, 4)) head += upper(c);
  for (const char* d : {"KYBD", "SCRN", "CONS", "COM1", "COM2", "LPT1", "LPT2", "LPT3", "PIPE"})
    if (head == d) return true;
  return false;
}

void check_component(std::string_view c, bool last, std::string_view path) {
  fuzz::check(c != "." && c != "..", "a \".\" or \"..\" component left in the path", path);
  const std::size_t dot = c.find('.');
  fuzz::check(dot != 0, "a component without a base name", path);
  const std::string_view base = c.substr(0, dot);
  fuzz::check(base.size() <= 8, "base name over 8 characters", path);
  if (dot != std::string_view::npos) {
    const std::string_view ext = c.substr(dot + 1);
    fuzz::check(ext.size() <= 3 && ext.find('.') == std::string_view::npos,
                "extension over 3 characters", path);
  }
  for (char ch : c) {
    fuzz::check(static_cast<unsigned char>(ch) >= 32 &&
                    std::string_view("\"+,:;<=>[]|").find(ch) == std::string_view::npos,
                "a forbidden character in a component", path);
  }
  if (last)
    fuzz::check(c.find_first_of("*?") == std::string_view::npos, "a pattern in the last component",
                path);
}

void check_path(const rt::NormalizedPath& p, std::string_view name) {
  const std::string& path = p.path;
  fuzz::check(path.size() >= 3 && path.size() <= 128, "path not 3 to 128 characters", path);
  fuzz::check(path[1] == ':' && path[0] == p.drive && upper(path[0]) == path[0],
              "path does not begin with its drive", path);
  fuzz::check(is_separator(path[2]), "path not absolute", path);
  for (char c : path) fuzz::check(!(c >= 'a' && c <= 'z'), "a lower-case letter in the path", path);
  fuzz::check(p.names_directory == is_separator(path.back()),
              "names_directory does not match the path", path);

  std::vector<std::string_view> parts;  // the components between the separators
  for (std::string_view rest = std::string_view(path).substr(2); !rest.empty();) {
    const std::size_t sep = rest.find_first_of("\\/");
    if (sep != 0) parts.push_back(rest.substr(0, sep));
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  fuzz::check(parts.size() == p.components.size(), "component list does not match the path", path);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    check_component(parts[i], i + 1 == parts.size() && !p.names_directory, path);
    fuzz::check(parts[i] == p.components[i].name, "listed component differs from the path", path);
  }
  const std::string_view rest = name.size() >= 2 && name[1] == ':' ? name.substr(2) : name;
  const bool given_relative = rest.empty() || !is_separator(rest[0]);
  fuzz::check(p.relative == given_relative, "relative flag wrong", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rt::RunContext context;  // each input runs as a run of its own
  fuzz::Input in(data, size);
  FakeHost host(in.byte());
  const rt::InUse<rt::HostFileSystem> installed(host);
  const std::string_view name = in.rest();

  rt::NormalizedPath p;
  const int error = rt_test::error_of([&] { p = rt::normalize_path(name); });
  fuzz::check(error == 0 || error == 52 || error == 64 || error == 68,
              "error other than 52, 64, 68", name);
  fuzz::check((error == 52) == name.empty(),
              "error 52 for a name that is not empty, or none for the empty name", name);
  if (error == 68) {
    const bool has_drive = name.size() >= 2 && name[1] == ':';
    const char drive = has_drive ? upper(name[0]) : host.current_drive();
    const std::string_view rest = has_drive ? name.substr(2) : name;
    fuzz::check(!host.current_directory(drive) && (rest.empty() || !is_separator(rest[0])),
                "error 68 without a relative name on a drive without current directory", name);
  }
  if (error == 0) {
    fuzz::check(p.is_device == is_device(name), "device name not recognised, or recognised wrongly",
                name);
    if (p.is_device) {
      fuzz::check(p.path == name, "device name changed", name);
    } else {
      check_path(p, name);
      rt::NormalizedPath again;
      fuzz::check(rt_test::error_of([&] { again = rt::normalize_path(p.path); }) == 0,
                  "the result is refused", p.path);
      fuzz::check(again.path == p.path, "normalising the result changes it", p.path);
    }
  }
  return 0;
}
