// CServiceProvider: the line operations that span several objects or need the provider's
// defaults (call parameters, forwarding, media control, device-specific requests), and the
// exchanges with the configuration UI.
//
// Each builds what the line, address or call needs and hands it on. What it built belongs to
// the request it queued from then on, or is released before it returns an error.
#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>

#include "address.h"
#include "call.h"
#include "device.h"
#include "entry.h"
#include "forwardlist.h"
#include "line.h"
#include "objlock.h"
#include "phone.h"
#include "platform/diag.h"
#include "provider.h"
#include "rt_media.h"
#include "tracelog.h"

namespace {

// The part of LINECALLPARAMS the defaults are written to; a caller's structure must hold it.
constexpr DWORD kCallParamsDefaultedSize = offsetof(LINECALLPARAMS, DialParams) + sizeof(LINEDIALPARAMS);

template <class T>
void DefaultIfZero(T& field, T value) {
  if (field == 0) field = value;
}

// A UI dialog of a line, found by the handle the provider gave TAPI for it.
struct LineDialog {
  CBaseObjectRef<CTSPILineConnection> line;
  LineDialogInstance record;
};

// TAPI may hand back the handle of a dialog that is gone: the lines' records are searched for
// it, and the handle is never followed.
std::optional<LineDialog> FindLineDialog(const CServiceProvider& sp, HDRVDIALOGINSTANCE hdDlgInst) {
  if (hdDlgInst == nullptr) return std::nullopt;
  for (unsigned iDevice = 0; CTSPIDevice* pDevice = sp.GetDeviceByIndex(iDevice); ++iDevice) {
    CObjectLockGuard lock(pDevice);
    for (unsigned iLine = 0; CTSPILineConnection* pLine = pDevice->GetLineConnectionInfo(iLine); ++iLine) {
      LineDialog dialog;
      if (!pLine->FindDialogInstance(hdDlgInst, dialog.record)) continue;
      pLine->AddRef();
      dialog.line = CBaseObjectRef<CTSPILineConnection>::Adopt(pLine);
      return dialog;
    }
  }
  DebugTrace(TRC_WARNINGS, u"no UI dialog 0x%p on any line", static_cast<void*>(hdDlgInst));
  return std::nullopt;
}

}  // namespace

// ---- call parameters -------------------------------------------------------------------------

LONG CServiceProvider::ProcessCallParameters(CTSPILineConnection* pLine, LPLINECALLPARAMS lpCallParams) {
  if (lpCallParams == nullptr) return LINEERR_INVALCALLPARAMS;
  if (lpCallParams->dwTotalSize < kCallParamsDefaultedSize) return LINEERR_STRUCTURETOOSMALL;
  const LINEDEVCAPS& caps = pLine->GetLineDevCaps();
  DefaultIfZero(lpCallParams->dwBearerMode, LINEBEARERMODE_VOICE);
  DefaultIfZero(lpCallParams->dwMaxRate, caps.dwMaxRate);
  DefaultIfZero(lpCallParams->dwMediaMode, LINEMEDIAMODE_INTERACTIVEVOICE);
  DefaultIfZero(lpCallParams->dwAddressMode, LINEADDRESSMODE_ADDRESSID);
  LINEDIALPARAMS& dial = lpCallParams->DialParams;
  const LINEDIALPARAMS& defaults = caps.DefaultDialParams;
  DefaultIfZero(dial.dwDialPause, defaults.dwDialPause);
  DefaultIfZero(dial.dwDialSpeed, defaults.dwDialSpeed);
  DefaultIfZero(dial.dwDigitDuration, defaults.dwDigitDuration);
  DefaultIfZero(dial.dwWaitForDialtone, defaults.dwWaitForDialtone);
  return pLine->CanSupportCall(lpCallParams);
}

// ---- forwarding ------------------------------------------------------------------------------

