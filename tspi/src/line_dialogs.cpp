// CTSPILineConnection: the UI dialogs TAPI creates for the line and the data sent to them.
#include <new>

#include "line.h"
#include "objlock.h"
#include "platform/text.h"
#include "provider.h"
#include "tracelog.h"

namespace {

constexpr const WCHAR* kSystemDirectory = u"c:\\windows\\system32";

// The provider's UI library in the system folder.
std::u16string DefaultUIDllPath() {
  std::u16string strPath = kSystemDirectory;
  if (strPath.back() != u'\\') strPath.push_back(u'\\');
  if (CServiceProvider::g_pAppObject != nullptr) strPath += CServiceProvider::g_pAppObject->GetUIDllName();
  return strPath;
}

}  // namespace

HTAPIDIALOGINSTANCE CTSPILineConnection::CreateUIDialog(DRV_REQUESTID dwRequestID, DWORD dwInstanceData,
                                                         LPVOID lpParams, DWORD dwSize, LPCWSTR lpszUIDLLName) {
  const std::u16string strPath = lpszUIDLLName != nullptr ? std::u16string(lpszUIDLLName) : DefaultUIDllPath();
  // Made before the event because its address is the provider's handle for the dialog, which TAPI
  // is given in the parameters.
  auto pDialog = std::make_unique<LineDialogInstance>();

  TUISPICREATEDIALOGINSTANCEPARAMS params{};
  params.dwRequestID = dwRequestID;
  params.hdDlgInst = reinterpret_cast<HDRVDIALOGINSTANCE>(pDialog.get());
  params.htDlgInst = nullptr;
  params.lpszUIDLLName = strPath.c_str();
  params.lpParams = lpParams;
  params.dwSize = dwSize;
  // TAPI fills in htDlgInst during this call, so params and strPath have to outlive it. The line's
  // lock is not taken until afterwards.
  Send_TAPI_Event(nullptr, LINE_CREATEDIALOGINSTANCE, reinterpret_cast<DWORD_PTR>(&params));

  // Without a TAPI handle the instance is destroyed on return and never enters the list.
  if (params.htDlgInst == nullptr) {
    DebugTrace(TRC_GENERAL, u"Failed to create UI dialog for request ID 0x%lx\n", dwRequestID);
    return nullptr;
  }
  DebugTrace(TRC_GENERAL, u"New UI dialog created TAPI=0x%p, SP=0x%p\n", static_cast<void*>(params.htDlgInst),
             static_cast<void*>(pDialog.get()));
  pDialog->dwRequestID = dwRequestID;
  pDialog->htDlgInstance = params.htDlgInst;
  pDialog->pLine = this;
  pDialog->dwInstanceData = dwInstanceData;
  CObjectLockGuard lock(this);
  // Moving the pointer does not move the object, so the handle already given to TAPI still matches
  // in FindDialogInstance.
  m_lstDialogs.push_back(std::move(pDialog));
  return params.htDlgInst;
}

// An unknown handle gives 0, the same as a dialog stored with instance data 0.
DWORD CTSPILineConnection::GetDialogInstanceValue(HTAPIDIALOGINSTANCE htDlgInst) const {
  CObjectLockGuard lock(this);
  for (const auto& pDialog : m_lstDialogs)
    if (pDialog->htDlgInstance == htDlgInst) return pDialog->dwInstanceData;
  return 0;
}

// Compares the handle with the kept pointers and never reads through it, so an outdated handle is
// simply not found. The result is a copy that the caller can use without the lock.
bool CTSPILineConnection::FindDialogInstance(HDRVDIALOGINSTANCE hdDlgInst, LineDialogInstance& dialog) const {
  CObjectLockGuard lock(this);
  for (const auto& pDialog : m_lstDialogs) {
    if (reinterpret_cast<HDRVDIALOGINSTANCE>(pDialog.get()) != hdDlgInst) continue;
    dialog = *pDialog;
    return true;
  }
  return false;
}

LONG CTSPILineConnection::FreeDialogInstance(HTAPIDIALOGINSTANCE htDlgInst) {
  // Declared outside the locked block so that the instance outlives its removal and OnDialogFreed
  // runs after the lock is released. An unknown handle calls nothing and still returns 0.
  std::unique_ptr<LineDialogInstance> pFreed;
  {
    CObjectLockGuard lock(this);
    for (auto it = m_lstDialogs.begin(); it != m_lstDialogs.end(); ++it) {
      if ((*it)->htDlgInstance != htDlgInst) continue;
      pFreed = std::move(*it);
      m_lstDialogs.erase(it);
      break;
    }
  }
  if (pFreed) OnDialogFreed(htDlgInst, pFreed->dwInstanceData);
  return 0;
}

void CTSPILineConnection::SendDialogInstanceData(HTAPIDIALOGINSTANCE htDlgInst, LPVOID lpParams, DWORD dwSize) {
  Send_TAPI_Event(nullptr, LINE_SENDDIALOGINSTANCEDATA, reinterpret_cast<DWORD_PTR>(lpParams), dwSize,
                  reinterpret_cast<DWORD_PTR>(htDlgInst));
}
