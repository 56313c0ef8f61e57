// Test support for crash dumps: scenarios in a child process (the dump writer's state is
// process-wide and set once, and a crash ends the process), the dumps a folder holds, and texts
// that exist only where a child puts them.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace crashtest {

constexpr auto kChildBound = std::chrono::seconds(60);

struct ChildOutcome {
  int status = -1;  // waitpid's status; -1 when the child had to be killed
  std::string report;
};

// A child process running `body` on a copy of this process. The body reads what the parent
// sends from the descriptor it is given; what it returns comes back as the report (the child
// then exits with 0). A body that crashes leaves an empty report and its signal in the status.
class ChildProcess {
 public:
  using Body = std::function<std::string(int input)>;

  explicit ChildProcess(const Body& body) {
    int report[2];
    int input[2];
    if (::pipe(report) != 0) return;
    if (::pipe(input) != 0) {
      CloseBoth(report);
      return;
    }
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(report[0]);
      ::close(input[1]);
      const std::string text = body(input[0]);
      ssize_t ignored = ::write(report[1], text.data(), text.size());
      (void)ignored;
      ::_exit(0);
    }
    ::close(report[1]);
    ::close(input[0]);
    report_ = report[0];
    input_ = input[1];
    if (pid_ < 0) Close();
  }
  ~ChildProcess() {
    if (pid_ > 0) Wait(std::chrono::seconds(0));
    Close();
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Send(std::string_view bytes) {
    return input_ >= 0 && ::write(input_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }

  // Reads the report until the child ends, within the bound; a child still running then is
  // killed.
  ChildOutcome Wait(std::chrono::steady_clock::duration bound = kChildBound) {
    ChildOutcome outcome;
    if (pid_ <= 0) return outcome;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    char buffer[4096];
    while (report_ >= 0) {  // until the child closes its end (it ends), within the bound
      pollfd fd{report_, POLLIN, 0};
      if (::poll(&fd, 1, 1000) > 0) {
        const ssize_t n = ::read(report_, buffer, sizeof buffer);
        if (n <= 0) break;
        outcome.report.append(buffer, static_cast<size_t>(n));
      }
      if (std::chrono::steady_clock::now() > deadline) break;
    }
    bool killed = false;
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline && !killed) killed = ::kill(pid_, SIGKILL) == 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    outcome.status = killed ? -1 : status;
    pid_ = -1;
    return outcome;
  }

 private:
  static void CloseBoth(int fds[2]) {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  void Close() {
    if (report_ >= 0) ::close(report_);
    if (input_ >= 0) ::close(input_);
    report_ = input_ = -1;
  }

  pid_t pid_ = -1;
  int report_ = -1;
  int input_ = -1;
};

inline ChildOutcome RunInChild(const std::function<std::string()>& body) {
  return ChildProcess([&](int) { return body(); }).Wait();
}

// In the child: the next line the parent sent (without its line break), or none when the parent
// sent none within the bound.
inline std::optional<std::string> ReadLine(int input, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  std::string line;
  char c = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd fd{input, POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    if (::read(input, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

inline std::vector<std::filesystem::path> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The file's first bytes (up to limit), or all of it.
inline std::string ReadFile(const std::filesystem::path& path, size_t limit = std::string::npos) {
  std::ifstream in(path, std::ios::binary);
  std::string data(std::min<size_t>(limit, std::filesystem::file_size(path)), '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}

// Secrets are spelled shifted by one in the program, so that their plain text exists only where
// a child puts it (a forked child carries all of its parent's memory).
template <class C>
void Unshift(const char* shifted, C* out) {
  for (; *shifted; ++shifted, ++out) *out = static_cast<C>(*shifted - 1);
  *out = 0;
}

inline std::string Unshifted(const char* shifted) {
  std::string text(std::char_traits<char>::length(shifted), '\0');
  Unshift(shifted, text.data());
  return text;
}

}  // namespace crashtest
