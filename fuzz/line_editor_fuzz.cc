// The line editor fed any bytes of the keyboard: keys decoded as from a terminal, applied to the
// editing state, and the line kept on a screen of a chosen size.  Properties after every key:
// the text is at most 255 characters, the cursor index lies within it, the batch holds at most
// 16; the console cursor stays on the screen.  On screens where the line always fits in the
// output area, the screen (played by a virtual terminal) shows the text from where typing began
// with the cursor at the cursor index, and blanks where the text no longer reaches.
//
// Input: two bytes for the screen size and one for the length of the prompt before the line,
// then the keyboard bytes.
#include <algorithm>
#include <string>
#include <utility>

#include "fuzz/fuzz_util.h"
#include "runtime/console/console.h"
#include "runtime/console/line_editor.h"
#include "runtime/frame/run_context.h"
#include "runtime/terminal/glyphs.h"
#include "runtime/terminal/keys.h"
#include "support/fake_terminal.h"
#include "support/virtual_screen.h"

namespace {

// The keyboard bytes after the first byte of a key.
class Bytes final : public rt::KeyByteSource {
 public:
  explicit Bytes(fuzz::Input& in) : in_(in) {}
  int next(int) override {
    if (held_ >= 0) return std::exchange(held_, -1);
    return in_.empty() ? -1 : in_.byte();
  }
  void put_back(int byte) override { held_ = byte; }

 private:
  fuzz::Input& in_;
  int held_ = -1;  // a byte the decoder gave back: the first of the next key
};

void check_state(const rt::EditState& s) {
  fuzz::check(s.text.size() <= rt::kMaxLineLength, "text over 255 characters", s.text);
  fuzz::check(s.cursor <= s.text.size(), "cursor index beyond the text", s.text);
  fuzz::check(s.batch.size() <= rt::kBatchSize, "batch over 16 characters", s.batch);
}

// Checks the screen against the state: the line starts where typing began and has been
// scrolled up with the output area, which the console cursor (at the cursor index) tells.
void check_screen(const rt_test::VirtualScreen& screen, const rt::EditState& s, int column0,
                  std::size_t widest) {
  const rt::Console& c = rt::console();
  fuzz::check(screen.cursor_row == c.row && screen.cursor_column == c.column,
              "screen cursor is not the console cursor", s.text);
  const long at_cursor = column0 - 1 + static_cast<long>(s.cursor);
  const long row0 = c.row - at_cursor / c.width;
  fuzz::check(c.column == at_cursor % c.width + 1, "cursor column is not the cursor index", s.text);
  for (std::size_t i = 0; i < widest; ++i) {
    const long linear = column0 - 1 + static_cast<long>(i);
    const int row = static_cast<int>(row0 + linear / c.width);
    const int column = static_cast<int>(linear % c.width + 1);
    const std::string_view want =
        i < s.text.size() ? rt::screen_glyph(static_cast<unsigned char>(s.text[i])) : " ";
    fuzz::check(row >= 1 && row < c.height, "line outside the output area", s.text);
    fuzz::check(screen.cell(row, column) == want, "screen does not show the line", s.text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rt::RunContext context;  // each input runs as a run of its own
  fuzz::Input in(data, size);
  const std::uint8_t shape = in.byte();
  const std::uint8_t start = in.byte();
  const std::uint8_t prompt = in.byte();
  // Large screens hold any line in their output area (at least 300 cells); small ones make the
  // line wrap and scroll out of sight.
  const bool large = (shape & 1) != 0;
  rt_test::FakeTerminal term;
  term.max_empty_waits = 8;  // then console input is waiting for a key that will not come
  term.size = large ? rt::ScreenSize{20 + (shape >> 1) % 113, 16 + (start & 31)}
                    : rt::ScreenSize{1 + (shape >> 1) % 20, 2 + (start & 3)};
  term.start_cursor = {1 + (start >> 5) % (term.size.height - 1), 1};  // in the output area
  const rt_test::ScopedTerminal installed(term);
  rt::console_start();
  rt::console_write(std::string(static_cast<std::size_t>(prompt % (2 * term.size.width + 1)), '?'));

  rt_test::VirtualScreen screen(term.size.width, term.size.height);
  screen.cursor_row = term.start_cursor.row;
  screen.cursor_column = term.start_cursor.column;
  rt::LineView view(true);
  const int column0 = std::min(rt::console().column, rt::console().width);
  rt::EditState state;
  std::size_t widest = 0;
  Bytes more(in);
  for (int first = more.next(0); first >= 0; first = more.next(0)) {
    const rt::Key key = rt::decode_key(first, more);
    const rt::EditKey edit = rt::edit_key_of(key);
    const rt::EditOutcome outcome = rt::apply_key(state, edit, key.byte);
    state.bells = 0;
    check_state(state);
    view.show(state);
    const rt::Console& c = rt::console();
    fuzz::check(c.row >= 1 && c.row < c.height && c.column >= 1 && c.column <= c.width,
                "console cursor off the output area", state.text);
    widest = std::max(widest, state.text.size());
    if (large) {
      screen.feed(term.screen_bytes);
      term.screen_bytes.clear();
      check_screen(screen, state, column0, widest);
    }
    if (outcome == rt::EditOutcome::end_line || outcome == rt::EditOutcome::break_program) break;
    if (outcome == rt::EditOutcome::toggle_function_line) rt::toggle_function_key_line();
  }
  view.leave_after_text();
  return 0;
}
