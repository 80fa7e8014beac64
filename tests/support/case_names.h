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

}  // namespace test_support
