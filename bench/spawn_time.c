/* Times one run of a program as a scheduler starts it: in a session of its own (no controlling
 * terminal), standard input from IN, standard output to OUT (truncated, or appended to with
 * MODE a), standard error to /dev/null.  Prints the wall time from the spawn to the end of the
 * wait in microseconds.  The start-up benchmark uses it so that the time of the shell around a
 * run is not counted.
 *
 * Usage: spawn_time IN OUT w|a PROGRAM [ARG...]
 * Exit status: 0 when the program ended with status 0, else 1. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv) {
  if (argc < 5 || (strcmp(argv[3], "w") != 0 && strcmp(argv[3], "a") != 0)) {
    fprintf(stderr, "usage: spawn_time IN OUT w|a PROGRAM [ARG...]\n");
    return 2;
  }
  const int out_flags = O_WRONLY | O_CREAT | (argv[3][0] == 'a' ? O_APPEND : O_TRUNC);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, argv[1], O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, argv[2], out_flags, 0666);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);

  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid;
  if (posix_spawn(&pid, argv[4], &files, &attr, argv + 4, environ) != 0) {
    perror(argv[4]);
    return 1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) {
    perror("waitpid");
    return 1;
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  const double us = (double)(t1.tv_sec - t0.tv_sec) * 1e6 + (double)(t1.tv_nsec - t0.tv_nsec) / 1e3;
  printf("%.1f\n", us);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
