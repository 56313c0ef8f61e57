// The deadlock watchdog, seen from outside: each scenario runs in a child process (the
// watchdog is process-wide and starts once) whose standard output the test reads. Waits of
// real seconds: label slow.
#include "pldeadlines.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "mutex.h"
#include "thread.h"

namespace {

using V323Oreda::Mutex;

// A scenario running in a child process, its standard output going into a pipe.
struct Child {
  pid_t pid;
  int output;
};

Child StartChild(const std::function<void()>& scenario) {
  int out[2];
  if (pipe(out) != 0) return {-1, -1};
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    dup2(out[1], STDOUT_FILENO);
    scenario();
    std::fflush(stdout);
    _exit(0);
  }
  close(out[1]);
  return {pid, out[0]};
}

// What the child wrote until it ended; it is killed when it has not ended within `limit`.
std::string Collect(Child child, std::chrono::seconds limit) {
  if (child.pid < 0) return "<no child>";
  std::string text;
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        give_up - std::chrono::steady_clock::now());
    pollfd ready{child.output, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      kill(child.pid, SIGKILL);
      text += "<child timed out>";
      break;
    }
    char chunk[512];
    const ssize_t got = read(child.output, chunk, sizeof chunk);
    if (got <= 0) break;
    text.append(chunk, static_cast<size_t>(got));
  }
  close(child.output);
  int status = 0;
  waitpid(child.pid, &status, 0);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// A thread that holds `mutex` for `hold`, then leaves it.
class Holder : public V323Oreda::Thread {
 public:
  Holder(Mutex& mutex, std::chrono::milliseconds hold) : mutex_(mutex), hold_(hold) {}
  ~Holder() override { wait(); }
  std::atomic<bool> holding{false};

 protected:
  void run(void*) override {
    mutex_.enter(__FILE__, __LINE__);
    holding = true;
    std::this_thread::sleep_for(hold_);
    mutex_.leave();
  }

 private:
  Mutex& mutex_;
  std::chrono::milliseconds hold_;
};

// Enters `mutex` once, from a line the report must name.
class Waiter : public V323Oreda::Thread {
 public:
  explicit Waiter(Mutex& mutex) : mutex_(mutex) {}
  ~Waiter() override { wait(); }
  static constexpr int kEnterLine = __LINE__;  // the caller's line the report names

 protected:
  void run(void*) override {
    mutex_.enter(__FILE__, kEnterLine);
    mutex_.leave();
  }

 private:
  Mutex& mutex_;
};

// The thread "waiter" waits for a mutex that the thread "holder" holds for `hold`.
void WaitBehindAHolder(std::chrono::milliseconds hold) {
  Mutex watched("watched");
  Holder holder(watched, hold);
  holder.start(nullptr, "holder");
  while (!holder.holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Waiter waiter(watched);
  waiter.start(nullptr, "waiter");
  waiter.wait();
  holder.wait();
}

TEST(DeadlineWatchdog, OneSevenLineReportForAWaitOfTenSecondsNoneForThree) {
  // Both children at once: the test takes the ten seconds once.
  const Child ten_seconds = StartChild([] { WaitBehindAHolder(std::chrono::seconds(10)); });
  const Child three_seconds = StartChild([] { WaitBehindAHolder(std::chrono::seconds(3)); });
  const std::string ten = Collect(ten_seconds, std::chrono::seconds(60));
  const std::string three = Collect(three_seconds, std::chrono::seconds(60));

  EXPECT_EQ(three, "");
  const std::vector<std::string> lines = Lines(ten);
  ASSERT_EQ(lines.size(), 7u) << ten;
  for (const std::string& line : lines) EXPECT_EQ(line.rfind("DEADLINES: ", 0), 0u) << line;
  const std::string position = "deadlines_slow_test.cpp:" + std::to_string(Waiter::kEnterLine);
  EXPECT_EQ(lines[0], "DEADLINES: deadlock action=Mutex::plMutex::enter2, called from " + position);
  EXPECT_NE(lines[1].find("         attempted by thread "), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find(" (waiter)"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("         Mutex Mux(watched:mux("), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find(":n=1)"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("         created by "), std::string::npos) << lines[3];
  EXPECT_NE(lines[4].find("         locked by "), std::string::npos) << lines[4];
  EXPECT_NE(lines[4].find(" (holder)"), std::string::npos) << lines[4];
  EXPECT_EQ(lines[5], "DEADLINES:                 in " + position);
  EXPECT_EQ(lines[6], "DEADLINES:         entered in :0");
}

TEST(DeadlineWatchdog, NothingIsWatchedAfterStop) {
  const std::string out = Collect(StartChild([] {
        Mutex first("first");
        first.enter(__FILE__, __LINE__);  // starts the watchdog
        first.leave();
        deadlines::instance().stop();
        std::printf("%s\n", deadlines::instance().add(0, "late", &first, __FILE__, __LINE__) == 0
                                ? "none"
                                : "registered");
        first.enter(__FILE__, __LINE__);  // still works, unwatched
        first.leave();
        std::printf("entered\n");
      }),
      std::chrono::seconds(30));
  EXPECT_EQ(out, "none\nentered\n");
}

}  // namespace
