// ASCII helpers for the places that fold or classify bytes by the ASCII rules alone: the number
// scan, name normalisation and the host's name matching.  Bytes of the code page's upper half are
// never letters here.
#pragma once

namespace rt {

/// `c` in upper case when it is an ASCII letter a-z; every other byte, code page letters
/// included, unchanged.
inline char ascii_upper(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace rt