namespace {

// One entry per element of the caller's list, with its addresses parsed. On an error the
// entries built so far are released.
LONG BuildForwardEntries(CServiceProvider& sp, CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr,
                         const LINEFORWARDLIST* lpForwardList, ForwardEntryList& entries) {
  std::vector<ForwardListItem> items;
  LONG lResult = ReadForwardList(lpForwardList, items);
  for (size_t i = 0; lResult == 0 && i < items.size(); ++i) {
    const ForwardListItem& item = items[i];
    ForwardEntry* pEntry = new (std::nothrow) ForwardEntry;
    if (pEntry == nullptr) {
      lResult = LINEERR_NOMEM;
      break;
    }
    pEntry->AddRef();  // the list's
    entries.push_back(pEntry);
    pEntry->dwForwardMode = item.dwForwardMode;
    pEntry->dwDestCountry = item.dwDestCountryCode;
    if (!item.strCallerAddress.empty())
      lResult = sp.ParseDialableAddress(pLine, pAddr, item.strCallerAddress.c_str(), pEntry->arrCallerAddress);
    if (lResult == 0 && !item.strDestAddress.empty())
      lResult = sp.ParseDialableAddress(pLine, pAddr, item.strDestAddress.c_str(), pEntry->arrDestAddress,
                                        item.dwDestCountryCode);
  }
  if (lResult != 0) ReleaseForwardEntries(entries);
  return lResult;
}

}  // namespace

LONG CServiceProvider::lineForward(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr, DRV_REQUESTID dwRequestId,
                                   const LINEFORWARDLIST* lpForwardList, DWORD dwNumRingsNoAnswer,
                                   HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                   const LINECALLPARAMS* lpCallParams) {
  if (lphdConsultCall != nullptr) *lphdConsultCall = nullptr;
  // Forwarding all addresses takes no call parameters.
  std::unique_ptr<BYTE[]> callParams;
  if (pAddr != nullptr && lpCallParams != nullptr) {
    if (lpCallParams->dwTotalSize < kCallParamsDefaultedSize) return LINEERR_STRUCTURETOOSMALL;
    callParams = CopyVarStruct(lpCallParams);
    if (!callParams) return LINEERR_NOMEM;
    const LONG lResult = ProcessCallParameters(pLine, reinterpret_cast<LPLINECALLPARAMS>(callParams.get()));
    if (lResult != 0) return lResult;
  }

  ForwardEntryList entries;
  LONG lResult = BuildForwardEntries(*this, pLine, pAddr, lpForwardList, entries);
  if (lResult != 0) return lResult;

  lResult = pLine->Forward(dwRequestId, pAddr, entries, dwNumRingsNoAnswer, htConsultCall, lphdConsultCall,
                           std::move(callParams));
  if (lResult != static_cast<LONG>(dwRequestId) && lResult != 0) {
    if (lphdConsultCall != nullptr) *lphdConsultCall = nullptr;
    ReleaseForwardEntries(entries);
  }
  return lResult;
}

// ---- media control ---------------------------------------------------------------------------

