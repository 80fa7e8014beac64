// Printed items on the console writer: the fit rule, and the number item with its space.
#include "runtime/console/print.h"

#include <cstddef>

#include "runtime/console/console.h"
#include "runtime/values/number_text.h"
#include "runtime/values/text.h"

namespace rt {

namespace {

// The fit rule for an item of `length` characters: a line end first when the item would run
// past the last column and the cursor is not in column 1.
void fit_item(std::size_t length) {
  const int column = console_column();
  const long room = static_cast<long>(console().width) + 1 - column;
  if (column > 1 && static_cast<long>(length) > room) console_line_end();
}

}  // namespace

void print_text(std::string_view text, bool end_line) {
  const ScreenBatch one_write;  // the item and its line end reach the screen together
  fit_item(text.size());
  console_write(text);
  if (end_line) console_line_end();
}

void print_number(float x, bool end_line) {
  char buf[kMaxNumberText + 1];
  std::size_t length = write_number_text(x, buf);
  buf[length++] = ' ';
  const Text item(std::string_view(buf, length));
  print_text(item, end_line);
}

}  // namespace rt
