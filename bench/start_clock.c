/* Start to first answer of a server program: the clock runs from just
 * before the program is started (posix_spawn) to the last byte of the first
 * complete answer to GET PATH on 127.0.0.1:PORT; refused connections are
 * retried every 100 us. Prints the time in ms, then ends the program
 * (SIGTERM) and waits for it. Written in C so the clock itself costs as
 * little as it can: a script runtime's own start and its process spawning
 * took several ms of each measurement. The program's standard output and
 * error go to /dev/null.
 * Usage: start_clock PORT PATH PROGRAM [ARG...] */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kAnswerBuffer = 64 * 1024 };

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* 1 when `answer` holds a whole answer: its head and Content-Length bytes
 * of body. */
static int answer_complete(const char* answer, size_t length) {
  const char* head_end = strstr(answer, "\r\n\r\n");
  if (head_end == NULL) return 0;
  const char* field = strcasestr(answer, "\r\ncontent-length:");
  if (field == NULL || field > head_end) return 0;
  size_t body = (size_t)strtoul(field + strlen("\r\ncontent-length:"), NULL, 10);
  return length >= (size_t)(head_end + 4 - answer) + body;
}

/* One attempt: 1 with a whole answer, 0 when the server is not there yet,
 * -1 when it answered something this clock does not understand. */
static int ask(const struct sockaddr_in* address, const char* request) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return -1;
  if (connect(s, (const struct sockaddr*)address, sizeof *address) != 0) {
    close(s);
    return 0;
  }
  size_t request_length = strlen(request);
  if (write(s, request, request_length) != (ssize_t)request_length) {
    close(s);
    return 0;
  }
  static char answer[kAnswerBuffer];
  size_t length = 0;
  ssize_t n;
  int complete = 0;
  while (!complete && length < sizeof answer - 1 &&
         (n = read(s, answer + length, sizeof answer - 1 - length)) > 0) {
    length += (size_t)n;
    answer[length] = '\0';
    complete = answer_complete(answer, length);
  }
  close(s);
  if (complete) return 1;
  return length == 0 ? 0 : -1;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s PORT PATH PROGRAM [ARG...]\n", argv[0]);
    return 2;
  }
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(argv[1]))};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  char request[1024];
  snprintf(request, sizeof request, "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
           argv[2]);
  signal(SIGPIPE, SIG_IGN);

  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&quiet, STDOUT_FILENO, STDERR_FILENO);

  double start = now_ms();
  pid_t pid;
  int spawned = posix_spawn(&pid, argv[3], &quiet, NULL, argv + 3, environ);
  if (spawned != 0) {
    fprintf(stderr, "%s: %s\n", argv[3], strerror(spawned));
    return 1;
  }
  int result = 0;
  for (;;) {
    int asked = ask(&address, request);
    if (asked == 1) {
      printf("%.2f\n", now_ms() - start);
      break;
    }
    if (asked < 0) {
      fprintf(stderr, "the answer was not a complete HTTP answer\n");
      result = 1;
      break;
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      fprintf(stderr, "%s ended before it answered\n", argv[3]);
      return 1;
    }
    if (now_ms() - start > 10000) {
      fprintf(stderr, "no answer within 10 s\n");
      result = 1;
      break;
    }
    struct timespec pause = {0, 100000};
    nanosleep(&pause, NULL);
  }
  kill(pid, SIGTERM);
  waitpid(pid, NULL, 0);
  return result;
}
