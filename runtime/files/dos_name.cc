// DOS names: the rules of one component, and the DOS form of a host file name.
#include "runtime/files/dos_name.h"

#include "runtime/base/ascii.h"

namespace rt {

namespace {

constexpr std::size_t kBaseLength = 8;
constexpr std::size_t kExtensionLength = 3;

// Control characters and " + , : ; < = > [ ] |.  Asked of every character of every name, so
// the marks are cases of a switch rather than a search through a string of them.
bool is_forbidden(char c) {
  switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|': return true;
    default: return static_cast<unsigned char>(c) < 0x20;
  }
}

}  // namespace

bool ComponentForm::feed(char c, std::string& out) {
  c = ascii_upper(c);
  if (c == '.') return feed_dot(out);
  if (is_forbidden(c)) return false;
  if (c == '*' || c == '?') pattern_ = true;
  if (dots_ > 0) return false;  // nothing may follow a leading "." or ".."
  if (!in_extension_) {
    if (base_ < kBaseLength) {
      ++base_;
      out += c;
      return true;
    }
    in_extension_ = true;
    out += '.';
  }
  if (extension_ < kExtensionLength) {
    ++extension_;
    out += c;
  }
  return true;
}

bool ComponentForm::feed_dot(std::string& out) {
  if (base_ == 0 && !in_extension_) {  // still at the start: "." or ".."
    if (dots_ == 2) return false;
    ++dots_;
  } else {
    if (in_extension_) return false;  // a second dot
    in_extension_ = true;
  }
  out += '.';
  return true;
}

std::optional<std::string> dos_name_form(std::string_view host_name) {
  ComponentForm form;
  std::string out;
  for (char c : host_name) {
    if (is_path_separator(c) || !form.feed(c, out)) return std::nullopt;
  }
  if (form.empty() || form.dots() > 0) return std::nullopt;
  return out;
}

}  // namespace rt
