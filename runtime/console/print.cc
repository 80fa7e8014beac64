// Printed items on the console writer (which keeps the fit rule), and the number item with its
// space.
#include "runtime/console/print.h"

#include <cstddef>

#include "runtime/console/console.h"
#include "runtime/values/number_text.h"
#include "runtime/values/text.h"

namespace rt {

void print_text(std::string_view text, bool end_line) { console_write_item(text, end_line); }

void print_number(float x, bool end_line) {
  char buf[kMaxNumberText + 1];
  std::size_t length = write_number_text(x, buf);
  buf[length++] = ' ';
  // The item is a text of the store while it is printed, kept in the buffer above.
  const TextCharge item(length);
  console_write_item(std::string_view(buf, length), end_line);
}

}  // namespace rt
