// The scan's line counting against a plain line splitter, over any log fed in records of any
// length from 1 to 80 bytes.  The splitter cuts the whole log at every line feed and finds, in
// each line, where the first occurrence of each match text ends.  Properties: after every
// record, each total counts exactly the lines whose first occurrence of its text lies wholly in
// the bytes fed so far (a line is counted as soon as its text is seen, once, whatever records
// it spans); so at the end, each total is the count of lines that hold its text.  The three
// totals are asked in an order that changes from record to record: they are independent.
//
// Input: a byte of choices (bit 0: the scan's three match texts, or three texts from the input,
// each a length byte and 1 to 15 bytes, a line feed in them read as a carriage return; bit 1:
// records of any length, or every record whole, 80 bytes as the scan reads them), 4 bytes
// seeding the record lengths and the orders, then the log.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "runtime/frame/run_context.h"
#include "updater/log_lines.h"

namespace {

using korantix::LogLines;

using korantix::kTotals;
constexpr std::array<std::string_view, kTotals> kScanTexts = {"(MAIL.BAT)", "upload succes",
                                                              "download succes"};

// The record lengths and the orders of the totals: a small generator seeded by the input.
class Choices {
 public:
  Choices(std::uint32_t seed, bool whole_records)
      : state_(seed == 0 ? 1 : seed), whole_records_(whole_records) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }
  // Mostly whole records, as the scan reads them, and any shorter length besides.
  std::size_t record_length() {
    const std::uint32_t r = next();
    return whole_records_ || r % 4 == 0 ? LogLines::kMaxRecord
                                        : 1 + (r >> 2) % LogLines::kMaxRecord;
  }

 private:
  std::uint32_t state_;
  bool whole_records_;
};

// Where the first occurrence of `text` ends (one past its last byte) in each line of `log` that
// holds it, in the order of the lines.
std::vector<std::size_t> first_ends(std::string_view log, std::string_view text) {
  std::vector<std::size_t> ends;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string_view::npos) end = log.size();
    const std::size_t at = log.substr(start, end - start).find(text);
    if (at != std::string_view::npos) ends.push_back(start + at + text.size());
    start = end + 1;
  }
  return ends;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rt::RunContext context;  // each input runs as a run of its own
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.byte();
  const bool own_texts = (flags & 1) != 0;
  Choices choices(in.u32(), (flags & 2) != 0);
  std::array<std::string, kTotals> texts;
  for (std::size_t t = 0; t < kTotals; ++t) {
    if (!own_texts) {
      texts[t] = kScanTexts[t];
      continue;
    }
    texts[t] = in.text(1 + in.byte() % LogLines::kMaxMatch);
    if (texts[t].empty()) return 0;  // the input ended before its texts
    std::replace(texts[t].begin(), texts[t].end(), '\n', '\r');
  }
  const std::string_view log = in.rest();

  std::array<std::vector<std::size_t>, kTotals> ends;
  for (std::size_t t = 0; t < kTotals; ++t) ends[t] = first_ends(log, texts[t]);

  LogLines lines;
  std::array<std::size_t, kTotals> counted{};
  std::array<std::size_t, kTotals> order = {0, 1, 2};
  std::size_t fed = 0;
  while (fed < log.size()) {
    const std::string_view record = log.substr(fed, choices.record_length());
    lines.next_record(record);
    fed += record.size();
    std::rotate(order.begin(), order.begin() + choices.next() % kTotals, order.end());
    if (choices.next() % 2 == 0) std::swap(order[0], order[1]);
    for (const std::size_t t : order) {
      const int added = lines.new_lines_with(t, texts[t]);
      fuzz::check(added >= 0, "a negative count", texts[t]);
      counted[t] += static_cast<std::size_t>(added);
      const auto seen = static_cast<std::size_t>(
          std::upper_bound(ends[t].begin(), ends[t].end(), fed) - ends[t].begin());
      fuzz::check(counted[t] == seen, "lines counted other than those seen so far", texts[t]);
    }
  }
  for (std::size_t t = 0; t < kTotals; ++t)
    fuzz::check(counted[t] == ends[t].size(), "a total other than the splitter's", texts[t]);
  return 0;
}
