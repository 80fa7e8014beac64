// What the night tells the record of its nights: the figures of a night the usage screen now
// shows, and the batch of a night it turned out not to show.  The night program calls it at the
// points where the screen's state is settled, so that an implementation can keep a history that
// is exactly what the screen holds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace daily {

/// One node's part of a night: what its log held.
struct NodeFigures {
  int node;
  std::int64_t door_entries, uploads, downloads;
};

/// A night as the screen shows it: its batch, the date of line 3, the local time and UTC at the
/// count, the three figures (door entries, uploads, downloads) before and after, and each
/// node's share.
struct NightFigures {
  std::string batch, screen_date, local_time, utc;
  std::array<std::int64_t, 3> before, after;
  std::vector<NodeFigures> nodes;
};

class Ledger {
 public:
  virtual ~Ledger() = default;
  /// The screen holds the night: record it, once however often this is called for its batch.
  virtual void night_on_screen(const NightFigures&) = 0;
  /// The screen does not hold the night of `batch`: forget whatever was recorded of it.
  virtual void night_not_on_screen(const std::string& batch) = 0;
  /// The dry run: show what night_on_screen would record.
  virtual void would_add(const NightFigures&) {}
};

}  // namespace daily
