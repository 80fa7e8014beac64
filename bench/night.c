/* The yardstick of a night: what the daily job does on a board with nothing left behind, written
 * as a plain C program with stdio and the C library linked dynamically, and with only the syncs
 * that counting every entry exactly once needs.  The daily-job benchmark (bench/daily.sh) times
 * korantix-daily against it and against a bare KORANTIX run on the same board; it leaves the
 * same usage screen and the same board as the job.
 *
 *   night [-n]   in the board directory: takes the board's lock, reads KORANTIX.CFG, makes
 *                KORANTIX.BAT and renames the logs of nodes 1 to the node count into it, counts
 *                them record by record as KORANTIX does (bench/line_scan.h, the scan's floor:
 *                a line counts once for each text) once no process has one open for writing
 *                (a read lease on each), and prints the same progress, writes
 *                the receipt whole aside and gives it its name, rewrites lines 3, 6, 7 and 8 of
 *                VELDOR.BBS under a rollback journal, marks the batch done (KORANTIX.DON) and
 *                deletes it.
 *
 * Each sync, and why exactly-once needs it (doc/performance.md says the same):
 *   1. the board's file system (syncfs), after the renames: the count may rely on the logs
 *      being in the batch and no longer in the board only once both are durable (a cut that
 *      brought a counted log back under its board name would have it counted again), and one
 *      sync makes the two directories durable together, where two directory syncs let btrfs
 *      keep a log under both names after a cut between them (two files once the board is
 *      copied without its hard links);
 *   2. the receipt, then the batch directory after its rename, before the screen's first
 *      write: once the screen has changed, a whole receipt says so, and a receipt that cannot
 *      be read is damage, never "not made";
 *   3. the journal with its directory before the screen is written, the screen before the
 *      journal's removal, and that removal before the batch is marked done (a journal that
 *      came back after the mark would take the counted figures off the screen);
 *   4. the board directory after the rename to KORANTIX.DON, before the deletion: a cut during
 *      the deletion must find a batch marked done, not a batch with fewer logs to count again;
 *   5. none for the deletion: a cut undoes it, and the next night deletes the batch marked done.
 *
 * -n leaves out every sync and the journal, to show what they cost. */
#include "yardstick.h"

#include <signal.h>
#include <sys/file.h>

#include "line_scan.h"

enum { kMaxNodes = 255 };

static const char kBatch[] = "KORANTIX.BAT";
static const char kDone[] = "KORANTIX.DON";

