// The console's queue of lines, and the console's thread in a process of its own: start() and
// the exit are once per process, so those cases run in a child.
#include "console.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvet::console {
namespace {

using Written = std::vector<std::pair<int, std::string>>;

Written pop_all(LineQueue& queue) {
  Written out;
  while (auto line = queue.pop()) out.emplace_back(line->fd, line->text);
  return out;
}

std::string dropped(std::size_t n) { return std::string(kDroppedText) + std::to_string(n) + "\n"; }

TEST(ConsoleQueue, KeepsOrderDropsWholeTextsAndCountsTheirLinesInPlace) {
  LineQueue queue(9);
  EXPECT_TRUE(queue.push(1, "aa\n", {}));
  EXPECT_TRUE(queue.push(1, "bb\n", {}));
  EXPECT_FALSE(queue.push(1, "cc\ndd\n", {}));  // two lines, neither split off
  EXPECT_TRUE(queue.push(1, "e\n", {}));        // what still fits goes in, after the count
  EXPECT_FALSE(queue.push(1, "ff\n", {}));
  EXPECT_EQ(queue.queued_bytes(), 8u);
  EXPECT_EQ(pop_all(queue), (Written{{1, "aa\n"}, {1, "bb\n"}, {1, dropped(2)}, {1, "e\n"}, {1, dropped(1)}}));
  EXPECT_EQ(queue.queued_bytes(), 0u);

  // Room comes back as lines are taken; a text larger than the whole queue never fits.
  EXPECT_TRUE(queue.push(1, "12345678\n", {}));
  EXPECT_EQ(queue.pop()->text, "12345678\n");
  EXPECT_FALSE(queue.push(1, "123456789\n", {}));
  EXPECT_EQ(pop_all(queue), (Written{{1, dropped(1)}}));
}

TEST(ConsoleQueue, DropsJoinOneCountUntilALineForTheSameStreamIsQueued) {
  LineQueue queue(6);
  ASSERT_TRUE(queue.push(1, "o1\n", {}));
  ASSERT_TRUE(queue.push(2, "e1\n", {}));
  EXPECT_FALSE(queue.push(1, "o2\n", {}));
  EXPECT_FALSE(queue.push(2, "e2\n", {}));
  EXPECT_FALSE(queue.push(1, "o3\n", {}));
  // Taking a line makes room: a line for standard error ends its count, not that of standard
  // output, which goes on counting.
  EXPECT_EQ(queue.pop()->text, "o1\n");
  ASSERT_TRUE(queue.push(2, "e4\n", {}));
  EXPECT_FALSE(queue.push(1, "o4\n", {}));
  EXPECT_FALSE(queue.push(2, "e5\n", {}));
  EXPECT_EQ(pop_all(queue), (Written{{2, "e1\n"}, {1, dropped(3)}, {2, dropped(1)}, {2, "e4\n"}, {2, dropped(1)}}));

  // A count already taken is not added to: the next drop starts a new one.
  EXPECT_FALSE(queue.push(1, "1234567\n", {}));
  EXPECT_EQ(queue.pop()->text, dropped(1));
  EXPECT_FALSE(queue.push(1, "1234567\n", {}));
  EXPECT_EQ(pop_all(queue), (Written{{1, dropped(1)}}));
}

// Runs `body` in a child whose standard output is the returned pipe's read end; the child ends
// through exit() when `body` returns, so that what happens at exit is part of the case.
struct Child {
  pid_t pid = -1;
  int out = -1;     // the child's standard output
  int signal = -1;  // the child writes one byte here when `body` has returned
};

template <class Body>
Child run_child(Body body) {
  int out[2], signal[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(signal), 0);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    ::close(signal[0]);
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[1]);
    start();
    body();
    (void)!::write(signal[1], "x", 1);
    std::exit(0);
  }
  ::close(out[1]);
  ::close(signal[1]);
  return Child{pid, out[0], signal[0]};
}

// Whether `fd` has something to read (or is closed) within `ms`.
bool readable_within(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

// What `fd` gives until its end, or until nothing more came for 10 s.
std::string read_to_end(int fd) {
  std::string text;
  char buf[65536];
  while (readable_within(fd, 10'000)) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

// The exit status, or -1 when the child has not ended within `seconds`.
int wait_for_exit(pid_t pid, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ConsoleThread, AChildOfForkWritesAtOnceAndExitWritesWhatIsQueued) {
  Child child = run_child([] {
    print(STDOUT_FILENO, "queued\n");
    (void)flush(kFlushWait);
    // The grandchild has no console thread: its line is written before it ends, unflushed.
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      print(STDOUT_FILENO, "from the child\n");
      ::_exit(0);
    }
    ::waitpid(grandchild, nullptr, 0);
    print(STDOUT_FILENO, "at exit\n");
  });
  EXPECT_EQ(read_to_end(child.out), "queued\nfrom the child\nat exit\n");
  EXPECT_EQ(wait_for_exit(child.pid, 10), 0);
  ::close(child.out);
  ::close(child.signal);
}

TEST(ConsoleThread, AConsoleNobodyReadsHoldsUpNoLineAndTheDroppedOnesAreCounted) {
  constexpr int kLines = 60'000;  // 660 KB: far more than a pipe and the queue hold
  Child child = run_child([] {
    char line[16];
    for (int i = 0; i < kLines; ++i) {
      std::snprintf(line, sizeof line, "line %05d\n", i);
      print(STDOUT_FILENO, line);
    }
  });
  // Every line was printed while nobody read.
  ASSERT_TRUE(readable_within(child.signal, 10'000));
  const std::string out = read_to_end(child.out);
  EXPECT_EQ(wait_for_exit(child.pid, 10), 0);

  // Whole lines in order; each count stands where its lines were; nothing is lost uncounted.
  static const std::regex kLine("line (\\d{5})|" + std::string(kDroppedText) + "(\\d+)");
  int next = 0;
  int counts = 0;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t end = out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "a cut line at the end";
    std::smatch m;
    const std::string text = out.substr(at, end - at);
    ASSERT_TRUE(std::regex_match(text, m, kLine)) << text;
    if (m[1].matched) {
      ASSERT_EQ(std::stoi(m[1]), next) << "lines out of order or lost";
      ++next;
    } else {
      next += std::stoi(m[2]);
      ++counts;
    }
    at = end + 1;
  }
  EXPECT_EQ(next, kLines);
  EXPECT_GE(counts, 1);
  ::close(child.out);
  ::close(child.signal);
}

TEST(ConsoleThread, AnExitWaitsOnlySoLongForAConsoleNobodyReads) {
  Child child = run_child([] {
    const std::string line(100, 'x');
    for (int i = 0; i < 10'000; ++i) print(STDOUT_FILENO, line + "\n");
  });
  const auto begun = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_for_exit(child.pid, 20), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - begun, kFlushWait / 2);  // it did wait for the lines
  ::close(child.out);
  ::close(child.signal);
}

}  // namespace
}  // namespace quorvet::console
