// PLOVANTE's procedure: the configuration dialogue.
#pragma once

#include <string_view>

#include "runtime/frame/frame_state.h"

namespace plovante {

/// The module name that PLOVANTE's fatal reports print.
inline constexpr std::string_view kModuleName = "PLOVANTE";
static_assert(kModuleName.size() == rt::kModuleNameLength);

/// Asks for the node count and the display directory, writes them into record 1 of
/// KORANTIX.CFG and prints the installation advice; ends with `end_program`.  The file is
/// written only after both answers are in.
void plovante_run();

}  // namespace plovante
