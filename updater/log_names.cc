/*
 * Turns a node number into its log's file name and reads the number back from such a name.
 */
#include "updater/log_names.h"

#include <cstdio>

#include "runtime/base/ascii.h"

namespace korantix {

std::string log_file_name(int node) {
  char digits[16];
  // The width pads but never cuts: 7 gives "007", while 1000 gives four digits, which
  // `node_of_log_name` refuses by length.
  std::snprintf(digits, sizeof digits, "%03d", node);
  return std::string(kLogNameStem) + digits;
}

int node_of_log_name(std::string_view name) {
  if (name.size() != kLogNameStem.size() + 3) return 0;
  for (std::size_t i = 0; i < kLogNameStem.size(); ++i)
    if (rt::ascii_upper(name[i]) != kLogNameStem[i]) return 0;
  int node = 0;
  for (const char digit : name.substr(kLogNameStem.size())) {
    if (digit < '0' || digit > '9') return 0;
    node = node * 10 + (digit - '0');
  }
  return node;
}

}  // namespace korantix
