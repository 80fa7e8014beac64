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
 * -n leaves out the syncs and the journal.  Only what the benchmark's boards need is covered:
 * numbers are whole numbers of up to seven digits, the display directory is relative or
 * absolute with "\" or "/", and the figures of VELDOR.BBS are plain numbers.  What it shares
 * with the night's yardstick (bench/night.c) is in bench/yardstick.h. */
#include "yardstick.h"

/* Scans the log `name` record by record (one pread of 80 bytes and three memmem per whole
 * record) into `totals`, creating it when it is missing, as KORANTIX does; the number of whole
 * records.  The records of the benchmark's boards are whole lines, which this counts as
 * KORANTIX counts lines. */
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

static int update(void) {
  const struct Configuration config = read_configuration();
  char date[40];
  print_date(date);
  long totals[3] = {0, 0, 0};
  for (int node = 1; node <= config.nodes; ++node) {
    char name[24];
    snprintf(name, sizeof name, "ACTIVITY.%03d", node);
    scan_log(name, totals);
    print_progress(node, totals);
  }
  /* Lines 3 to 8 in one piece: the date into line 3, the figures into lines 6, 7 and 8. */
  struct Screen screen;
  open_screen(&screen, &config, date, totals);
  write_screen(&screen);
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
  journal_begin(".", "KORANTIX.JNL", "KORANTIX.CFG", (unsigned long long)old_size, 0, old,
                (size_t)old_size, record, sizeof record);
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
