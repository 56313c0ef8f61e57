// CConfigDlg: the right-click action that asks a running telephony service to end, the error
// texts of its traces, and the credentials it answers as IAuthInfo.
#include <algorithm>

#include "config_dlg.h"
#include "platform/diag.h"
#include "platform/format.h"
#include "platform/handles.h"
#include "platform/sync.h"
#include "ui_trace.h"

namespace {

constexpr const WCHAR* kStopEvent = u"Global\\morvaselkin-zor";

}  // namespace

// Nothing is stopped here: the event is only set, and what follows is up to whoever waits on it.
// The boxes pass message id 0 because their texts are not in the string table.
void CConfigDlg::OnRButtonUp() {
  UiTrace(u"looking for ZOR.....");
  HANDLE hEvent = OpenEventW(EVENT_MODIFY_STATE, FALSE, kStopEvent);
  UiTrace(u"OpenEvent(%s): %s", kStopEvent, FormatLastError(GetLastError()));
  if (hEvent == nullptr) {
    m_view.MessageBox(0, u"no ZOR seems to be running currently", MB_OK);
    return;
  }
  if (m_view.MessageBox(0, u"sure to continue - going to kill TAPISRV?", MB_YESNO) == IDYES) {
    SetEvent(hEvent);
    UiTrace(u"SetEvent(gotEvent): %s", FormatLastError(GetLastError()));
  }
  // Reached after Yes and after No alike; the early return above has no handle to close.
  CloseHandle(hEvent);
}

// Puts the thread's last error back at the end, so a caller can still read it after tracing.
std::u16string FormatLastError(DWORD dwError) {
  const DWORD dwKept = GetLastError();
  std::u16string text = platform::SystemErrorText(dwError);
  if (text.size() > 512) text.resize(512);
  // One character of each kind goes, in this order: "Access is denied.\r\n" loses \n, \r and the
  // full stop.
  for (char16_t trailing : {u'\n', u'\r', u' ', u'.'})
    if (!text.empty() && text.back() == trailing) text.pop_back();
  if (text.empty()) {
    const bool fInternet = dwError >= 12000 && dwError <= 12174;
    // 12029 lies in the Internet range and gives "error 29, class 'Internet' (see <wininet.h>)".
    text = platform::FormatW(u"error %lu, class '%s' (see <%s>)", fInternet ? dwError - 12000 : dwError,
                             fInternet ? u"Internet" : u"unknown", fInternet ? u"wininet.h" : u"unknown");
  }
  SetLastError(dwKept);
  return text;
}

// ---- IAuthInfo ----------------------------------------------------------------------------

namespace {

// The reported length counts the terminator on failure but not on success: for "abc" a buffer of 3
// fails and reports 4, a buffer of 4 is filled and reports 3. A null buffer asks for the size
// alone.
HRESULT CopyCredential(const std::u16string& text, LPWSTR buffer, DWORD* pdwLength) {
  if (pdwLength == nullptr) return E_INVALIDARG;
  const auto needed = static_cast<DWORD>(text.size() + 1);
  if (buffer == nullptr || *pdwLength < needed) {
    *pdwLength = needed;
    return E_FAIL;
  }
  std::copy(text.c_str(), text.c_str() + needed, buffer);
  *pdwLength = needed - 1;
  return S_OK;
}

}  // namespace

HRESULT CConfigDlg::GetPassword(LPWSTR szPassword, DWORD* pdwLength) {
  return CopyCredential(m_strPassword, szPassword, pdwLength);
}

HRESULT CConfigDlg::GetUsername(LPWSTR szUser, DWORD* pdwLength) {
  return CopyCredential(m_strAccount, szUser, pdwLength);
}

HRESULT CConfigDlg::GetDomain(LPWSTR, DWORD*) { return E_FAIL; }
