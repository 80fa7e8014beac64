// The screen symbols of the DOS code page, both ways: the UTF-8 glyph the screen shows for a
// byte, and the byte that a UTF-8 character typed on the keyboard stands for.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "runtime/base/in_use.h"

namespace rt {

enum class CharacterSet { utf8, latin1, latin9 };

/// The terminal layer's state of a run: the character set the screen shows and the keyboard
/// sends, taken from the locale when the console starts, and in a single-byte set that set's
/// byte for each byte of the code page.
struct GlyphTable {
  CharacterSet set = CharacterSet::utf8;
  char single[256] = {};
};

/// The glyph table in use.
inline GlyphTable& glyph_table() noexcept { return InUse<GlyphTable>::get(); }

/// Takes the terminal's character set from the locale (LC_CTYPE of the environment): UTF-8, or
/// a single-byte set (ISO-8859-1, ISO-8859-15) whose own bytes then show the glyphs and come
/// from the keyboard.  Any other set is taken as UTF-8.
void use_locale_character_set();
/// The terminal's character set is a single-byte one.
bool single_byte_character_set();

/// What stands for a byte of the DOS code page on the screen: its UTF-8 glyph, or in a
/// single-byte set that set's byte for it, or its nearest ASCII form where the set lacks it.
std::string_view screen_glyph(unsigned char byte);

/// The byte from 128 to 255 whose glyph is the UTF-8 character `utf8`, or nothing.  Only the
/// upper half is looked up: the symbols of the control bytes are shown, never typed.
std::optional<std::uint8_t> code_page_byte(std::string_view utf8);
/// The same for a byte from 128 to 255 of the single-byte character set in use.
std::optional<std::uint8_t> code_page_byte_of_set(std::uint8_t byte);

}  // namespace rt
