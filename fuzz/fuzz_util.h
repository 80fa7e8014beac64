// Helpers shared by the fuzz targets: taking typed values off the fuzzer's bytes, checking a
// property (a broken one aborts, which libFuzzer reports as a finding with the input that did
// it).  The run-time error an operation raises comes from tests/support/error_of.h, shared with
// the unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

/// The fuzzer's input, consumed from the front.  Past its end every value is 0 and every
/// text empty, so a target never needs to test for the end before taking.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  bool empty() const { return at_ >= bytes_.size(); }
  std::size_t left() const { return empty() ? 0 : bytes_.size() - at_; }

  std::uint8_t byte() { return empty() ? 0 : static_cast<std::uint8_t>(bytes_[at_++]); }
  std::uint16_t u16() {
    const std::uint16_t low = byte();
    return static_cast<std::uint16_t>(low | byte() << 8);
  }
  std::uint32_t u32() {
    const std::uint32_t low = u16();
    return low | static_cast<std::uint32_t>(u16()) << 16;
  }
  /// The next `n` bytes (fewer at the end).
  std::string_view text(std::size_t n) {
    const std::string_view t = empty() ? std::string_view() : bytes_.substr(at_, n);
    at_ += t.size();
    return t;
  }
  /// A text whose length is the next byte.
  std::string_view counted_text() { return text(byte()); }
  std::string_view rest() { return text(left()); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

/// Reports a broken property and aborts.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "PROPERTY BROKEN: %s", what);
  if (!detail.empty()) {
    std::fputs(" [", stderr);
    for (const char byte : detail) {
      const auto c = static_cast<unsigned char>(byte);
      if (c >= 32 && c < 127 && c != '\\')
        std::fputc(c, stderr);
      else
        std::fprintf(stderr, "\\x%02X", c);
    }
    std::fputc(']', stderr);
  }
  std::fputc('\n', stderr);
  std::abort();
}

inline void check(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) fail(what, detail);
}

}  // namespace fuzz
