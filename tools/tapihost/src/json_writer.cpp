/*
 * Turns requests, recorded events and the progress of numbered steps into JSON, handing one
 * complete object to print_ per call. StepStarted, Show and StepEnded share the current step
 * number, guarded by a mutex, so output is tagged with the step it belongs to. The mutex isn't
 * held during print_, so it doesn't order output coming from several threads.
 */
#include "tapihost/json_writer.h"

#include <cstdio>

#include "tapihost/names.h"

namespace tapihost {
namespace {

// A handle is written as a hex string and a missing one as a bare null, so readers can test for
// null without knowing the number format.
std::string Handle(const void* handle) {
  return handle == nullptr ? "null" : JsonString(Hex(reinterpret_cast<DWORD_PTR>(handle), 1));
}

const char* KindName(RecordKind kind) {
  switch (kind) {
    case RecordKind::LineEvent: return "line";
    case RecordKind::CreateEvent: return "create";
    case RecordKind::PhoneEvent: return "phone";
    case RecordKind::Completion: return "completion";
    case RecordKind::LineCreated: return "linecreated";
  }
  return "unknown";
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The quote and the backslash would end or alter the string, so each gets a backslash in
    // front.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;  // UTF-8 passes as it is
    }
  }
  return out + "\"";
}

void JsonWriter::Request(const std::string& function, const AsyncRequest& request) {
  // The name is whatever precedes the first parenthesis: "TSPI_lineDrop(call 0x1)" gives
  // "TSPI_lineDrop". Text without a parenthesis is kept whole.
  const std::string name = function.substr(0, function.find('('));
  print_("{\"type\":\"request\",\"function\":" + JsonString(name) + ",\"text\":" + JsonString(function) +
         ",\"id\":" + std::to_string(request.id) + ",\"returned\":" + std::to_string(request.returned) +
         ",\"accepted\":" + (request.accepted() ? "true" : "false") + ",\"result\":" +
         JsonString(request.accepted() ? "req " + std::to_string(request.id) : ResultName(request.returned)) + "}");
}

void JsonWriter::Event(const Record& r) {
  const std::string seq = std::to_string(r.seq);
  if (r.kind == RecordKind::Completion) {
    print_("{\"type\":\"completion\",\"seq\":" + seq + ",\"id\":" + std::to_string(r.requestId) +
           ",\"result\":" + std::to_string(r.result) + ",\"resultName\":" + JsonString(ResultName(r.result)) + "}");
    return;
  }
  // A LineCreated record is the host's own and carries no message number, so its name is written
  // out here.
  std::string text = "{\"type\":\"event\",\"seq\":" + seq + ",\"kind\":\"" + KindName(r.kind) +
                     "\",\"message\":" + JsonString(r.kind == RecordKind::LineCreated ? "LINE_CREATE" : MessageName(r.message)) +
                     ",\"line\":" + (r.deviceId == kNoDevice ? std::string("null") : std::to_string(r.deviceId)) +
                     ",\"call\":" + Handle(r.htCall) + ",\"param1\":" + std::to_string(r.param1) +
                     ",\"param2\":" + std::to_string(r.param2) + ",\"param3\":" + std::to_string(r.param3);
  // The extra fields are limited to line events, where param1 holds the state bits to be decoded;
  // the raw parameters are always printed as well.
  if (r.kind == RecordKind::LineEvent && r.message == LINE_CALLSTATE)
    text += ",\"state\":" + JsonString(CallStateName(static_cast<DWORD>(r.param1)));
  if (r.kind == RecordKind::LineEvent && r.message == LINE_NEWCALL) text += ",\"newCall\":" + Handle(r.newCall);
  if (r.kind == RecordKind::LineEvent && r.message == LINE_CALLINFO)
    text += ",\"infoStates\":" + JsonString(CallInfoStateName(static_cast<DWORD>(r.param1)));
  print_(text + "}");
}

void JsonWriter::StepStarted(int number, const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    step_ = number;
  }
  print_("{\"type\":\"step\",\"step\":" + std::to_string(number) + ",\"text\":" + JsonString(text) + "}");
}

void JsonWriter::Show(const std::string& text) {
  int step;
  {
    // Copied under the lock, so that print_ runs without it.
    std::lock_guard lock(mutex_);
    step = step_;
  }
  print_("{\"type\":\"output\",\"step\":" + std::to_string(step) + ",\"text\":" + JsonString(text) + "}");
}

void JsonWriter::StepEnded(int number, const std::string& text, const std::string* failure) {
  {
    std::lock_guard lock(mutex_);
    // Back to 0, so output shown between steps isn't credited to the finished one.
    step_ = 0;
  }
  print_("{\"type\":\"result\",\"step\":" + std::to_string(number) + ",\"text\":" + JsonString(text) +
         ",\"ok\":" + (failure == nullptr ? "true" : "false") +
         (failure == nullptr ? std::string() : ",\"reason\":" + JsonString(*failure)) + "}");
}

}  // namespace tapihost
