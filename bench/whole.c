/* The whole-process yardstick of a short run: what KORANTIX and PLOVANTE do, written as a
 * plain C program with stdio and the C library linked dynamically, and nothing else.  The
 * start-up benchmark (bench/startup.sh) times each program against it on the same board; it
 * prints the same bytes as the program and leaves the same files.
 *
 *   whole update [-n]      KORANTIX: reads KORANTIX.CFG, scans ACTIVITY.001 ... record by
 *                          record (one pread of 80 bytes and three memmem per whole record),
 *                          prints the date line and the progress blocks, rewrites lines 3, 6,
 *                          7 and 8 of VELDOR.BBS in the display directory and syncs them
 *                          (fdatasync) before the closing line, under a rollback journal as
 *                          the program keeps one (see journal_begin).
 *   whole configure [-n]   PLOVANTE with its answers on standard input: prints the dialogue
 *                          and the advice, writes the 128-byte record of KORANTIX.CFG and syncs
 *                          it (fsync), and its directory when the file was just created, under
 *                          a rollback journal.
 *
 * -n leaves out the syncs and the journal.  Only what the benchmark's boards need is covered: numbers are
 * whole numbers of up to seven digits, the display directory is relative or absolute with "\"
 * or "/", and the figures of VELDOR.BBS are plain numbers. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

enum { kLogRecord = 80, kLine = 80, kConfigRecord = 128 };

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

/* The rollback journal of an in-place update, as the programs keep it: the old bytes beside the
 * file (`journal`, in the directory `dir`), durable with their directory entry before the file
 * is written; journal_end removes it once the file is synced, and syncs that removal. */
