// Console input: the prompt, the editing loop over the keyboard or a redirected standard input,
// the line end, and the retry after an answer that cannot be taken.
#include "runtime/console/input.h"

#include <optional>
#include <string>
#include <utility>

#include "runtime/base/break_event.h"
#include "runtime/base/error.h"
#include "runtime/console/answer.h"
#include "runtime/console/console.h"
#include "runtime/console/console_state.h"
#include "runtime/console/line_editor.h"
#include "runtime/terminal/keys.h"
#include "runtime/terminal/terminal.h"

namespace rt {

namespace {

// How long one wait for a key lasts before the break check runs again.
constexpr int kKeyPollMs = 50;

// A stop or a resize while a key is waited for: the screen is drawn again, the line laid out
// for the screen's width.
void catch_up_screen(LineView& view, const EditState& state) {
  const unsigned events = console_screen_events();
  if (events == 0) return;
  if ((events & kScreenResized) != 0) view.clear_for_resize();
  const int moved = console_apply_screen_events(events);
  if ((events & kScreenResized) != 0) view.lay_out_again(state, moved);
  console_flush();
}

// The next key of the keyboard, or nothing once the terminal has hung up.  While none waits
// the cursor is shown, what the screen is owed goes out in one write, and the break check runs
// between short waits, so that the break key acts during input too.
std::optional<Key> wait_for_line_key(TerminalKeyboard& keyboard, LineView& view,
                                     const EditState& state) {
  int first = kNoKey;
  if (keyboard.key_waiting()) {
    first = keyboard.next(0);
  } else {
    view.show_cursor(state.insert);
    console_flush();
    while ((first = keyboard.next(kKeyPollMs)) == kNoKey) {
      check_break();
      catch_up_screen(view, state);
    }
    if (first == kKeyboardGone) return std::nullopt;
    view.hide_cursor();
  }
  return decode_key(first, keyboard);
}

// The next byte of a redirected standard input, `kEndOfInput` at its end.  The break check runs
// before every byte and whenever a signal cut a wait short.
int next_stdin_byte() {
  while (true) {
    check_break();
    console_flush();  // the prompt, before a read that may wait
    const int b = terminal().read_stdin_byte();
    if (b != kReadInterrupted) return b;
  }
}

void sound_bells(EditState& state) {
  if (state.bells > 0) console_flush();  // the bell after what the screen has been sent
  for (; state.bells > 0; --state.bells) terminal().bell();
}

// Places the characters typed so far and brings the screen up to date, before a wait or the end.
void place_typed(EditState& state, LineView& view) {
  place_batch(state);
  sound_bells(state);
  view.show(state);
}

// The end of the input before the line was ended: `input_past_end`, with the cursor after the
// typed text.
[[noreturn]] void input_past_end(EditState& state, LineView& view) {
  place_typed(state, view);
  view.leave_after_text();
  raise_error(err::input_past_end);
}

// The next key of the line: from the keyboard, or a byte of standard input as the key that
// sends it.  A keyboard whose terminal hung up ends like a standard input that ends.
Key next_line_key(EditState& state, LineView& view, TerminalKeyboard& keyboard) {
  if (console().input_is_console) {
    if (!state.batch.empty() && !keyboard.key_waiting()) place_typed(state, view);
    const std::optional<Key> key = wait_for_line_key(keyboard, view, state);
    if (!key) input_past_end(state, view);
    return *key;
  }
  const int b = next_stdin_byte();
  if (b == kEndOfInput) input_past_end(state, view);
  return Key::of_byte(static_cast<std::uint8_t>(b));
}

// While a line is edited from the keyboard the terminal's signal keys are off: Ctrl-C, Ctrl-Z
// and Ctrl-\ are keys of the editor.  Outside it they act as the terminal sets them up.
class SignalKeysOff {
 public:
  SignalKeysOff() : on_keyboard_(console().input_is_console) {
    if (on_keyboard_) terminal().set_signal_keys(false);
  }
  ~SignalKeysOff() {
    if (on_keyboard_) terminal().set_signal_keys(true);
  }
  SignalKeysOff(const SignalKeysOff&) = delete;
  SignalKeysOff& operator=(const SignalKeysOff&) = delete;

 private:
  bool on_keyboard_;
};

// Edits one line until Enter; Ctrl-C is reported to the frame from here.
std::string edit_line(LineView& view) {
  EditState state;
  TerminalKeyboard keyboard;
  while (true) {
    const EditOutcome outcome =
        apply_input_key(state, console_state().line_ends, next_line_key(state, view, keyboard));
    sound_bells(state);
    view.show(state);
    switch (outcome) {
      case EditOutcome::end_line: return state.text;
      case EditOutcome::break_program: view.leave_after_text(); raise_break();
      case EditOutcome::toggle_function_line: toggle_function_key_line(); break;
      case EditOutcome::none: break;
    }
  }
}

// The line end after Enter.  In redirected mode the typed text goes to standard output once,
// so that prompt and answer stand on one line there, and the screen gets its own line end when
// the echo was shown on it.
void end_line(const std::string& text, LineView& view) {
  const Console& c = console();
  view.leave_after_text();
  if (!c.redirected) {
    console_line_end();
    return;
  }
  console_write(text);
  console_line_end();
  if (c.input_is_console && view.echo()) screen_next_row();
}

// The echo is shown on the screen unless both standard input and output are redirected.
bool echo_on_screen() {
  const Console& c = console();
  return c.has_screen && (!c.redirected || c.input_is_console);
}

std::string read_line() {
  const ScreenBatch one_write_per_key;  // flushed whenever a key is waited for
  LineView view(echo_on_screen());
  std::string text;
  {
    const SignalKeysOff keys;
    text = edit_line(view);
  }
  end_line(text, view);
  return text;
}

void write_prompt(std::string_view prompt) {
  std::string out(prompt);
  out += "? ";
  console_write(out);
}

// "Redo from start", after the text of the error that rejected the line when there was one.
void reject(int error) {
  if (error != 0) {
    console_line_end();
    console_write(error_text(error));
  }
  console_line_end();
  console_write("Redo from start");
  console_line_end();
}

bool rejects_line(int error) {
  return error == err::overflow || error == err::type_mismatch || error == err::out_of_string_space;
}

// Asks until `parse` takes an answer out of a line.
template <class Parse>
auto ask(std::string_view prompt, Parse parse) {
  while (true) {
    write_prompt(prompt);
    const std::string line = read_line();
    int error = 0;
    try {
      if (auto answer = parse(line)) return std::move(*answer);
    } catch (const RunTimeError& e) {
      if (!rejects_line(e.number)) throw;
      error = e.number;
    }
    reject(error);
  }
}

}  // namespace

float input_number(std::string_view prompt) { return ask(prompt, &number_answer); }

float input_number(std::string_view prompt, bool (*accept)(float)) {
  return ask(prompt, [accept](std::string_view line) {
    std::optional<float> number = number_answer(line);
    if (number && !accept(*number)) number.reset();
    return number;
  });
}

Text input_text(std::string_view prompt) { return ask(prompt, &text_answer); }

void input_start() { console_state().line_ends = LineEnds{}; }

}  // namespace rt
