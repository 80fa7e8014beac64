/* The floor of an activity-log scan that reads every record fresh from the file: one pread of
 * 80 bytes per whole record and one memmem per match text, nothing else.  The scan benchmark
 * times KORANTIX against it over the same logs.
 *
 * Usage: scan_floor LOG...
 * Prints the three totals over all logs: door entries, packet uploads, packet downloads. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kRecordLength = 80 };

static const char kDoor[] = "(MAIL.BAT)";
static const char kUpload[] = "upload succes";
static const char kDownload[] = "download succes";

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
  const long long records = (long long)st.st_size / kRecordLength;
  char record[kRecordLength];
  for (long long r = 0; r < records; ++r) {
    ssize_t got = pread(fd, record, kRecordLength, (off_t)(r * kRecordLength));
    if (got < 0) {
      perror(name);
      close(fd);
      return -1;
    }
    if (got < kRecordLength) memset(record + got, 0, (size_t)(kRecordLength - got));
    if (memmem(record, kRecordLength, kDoor, sizeof kDoor - 1) != NULL) ++totals[0];
    if (memmem(record, kRecordLength, kUpload, sizeof kUpload - 1) != NULL) ++totals[1];
    if (memmem(record, kRecordLength, kDownload, sizeof kDownload - 1) != NULL) ++totals[2];
  }
  close(fd);
  return 0;
}

int main(int argc, char **argv) {
  long long totals[3] = {0, 0, 0};
  for (int i = 1; i < argc; ++i) {
    if (scan(argv[i], totals) != 0) return 1;
  }
  printf("%lld %lld %lld\n", totals[0], totals[1], totals[2]);
  return 0;
}
