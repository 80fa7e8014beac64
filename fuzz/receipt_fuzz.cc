// The receipt's decoder on any bytes, and its comparison with a screen made from what it
// decodes.  Properties: the decoder takes a receipt only whole.  What it takes in the night's
// layout, the encoder writes back byte for byte; a receipt of the lines alone (the older
// layout, which has no night to write back) is written in the night's layout with an empty
// night, and that reads back as the same receipt.  Its lines are of the screen's length, its
// nodes between 1 and 255 in rising order, its counts not negative.  Neither the bytes one
// short, nor any shorter prefix a torn write could leave, nor the bytes with their middle byte
// changed are taken.  The comparison tells `made` exactly when every line of the screen is its
// new one, `not_made` exactly when every line is its old one and not all its new one, `neither`
// exactly when some line is neither, and `mixed` only when every line is one of the two, some
// only the old one and some only the new one; a mixed screen finished with the receipt's new
// lines reads as made.
//
// Input: one byte of choices (bit 0: the checksum made to add up, so that the fields behind it
// are explored), one byte for the screen's four lines (two bits each, from line 3: the old
// line, the new line, or either with one byte changed), the column of that byte, then the
// receipt's bytes.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_util.h"
#include "runtime/files/journal.h"
#include "updater/receipt.h"

namespace {

namespace receipt = korantix::receipt;

bool same(const receipt::Receipt& a, const receipt::Receipt& b) {
  return a.before == b.before && a.after == b.after && a.batch == b.batch &&
         a.local_time == b.local_time && a.utc == b.utc && a.nodes == b.nodes;
}

bool hex_digits(std::string_view text) {
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// A receipt ends in eight lower-case hexadecimal digits, after the lines alone or after the
// line feed that ends the night's last line: a prefix that does not is refused whatever its
// checksum.  Every prefix that does is tried; none is a receipt.
void check_no_prefix_taken(std::string_view bytes) {
  fuzz::check(!receipt::decode(bytes.substr(0, bytes.size() - 1)),
              "a receipt one byte short is no receipt");
  const std::size_t shortest = receipt::kLinesLength + receipt::kChecksumDigits;
  for (std::size_t length = shortest; length + 1 < bytes.size(); ++length) {
    const std::size_t digits = length - receipt::kChecksumDigits;
    if (length != shortest && bytes[digits - 1] != '\n') continue;
    if (!hex_digits(bytes.substr(digits, receipt::kChecksumDigits))) continue;
    fuzz::check(!receipt::decode(bytes.substr(0, length)), "a torn receipt is no receipt",
                bytes.substr(0, length));
  }
}

void check_layout(const receipt::Receipt& r, std::string_view bytes) {
  for (std::size_t i = 0; i < receipt::kLines; ++i)
    fuzz::check(
        r.before[i].size() == receipt::kLineLength && r.after[i].size() == receipt::kLineLength,
        "every line of a receipt is a screen line long");
  for (std::size_t i = 0; i < r.nodes.size(); ++i) {
    const receipt::NodeCount& n = r.nodes[i];
    fuzz::check(n.node >= 1 && n.node <= 255 && (i == 0 || n.node > r.nodes[i - 1].node),
                "a receipt's nodes lie between 1 and 255 in rising order");
    fuzz::check(n.door_entries >= 0 && n.uploads >= 0 && n.downloads >= 0,
                "a receipt's counts are not negative");
  }
  const std::string again = receipt::encode(r);
  if (bytes.size() > receipt::kLinesLength + receipt::kChecksumDigits) {
    fuzz::check(again == bytes, "a receipt is written back byte for byte", again);
    return;
  }
  fuzz::check(r.batch.empty() && r.local_time.empty() && r.utc.empty() && r.nodes.empty(),
              "a receipt of the lines alone has no night");
  const std::optional<receipt::Receipt> back = receipt::decode(again);
  fuzz::check(back.has_value() && same(*back, r),
              "a receipt of the lines alone is written back as the same receipt");
}

// The screen the choices make of the receipt's lines, and what the comparison must tell.
void check_compare(const receipt::Receipt& r, std::uint8_t choices, std::uint8_t column) {
  receipt::ScreenLines screen;
  for (std::size_t i = 0; i < receipt::kLines; ++i) {
    const unsigned choice = (static_cast<unsigned>(choices) >> (2 * i)) & 3u;
    screen[i] = (choice & 1u) ? r.after[i] : r.before[i];
    if (choice & 2u) {
      std::string& line = screen[i];
      line[column % line.size()] = static_cast<char>(line[column % line.size()] ^ 0x01);
    }
  }
  bool all_new = true, all_old = true, each_one_of_the_two = true, some_only_old = false,
       some_only_new = false;
  for (std::size_t i = 0; i < receipt::kLines; ++i) {
    const bool is_old = screen[i] == r.before[i], is_new = screen[i] == r.after[i];
    all_new = all_new && is_new;
    all_old = all_old && is_old;
    each_one_of_the_two = each_one_of_the_two && (is_old || is_new);
    some_only_old = some_only_old || (is_old && !is_new);
    some_only_new = some_only_new || (is_new && !is_old);
  }
  const receipt::Outcome outcome = receipt::compare(r, screen);
  fuzz::check((outcome == receipt::Outcome::made) == all_new,
              "made exactly when every line is the new one");
  fuzz::check((outcome == receipt::Outcome::not_made) == (all_old && !all_new),
              "not made exactly when every line is the old one and not all the new one");
  fuzz::check((outcome == receipt::Outcome::neither) == !each_one_of_the_two,
              "neither exactly when some line is neither the old nor the new one");
  if (outcome == receipt::Outcome::mixed) {
    fuzz::check(each_one_of_the_two && some_only_old && some_only_new,
                "mixed only when some lines are the old ones and the others the new ones");
    fuzz::check(receipt::compare(r, r.after) == receipt::Outcome::made,
                "a mixed screen finished with the new lines is made");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const bool seal = (in.byte() & 1) != 0;
  const std::uint8_t screen = in.byte();
  const std::uint8_t column = in.byte();
  std::string bytes(in.rest());
  if (seal) {
    char digits[receipt::kChecksumDigits + 1];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(rt::crc32(bytes)));
    bytes += digits;
  }
  const std::optional<receipt::Receipt> r = receipt::decode(bytes);
  if (!r) return 0;
  check_layout(*r, bytes);
  check_no_prefix_taken(bytes);
  std::string changed = bytes;
  changed[bytes.size() / 2] = static_cast<char>(changed[bytes.size() / 2] ^ 0x20);
  fuzz::check(!receipt::decode(changed), "a receipt with a changed byte is no receipt");
  check_compare(*r, screen, column);
  return 0;
}
