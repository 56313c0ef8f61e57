// A session's steps for people: what a step found, indented, and FAILED with the reason. A
// script's steps are echoed as they start ("> make 201 202") and "ok" when they worked, so the
// host's trace lines between them read as the step's requests, completions and events.
#pragma once

#include <functional>
#include <string>

#include "tapihost/session.h"

namespace tapihost {

class TextOutput : public SessionOutput {
 public:
  TextOutput(std::function<void(const std::string&)> print, bool echoSteps)
      : print_(std::move(print)), echoSteps_(echoSteps) {}

  void StepStarted(int number, const std::string& text) override {
    if (echoSteps_) print_("> " + text);
  }
  void Show(const std::string& text) override { print_("  " + text); }
  void StepEnded(int, const std::string&, const std::string* failure) override {
    if (failure != nullptr)
      print_("FAILED: " + *failure);
    else if (echoSteps_)
      print_("ok");
  }

 private:
  std::function<void(const std::string&)> print_;
  bool echoSteps_;
};

}  // namespace tapihost
