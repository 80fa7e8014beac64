// A case of a value-parameterized test prints as its name: in the test list (ctest -N) and in
// a failure message, instead of the bytes of the case.  A test file brings it in with
// `using test_support::PrintTo;` in the namespace of its case types.
#pragma once

#include <ostream>
#include <string_view>

namespace test_support {

template <class Case>
requires requires(const Case& c) { std::string_view(c.name); }
void PrintTo(const Case& c, std::ostream* os) { *os << std::string_view(c.name); }

/// A case without a name prints as the bytes it is about, quoted, with every byte outside
/// printable ASCII as \xNN, so that the list still tells its cases apart.
inline void print_bytes(std::string_view bytes, std::ostream* os) {
  constexpr char kHex[] = "0123456789ABCDEF";
  *os << '"';
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 32 && b < 127 && b != '"' && b != '\\') {
      *os << ch;
    } else {
      *os << "\\x" << kHex[b >> 4] << kHex[b & 15];
    }
  }
  *os << '"';
}

}  // namespace test_support
