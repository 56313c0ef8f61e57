// tapihost ... shell: the session's steps typed at a prompt, with history and completion of
// step names and line names (the line editor is libedit's). Lines printed while a step is being
// typed (events, completions) appear above it and the prompt with what was typed is drawn
// again. Without a terminal on standard input the steps are read line by line, as a script
// whose failed steps do not end it.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "tapihost/session.h"

namespace tapihost {

class Shell {
 public:
  Shell();
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // A whole line to standard output (the terminal the shell runs in). Thread-safe: the
  // session, the host's trace and the provider's threads print through it.
  void Print(const std::string& line);
  // Reads and runs steps until exit, quit or the end of the input.
  void Run(Session& session);

 private:
  void RunEditor(Session& session);
  void RunPlain(Session& session);
  void OnLine(char* line);
  // Writes the lines that came while a prompt was up; false when there were none.
  bool WritePending(bool overPrompt);
  void ShowPending();
  static void LineHandler(char* line);
  static char** Complete(const char* text, int start, int end);

  std::mutex mutex_;                   // guards editing_ and pending_, orders the writes
  bool editing_ = false;               // a prompt is on the screen
  std::vector<std::string> pending_;   // lines that came while it was
  int wake_[2] = {-1, -1};             // written to when pending_ gets a line
  Session* session_ = nullptr;
  bool done_ = false;
  bool redraw_ = false;  // a step ran: the prompt is to be drawn again
};

}  // namespace tapihost
