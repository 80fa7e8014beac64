// The names of the nodes' activity logs.  The board writes node n's log as ACTIVITY.nnn, n in
// three digits; the update opens it by that name, the daily job takes it aside and finds it in
// a batch by it, and a log above the node count is told apart by it.  Which entry of a
// directory answers to the name (the exact spelling first, else another letter case) is the
// file layer's lookup, the one rule for the count and the taking aside alike.
#pragma once

#include <string>
#include <string_view>

namespace korantix {

/// What every log's name begins with.
inline constexpr std::string_view kLogNameStem = "ACTIVITY.";

/// The name of node `node`'s log, "ACTIVITY.001" for node 1.
std::string log_file_name(int node);

/// The node whose log `name` is: the stem in any letter case and three digits, not all zero;
/// 0 for any other name.
int node_of_log_name(std::string_view name);

}  // namespace korantix
