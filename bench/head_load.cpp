// A minimal keep-alive load generator for HEAD requests, which wrk 4.1 cannot measure (its
// parser waits for the body that content-length announces). One thread, N connections, each
// sending its next request when the previous answer's head has arrived.
// Usage: head_load PORT PATH CONNECTIONS SECONDS   -> prints "<requests> <seconds>"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: head_load PORT PATH CONNECTIONS SECONDS\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string request = std::string("HEAD ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const int connections = std::atoi(argv[3]);
  const double seconds = std::atof(argv[4]);

  int ep = epoll_create1(0);
  // Bytes received but not yet matched to the end of an answer's head; what is left after a read
  // is the start of the next head.
  struct Conn { int fd; std::string pending; };
  std::vector<Conn> conns(connections);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < connections; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) { std::perror("connect"); return 1; }
    conns[i].fd = fd;
    epoll_event ev{};
    ev.events = EPOLLIN;
    // The event carries the index into conns rather than the descriptor, so the loop finds the
    // connection's pending bytes directly; conns must keep its order.
    ev.data.u32 = static_cast<uint32_t>(i);
    epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
    // Each connection needs this first request, because the loop below writes only after an
    // answer's head has arrived.
    if (write(fd, request.data(), request.size()) < 0) { std::perror("write"); return 1; }
  }
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  long long done = 0;
  std::vector<epoll_event> events(connections);
  char buf[65536];
  while (std::chrono::steady_clock::now() < end) {
    // The 100 ms timeout lets the loop look at the clock again when no answers come, so silent
    // connections cannot hold it past the deadline for long.
    int n = epoll_wait(ep, events.data(), connections, 100);
    for (int e = 0; e < n; ++e) {
      Conn& c = conns[events[e].data.u32];
      ssize_t got = read(c.fd, buf, sizeof buf);
      if (got <= 0) { std::fprintf(stderr, "connection closed\n"); return 1; }
      c.pending.append(buf, static_cast<size_t>(got));
      std::size_t at;
      // The search runs over pending, not buf, since a read may stop inside the blank line:
      // "\r\n\r" now and "\n" next time still count as one answer.
      while ((at = c.pending.find("\r\n\r\n")) != std::string::npos) {
        c.pending.erase(0, at + 4);
        ++done;
        if (write(c.fd, request.data(), request.size()) < 0) { std::perror("write"); return 1; }
      }
    }
  }
  // Measured rather than taken from the argument, because the last wait and its batch of events
  // can run past the deadline.
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld %.3f\n", done, elapsed);
  return 0;
}
