// How the text report looks where it goes: the width its bars may fill and whether they may be
// drawn with block characters.
#pragma once

namespace daily::history {

struct OutputStyle {
  int width;     // columns
  bool unicode;  // block characters (a UTF-8 locale), else '#'
};

/// The style for output to `fd`: the terminal's width when `fd` is one, else COLUMNS when it
/// holds a width, else 80; block characters when the locale's character set is UTF-8.
OutputStyle output_style(int fd);

}  // namespace daily::history