static void journal_begin(const char *dir, const char *journal, const char *old, size_t size) {
  if (!g_sync) return;
  const int fd = open(journal, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) fail(journal);
  if (pwrite(fd, old, size, 0) != (ssize_t)size || fsync(fd) != 0) fail(journal);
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

static long scan_log(const char *name, long totals[3]) {
  int fd = open(name, O_RDWR | O_CREAT, 0666);
  if (fd < 0) fail(name);
  struct stat st;
  if (fstat(fd, &st) != 0) fail(name);
  const long records = (long)(st.st_size / kLogRecord);
  char record[kLogRecord];
  for (long r = 0; r < records; ++r) {
    if (pread(fd, record, kLogRecord, (off_t)r * kLogRecord) != kLogRecord) fail(name);
    if (memmem(record, kLogRecord, "(MAIL.BAT)", 10) != NULL) ++totals[0];
    if (memmem(record, kLogRecord, "upload succes", 13) != NULL) ++totals[1];
    if (memmem(record, kLogRecord, "download succes", 15) != NULL) ++totals[2];
  }
  close(fd);
  return records;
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

static int update(void) {
  char config[kConfigRecord];
  int fd = open("KORANTIX.CFG", O_RDONLY);
  if (fd < 0) fail("KORANTIX.CFG");
  if (pread(fd, config, sizeof config, 0) != (ssize_t)sizeof config) fail("KORANTIX.CFG");
  close(fd);
  const int nodes = (short)((unsigned char)config[0] | (unsigned char)config[1] << 8);
  char display[160];
  const char *space = memchr(config + 2, ' ', kConfigRecord - 2);
  const size_t dir_length = space != NULL ? (size_t)(space - config - 2) : 0;
  memcpy(display, config + 2, dir_length);
  strcpy(display + dir_length, "VELDOR.BBS");
  for (char *c = display; *c != '\0'; ++c)
    if (*c == '\\') *c = '/';

  const time_t now = time(NULL);
  const struct tm *today = localtime(&now);
  char date[40];
  snprintf(date, sizeof date, "%02d-%02d-%04d", today->tm_mon + 1, today->tm_mday,
           today->tm_year + 1900);
  printf("Date screen updated ... %s\r\n", date);

  long totals[3] = {0, 0, 0};
  for (int node = 1; node <= nodes; ++node) {
    char name[16];
    snprintf(name, sizeof name, "ACTIVITY.%03d", node);
    scan_log(name, totals);
    char text[3][24];
    for (int i = 0; i < 3; ++i) number_text(totals[i], text[i], sizeof text[i]);
    printf("Reading  Veldor information from Node:  %d  and updating counts.\r\n", node);
    printf("Updating VELDOR Door Entries=%s \r\n", text[0]);
    printf("Updating Packet Uploads     =%s \r\n", text[1]);
    printf("Updating Packet Downloads   =%s \r\n", text[2]);
    printf("------------------------------\r\n");
  }

  /* Lines 3 to 8 in one piece: the date into line 3, the figures into lines 6, 7 and 8. */
  char lines[6 * kLine];
  fd = open(display, O_RDWR);
  if (fd < 0) fail(display);
  if (pread(fd, lines, sizeof lines, 2 * kLine) != (ssize_t)sizeof lines) fail(display);
  char dir[160], journal[160];
  memcpy(dir, display, dir_length);
  dir[dir_length] = '\0';
  if (dir_length == 0) strcpy(dir, ".");
  memcpy(journal, display, dir_length);
  strcpy(journal + dir_length, "VELDOR.JNL");
  journal_begin(dir, journal, lines, sizeof lines);
  memcpy(lines + 43, date, 10);
  update_figure(lines + 3 * kLine, 49, totals[0]);
  update_figure(lines + 4 * kLine, 48, totals[1]);
  update_figure(lines + 5 * kLine, 47, totals[2]);
  if (pwrite(fd, lines, sizeof lines, 2 * kLine) != (ssize_t)sizeof lines) fail(display);
  if (g_sync && fdatasync(fd) != 0) fail(display);
  journal_end(dir, journal);
  printf("VELDOR.BBS updated....All done\r\n");
  close(fd);
  return 0;
}

/* One answer line from standard input, without its line end. */
static void answer(char *out, size_t size) {
  if (fgets(out, (int)size, stdin) == NULL) out[0] = '\0';
  out[strcspn(out, "\r\n")] = '\0';
}

static int configure(void) {
  char count[256], directory[256];
  printf("  Veldor Usage Scrren Update [ KORANTIX.EXE ] Configuration Program \r\n\r\n\r\n");
  printf("Enter how many nodes running Veldor\r\n");
  answer(count, sizeof count);
  printf("you want to read the activity logs for ( 1 - 250 ) ->? %s\r\n\r\n\r\n", count);
  printf("Enter the PATH for where you keep your display files\r\n");
  answer(directory, sizeof directory);
  printf("Example C:\\ZR30\\DISP\\   ->? %s\r\n", directory);

  char record[kConfigRecord];
  const int nodes = atoi(count);
  record[0] = (char)(nodes & 0xFF);
  record[1] = (char)((nodes >> 8) & 0xFF);
  memset(record + 2, ' ', kConfigRecord - 2);
  memcpy(record + 2, directory, strnlen(directory, kConfigRecord - 2));
  int created = 0;
  int fd = open("KORANTIX.CFG", O_RDWR);
  if (fd < 0 && errno == ENOENT) {
    fd = open("KORANTIX.CFG", O_RDWR | O_CREAT, 0666);
    created = 1;
  }
  if (fd < 0) fail("KORANTIX.CFG");
  char old[kConfigRecord];
  const ssize_t old_size = pread(fd, old, sizeof old, 0);
  if (old_size < 0) fail("KORANTIX.CFG");
  journal_begin(".", "KORANTIX.JNL", old, (size_t)old_size);
  if (pwrite(fd, record, sizeof record, 0) != (ssize_t)sizeof record) fail("KORANTIX.CFG");
  if (g_sync && fsync(fd) != 0) fail("KORANTIX.CFG");
  close(fd);
  if (g_sync && created) sync_directory(".");
  journal_end(".", "KORANTIX.JNL");

  printf("\r\n\r\nThats all there is to it\r\n\r\n");
  printf(" Copy KORANTIX.EXE and KORANTIX.CFG to your ZR home directory\r\n");
  printf(" and copy VELDOR.BBS to your display directory.  Run this program\r\n");
  printf(" once a day from an event prior to deleting your activity logs.\r\n");
  printf(" If you only delete your activity logs once a week, then run\r\n");
  printf(" this program from an event only once a week prior to deleting\r\n");
  printf(" your activity logs.\r\n");
  return 0;
}

int main(int argc, char **argv) {
  if (argc >= 3 && strcmp(argv[2], "-n") == 0) g_sync = 0;
  if (argc >= 2 && strcmp(argv[1], "update") == 0) return update();
  if (argc >= 2 && strcmp(argv[1], "configure") == 0) return configure();
  fprintf(stderr, "usage: whole update|configure [-n]\n");
  return 2;
}
