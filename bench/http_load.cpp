// A small HTTP load generator for the side-by-side run with nginx (bench/http_vs_nginx.sh):
// `concurrency` connections at a time, each request on a new connection (as phones make them,
// keep-alive off), for a number of seconds after a warm-up. Prints requests per second, the
// median and the 99th-percentile latency, and how many answers failed.
//
//   http_load HOST PORT PATH CONCURRENCY SECONDS [WARMUP_SECONDS]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One slot of the load, reused for one request after another. An fd of -1 means the slot has no
// socket, and answer gathers the whole reply, headers included.
struct Connection {
  int fd = -1;
  Clock::time_point started;
  std::size_t written = 0;
  std::string answer;
};

// Only requests that fall inside the measured window are entered here; latenciesMs holds the
// answers with status 200, so its size is also the request count.
struct Totals {
  std::vector<double> latenciesMs;
  long failed = 0;
};

// Takes a numeric IPv4 address only: inet_pton resolves no names, so "localhost" ends the program
// with code 2.
sockaddr_in address(const char* host, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, host, &a.sin_addr) != 1) {
    std::fprintf(stderr, "not an IPv4 address: %s\n", host);
    std::exit(2);
  }
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s HOST PORT PATH CONCURRENCY SECONDS [WARMUP_SECONDS]\n",
                 argv[0]);
    return 2;
  }
  const sockaddr_in target = address(argv[1], std::atoi(argv[2]));
  const std::string request = std::string("GET ") + argv[3] + " HTTP/1.1\r\nHost: " + argv[1] +
                              "\r\nConnection: close\r\nUser-Agent: http_load\r\n\r\n";
  const int concurrency = std::max(1, std::atoi(argv[4]));
  const double seconds = std::atof(argv[5]);
  const double warmup = argc > 6 ? std::atof(argv[6]) : 1.0;

  const int epoll = epoll_create1(0);
  std::vector<Connection> connections(static_cast<std::size_t>(concurrency));
  Totals totals;
  const Clock::time_point begin = Clock::now();
  // With a warm-up of 1 and 10 seconds of load, the window runs from 1 s to 11 s after begin. The
  // casts keep fractions such as 0.5.
  const Clock::time_point measureFrom =
      begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(warmup));
  const Clock::time_point end = measureFrom + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(seconds));
  bool stopping = false;

  auto open = [&](std::size_t slot) {
    Connection& c = connections[slot];
    c = Connection{};
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Taken before connect, so the latency includes the TCP handshake.
    c.started = Clock::now();
    const int rc = connect(c.fd, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    // A non-blocking connect normally reports EINPROGRESS; the socket turning writable then tells
    // that the request can go out.
    if (rc != 0 && errno != EINPROGRESS) {
      std::fprintf(stderr, "connect: %s\n", std::strerror(errno));
      std::exit(1);
    }
    epoll_event ev{};
    ev.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
    ev.data.u64 = slot;
    epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &ev);
  };
  auto finish = [&](std::size_t slot, bool ok) {
    Connection& c = connections[slot];
    const Clock::time_point now = Clock::now();
    epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    close(c.fd);
    c.fd = -1;
    // A request begun in the warm-up or ended after the window counts neither as answered nor as
    // failed.
    if (c.started >= measureFrom && now <= end) {
      const bool answered = ok && c.answer.compare(0, 12, "HTTP/1.1 200") == 0;
      if (answered) {
        totals.latenciesMs.push_back(
            std::chrono::duration<double, std::milli>(now - c.started).count());
      } else {
        ++totals.failed;
      }
    }
    // Must come last, since open resets the slot whose start time and answer were just read.
    if (!stopping) open(slot);
  };

  for (std::size_t i = 0; i < connections.size(); ++i) open(i);
  std::vector<epoll_event> events(connections.size());
  char buffer[65536];
  std::size_t live = connections.size();
  while (live > 0) {
    // Changed only here, between batches, so finish and the live count after it agree: a slot is
    // either reopened or subtracted from live, never both.
    if (!stopping && Clock::now() > end) stopping = true;
    if (Clock::now() > end + std::chrono::seconds(10)) break;  // a connection that never ends
    // The 100 ms timeout lets the loop look at the clock even when no socket stirs.
    const int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 100);
    for (int e = 0; e < n; ++e) {
      const std::size_t slot = events[e].data.u64;
      Connection& c = connections[slot];
      if (c.fd < 0) continue;
      if ((events[e].events & EPOLLOUT) && c.written < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the program.
        const ssize_t w =
            send(c.fd, request.data() + c.written, request.size() - c.written, MSG_NOSIGNAL);
        if (w > 0) c.written += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN) {
          finish(slot, false);
          if (stopping) --live;
          continue;
        }
        // Once the request is out, EPOLLOUT is dropped: epoll is level-triggered here, and a
        // socket that stays writable would wake the loop without pause.
        if (c.written == request.size()) {
          epoll_event ev{};
          ev.events = EPOLLIN | EPOLLRDHUP;
          ev.data.u64 = slot;
          epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &ev);
        }
      }
      if (events[e].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
        bool closed = false;
        bool failed = false;
        // Reads until the socket is drained or ended. No length is parsed: the request asks for
        // Connection: close, so the server's close marks the end of the answer.
        for (;;) {
          const ssize_t r = recv(c.fd, buffer, sizeof buffer, 0);
          if (r > 0) {
            c.answer.append(buffer, static_cast<std::size_t>(r));
            continue;
          }
          if (r == 0) closed = true;
          if (r < 0 && errno != EAGAIN) failed = true;
          break;
        }
        if (closed || failed) {
          finish(slot, closed && !failed);
          if (stopping) --live;
        }
      }
    }
  }

  std::sort(totals.latenciesMs.begin(), totals.latenciesMs.end());
  const std::size_t count = totals.latenciesMs.size();
  const double p50 = count ? totals.latenciesMs[count / 2] : 0;
  // With 200 latencies this takes index 198, the second largest; with one it takes index 0.
  const double p99 = count ? totals.latenciesMs[std::min(count - 1, count * 99 / 100)] : 0;
  std::printf("requests %zu failed %ld rps %.0f p50_ms %.3f p99_ms %.3f\n", count, totals.failed,
              count / seconds, p50, p99);
  return totals.failed > 0 ? 1 : 0;
}
