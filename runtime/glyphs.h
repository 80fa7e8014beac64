// The screen symbols of the DOS code page, both ways: the UTF-8 glyph the screen shows for a
// byte, and the byte that a UTF-8 character typed on the keyboard stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace rt {

/// The UTF-8 glyph that stands for a byte of the DOS code page on the screen.
std::string_view screen_glyph(unsigned char byte);

/// The byte from 128 to 255 whose glyph is the UTF-8 character `utf8`, or nothing.  Only the
/// upper half is looked up: the symbols of the control bytes are shown, never typed.
std::optional<std::uint8_t> code_page_byte(std::string_view utf8);

}  // namespace rt