namespace {

// A caller's list of `count` entries (none for a null list) appended to `to`.
template <class T>
bool CopyEntries(std::vector<T>& to, const T* from, DWORD count) {
  if (from == nullptr || count == 0) return true;
  try {
    to.assign(from, from + count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Releases the creator's reference on a media-control record when it goes out of scope.
struct MediaControlRef {
  MediaControlInfo* pInfo;
  ~MediaControlRef() {
    if (pInfo != nullptr) pInfo->Release();
  }
};

}  // namespace

LONG CServiceProvider::lineSetMediaControl(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr,
                                           CTSPICallAppearance* pCall, LPLINEMEDIACONTROLDIGIT const lpDigitList,
                                           DWORD dwDigitNumEntries, LPLINEMEDIACONTROLMEDIA const lpMediaList,
                                           DWORD dwMediaNumEntries, LPLINEMEDIACONTROLTONE const lpToneList,
                                           DWORD dwToneNumEntries, LPLINEMEDIACONTROLCALLSTATE const lpCallStateList,
                                           DWORD dwCallStateNumEntries) {
  // Each object given must offer media control; the line is always asked.
  if (pCall != nullptr && (pCall->GetCallStatus().dwCallFeatures & LINECALLFEATURE_SETMEDIACONTROL) == 0)
    return LINEERR_OPERATIONUNAVAIL;
  if (pAddr != nullptr && (pAddr->GetAddressStatus().dwAddressFeatures & LINEADDRFEATURE_SETMEDIACONTROL) == 0)
    return LINEERR_OPERATIONUNAVAIL;
  if ((pLine->GetLineDevStatus().dwLineFeatures & LINEFEATURE_SETMEDIACONTROL) == 0) return LINEERR_OPERATIONUNAVAIL;

  MediaControlRef info{new (std::nothrow) MediaControlInfo};
  if (info.pInfo == nullptr) return LINEERR_NOMEM;
  info.pInfo->AddRef();
  if (!CopyEntries(info.pInfo->arrDigits, lpDigitList, dwDigitNumEntries) ||
      !CopyEntries(info.pInfo->arrMedia, lpMediaList, dwMediaNumEntries) ||
      !CopyEntries(info.pInfo->arrTones, lpToneList, dwToneNumEntries) ||
      !CopyEntries(info.pInfo->arrCallStates, lpCallStateList, dwCallStateNumEntries))
    return LINEERR_NOMEM;
  LONG lResult = pLine->ValidateMediaControlList(info.pInfo);
  if (lResult != 0) return lResult;

  // The request runs on the line's queue whichever object it names; TAPI gets no request id,
  // so the answer is the request's result.
  auto* pRequest = new (std::nothrow) RTSetMediaControl(pLine, pAddr, pCall, info.pInfo);
  if (pRequest == nullptr) return LINEERR_NOMEM;
  pRequest->AddRef();  // ours, to wait on; the creator's goes to the queue
  lResult = pRequest->GetConnectionInfo()->AddAsynchRequest(pRequest) ? pRequest->WaitForCompletion(INFINITE)
                                                                        : LINEERR_OPERATIONFAILED;
  pRequest->DecRef();
  return lResult;
}

// ---- device-specific requests ----------------------------------------------------------------

LONG CServiceProvider::lineDevSpecific(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr,
                                       CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestId, LPVOID lpParams,
                                       DWORD dwSize) {
  // Most specific first: the call, then the address, then the line; the first that does not
  // decline answers.
  LONG lResult = LINEERR_OPERATIONUNAVAIL;
  if (pCall != nullptr) lResult = pCall->DevSpecific(dwRequestId, lpParams, dwSize);
  if (lResult == LINEERR_OPERATIONUNAVAIL && pAddr != nullptr)
    lResult = pAddr->DevSpecific(pCall, dwRequestId, lpParams, dwSize);
  if (lResult == LINEERR_OPERATIONUNAVAIL && pLine != nullptr)
    lResult = pLine->DevSpecific(pAddr, pCall, dwRequestId, lpParams, dwSize);
  return lResult;
}

// ---- UI exchanges ----------------------------------------------------------------------------

LONG CServiceProvider::providerFreeDialogInstance(HDRVDIALOGINSTANCE hdDlgInst) {
  const std::optional<LineDialog> dialog = FindLineDialog(*this, hdDlgInst);
  if (!dialog) return LINEERR_INVALPARAM;
  return dialog->line->FreeDialogInstance(dialog->record.htDlgInstance);
}

LONG CServiceProvider::providerGenericDialogData(CTSPIDevice* pDevice, CTSPILineConnection* pLine,
                                                 CTSPIPhoneConnection* pPhone, HDRVDIALOGINSTANCE hdDlgInst,
                                                 LPVOID lpParams, DWORD dwSize) {
  if (pPhone != nullptr) return pPhone->GenericDialogData(lpParams, dwSize);
  if (pLine != nullptr) return pLine->GenericDialogData(nullptr, lpParams, dwSize);
  if (pDevice != nullptr) return pDevice->GenericDialogData(lpParams, dwSize);
  const std::optional<LineDialog> dialog = FindLineDialog(*this, hdDlgInst);
  if (!dialog) return LINEERR_INVALPARAM;
  // The line hears which of its dialogs speaks by the value its creator gave that dialog.
  return dialog->line->GenericDialogData(
      reinterpret_cast<LPVOID>(static_cast<DWORD_PTR>(dialog->record.dwInstanceData)), lpParams, dwSize);
}

LONG CServiceProvider::providerUIIdentify(LPWSTR lpszUIDLLName) {
  // TAPI's buffer holds MAX_PATH characters; a longer name is refused rather than cut.
  if (lpszUIDLLName == nullptr) return LINEERR_INVALPARAM;
  const std::u16string name = GetUIDllName();
  if (name.size() >= MAX_PATH) {
    lpszUIDLLName[0] = u'\0';
    return LINEERR_OPERATIONFAILED;
  }
  std::copy(name.begin(), name.end(), lpszUIDLLName);
  lpszUIDLLName[name.size()] = u'\0';
  return 0;
}
