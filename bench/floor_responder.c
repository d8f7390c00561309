/* The floor of the /api/Version benchmark: one thread, one epoll loop,
 * one read and one write a request, answering GET /api/Version with the
 * bytes Pelquin answers (the Date apart). No parsing beyond finding the end
 * of each request's head: whatever a server does above this is its own
 * cost. Usage: floor_responder PORT (listens on 127.0.0.1). */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define BODY "{\"code\":\"0\",\"retcode\":\"0\",\"retmsg\":\"v3.3.4\",\"errmsg\":\"\"}"
#define DATE_SAMPLE "Thu, 01 Jan 1970 00:00:00 GMT"
#define HEAD_BEFORE_DATE                                  \
  "HTTP/1.1 200 OK\r\n"                                   \
  "Access-Control-Allow-Origin: *\r\n"                    \
  "Access-Control-Allow-Headers: Content-Type\r\n"        \
  "Content-Type: application/json; charset=utf-8\r\n"    \
  "Date: "
#define HEAD_AFTER_DATE                                   \
  "\r\nX-Content-Type-Options: nosniff\r\n"               \
  "Content-Length: %zu\r\n\r\n"

enum { kReadBuffer = 16 * 1024, kMaxAnswers = 64, kMaxConnections = 65536 };

static char answer[512];
static size_t answer_length;
static size_t date_offset;
static time_t answer_second = -1;

/* The answer with the current second's date in place. */
static void refresh_date(void) {
  time_t now = time(NULL);
  if (now == answer_second) return;
  answer_second = now;
  struct tm tm;
  gmtime_r(&now, &tm);
  char date[sizeof DATE_SAMPLE];
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  memcpy(answer + date_offset, date, sizeof DATE_SAMPLE - 1);
}

static void build_answer(void) {
  date_offset = sizeof HEAD_BEFORE_DATE - 1;
  int n = snprintf(answer, sizeof answer, HEAD_BEFORE_DATE DATE_SAMPLE HEAD_AFTER_DATE "%s",
                   sizeof BODY - 1, BODY);
  answer_length = (size_t)n;
  refresh_date();
}

/* Bytes of a request head not yet complete, per connection. */
struct connection {
  char* pending;
  size_t pending_length;
};
static struct connection connections[kMaxConnections];

static void close_connection(int fd) {
  free(connections[fd].pending);
  connections[fd].pending = NULL;
  connections[fd].pending_length = 0;
  close(fd);
}

/* Counts the complete request heads in `data` and keeps what follows the
 * last one for the next read. */
static size_t complete_requests(struct connection* c, const char* data, size_t length) {
  size_t count = 0, start = 0;
  for (size_t i = 3; i < length; ++i) {
    if (data[i] == '\n' && data[i - 1] == '\r' && data[i - 2] == '\n' && data[i - 3] == '\r') {
      ++count;
      start = i + 1;
    }
  }
  size_t rest = length - start;
  if (rest > 0) {
    if (!c->pending) c->pending = malloc(kReadBuffer);
    memmove(c->pending, data + start, rest);
  }
  c->pending_length = rest;
  return count;
}

static int serve(int fd) {
  static char input[kReadBuffer];
  static char output[kMaxAnswers * sizeof answer];
  struct connection* c = &connections[fd];
  size_t kept = c->pending_length;
  if (kept) memcpy(input, c->pending, kept);
  ssize_t n = read(fd, input + kept, sizeof input - kept);
  if (n <= 0) return n == 0 || (errno != EAGAIN && errno != EINTR) ? -1 : 0;
  size_t count = complete_requests(c, input, kept + (size_t)n);
  if (c->pending_length == sizeof input) return -1; /* a head this long is no benchmark request */
  if (count == 0) return 0;
  if (count > kMaxAnswers) return -1;
  refresh_date();
  for (size_t i = 0; i < count; ++i) memcpy(output + i * answer_length, answer, answer_length);
  size_t total = count * answer_length, sent = 0;
  while (sent < total) { /* a loopback client that reads keeps this to one write */
    ssize_t w = write(fd, output + sent, total - sent);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && errno == EAGAIN) {
      struct timespec pause = {0, 100000};
      nanosleep(&pause, NULL);
      continue;
    }
    if (w <= 0) return -1;
    sent += (size_t)w;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  build_answer();
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(argv[1]))};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, (struct sockaddr*)&address, sizeof address) != 0 || listen(listener, 1024) != 0) {
    perror("listen");
    return 1;
  }
  int epoll = epoll_create1(0);
  struct epoll_event event = {.events = EPOLLIN, .data.fd = listener};
  epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
  struct epoll_event events[256];
  for (;;) {
    int ready = epoll_wait(epoll, events, 256, -1);
    for (int i = 0; i < ready; ++i) {
      int fd = events[i].data.fd;
      if (fd == listener) {
        int client;
        while ((client = accept4(listener, NULL, NULL, SOCK_NONBLOCK)) >= 0) {
          if (client >= kMaxConnections) {
            close(client);
            continue;
          }
          setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          struct epoll_event e = {.events = EPOLLIN, .data.fd = client};
          epoll_ctl(epoll, EPOLL_CTL_ADD, client, &e);
        }
        continue;
      }
      if (serve(fd) < 0) close_connection(fd);
    }
  }
}
