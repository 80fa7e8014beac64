/* What the plain C yardsticks share (bench/whole.c, a short run of each program; bench/night.c,
 * the daily job's night): failing, syncing a directory, the rollback journal of an in-place
 * update as the programs keep it, the progress block, and the usage screen's four lines read,
 * updated and written back.  Plain C with stdio and the C library, nothing
 * else; every function is static, for the one program that includes it. */
#ifndef BENCH_YARDSTICK_H
#define BENCH_YARDSTICK_H

#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kLogRecord = 80, kLine = 80, kConfigRecord = 128, kScreenLines = 6 * kLine };

/* Whether the yardstick syncs what it writes (and keeps the journal): "-n" turns it off, to
 * show what the syncs cost. */
static int g_sync = 1;

static void fail(const char *what) {
  perror(what);
  exit(1);
}

static void sync_directory(const char *dir) {
  const int fd = open(dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0 || fsync(fd) != 0) fail(dir);
  close(fd);
}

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

/* `value` in `bytes` bytes, low byte first, at the end of the `size` bytes of `out`. */
static size_t put_le(char *out, size_t size, unsigned long long value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[size++] = (char)((value >> (8 * i)) & 0xFF);
  return size;
}

/* The rollback journal of an in-place update, as the programs keep it and in their layout: the
 * file's host path, its length before the update, and the old and the new bytes of the one
 * piece the update writes at `offset`, ended by a CRC-32 of all that, so that a journal cut
 * short can be told from a whole one (an empty journal could not be).  It is written beside the
 * file (`journal`, in the directory `dir`) and made durable with its directory entry before
 * the file is written; journal_end removes it once the file is synced, and syncs that
 * removal. */
static void journal_begin(const char *dir, const char *journal, const char *file,
                          unsigned long long old_length, unsigned long long offset, const char *old,
                          size_t old_size, const char *new_bytes, size_t new_size) {
  if (!g_sync) return;
  char path[4096];
  if (getcwd(path, sizeof path - 200) == NULL) fail("getcwd");
  strcat(path, "/");
  strncat(path, file, 190);
  const size_t path_size = strlen(path);
  static char bytes[8192];
  if (path_size + old_size + new_size + 64 > sizeof bytes) fail(journal);
  size_t size = 0;
  memcpy(bytes, "VELDORJ2", 8);
  size = put_le(bytes, 8, path_size, 2);
  memcpy(bytes + size, path, path_size);
  size = put_le(bytes, size + path_size, old_length, 8);
  size = put_le(bytes, size, 1, 4);
  size = put_le(bytes, size, offset, 8);
  size = put_le(bytes, size, old_size, 4);
  memcpy(bytes + size, old, old_size);
  size = put_le(bytes, size + old_size, new_size, 4);
  memcpy(bytes + size, new_bytes, new_size);
  size += new_size;
  size = put_le(bytes, size, crc32_of(bytes, size), 4);
  const int fd = open(journal, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) fail(journal);
  if (pwrite(fd, bytes, size, 0) != (ssize_t)size || fsync(fd) != 0) fail(journal);
  close(fd);
  sync_directory(dir);
}

static void journal_end(const char *dir, const char *journal) {
  if (!g_sync) return;
  if (unlink(journal) != 0) fail(journal);
  sync_directory(dir);
}

/* The number text of a whole number: a sign position, the digits. */
static void number_text(long n, char *out, size_t size) {
  snprintf(out, size, "%c%ld", n < 0 ? '-' : ' ', n < 0 ? -n : n);
}

/* The progress block of node `node` with the running totals. */
static void print_progress(int node, const long totals[3]) {
  char text[3][24];
  for (int i = 0; i < 3; ++i) number_text(totals[i], text[i], sizeof text[i]);
  printf("Reading  Veldor information from Node:  %d  and updating counts.\r\n", node);
  printf("Updating VELDOR Door Entries=%s \r\n", text[0]);
  printf("Updating Packet Uploads     =%s \r\n", text[1]);
  printf("Updating Packet Downloads   =%s \r\n", text[2]);
  printf("------------------------------\r\n");
}

