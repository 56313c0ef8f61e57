// Fuzz target: a PBX answer read by the PBX access library, from the HTTP body through the SOAP
// reader and decoder to the caller's sink.
//
// The first byte chooses the operation the answer is for (Poll, FindUser, Version, Initialize,
// Admin: its value modulo 5) and, with bit 3, an HTTP status of 500 instead of 200 (the fault
// reader); the rest is the body. The operation runs on one PBX object for the whole process, over
// an HTTP client that answers every request with that body; its traces are formatted as the
// provider's would be, at every level but the details.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pbx_impl.h"
#include "pbx_trace.h"
#include "platform/format.h"
#include "scripted_http.h"

namespace {

// Keeps nothing, but takes each record's texts as a sink does.
class CopyingSink : public PBXUser {
 public:
  void UserInfo(const PBXUserInfo& info) override { kept_ = info.cn + info.dn + info.guid; }
  void CallInfo(const PBXCallInfo& info) override { kept_ = info.msg + info.conf + info.peer.cn + info.ct.e164; }

 private:
  std::u16string kept_;
};

// The provider formats every line it is given; so does the harness.
void FormattingTrace(DWORD, LPCWSTR format, ...) {
  va_list args;
  va_start(args, format);
  const std::u16string line = platform::VFormatW(format, args);
  va_end(args);
}

// Every level but the details: those trace each item of a value for every record that names it,
// which an answer sharing one large array with a thousand records multiplies a thousandfold.
constexpr DWORD kTraceMask = ~pbxtrace::kDetails;

struct Harness {
  Harness() {
    pbxtrace::Install(&FormattingTrace, kTraceMask);
    pbx.Setup(u"user", u"password", u"127.0.0.1", 8080, u"fuzz");
    pbx.SetPollFailurePause(0);
    script.Answer([this](const pbxtest::SeenRequest&) { return answer; });
  }

  pbxtest::HttpScript script;
  PBXImpl pbx{[this] { return script.NewClient(); }};
  platform::HttpExchange answer;
  CopyingSink sink;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness harness;
  if (size == 0) return 0;
  harness.script.ClearRequests();
  const uint8_t choice = data[0];
  harness.answer =
      pbxtest::Answer(choice & 0x08 ? 500 : 200, std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  std::u16string response;
  switch (choice % 5) {
    case 0:
      harness.pbx.Poll(harness.sink);
      break;
    case 1:
      harness.pbx.FindUser(harness.sink, u"alice", nullptr, nullptr, 10, false);
      break;
    case 2:
      harness.pbx.Version();
      break;
    case 3:
      // A session granted is forgotten again: each input starts without one.
      if (harness.pbx.Initialize(u"alice")) harness.pbx.Reset();
      break;
    case 4:
      harness.pbx.Admin(u"<trace/>", response);
      break;
  }
  return 0;
}
