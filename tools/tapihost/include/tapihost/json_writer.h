// tapihost --json: every request, completion, event and step as one JSON object per line, for
// programs that drive the host. The field names are stable (README, "Trying a PBX"):
//
//   {"type":"step","step":1,"text":"make 201 202"}
//   {"type":"request","function":"TSPI_lineMakeCall","text":"TSPI_lineMakeCall(0, \"202\", call 0x7c10001)",
//    "id":3,"returned":3,"accepted":true,"result":"req 3"}
//   {"type":"completion","seq":9,"id":3,"result":0,"resultName":"0"}
//   {"type":"event","seq":10,"kind":"line","message":"LINE_CALLSTATE","line":0,"call":"0x7c10001",
//    "param1":4,"param2":0,"param3":0,"state":"OFFERING"}
//   {"type":"output","step":1,"text":"lineMakeCall: call 0x7c10001"}
//   {"type":"result","step":1,"text":"make 201 202","ok":true}   ("ok":false with "reason")
//
// Events: "kind" is line, create, phone or linecreated; "line" is the device id (null when the
// host does not know it), "call" the TAPI call handle (null for none); LINE_CALLSTATE adds
// "state", LINE_NEWCALL "newCall", LINE_CALLINFO "infoStates". Lines outside steps (the line
// list at start, the violations at the end) are outputs with "step":0.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "tapihost/host.h"
#include "tapihost/session.h"

namespace tapihost {

// "a\"b" -> "\"a\\\"b\"": a JSON string.
std::string JsonString(const std::string& text);

class JsonWriter : public SessionOutput {
 public:
  explicit JsonWriter(std::function<void(const std::string&)> print) : print_(std::move(print)) {}

  // For HostOptions::request and HostOptions::record; thread-safe.
  void Request(const std::string& function, const AsyncRequest& request);
  void Event(const Record& record);

  void StepStarted(int number, const std::string& text) override;
  void Show(const std::string& text) override;
  void StepEnded(int number, const std::string& text, const std::string* failure) override;

 private:
  std::function<void(const std::string&)> print_;
  std::mutex mutex_;  // guards step_
  int step_ = 0;      // the step running, 0 between steps
};

}  // namespace tapihost
