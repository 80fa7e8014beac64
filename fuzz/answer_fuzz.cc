// The answer parser on any line, and the whole of console input (prompt, line editor, answer,
// "Redo from start") fed the same bytes as keys of the keyboard or as a redirected standard
// input.  Properties of the parser: a number answer raises only `overflow` and `type_mismatch` and
// is a number the scan reads to the end of the line; a text answer is a slice of the line, without
// quotes when it was quoted and without commas when not.  Properties of console input: it returns
// an answer (a text of at most 255 characters, the cursor in column 1 after it), or ends with
// `input_past_end` when a redirected standard input runs out, or reports a break for a Ctrl-C;
// nothing else, and no hang.
//
// Input: a mode byte (number or text; keyboard or redirected standard input; console or
// redirected output), a byte for the screen width, then the line / the bytes typed.
#include <cmath>
#include <exception>
#include <string>

#include "fuzz/fuzz_util.h"
#include "runtime/base/break_event.h"
#include "runtime/console/answer.h"
#include "runtime/console/console.h"
#include "runtime/console/input.h"
#include "runtime/frame/run_context.h"
#include "runtime/values/number_scan.h"
#include "support/error_of.h"
#include "support/fake_terminal.h"

namespace {

void check_number_answer(std::string_view line) {
  std::optional<float> answer;
  const int error = rt_test::error_of([&] { answer = rt::number_answer(line); });
  fuzz::check(error == 0 || error == 6 || error == 13, "number answer raised other than 6, 13",
              line);
  if (error != 0 || !answer) return;
  fuzz::check(std::isfinite(*answer), "number answer not finite", line);
  const rt::ScanResult scan = rt::scan_number(line, 1, rt::Precision::single);
  fuzz::check(scan.position == line.size() + 1,
              "number answer accepted with something after the number", line);
  fuzz::check(static_cast<double>(*answer) == scan.value, "number answer differs from the scan",
              line);
}

void check_text_answer(std::string_view line) {
  std::optional<rt::Text> answer;
  const int error = rt_test::error_of([&] { answer = rt::text_answer(line); });
  fuzz::check(error == 0, "text answer raised an error", line);
  const std::size_t start = line.find_first_not_of(' ');
  const bool quoted = start != std::string_view::npos && line[start] == '"';
  if (!answer) {
    fuzz::check(quoted || line.find(',') != std::string_view::npos,
                "unquoted text without comma rejected", line);
    return;
  }
  const std::string_view t = answer->view();
  fuzz::check(t.size() <= line.size() && (t.empty() || line.find(t) != std::string_view::npos),
              "text answer is not a slice of the line", line);
  if (quoted) {
    fuzz::check(t.find('"') == std::string_view::npos, "quoted text answer holds a quote", line);
  } else {
    fuzz::check(line.find(',') == std::string_view::npos,
                "unquoted text answer with a comma accepted", line);
    fuzz::check(t.empty() || (t.front() != ' ' && t.back() != ' '),
                "unquoted text answer keeps blanks", line);
  }
}

void run_console_input(std::uint8_t mode, std::uint8_t width, std::string_view bytes) {
  rt_test::FakeTerminal term;
  term.max_empty_waits = 8;  // then console input is waiting for a key that will not come
  term.stdin_console = (mode & 2) != 0;
  term.stdout_console = (mode & 4) != 0;
  term.size = {20 + width % 113, 25};
  for (char c : bytes)
    (term.stdin_console ? term.keys : term.stdin_data).push_back(static_cast<unsigned char>(c));
  const rt_test::ScopedTerminal installed(term);
  rt::console_start();
  const bool number = (mode & 1) != 0;
  try {
    if (number) {
      const float x = rt::input_number("Nodes ->");
      fuzz::check(std::isfinite(x), "input_number returned a number that is not finite", bytes);
    } else {
      const rt::Text t = rt::input_text("Directory ->");
      fuzz::check(t.size() <= 255, "input_text returned more than 255 characters", bytes);
    }
    fuzz::check(rt::console_column() == 1, "console input did not leave the cursor in column 1",
                bytes);
  } catch (const rt_test::KeysUsedUp&) {
  } catch (const rt::RunTimeError& e) {
    fuzz::check(e.number == rt::err::input_past_end && !term.stdin_console,
                "console input raised other than input_past_end", bytes);
  } catch (const std::exception& e) {
    fuzz::fail("console input threw", e.what());
  } catch (const rt::BreakRequest&) {
    // A break reported to the frame, which ends the program on it: only Ctrl-C does that here.
    fuzz::check(bytes.find('\x03') != std::string_view::npos,
                "console input reported a break without a Ctrl-C", bytes);
  } catch (...) {
    fuzz::fail("console input ended without an answer, an error or a break", bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rt::RunContext context;  // each input runs as a run of its own
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.byte();
  const std::uint8_t width = in.byte();
  const std::string_view bytes = in.rest();
  check_number_answer(bytes);
  check_text_answer(bytes);
  run_console_input(mode, width, bytes);
  return 0;
}
