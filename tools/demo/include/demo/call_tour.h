// One call through its life under the TAPI host, step by step: line A calls line B, B answers,
// A holds the call and retrieves it, A transfers it to line C (blind), C answers and hangs up,
// and B's side ends too (dropped, unless the PBX ended it). Each step prints what was asked, the TAPI events it brought and
// the PBX operations it caused, side by side, and whether it worked. A step that fails is said
// so and the tour goes on where it still can; whatever happens, every call it made is dropped
// and closed at the end. Every wait is bounded.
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

class CallTour {
 public:
  using Print = std::function<void(const std::string&)>;

  // `lineNames`: every line's name by device id. `pbx` may be empty (no PBX operations to
  // show). `wait` bounds each wait for the provider.
  CallTour(tapihost::Host& host, std::map<DWORD, std::string> lineNames, PbxOperationSource pbx, Print print,
           std::chrono::milliseconds wait = std::chrono::milliseconds(10000));

  TourResult Run(const TourLine& a, const TourLine& b, const TourLine& c);

 private:
  struct TourCall {
    DWORD deviceId = 0;
    HTAPICALL htCall = nullptr;
    HDRVCALL hdCall = nullptr;
  };
  using Failure = std::optional<std::string>;  // nullopt: the step worked

  // Runs one numbered step and prints it; true when it worked.
  bool Step(const std::string& title, const std::function<Failure()>& body);
  void Skip(const std::string& title, const std::string& reason);

  // ---- the steps' parts ----
  Failure MakeCall(const TourLine& from, const TourLine& to, std::optional<TourCall>& made, std::optional<TourCall>& offered);
  Failure Answer(const TourCall& call, const TourCall& other);
  Failure Hold(const TourCall& call);
  Failure Retrieve(const TourCall& call);
  Failure Transfer(const TourCall& call, const TourLine& to, std::optional<TourCall>& offered);
  Failure HangUp(const TourCall& call, const TourCall& other);
  void CleanUp();

  // Issues a request (noting it for the step's TAPI column) and waits for its completion.
  Failure Request(const std::string& what, const std::function<tapihost::AsyncRequest()>& issue);
  Failure AwaitState(const TourCall& call, DWORD states, uint64_t after);
  static tapihost::RecordFilter IsState(const TourCall& call, DWORD states);
  std::optional<TourCall> AwaitNewCall(DWORD deviceId, uint64_t after);
  DWORD LastState(const TourCall& call) const;

  // ---- text ----
  std::string CallName(HTAPICALL htCall);
  std::string LineName(DWORD deviceId) const;
  std::string Describe(const tapihost::Record& record);
  std::vector<std::string> TapiColumn(uint64_t after);

  tapihost::Host& host_;
  PbxOperationSource pbx_;
  Print print_;
  std::chrono::milliseconds wait_;
  const std::map<DWORD, std::string> lineNames_;
  std::map<HTAPICALL, int> callNumbers_;
  std::map<DRV_REQUESTID, std::string> requests_;
  std::vector<std::pair<uint64_t, std::string>> issued_;  // the step's requests, after which record
  std::vector<TourCall> calls_;
  int stepNumber_ = 0;
  TourResult result_;
};

}  // namespace demo