/* What KORANTIX.CFG says: the node count, and the display directory as a host path prefix
 * ("DISP/", or "" for the current directory). */
struct Configuration {
  int nodes;
  char display_dir[160];
};

static struct Configuration read_configuration(void) {
  char config[kConfigRecord];
  const int fd = open("KORANTIX.CFG", O_RDONLY);
  if (fd < 0) fail("KORANTIX.CFG");
  if (pread(fd, config, sizeof config, 0) != (ssize_t)sizeof config) fail("KORANTIX.CFG");
  close(fd);
  struct Configuration c;
  c.nodes = (short)((unsigned char)config[0] | (unsigned char)config[1] << 8);
  const char *space = memchr(config + 2, ' ', kConfigRecord - 2);
  const size_t length = space != NULL ? (size_t)(space - config - 2) : 0;
  memcpy(c.display_dir, config + 2, length);
  c.display_dir[length] = '\0';
  for (char *p = c.display_dir; *p != '\0'; ++p)
    if (*p == '\\') *p = '/';
  return c;
}

/* Prints the date line and leaves today's date in `date` (MM-DD-YYYY). */
static void print_date(char date[40]) {
  const time_t now = time(NULL);
  const struct tm *today = localtime(&now);
  snprintf(date, 40, "%02d-%02d-%04d", today->tm_mon + 1, today->tm_mday, today->tm_year + 1900);
  printf("Date screen updated ... %s\r\n", date);
}

/* The old figure of the six columns from 1-based column `field`, plus `total`, written back
 * from the column before it. */
static void update_figure(char *line, int field, long total) {
  char old[7];
  memcpy(old, line + field - 1, 6);
  old[6] = '\0';
  char text[24];
  number_text(strtol(old, NULL, 10) + total, text, sizeof text);
  memset(line + field - 1, ' ', 6);
  const size_t length = strlen(text);
  memcpy(line + field - 2, text, length <= 7 ? length : 6);
}

/* The usage screen open for its update: lines 3 to 8 as they are (`old`) and as they will be
 * (`lines`: the date into line 3, the figures into lines 6, 7 and 8), and the names of its
 * directory and of its journal. */
struct Screen {
  int fd;
  char old[kScreenLines], lines[kScreenLines];
  char dir[160], path[176], journal[176];
};

static void open_screen(struct Screen *s, const struct Configuration *c, const char *date,
                        const long totals[3]) {
  snprintf(s->path, sizeof s->path, "%sVELDOR.BBS", c->display_dir);
  snprintf(s->journal, sizeof s->journal, "%sVELDOR.JNL", c->display_dir);
  snprintf(s->dir, sizeof s->dir, "%s", c->display_dir[0] != '\0' ? c->display_dir : ".");
  s->fd = open(s->path, O_RDWR);
  if (s->fd < 0) fail(s->path);
  if (pread(s->fd, s->old, sizeof s->old, 2 * kLine) != (ssize_t)sizeof s->old) fail(s->path);
  memcpy(s->lines, s->old, sizeof s->lines);
  memcpy(s->lines + 43, date, 10);
  update_figure(s->lines + 3 * kLine, 49, totals[0]);
  update_figure(s->lines + 4 * kLine, 48, totals[1]);
  update_figure(s->lines + 5 * kLine, 47, totals[2]);
}

/* The four lines written in one piece under the journal, synced before the journal goes. */
static void write_screen(struct Screen *s) {
  struct stat st;
  if (g_sync && fstat(s->fd, &st) != 0) fail(s->path);
  journal_begin(s->dir, s->journal, s->path, g_sync ? (unsigned long long)st.st_size : 0, 2 * kLine,
                s->old, sizeof s->old, s->lines, sizeof s->lines);
  if (pwrite(s->fd, s->lines, sizeof s->lines, 2 * kLine) != (ssize_t)sizeof s->lines)
    fail(s->path);
  if (g_sync && fdatasync(s->fd) != 0) fail(s->path);
  journal_end(s->dir, s->journal);
  printf("VELDOR.BBS updated....All done\r\n");
  close(s->fd);
}

#endif
