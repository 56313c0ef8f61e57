// One call through its life under the TAPI host, step by step: line A calls line B, B answers,
// A holds the call and retrieves it, A transfers it to line C (blind), C answers and hangs up,
// and B's side ends too (dropped, unless the PBX ended it). Each step prints what was asked, the
// TAPI events it brought and the PBX operations it caused, side by side, and whether it worked.
// A step that fails is said so and the tour goes on where it still can; whatever happens, every
// call on the tour's lines is dropped and closed at the end. Every wait is bounded.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "demo/pbx_operations.h"
#include "tapihost/host.h"
#include "tapihost/session.h"

namespace demo {

struct TourLine {
  DWORD deviceId = 0;
  std::string name;    // as the line's capabilities give it
  std::string number;  // what is dialled to reach it
};

struct TourResult {
  int worked = 0;
  int failed = 0;
  int skipped = 0;
  bool allWorked() const { return failed == 0 && skipped == 0; }
};

// The tour's steps are the TAPI host's session steps ("make #2 202", "wait CONNECTED on #1"),
// run by the same session a person's script runs in; the tour is that session's output, so it
// names lines and calls as the demo shows them.
class CallTour : private tapihost::SessionOutput {
 public:
  using Print = std::function<void(const std::string&)>;

  // `lineNames`: every line's name by device id. `pbx` may be empty (no PBX operations to
  // show). `wait` bounds each wait for the provider.
  CallTour(tapihost::Host& host, std::map<DWORD, std::string> lineNames, PbxOperationSource pbx, Print print,
           std::chrono::milliseconds wait = std::chrono::milliseconds(10000));

  TourResult Run(const TourLine& a, const TourLine& b, const TourLine& c);

 private:
  using Failure = tapihost::Failure;

  // Runs one numbered step and prints it; true when it worked.
  bool Step(const std::string& title, const std::function<Failure()>& body);
  void Skip(const std::string& title, const std::string& reason);
  // Session steps in order, up to the first that fails.
  Failure RunSteps(const std::vector<std::string>& steps);
  Failure HangUp(const TourLine& line, const TourLine& other);
  void CleanUp(const std::vector<DWORD>& lines);
  DWORD LastState(HTAPICALL htCall) const;

  // ---- the session's output ----
  std::string LineName(DWORD deviceId) override;
  std::string CallName(HTAPICALL htCall) override;
  void Requesting(const std::string& text) override;
  void Requested(const std::string& text, const tapihost::AsyncRequest& request) override;
  void StepStarted(int, const std::string&) override {}
  void Show(const std::string&) override {}
  void StepEnded(int, const std::string&, const std::string*) override {}

  // ---- text ----
  std::string Describe(const tapihost::Record& record);
  std::vector<std::string> TapiColumn(uint64_t after);

  tapihost::Host& host_;
  tapihost::Session session_;
  PbxOperationSource pbx_;
  Print print_;
  const std::map<DWORD, std::string> lineNames_;
  std::map<HTAPICALL, int> callNumbers_;
  std::map<DRV_REQUESTID, std::string> requests_;
  std::vector<std::pair<uint64_t, std::string>> issued_;  // the step's requests, after which record
  int stepNumber_ = 0;
  TourResult result_;
};

}  // namespace demo
