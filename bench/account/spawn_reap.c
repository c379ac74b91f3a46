// spawn_reap: the floor under account.token's cost. Starts a helper program COUNT times,
// IN_FLIGHT at once from as many threads, each exactly as tamrix-core starts its vault helper
// (three arguments, standard input a pipe closed at once, standard output a pipe read to its end,
// standard error on the null device), and reaps each. Prints the wall time per run in microseconds.
//
//   spawn_reap PROGRAM COUNT IN_FLIGHT VERB SERVICE ACCOUNT

// pipe2 is a GNU extension.
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxInFlight = 256 };

static void die(const char* why) {
  perror(why);
  exit(1);
}

// Starts one run; returns the read end of its standard output and sets *pid.
static int start(char* const argv[], pid_t* pid) {
  int in[2];
  int out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) die("pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  int failed = posix_spawn(pid, argv[0], &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) die("posix_spawn");
  close(in[0]);
  close(in[1]);
  close(out[1]);
  return out[0];
}

struct Shared {
  char** argv;
  int count;
  atomic_int next;
  atomic_int failures;
};

// One of the IN_FLIGHT workers: runs the helper to its end, again and again, until COUNT runs
// have been started in all. A thread per run in flight, so that starts overlap as they do on
// tamrix-core's pool (posix_spawn holds its calling thread until the child has executed).
static void* worker(void* argument) {
  struct Shared* shared = argument;
  while (atomic_fetch_add(&shared->next, 1) < shared->count) {
    pid_t pid;
    int output = start(shared->argv, &pid);
    char buffer[4096];
    while (read(output, buffer, sizeof buffer) > 0) {
    }
    close(output);
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) die("waitpid");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) atomic_fetch_add(&shared->failures, 1);
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: spawn_reap PROGRAM COUNT IN_FLIGHT VERB SERVICE ACCOUNT\n");
    return 2;
  }
  char* child_argv[] = {argv[1], argv[4], argv[5], argv[6], NULL};
  struct Shared shared = {child_argv, atoi(argv[2]), 0, 0};
  int in_flight = atoi(argv[3]);
  if (in_flight > kMaxInFlight) in_flight = kMaxInFlight;
  if (in_flight < 1 || shared.count < 1) return 2;

  pthread_t threads[kMaxInFlight];
  struct timespec begin;
  clock_gettime(CLOCK_MONOTONIC, &begin);
  for (int i = 0; i < in_flight; ++i) {
    if (pthread_create(&threads[i], NULL, worker, &shared) != 0) die("pthread_create");
  }
  for (int i = 0; i < in_flight; ++i) pthread_join(threads[i], NULL);
  struct timespec end;
  clock_gettime(CLOCK_MONOTONIC, &end);
  double us =
      (double)(end.tv_sec - begin.tv_sec) * 1e6 + (double)(end.tv_nsec - begin.tv_nsec) / 1e3;
  int failures = atomic_load(&shared.failures);
  if (failures != 0) fprintf(stderr, "spawn_reap: %d runs did not end with status 0\n", failures);
  printf("%.1f\n", us / shared.count);
  return failures != 0;
}
