// The screen symbols of the DOS code page: what each byte looks like on the console screen,
// as UTF-8.  Byte 0 shows as a blank, bytes 1 to 31 as the pictures the PC screen showed for
// them (faces, card suits, arrows, ...), 127 as a house, 128 to 255 as the code page 437 letters,
// lines and blocks.  A control byte is therefore never sent to the terminal as a control.
#include "runtime/terminal/glyphs.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <string_view>

namespace rt {

namespace {
// Eight bytes a row, from byte 0.
// clang-format off
constexpr std::string_view kGlyphs[256] = {
    " ", "\xe2\x98\xba", "\xe2\x98\xbb", "\xe2\x99\xa5", "\xe2\x99\xa6", "\xe2\x99\xa3", "\xe2\x99\xa0", "\xe2\x80\xa2",
    "\xe2\x97\x98", "\xe2\x97\x8b", "\xe2\x97\x99", "\xe2\x99\x82", "\xe2\x99\x80", "\xe2\x99\xaa", "\xe2\x99\xab", "\xe2\x98\xbc",
    "\xe2\x96\xba", "\xe2\x97\x84", "\xe2\x86\x95", "\xe2\x80\xbc", "\xc2\xb6", "\xc2\xa7", "\xe2\x96\xac", "\xe2\x86\xa8",
    "\xe2\x86\x91", "\xe2\x86\x93", "\xe2\x86\x92", "\xe2\x86\x90", "\xe2\x88\x9f", "\xe2\x86\x94", "\xe2\x96\xb2", "\xe2\x96\xbc",
    " ", "!", "\"", "#", "$", "%", "&", "'",
    "(", ")", "*", "+", ",", "-", ".", "/",
    "0", "1", "2", "3", "4", "5", "6", "7",
    "8", "9", ":", ";", "<", "=", ">", "?",
    "@", "A", "B", "C", "D", "E", "F", "G",
    "H", "I", "J", "K", "L", "M", "N", "O",
    "P", "Q", "R", "S", "T", "U", "V", "W",
    "X", "Y", "Z", "[", "\\", "]", "^", "_",
    "`", "a", "b", "c", "d", "e", "f", "g",
    "h", "i", "j", "k", "l", "m", "n", "o",
    "p", "q", "r", "s", "t", "u", "v", "w",
    "x", "y", "z", "{", "|", "}", "~", "\xe2\x8c\x82",
    "\xc3\x87", "\xc3\xbc", "\xc3\xa9", "\xc3\xa2", "\xc3\xa4", "\xc3\xa0", "\xc3\xa5", "\xc3\xa7",
    "\xc3\xaa", "\xc3\xab", "\xc3\xa8", "\xc3\xaf", "\xc3\xae", "\xc3\xac", "\xc3\x84", "\xc3\x85",
    "\xc3\x89", "\xc3\xa6", "\xc3\x86", "\xc3\xb4", "\xc3\xb6", "\xc3\xb2", "\xc3\xbb", "\xc3\xb9",
    "\xc3\xbf", "\xc3\x96", "\xc3\x9c", "\xc2\xa2", "\xc2\xa3", "\xc2\xa5", "\xe2\x82\xa7", "\xc6\x92",
    "\xc3\xa1", "\xc3\xad", "\xc3\xb3", "\xc3\xba", "\xc3\xb1", "\xc3\x91", "\xc2\xaa", "\xc2\xba",
    "\xc2\xbf", "\xe2\x8c\x90", "\xc2\xac", "\xc2\xbd", "\xc2\xbc", "\xc2\xa1", "\xc2\xab", "\xc2\xbb",
    "\xe2\x96\x91", "\xe2\x96\x92", "\xe2\x96\x93", "\xe2\x94\x82", "\xe2\x94\xa4", "\xe2\x95\xa1", "\xe2\x95\xa2", "\xe2\x95\x96",
    "\xe2\x95\x95", "\xe2\x95\xa3", "\xe2\x95\x91", "\xe2\x95\x97", "\xe2\x95\x9d", "\xe2\x95\x9c", "\xe2\x95\x9b", "\xe2\x94\x90",
    "\xe2\x94\x94", "\xe2\x94\xb4", "\xe2\x94\xac", "\xe2\x94\x9c", "\xe2\x94\x80", "\xe2\x94\xbc", "\xe2\x95\x9e", "\xe2\x95\x9f",
    "\xe2\x95\x9a", "\xe2\x95\x94", "\xe2\x95\xa9", "\xe2\x95\xa6", "\xe2\x95\xa0", "\xe2\x95\x90", "\xe2\x95\xac", "\xe2\x95\xa7",
    "\xe2\x95\xa8", "\xe2\x95\xa4", "\xe2\x95\xa5", "\xe2\x95\x99", "\xe2\x95\x98", "\xe2\x95\x92", "\xe2\x95\x93", "\xe2\x95\xab",
    "\xe2\x95\xaa", "\xe2\x94\x98", "\xe2\x94\x8c", "\xe2\x96\x88", "\xe2\x96\x84", "\xe2\x96\x8c", "\xe2\x96\x90", "\xe2\x96\x80",
    "\xce\xb1", "\xc3\x9f", "\xce\x93", "\xcf\x80", "\xce\xa3", "\xcf\x83", "\xc2\xb5", "\xcf\x84",
    "\xce\xa6", "\xce\x98", "\xce\xa9", "\xce\xb4", "\xe2\x88\x9e", "\xcf\x86", "\xce\xb5", "\xe2\x88\xa9",
    "\xe2\x89\xa1", "\xc2\xb1", "\xe2\x89\xa5", "\xe2\x89\xa4", "\xe2\x8c\xa0", "\xe2\x8c\xa1", "\xc3\xb7", "\xe2\x89\x88",
    "\xc2\xb0", "\xe2\x88\x99", "\xc2\xb7", "\xe2\x88\x9a", "\xe2\x81\xbf", "\xc2\xb2", "\xe2\x96\xa0", "\xc2\xa0",
};

// The nearest ASCII form of each byte, for a character set that lacks its glyph: letters
// without their accents, lines and corners as - | + =, blocks and shades as #.
constexpr char kAscii[257] =
    " oo****.#o#mfdd*><|!PS_|^v><L-^v"
    " !\"#$%&'()*+,-./0123456789:;<=>?"
    "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_"
    "`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAAEaAooouuyOUcLYPfaiounNao?--%%!<>"
    "###|++++++|+++++++++-++++++++=+++++++++++++#####"
    "asGpSsutFOOdafen=+><()/~o..vn2# ";
// clang-format on

// ISO-8859-15 differs from ISO-8859-1 in eight places.
constexpr struct {
  std::uint8_t byte;
  char32_t code;
} kLatin9[] = {{0xA4, 0x20AC}, {0xA6, 0x160}, {0xA8, 0x161}, {0xB4, 0x17D},
               {0xB8, 0x17E},  {0xBC, 0x152}, {0xBD, 0x153}, {0xBE, 0x178}};

// The code point of a UTF-8 character.
char32_t code_point(std::string_view utf8) {
  const auto b = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(utf8[i]));
  };
  if (utf8.size() == 1) return b(0);
  if (utf8.size() == 2) return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
  return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
}

