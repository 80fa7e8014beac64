// Printed items: texts and numbers written to the console as one item each under the fit rule,
// the way the programs print their progress, prompts and advice.
#pragma once

#include <string_view>

namespace rt {

/// Prints `text` as one item under the fit rule (a line end first when the item would run past
/// the last column and the cursor is not in column 1), then a line end when `end_line`.
void print_text(std::string_view text, bool end_line);

/// Prints the number text of `x` and one space as one item under the fit rule, then a line end
/// when `end_line`.  Raises `out_of_string_space`, and `overflow` as `number_text`.
void print_number(float x, bool end_line);

}  // namespace rt
