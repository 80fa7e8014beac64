// DOS names: the rules of one component, and the DOS form of a host file name.
#include "runtime/files/dos_name.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "runtime/base/ascii.h"

namespace rt {

namespace {

constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kExtensionLength = 3;

// What a character is to the rules of a component.  Control characters and " + , : ; < = > [ ]
// | are forbidden; a separator ends the component.  Every character of every name is asked, so
// the answer is one look into a table made at compile time rather than a search through the
// marks.
enum class Kind : unsigned char { plain, dot, pattern, forbidden, separator };

constexpr std::array<Kind, 256> kKinds = [] {
  std::array<Kind, 256> kinds{};
  kinds.fill(Kind::plain);
  for (std::size_t c = 0; c < 0x20; ++c) kinds[c] = Kind::forbidden;
  for (const char c : std::string_view("\"+,:;<=>[]|"))
    kinds[static_cast<unsigned char>(c)] = Kind::forbidden;
  kinds['.'] = Kind::dot;
  kinds['*'] = Kind::pattern;
  kinds['?'] = Kind::pattern;
  kinds['\\'] = Kind::separator;
  kinds['/'] = Kind::separator;
  return kinds;
}();

}  // namespace

std::size_t ComponentForm::feed(std::string_view chars, std::string& out) {
  // A component contributes at most a base name, its dot and an extension ("." and ".." less),
  // whatever number of characters it is given in: they are put together here and appended at
  // once.  The counts are worked on as locals, which the stores into the form cannot change.
  char form[kBaseLength + 1 + kExtensionLength];
  std::size_t n = 0;
  int dots = dots_;
  std::size_t base = base_;
  bool in_extension = in_extension_;
  std::size_t extension = extension_;
  bool pattern = pattern_;
  std::size_t i = 0;
  for (; i < chars.size(); ++i) {
    // The plain characters of the base name or of the extension, the bulk of every name, in
    // one tight run; the others, and the ninth of a base name, take the rules below.
    if (dots == 0) {
      if (!in_extension) {
        while (base < kBaseLength && i < chars.size()) {
          const char c = ascii_upper(chars[i]);
          if (kKinds[static_cast<unsigned char>(c)] != Kind::plain) break;
          form[n++] = c;
          ++base;
          ++i;
        }
      } else {
        while (i < chars.size()) {
          const char c = ascii_upper(chars[i]);
          if (kKinds[static_cast<unsigned char>(c)] != Kind::plain) break;
          if (extension < kExtensionLength) {
            form[n++] = c;
            ++extension;
          }
          ++i;
        }
      }
      if (i == chars.size()) break;
    }
    const char c = ascii_upper(chars[i]);
    const Kind kind = kKinds[static_cast<unsigned char>(c)];
    if (kind == Kind::separator) break;
    if (kind == Kind::dot) {
      if (base == 0 && !in_extension) {  // still at the start: "." or ".."
        if (dots == 2) return kRefused;
        ++dots;
      } else if (in_extension) {  // a second dot
        return kRefused;
      } else {
        in_extension = true;
      }
      form[n++] = '.';
      continue;
    }
    if (kind == Kind::forbidden) return kRefused;
    if (kind == Kind::pattern) pattern = true;
    if (dots > 0) return kRefused;  // nothing may follow a leading "." or ".."
    if (!in_extension) {
      if (base < kBaseLength) {
        ++base;
        form[n++] = c;
        continue;
      }
      in_extension = true;
      form[n++] = '.';
    }
    if (extension < kExtensionLength) {
      ++extension;
      form[n++] = c;
    }
  }
  dots_ = dots;
  base_ = base;
  in_extension_ = in_extension;
  extension_ = extension;
  pattern_ = pattern;
  out.append(form, n);
  return i;
}

std::optional<std::string> dos_name_form(std::string_view host_name) {
  ComponentForm form;
  std::string out;
  if (form.feed(host_name, out) != host_name.size())
    return std::nullopt;  // refused, or a separator
  if (form.empty() || form.dots() > 0) return std::nullopt;
  return out;
}

}  // namespace rt