/* The CRC-32 (the polynomial 0xEDB88320, as the rollback journals and the receipt end with). */
static unsigned long crc32_of(const char *bytes, size_t size) {
  static unsigned long table[256];
  if (table[1] == 0) {
    for (unsigned long n = 0; n < 256; ++n) {
      unsigned long c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320UL ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
  }
  unsigned long crc = 0xFFFFFFFFUL;
  for (size_t i = 0; i < size; ++i)
    crc = table[(crc ^ (unsigned char)bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFUL;
}

/* Makes the whole file system that holds the directory `dir` durable: every directory's entries
 * together. */
static void sync_file_system_of(const char *dir) {
  const int fd = open(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0 || syncfs(fd) != 0) fail(dir);
  close(fd);
}

static void rename_or_fail(const char *from, const char *to) {
  if (rename(from, to) != 0) fail(from);
}

/* The receipt: the screen's four lines before and after, each node's counts, a CRC-32; written
 * whole under a name of its own, synced, then given its name and that name synced. */
static void write_receipt(const struct Screen *s, const long counts[][3], const int *nodes,
                          int taken) {
  char bytes[4096];
  size_t size = (size_t)snprintf(bytes, sizeof bytes, "KORANTIX receipt 1\n");
  for (int i = 0; i < 2; ++i) {
    const char *lines = i == 0 ? s->old : s->lines;
    memcpy(bytes + size, lines, kLine);
    memcpy(bytes + size + kLine, lines + 3 * kLine, 3 * kLine);
    size += 4 * kLine;
  }
  for (int i = 0; i < taken && size < sizeof bytes - 64; ++i)
    size += (size_t)snprintf(bytes + size, sizeof bytes - size, "%d %ld %ld %ld\n", nodes[i],
                             counts[i][0], counts[i][1], counts[i][2]);
  size += (size_t)snprintf(bytes + size, sizeof bytes - size, "%08lx\n", crc32_of(bytes, size));

  char aside[64], name[64];
  snprintf(aside, sizeof aside, "%s/RECEIPT.TMP", kBatch);
  snprintf(name, sizeof name, "%s/RECEIPT.KOR", kBatch);
  const int fd = open(aside, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0) fail(aside);
  if (pwrite(fd, bytes, size, 0) != (ssize_t)size) fail(aside);
  if (g_sync && fsync(fd) != 0) fail(aside);
  close(fd);
  rename_or_fail(aside, name);
  if (g_sync) sync_directory(kBatch);
}

int main(int argc, char **argv) {
  if (argc >= 2 && strcmp(argv[1], "-n") == 0) g_sync = 0;

  /* One night or run at a time: the lock KORANTIX and PLOVANTE take on the board directory. */
  const int board = open(".", O_RDONLY | O_DIRECTORY);
  if (board < 0 || flock(board, LOCK_EX | LOCK_NB) != 0) fail("the board's lock");
  const struct Configuration config = read_configuration();
  if (config.nodes < 1 || config.nodes > kMaxNodes) fail("the node count");

  /* The logs taken aside. */
  if (mkdir(kBatch, 0777) != 0) fail(kBatch);
  int nodes[kMaxNodes], taken = 0;
  for (int node = 1; node <= config.nodes; ++node) {
    char name[24], aside[48];
    snprintf(name, sizeof name, "ACTIVITY.%03d", node);
    snprintf(aside, sizeof aside, "%s/%s", kBatch, name);
    if (rename(name, aside) == 0) {
      nodes[taken++] = node;
    } else if (errno != ENOENT) {
      fail(name);
    }
  }
  if (g_sync) sync_file_system_of(kBatch);

  /* No log is counted while a process has it open for writing, as the job asks: a read lease,
   * refused with EAGAIN while there is a writer, given back at once.  Where no lease can be had
   * the log is counted as it is, as the job does. */
  signal(SIGIO, SIG_IGN);
  for (int i = 0; i < taken; ++i) {
    char aside[48];
    snprintf(aside, sizeof aside, "%s/ACTIVITY.%03d", kBatch, nodes[i]);
    const int fd = open(aside, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(aside);
    while (fcntl(fd, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN) usleep(20000);
    fcntl(fd, F_SETLEASE, F_UNLCK);
    close(fd);
  }

  /* The count of the batch. */
  char date[40];
  print_date(date);
  long totals[3] = {0, 0, 0}, counts[kMaxNodes][3];
  for (int i = 0, node = 1; node <= config.nodes; ++node) {
    if (i < taken && nodes[i] == node) {
      char aside[48];
      snprintf(aside, sizeof aside, "%s/ACTIVITY.%03d", kBatch, node);
      long long lines[3] = {0, 0, 0};
      if (scan(aside, lines) != 0) exit(1);
      for (int k = 0; k < 3; ++k) {
        counts[i][k] = (long)lines[k];
        totals[k] += counts[i][k];
      }
      ++i;
    }
    print_progress(node, totals);
  }
  struct Screen screen;
  open_screen(&screen, &config, date, totals);
  write_receipt(&screen, (const long(*)[3])counts, nodes, taken);
  write_screen(&screen);

  /* Marked done, then deleted. */
  rename_or_fail(kBatch, kDone);
  if (g_sync) sync_directory(".");
  for (int i = 0; i < taken; ++i) {
    char name[48];
    snprintf(name, sizeof name, "%s/ACTIVITY.%03d", kDone, nodes[i]);
    if (unlink(name) != 0) fail(name);
  }
  char receipt[32];
  snprintf(receipt, sizeof receipt, "%s/RECEIPT.KOR", kDone);
  if (unlink(receipt) != 0) fail(receipt);
  if (rmdir(kDone) != 0) fail(kDone);
  if (fflush(stdout) != 0) fail("standard output");
  close(board);
  return 0;
}
