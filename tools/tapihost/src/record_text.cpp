/*
 * Turns one logged record into a line of text. DescribeRecord chooses by the kind of record:
 * completions and created lines are worded from their own fields, and the rest goes to
 * DescribeEvent, which chooses by message and falls back to the three raw parameters.
 */
#include "tapihost/event_log.h"
#include "tapihost/names.h"

namespace tapihost {
namespace {

std::string Handle(const void* handle) { return Hex(reinterpret_cast<DWORD_PTR>(handle), 1); }

std::string LineText(const Record& r) {
  // Without a device id the line's handle is shown after a question mark, so it cannot be mistaken
  // for an id.
  return r.deviceId == kNoDevice ? "line ?" + Handle(r.htLine) : "line " + std::to_string(r.deviceId);
}

std::string Params(const Record& r) {
  return Hex(r.param1, 1) + " " + Hex(r.param2, 1) + " " + Hex(r.param3, 1);
}

std::string DescribeEvent(const Record& r) {
  std::string name = MessageName(r.message);
  switch (r.message) {
    case LINE_CALLSTATE:
      return name + " " + LineText(r) + " call " + Handle(r.htCall) + " " + CallStateName(static_cast<DWORD>(r.param1));
    case LINE_NEWCALL:
      return name + " " + LineText(r) + " provider call " + Hex(r.param1, 1) + " -> call " + Handle(r.newCall);
    case LINE_CREATE:
      return name + " temp " + Hex(r.param2, 1);
    case LINE_REMOVE:
      return name + " device " + std::to_string(r.param1);
    default:
      break;
  }
  if (r.kind == RecordKind::PhoneEvent) return name + " " + Params(r);
  // The call is named only when the event carries one; events of the line itself have a null
  // handle.
  std::string call = r.htCall ? " call " + Handle(r.htCall) : "";
  return name + " " + LineText(r) + call + " " + Params(r);
}

}  // namespace

std::string DescribeRecord(const Record& r) {
  switch (r.kind) {
    case RecordKind::Completion:
      return "completion req " + std::to_string(r.requestId) + " -> " + ResultName(r.result);
    case RecordKind::LineCreated:
      // The result is added only when it is an error.
      return "LINE_CREATE temp " + Hex(r.param2, 1) + " -> device " + std::to_string(r.deviceId) +
             (r.result == 0 ? "" : " refused: " + ResultName(r.result));
    default:
      return DescribeEvent(r);
  }
}

}  // namespace tapihost
