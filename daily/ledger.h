// The ledger of the nights: where a history of what every night counted is kept, told by the
// night as it goes.  The night calls it at three points:
//
//   night_on_screen      once the usage screen holds a night (the night's own count, or the
//                        settling of a batch left behind that found it counted), before the batch
//                        is marked done.  It must be idempotent by batch: a cut after it and
//                        before the mark has the next night's settle call it again with the same
//                        figures.  When it raises, the batch stays as counted, the night ends with
//                        status 1 and a line, and the next night's settle calls it again.
//   night_not_on_screen  when the settling of a batch left behind finds the screen without it
//                        (its receipt's old lines): any rows of that batch are dropped, since the
//                        batch is counted again under a new identity.
//   would_add            in a dry run, what the night would add.
//
// NullLedger keeps nothing: the night as it is until a history is kept.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace daily {

/// What one node's log added.
struct NodeFigures {
  int node;
  std::int64_t door_entries, uploads, downloads;
};

/// One night as the screen got it: its identity (unique per night; a batch left behind that the
/// night counts before its own has the night's identity followed by ".left"), the screen's date
/// ("MM-DD-YYYY"), the night's local date and time ("MM-DD-YYYY HH:MM:SS") and UTC
/// ("YYYY-MM-DDTHH:MM:SSZ"), the screen's three figures (door entries, packet uploads, packet
/// downloads) before and after, and each node's counts.
struct NightFigures {
  std::string batch, screen_date, local_time, utc;
  std::array<std::int64_t, 3> before, after;
  std::vector<NodeFigures> nodes;
};

class Ledger {
 public:
  virtual ~Ledger() = default;
  virtual void night_on_screen(const NightFigures& night) = 0;
  virtual void night_not_on_screen(const std::string& batch) = 0;
  virtual void would_add(const NightFigures&) {}
};

/// The ledger that keeps nothing.
class NullLedger final : public Ledger {
 public:
  void night_on_screen(const NightFigures&) override {}
  void night_not_on_screen(const std::string&) override {}
};

}  // namespace daily
