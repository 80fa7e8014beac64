// Console input: a prompt, one line typed and edited on the screen with the line editor, and
// one answer of the wanted kind taken out of it, or "Redo from start" and the question again.
#pragma once

#include <string_view>

#include "runtime/text.h"

namespace rt {

/// Writes `prompt`, "?" and a space, reads a line and returns the number in it (single
/// precision).  Asks again until the line holds exactly one number.
float input_number(std::string_view prompt);

/// Writes `prompt`, "?" and a space, reads a line and returns the text in it (0 to 255
/// characters).  Asks again until the line holds exactly one text.
Text input_text(std::string_view prompt);

}  // namespace rt
