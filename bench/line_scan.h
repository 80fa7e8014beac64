/* The record-by-record scan of an activity log as KORANTIX counts it: one pread of 80 bytes per
 * record (the last part record included) and, per match text, one memmem over the record and
 * the tail of the line that runs into it.  A line (ended by a line feed; the bytes after the last
 * one are the last line) counts at most once for each text, whatever records it spans.  Shared
 * by the scan's floor (bench/floor.c) and the night's yardstick (bench/night.c); every function
 * is static, for the one program that includes it.  The includer defines _GNU_SOURCE (memmem,
 * memrchr) before its first include. */
#ifndef BENCH_LINE_SCAN_H
#define BENCH_LINE_SCAN_H

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kRecordLength = 80, kCarry = 14 /* the longest text less one byte */ };

static const char *const kTexts[3] = {"(MAIL.BAT)", "upload succes", "download succes"};

/* The lines of window[0..size) that hold `text` and are not counted yet; *counted tells whether
 * the line that runs in (and, on return, the one that runs on) has been counted. */
static long count_lines(const char *window, size_t size, const char *first_end, const char *text,
                        int *counted) {
  const size_t length = strlen(text);
  const char *from = window, *end = window + size;
  long lines = 0;
  if (*counted) {
    if (first_end == NULL) return 0;
    from = first_end + 1;
    *counted = 0;
  }
  while (from < end) {
    const char *hit = memmem(from, (size_t)(end - from), text, length);
    if (hit == NULL) break;
    ++lines;
    const char *line_end = memchr(hit + length, '\n', (size_t)(end - hit - (long)length));
    if (line_end == NULL) {
      *counted = 1;
      break;
    }
    from = line_end + 1;
  }
  return lines;
}

/* Adds the lines of the log `name` that hold each text to `totals`; 0, or -1 after a report on
 * standard error. */
static int scan(const char *name, long long totals[3]) {
  int fd = open(name, O_RDONLY);
  if (fd < 0) {
    perror(name);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    perror(name);
    close(fd);
    return -1;
  }
  const long long length = (long long)st.st_size;
  const long long records = (length + kRecordLength - 1) / kRecordLength;
  char window[kCarry + kRecordLength];
  size_t size = 0;
  int counted[3] = {0, 0, 0};
  for (long long r = 0; r < records; ++r) {
    /* The tail of the line that ran past the last record goes in front of this one. */
    const char *last_end = size == 0 ? NULL : memrchr(window, '\n', size);
    const size_t line = last_end == NULL ? 0 : (size_t)(last_end - window) + 1;
    const size_t keep = size - line < kCarry ? size - line : kCarry;
    memmove(window, window + size - keep, keep);
    const long long left = length - r * kRecordLength;
    const size_t want = left < kRecordLength ? (size_t)left : kRecordLength;
    ssize_t got = pread(fd, window + keep, kRecordLength, (off_t)(r * kRecordLength));
    if (got < 0) {
      perror(name);
      close(fd);
      return -1;
    }
    if ((size_t)got < want) memset(window + keep + got, 0, want - (size_t)got);
    size = keep + want;
    const char *first_end = memchr(window + keep, '\n', want);
    for (int t = 0; t < 3; ++t)
      totals[t] += count_lines(window, size, first_end, kTexts[t], &counted[t]);
  }
  close(fd);
  return 0;
}

#endif
