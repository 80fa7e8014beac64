/*
 * Gathers console output and diagnostics in one string, so their order survives; the stored bytes
 * stay raw, since the cleaning is done on a copy.
 */
#include "daily/held_output.h"

#include <algorithm>

#include "runtime/base/system_call.h"

namespace daily {

HeldOutput::HeldOutput() { rt::hold_diagnostics(&held_); }

HeldOutput::~HeldOutput() { rt::hold_diagnostics(nullptr); }

std::string HeldOutput::take() {
  std::string taken = text();
  held_.clear();
  return taken;
}

std::string HeldOutput::text() const {
  std::string text = held_;
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  while (text.ends_with('\n')) text.pop_back();
  return text;
}

}  // namespace daily
