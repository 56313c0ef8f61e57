// DebugAssertFailed: the frame's assertion handler.
#include <cstdlib>
#include <string>

#include "platform/diag.h"
#include "platform/format.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tracelog.h"

namespace {

constexpr const char* FALLBACK_PROGRAM_NAME = "brenmoor";
constexpr size_t ASSERT_TEXT_SIZE = 4096;

std::string ProgramName() {
  HMODULE hModule = nullptr;
  char szPath[MAX_PATH] = {};
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&DebugAssertFailed), &hModule) &&
      GetModuleFileNameA(hModule, szPath, MAX_PATH) > 0)
    return szPath;
  return FALLBACK_PROGRAM_NAME;
}

void ShowAssertionBox(LPCSTR pszFile, int iLine, LPCSTR pszExpression, DWORD dwError) {
  std::string strError = platform::WideToAnsi(platform::SystemErrorText(dwError));
  if (strError.empty()) strError = "Unknown";
  std::string strText = platform::FormatA(
      "Debug Assertion Failed!\n\nProgram : %s\nFile : %s\nLine : %d\nExpression : %s\nLast Error (0x%08X) : %s\n",
      ProgramName(), pszFile, iLine, pszExpression, dwError, strError);
  if (strText.size() >= ASSERT_TEXT_SIZE) strText.resize(ASSERT_TEXT_SIZE - 1);
  const int iAnswer = MessageBoxA(nullptr, strText.c_str(), "ASSERTION FAILURE",
                                  platform::MB_ABORTRETRYIGNORE | platform::MB_ICONERROR |
                                      platform::MB_SETFOREGROUND | platform::MB_SERVICE_NOTIFICATION);
  if (iAnswer == IDABORT) std::_Exit(1);
  // Retry would break into a debugger; a service has none attached here, so it goes on as Ignore.
}

}  // namespace

void DebugAssertFailed(LPCSTR pszFile, int iLine, LPCSTR pszExpression) {
  // An assertion raised while this thread reports one (in the formatter, in TraceOut) is only
  // written out: reporting it through the trace again could recurse without end.
  static thread_local int t_iDepth = 0;
  const DWORD dwError = GetLastError();
  const char* pszExpr = pszExpression ? pszExpression : "FALSE";
  const char* pszWhere = pszFile ? pszFile : "";
  if (t_iDepth > 0) {
    OutputDebugStringW(platform::FormatW(u"Assert(%hs) failed, %hs at %d\r\n", pszExpr, pszWhere, iLine).c_str());
  } else {
    ++t_iDepth;
    DebugTrace(TRC_GENERAL, u"Assert(%hs) failed, %hs at %d\r\n", pszExpr, pszWhere, iLine);
    ShowAssertionBox(pszWhere, iLine, pszExpr, dwError);
    --t_iDepth;
  }
  platform::ReportAssertion(pszFile, iLine, pszExpr);
  SetLastError(dwError);
}
