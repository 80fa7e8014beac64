// The run context: everything of one run of a program that outlives a single line, one object
// per layer, all put in use for the context's lifetime, and the host's file system and terminal
// that the run reaches the host through.  `run_program` makes one and hands it to the program; a
// test makes its own, so that every test starts from the state of a new run, and may make it with
// fakes of the host.
#pragma once

#include <optional>

#include "runtime/base/base_state.h"
#include "runtime/base/in_use.h"
#include "runtime/console/console_state.h"
#include "runtime/files/file_state.h"
#include "runtime/files/host_files.h"
#include "runtime/frame/frame_state.h"
#include "runtime/terminal/glyphs.h"
#include "runtime/terminal/terminal.h"
#include "runtime/values/text.h"

namespace rt {

/// What a run reaches the host through.  A null one leaves the one in use as it is: an
/// enclosing context's (the fake of a test that runs a program), else the host's own, which is
/// made only when the run first reaches it (after the frame has made sure of the standard
/// descriptors, and where a shortage of memory is a start-up failure).
struct HostSeams {
  HostFileSystem* files = nullptr;
  Terminal* terminal = nullptr;
};

class RunContext {
 public:
  explicit RunContext(HostSeams host = {}) noexcept {
    if (host.files != nullptr) files_host_in_use_.emplace(*host.files);
    if (host.terminal != nullptr) terminal_in_use_.emplace(*host.terminal);
  }
  RunContext(const RunContext&) = delete;
  RunContext& operator=(const RunContext&) = delete;

  BaseState& base() noexcept { return base_; }
  TextStore& texts() noexcept { return texts_; }
  GlyphTable& glyphs() noexcept { return glyphs_; }
  FileState& files() noexcept { return files_; }
  ConsoleState& console() noexcept { return console_; }
  FrameState& frame() noexcept { return frame_; }

 private:
  // The host first, so that it stays in use until every layer's state is gone.
  std::optional<InUse<HostFileSystem>> files_host_in_use_;
  std::optional<InUse<Terminal>> terminal_in_use_;
  // Each layer's state is followed by its use, layer above layer: the uses end in the reverse
  // order, and each state is put out of use before it goes while the layers below it are still
  // in use (the variables of a file still open give their texts back to the text store).
  BaseState base_;
  InUse<BaseState> base_in_use_{base_};
  TextStore texts_;
  InUse<TextStore> texts_in_use_{texts_};
  GlyphTable glyphs_;
  InUse<GlyphTable> glyphs_in_use_{glyphs_};
  FileState files_;
  InUse<FileState> files_in_use_{files_};
  ConsoleState console_;
  InUse<ConsoleState> console_in_use_{console_};
  FrameState frame_;
  InUse<FrameState> frame_in_use_{frame_};
};

}  // namespace rt
