// Message boxes and assertions: both become debugger output; nothing is shown, nothing blocks.
#include <atomic>
#include <string>

#include "platform/diag.h"
#include "platform/text.h"

namespace platform {

namespace {

// The low four bits of `type` select the buttons; the mask drops icon and other bits. MB_YESNO
// with MB_ICONERROR is 0x14, which masks to 4 and answers IDNO.
int defaultAnswer(UINT type) {
  switch (type & 0xF) {
    case MB_YESNO: return IDNO;
    case MB_OKCANCEL: return IDOK;
    default: return IDOK;
  }
}

// Builds one line such as "Assertion failed: n > 0 (empty list), a.cpp at 12". Each pointer may be
// null: the message is then left out, the others get a placeholder.
void defaultAssertionHandler(const char* file, int line, const char* expression, const char* message) {
  std::string text = std::string("Assertion failed: ") + (expression ? expression : "FALSE");
  if (message) text += std::string(" (") + message + ")";
  text += std::string(", ") + (file ? file : "?") + " at " + std::to_string(line) + "\n";
  OutputDebugStringA(text.c_str());
}

// Never null, since SetAssertionHandler puts the default in place of null; ReportAssertion relies
// on that. Atomic, so it can be exchanged while other threads report.
std::atomic<AssertionHandler> g_assertionHandler{&defaultAssertionHandler};

}  // namespace

int MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  std::u16string line = u"MessageBox [";
  line += caption ? caption : u"";
  line += u"]: ";
  line += text ? text : u"";
  line += u"\n";
  OutputDebugStringW(line.c_str());
  return defaultAnswer(type);
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  return MessageBoxW(owner, AnsiToWide(text ? text : "").c_str(), AnsiToWide(caption ? caption : "").c_str(), type);
}

// Returns the previous handler, so that a caller can put it back later.
AssertionHandler SetAssertionHandler(AssertionHandler handler) {
  return g_assertionHandler.exchange(handler ? handler : &defaultAssertionHandler);
}

void ReportAssertion(const char* file, int line, const char* expression, const char* message) {
  g_assertionHandler.load()(file, line, expression, message);
}

}  // namespace platform
