/* The floor of an activity-log scan that reads every record fresh from the file: one pread of
 * 80 bytes per record (the last part record included) and, per match text, one memmem over the
 * record and the tail of the line that runs into it, nothing else.  A line (ended by a line feed;
 * the bytes after the last one are the last line) counts at most once for each text, whatever
 * records it spans.  The scan benchmark times KORANTIX against it over the same logs.
 *
 * Usage: scan_floor LOG...
 * Prints the three totals over all logs: door entries, packet uploads, packet downloads. */
#define _GNU_SOURCE
#include "line_scan.h"

int main(int argc, char **argv) {
  long long totals[3] = {0, 0, 0};
  for (int i = 1; i < argc; ++i) {
    if (scan(argv[i], totals) != 0) return 1;
  }
  printf("%lld %lld %lld\n", totals[0], totals[1], totals[2]);
  return 0;
}