// The code point of a byte of the single-byte set in use.
char32_t set_code_point(std::uint8_t byte) {
  if (glyph_table().set == CharacterSet::latin9) {
    for (const auto& d : kLatin9) {
      if (d.byte == byte) return d.code;
    }
  }
  return byte;
}

// The byte of the single-byte set in use for `code`, or 0 when it has none.
std::uint8_t set_byte(char32_t code) {
  if (code >= 0xA0 && code <= 0xFF && set_code_point(static_cast<std::uint8_t>(code)) == code)
    return static_cast<std::uint8_t>(code);
  if (glyph_table().set == CharacterSet::latin9) {
    for (const auto& d : kLatin9) {
      if (d.code == code) return d.byte;
    }
  }
  return 0;
}

}  // namespace

void use_locale_character_set() {
  GlyphTable& table = glyph_table();
  table.set = CharacterSet::utf8;
  if (std::setlocale(LC_CTYPE, "") == nullptr) return;
  const char* codeset = nl_langinfo(CODESET);
  if (std::strcmp(codeset, "ISO-8859-1") == 0) {
    table.set = CharacterSet::latin1;
  } else if (std::strcmp(codeset, "ISO-8859-15") == 0) {
    table.set = CharacterSet::latin9;
  } else {
    return;
  }
  for (int byte = 0; byte < 256; ++byte) {
    const std::string_view glyph = kGlyphs[byte];
    const std::uint8_t own = glyph.size() == 1 && byte >= 32 && byte < 127
                                 ? static_cast<std::uint8_t>(byte)
                                 : set_byte(code_point(glyph));
    table.single[byte] = own != 0 ? static_cast<char>(own) : kAscii[byte];
  }
}

bool single_byte_character_set() { return glyph_table().set != CharacterSet::utf8; }

std::string_view screen_glyph(unsigned char byte) {
  const GlyphTable& table = glyph_table();
  if (table.set != CharacterSet::utf8) return std::string_view(&table.single[byte], 1);
  return kGlyphs[byte];
}

std::optional<std::uint8_t> code_page_byte_of_set(std::uint8_t byte) {
  const char32_t code = set_code_point(byte);
  for (int c = 128; c <= 255; ++c) {
    if (code_point(kGlyphs[c]) == code) return static_cast<std::uint8_t>(c);
  }
  return std::nullopt;
}

std::optional<std::uint8_t> code_page_byte(std::string_view utf8) {
  for (int code = 128; code <= 255; ++code) {
    if (kGlyphs[code] == utf8) return static_cast<std::uint8_t>(code);
  }
  return std::nullopt;
}

}  // namespace rt
