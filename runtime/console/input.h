// Console input: a prompt, one line typed and edited on the screen with the line editor, and
// one answer of the wanted kind taken out of it, or "Redo from start" and the question again.
#pragma once

#include <string_view>

#include "runtime/values/text.h"

namespace rt {

/// Writes `prompt`, "?" and a space, reads a line and returns the number in it (single
/// precision).  Asks again ("Redo from start") until the line holds exactly one number; the
/// errors `overflow` and `type_mismatch` of its conversion only make it ask again, with their text.
/// Raises `input_past_end` when a redirected standard input ends before the line does; Ctrl-C and
/// the break key raise `BreakRequest` (break_event.h), by which the frame ends the program. Returns
/// with the cursor in column 1 below the line.
float input_number(std::string_view prompt);

/// As `input_number`, but a number that `accept` refuses is an answer that does not scan:
/// "Redo from start" alone, and the question again.
float input_number(std::string_view prompt, bool (*accept)(float));

/// Writes `prompt`, "?" and a space, reads a line and returns the text in it (0 to 255
/// characters).  Asks again until the line holds exactly one text; `out_of_string_space` only makes
/// it ask again.  Raises `input_past_end` and `BreakRequest` as `input_number` does.
Text input_text(std::string_view prompt);

/// Forgets the input of an earlier run: the first line end of this one is never taken for the
/// second half of a CR LF (start-up).
void input_start();

}  // namespace rt
