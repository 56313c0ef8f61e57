#include "tapihost/shell.h"

#include <editline/readline.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tapihost/step_table.h"

namespace tapihost {
namespace {

constexpr char kPrompt[] = "tapihost> ";

// The line editor's callbacks carry no context: the shell that runs the editor.
Shell* g_running = nullptr;

// What the word being completed may become, for the generator below.
std::vector<std::string> g_candidates;

char* NextCandidate(const char* text, int state) {
  static size_t next;
  if (state == 0) next = 0;
  const size_t length = std::strlen(text);
  while (next < g_candidates.size()) {
    const std::string& candidate = g_candidates[next++];
    if (candidate.compare(0, length, text) == 0) return strdup(candidate.c_str());
  }
  return nullptr;
}

void WriteAll(const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
    if (n <= 0) return;
    written += static_cast<size_t>(n);
  }
}

}  // namespace

Shell::Shell() {
  if (::pipe(wake_) == 0) {
    ::fcntl(wake_[0], F_SETFL, O_NONBLOCK);
    ::fcntl(wake_[1], F_SETFL, O_NONBLOCK);
  }
}

Shell::~Shell() {
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void Shell::Print(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (!editing_) {
    std::cout << line << '\n' << std::flush;
    return;
  }
  // Only the editor's thread may touch the screen while a line is being typed.
  pending_.push_back(line);
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
}

void Shell::Run(Session& session) {
  session_ = &session;
  if (::isatty(STDIN_FILENO) && wake_[0] >= 0)
    RunEditor(session);
  else
    RunPlain(session);
}

void Shell::RunPlain(Session& session) {
  std::string line;
  while (std::getline(std::cin, line))
    if (session.Run(line).exit) return;
}

void Shell::RunEditor(Session& session) {
  g_running = this;
  rl_readline_name = "tapihost";
  rl_attempted_completion_function = &Shell::Complete;
  Print("tapihost shell: steps as in a script, help lists them, exit ends the session");
  session.Run("lines");
  {
    std::lock_guard lock(mutex_);
    editing_ = true;
  }
  rl_callback_handler_install(kPrompt, &Shell::LineHandler);
  while (!done_) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if ((fds[1].revents & POLLIN) != 0) ShowPending();
    if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) rl_callback_read_char();
    if (redraw_ && !done_) {
      // The line just run is still in the editor's buffer: a new prompt starts empty.
      redraw_ = false;
      rl_callback_handler_remove();
      rl_callback_handler_install(kPrompt, &Shell::LineHandler);
    }
  }
  rl_callback_handler_remove();
  std::lock_guard lock(mutex_);
  editing_ = false;
  g_running = nullptr;
}

bool Shell::WritePending(bool overPrompt) {
  char drained[64];
  while (::read(wake_[0], drained, sizeof drained) > 0) {
  }
  std::lock_guard lock(mutex_);
  if (pending_.empty()) return false;
  std::string text = overPrompt ? "\r\033[K" : "";
  for (const std::string& line : pending_) text += line + "\r\n";
  pending_.clear();
  WriteAll(text);
  return true;
}

void Shell::ShowPending() {
  // Over the prompt line, then the prompt and what was typed drawn again below.
  if (WritePending(true)) rl_forced_update_display();
}

void Shell::LineHandler(char* line) {
  if (g_running != nullptr) g_running->OnLine(line);
  std::free(line);
}

void Shell::OnLine(char* line) {
  {
    std::lock_guard lock(mutex_);
    editing_ = false;
  }
  WritePending(false);
  if (line == nullptr) {  // end of input (Ctrl-D)
    WriteAll("\n");
    done_ = true;
    return;
  }
  if (*line != '\0') add_history(line);
  done_ = session_->Run(line).exit;
  if (done_) return;
  {
    std::lock_guard lock(mutex_);
    editing_ = true;
  }
  // The editor draws its prompt again only once it is back in its loop.
  redraw_ = true;
}

char** Shell::Complete(const char* text, int start, int) {
  rl_attempted_completion_over = 1;
  g_candidates.clear();
  if (start == 0) {
    for (const StepSpec& step : Steps()) g_candidates.emplace_back(step.name);
  } else if (g_running != nullptr && g_running->session_ != nullptr) {
    g_candidates = g_running->session_->LineWords();
    g_candidates.emplace_back("all");
  }
  return rl_completion_matches(text, &NextCandidate);
}

}  // namespace tapihost
