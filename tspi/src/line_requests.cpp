// CTSPILineConnection: the line's request makers (make call, forward, transfer and conference
// set-up, terminals, status, call completions) and what their completion does to the line.
#include <cstddef>
#include <cstring>
#include <new>

#include "address.h"
#include "call.h"
#include "entry.h"
#include "line.h"
#include "objlock.h"
#include "provider.h"
#include "reqtypes.h"
#include "rt_callctl.h"
#include "rt_line.h"
#include "rt_media.h"
#include "tracelog.h"

namespace {

// Checks the line's requests, copies the caller's parameters and passes the work to an address or
// to the asynchronous request queue. An accepted request answers with its own request id and a
// refused one with a LINEERR code; OnRequestComplete later carries a successful result into the
// line's state. An outgoing call passes its parameter and dial string checks before the line lock
// is taken, then has its address chosen and its call appearance created under that lock. Accepted
// call completions live in m_lstCompletions, which is searched and changed here under the same
// lock.
CServiceProvider* SP() { return CServiceProvider::g_pAppObject; }

// The fixed part every caller's LINECALLPARAMS has (the oldest layout TAPI passes).
constexpr DWORD kMinCallParamsSize = offsetof(LINECALLPARAMS, dwPredictiveAutoTransferStates);

// TAPI learns of a cancelled completion only past the first TSPI version.
constexpr DWORD kFirstTspiVersion = 0x00010003;

// A copy of the caller's parameters checked and defaulted by the provider; LINEERR_NOMEM or
// the provider's refusal in lResult otherwise.
std::unique_ptr<BYTE[]> CopyCallParams(CTSPILineConnection* pLine, const LINECALLPARAMS* lpCallParams,
                                       LONG& lResult) {
  // Set on every path, since callers pass an uninitialised variable and test it straight after the
  // call.
  lResult = 0;
  std::unique_ptr<BYTE[]> copy = CopyVarStruct(lpCallParams);
  if (!copy) {
    lResult = LINEERR_NOMEM;
    return nullptr;
  }
  // The provider works on the copy, so its defaults never reach the caller's structure. Without a
  // provider object the copy goes on as it came.
  if (SP() != nullptr) lResult = SP()->ProcessCallParameters(pLine, reinterpret_cast<LPLINECALLPARAMS>(copy.get()));
  // Dropping a refused copy keeps the two results in step: a non-null return means lResult is 0,
  // and a null one means it holds an error.
  if (lResult != 0) copy.reset();
  return copy;
}

// The originating address of the caller's parameters. Its offset and size come from the
// caller: false when they reach outside dwTotalSize or do not describe whole characters.
bool ReadOrigAddress(const LINECALLPARAMS* lpCallParams, std::u16string& strAddress) {
  // Reads only fields of the fixed part, so the caller must already know that dwTotalSize covers
  // kMinCallParamsSize. An absent address (size 0) counts as success with an empty string.
  strAddress.clear();
  const DWORD dwOffset = lpCallParams->dwOrigAddressOffset;
  const DWORD dwSize = lpCallParams->dwOrigAddressSize;
  if (dwSize == 0) return true;
  // The sum is made in 64 bits because two DWORDs can wrap: offset 0xFFFFFFF0 with size 0x20 would
  // give 0x10 in 32 bits and pass the range test, while here it gives 0x100000010 and fails.
  const uint64_t end = uint64_t{dwOffset} + dwSize;
  // An offset below the fixed part would read the structure's own fields as text, so it is refused
  // as well.
  if (dwOffset < kMinCallParamsSize || end > lpCallParams->dwTotalSize || (dwSize % sizeof(WCHAR)) != 0)
    return false;
  const auto* pBytes = reinterpret_cast<const BYTE*>(lpCallParams) + dwOffset;
  for (DWORD i = 0; i + 1 < dwSize; i += sizeof(WCHAR)) {
    // The offset may be odd, so each character is copied out instead of being read through a WCHAR
    // pointer.
    WCHAR ch;
    std::memcpy(&ch, pBytes + i, sizeof(ch));
    // The size may count a terminator or padding. With size 8 and the characters '1', '2', 0, 'x'
    // the result is "12".
    if (ch == 0) break;
    strAddress.push_back(ch);
  }
  return true;
}

}  // namespace

// ---- lineMakeCall -------------------------------------------------------------------------------

LONG CTSPILineConnection::MakeCall(DRV_REQUESTID dwRequestID, HTAPICALL htCall, LPHDRVCALL lphdCall,
                                   LPCWSTR lpszDestAddr, DWORD dwCountryCode, LPLINECALLPARAMS const lpCallParams) {
  DebugTrace(TRC_GENERAL, u"lineMakeCall(>2)");
  if ((GetLineFeatures() & LINEFEATURE_MAKECALL) == 0) return LINEERR_OPERATIONUNAVAIL;

  std::unique_ptr<BYTE[]> callParams;
  if (lpCallParams != nullptr) {
    // This must precede every other read of the parameters: the tests below use fields that a
    // shorter structure would not hold.
    if (lpCallParams->dwTotalSize < kMinCallParamsSize) return LINEERR_STRUCTURETOOSMALL;
    // A dwUUIMakeCallSize of 0 means no limit is tested here; with a limit of 32, a size of 33 is
    // refused.
    if (lpCallParams->dwUserUserInfoOffset != 0 && m_LineCaps.dwUUIMakeCallSize != 0 &&
        lpCallParams->dwUserUserInfoSize > m_LineCaps.dwUUIMakeCallSize)
      return LINEERR_USERUSERINFOTOOBIG;
    // The string itself is not used; the read is made for its range check, so a bad offset is
    // refused in any address mode before the structure is copied.
    std::u16string strOrig;
    if (!ReadOrigAddress(lpCallParams, strOrig)) return LINEERR_INVALCALLPARAMS;
    LONG lResult;
    callParams = CopyCallParams(this, lpCallParams, lResult);
    if (lResult != 0) return lResult;
  }

  DialStringList dial;
  // A null or empty destination is not an error: the dial list stays empty and the call is still
  // made.
  if (lpszDestAddr != nullptr && *lpszDestAddr != 0 && SP() != nullptr) {
    const LONG lResult = SP()->ParseDialableAddress(this, nullptr, lpszDestAddr, dial, dwCountryCode);
    if (lResult != 0) return lResult;
  }

  DebugTrace(TRC_GENERAL, u"lineMakeCall(2[try lock])");
  // Taken only after parsing and the provider's check are done, and held until MakeCallOnAddress
  // returns, so the choice of address and the creation of the call see one state of the line.
  CObjectLockGuard lock(this);
  DebugTrace(TRC_GENERAL, u"lineMakeCall(2[lock ok])");
  return MakeCallOnAddress(dwRequestID, htCall, lphdCall, dial, dwCountryCode, callParams);
}

// Returns 0 with a null pAddr when the caller names no address, which leaves the choice to
// FindAvailableAddress. On an error pAddr may still be set, so the result has to be tested first.
// Walks m_arrAddresses without locking, so the line lock must already be held.
LONG CTSPILineConnection::ChooseMakeCallAddress(const LINECALLPARAMS* lpCallParams, CTSPIAddressInfo*& pAddr) {
  pAddr = nullptr;
  if (lpCallParams == nullptr) return 0;
  auto canMakeCalls = [](const CTSPIAddressInfo* p) {
    return (p->GetAddressStatus().dwAddressFeatures & LINEADDRFEATURE_MAKECALL) != 0;
  };
  if (lpCallParams->dwAddressMode == LINEADDRESSMODE_ADDRESSID) {
    pAddr = GetAddress(lpCallParams->dwAddressID);
    if (pAddr == nullptr) {
      DebugTrace(TRC_GENERAL, u"lineMakeCall: invalid address id <%ld>\n", lpCallParams->dwAddressID);
      return LINEERR_INVALADDRESSID;
    }
    return canMakeCalls(pAddr) ? 0 : LINEERR_CALLUNAVAIL;
  }
  std::u16string strOrig;
  // A dialable address mode with no address given falls through to the end and counts as no
  // preference.
  if (lpCallParams->dwAddressMode == LINEADDRESSMODE_DIALABLEADDR && lpCallParams->dwOrigAddressOffset != 0 &&
      lpCallParams->dwOrigAddressSize != 0) {
    // Checked again because these are the provider's processed parameters, not the caller's
    // structure that MakeCall tested.
    if (!ReadOrigAddress(lpCallParams, strOrig)) return LINEERR_INVALCALLPARAMS;
    for (CTSPIAddressInfo* p : m_arrAddresses) {
      if (p->GetDialableAddress() != strOrig) continue;
      pAddr = p;
      // The first address with this number decides. If it cannot make calls the request fails; no
      // other address is tried in place of the one asked for.
      return canMakeCalls(p) ? 0 : LINEERR_CALLUNAVAIL;
    }
    DebugTrace(TRC_GENERAL, u"lineMakeCall: address <%s> does not exist\n", strOrig.c_str());
    return LINEERR_INVALADDRESS;
  }
  return 0;
}

// Runs under the line lock taken by MakeCall. The limit test below applies at exactly one free
// call: with a maximum of 2 and 1 connected, a queued make-call causes a refusal, while with none
// connected the request goes on.
LONG CTSPILineConnection::MakeCallOnAddress(DRV_REQUESTID dwRequestID, HTAPICALL htCall, LPHDRVCALL lphdCall,
                                            DialStringList& dial, DWORD dwCountryCode,
                                            std::unique_ptr<BYTE[]>& callParams) {
  // With one call left before the limit, a make-call already queued takes it.
  if (static_cast<LONG>(m_LineCaps.dwMaxNumActiveCalls) - 1 == m_lConnectedCallCount &&
      FindRequest(nullptr, REQUEST_MAKECALL) != nullptr)
    return LINEERR_RESOURCEUNAVAIL;

  // Points into callParams and is null when the caller gave no parameters; it must not be used
  // once callParams is moved away below.
  const auto* lpParams = reinterpret_cast<const LINECALLPARAMS*>(callParams.get());
  CTSPIAddressInfo* pAddr = nullptr;
  LONG lResult = ChooseMakeCallAddress(lpParams, pAddr);
  if (lResult != 0) return lResult;
  // Remembered before the fallback fills pAddr, as the traces tell a requested address from one
  // the line picked.
  const bool fChosen = pAddr != nullptr;
  if (pAddr == nullptr) pAddr = FindAvailableAddress(lpParams, LINEADDRFEATURE_MAKECALL);
  if (pAddr == nullptr) {
    DebugTrace(TRC_GENERAL, u"lineMakeCall: no address available for outgoing call\n");
    return LINEERR_CALLUNAVAIL;
  }

  DebugTrace(TRC_GENERAL, fChosen ? u"lineMakeCall(2[try create call appearance])"
                                  : u"lineMakeCall(2[try create call appearance (case b)])");
  CTSPICallAppearance* pCall = pAddr->CreateCallAppearance(htCall, 0, LINECALLORIGIN_UNKNOWN,
                                                           LINECALLREASON_UNKNOWN, 0xFFFFFFFF, 0);
  if (pCall == nullptr) return LINEERR_NOMEM;
  DebugTrace(TRC_GENERAL, fChosen ? u"lineMakeCall(2[create call appearance ok])"
                                  : u"lineMakeCall(2[create call appearance (case b) ok])");

  // Handed out before the request is made, so the handle is in place for whatever happens during
  // MakeCall. The failure path below sets it back to null.
  if (lphdCall != nullptr) *lphdCall = pCall->GetHandleAs<HDRVCALL>();
  DebugTrace(TRC_GENERAL, u"lineMakeCall(2[try make call on address])");
  lResult = pCall->MakeCall(dwRequestID, dial, dwCountryCode, std::move(callParams));
  DebugTrace(TRC_GENERAL, u"lineMakeCall(2[make call on address done])");
  // Success is the request id, not 0. Any other value means the new call appearance has no request
  // behind it, so it is removed and pCall must not be used afterwards.
  if (lResult != static_cast<LONG>(dwRequestID)) {
    DebugTrace(TRC_GENERAL, u"lineMakeCall(2[make call on address done but failed, try remove call appearance])");
    pAddr->RemoveCallAppearance(pCall);
    DebugTrace(TRC_GENERAL, u"lineMakeCall(2[make call on address done but failed, remove call appearance done])");
    if (lphdCall != nullptr) *lphdCall = nullptr;
  }
  DebugTrace(TRC_GENERAL, u"lineMakeCall(2>)");
  return lResult;
}

// ---- forwarding, transfer and conference set-up -------------------------------------------------

LONG CTSPILineConnection::Forward(DRV_REQUESTID dwRequestID, CTSPIAddressInfo* pAddr, ForwardEntryList& entries,
                                  DWORD dwNumRingsNoAnswer, HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                  std::unique_ptr<BYTE[]> callParams) {
  // With an address given, the address makes its own checks and takes over the parameters; the
  // line's features are tested only for forwarding the whole line.
  if (pAddr != nullptr)
    return pAddr->Forward(dwRequestID, entries, dwNumRingsNoAnswer, htConsultCall, lphdConsultCall,
                          std::move(callParams));

  constexpr DWORD kForwardFeatures = LINEFEATURE_FORWARD | LINEFEATURE_FORWARDFWD | LINEFEATURE_FORWARDDND;
  if ((GetLineFeatures() & kForwardFeatures) == 0) return LINEERR_OPERATIONUNAVAIL;
  {
    CObjectLockGuard lock(this);
    const DWORD dwCount = static_cast<DWORD>(m_arrAddresses.size());
    for (CTSPIAddressInfo* p : m_arrAddresses) {
      // Every address must agree before anything is queued, and the first refusal ends the
      // request. Entries and ring count go in by pointer, so a change made by one check is seen by
      // the next and by the request built below.
      const LONG lResult = p->CheckForwardRequest(&entries, &dwNumRingsNoAnswer, dwCount);
      if (lResult != 0) return lResult;
    }
  }
  // The null address marks the request as line-wide; OnRequestComplete looks for it to pass the
  // result to all addresses. The entries are moved only here, after the last check has used them.
  auto* pRequest = new (std::nothrow)
      RTForward(this, nullptr, dwRequestID, std::move(entries), dwNumRingsNoAnswer, nullptr, nullptr);
  if (pRequest == nullptr || !AddAsynchRequest(pRequest)) return LINEERR_OPERATIONFAILED;
  return static_cast<LONG>(dwRequestID);
}

// pCall must not be null. The consultation call is set up on that call's own address unless the
// parameters name another one by id; an unknown id is refused as a bad parameter.
LONG CTSPILineConnection::SetupTransfer(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pCall,
                                        HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                        LPLINECALLPARAMS const lpCallParams) {
  std::unique_ptr<BYTE[]> callParams;
  CTSPIAddressInfo* pAddr = pCall->GetAddressOwner();
  if (lpCallParams != nullptr) {
    LONG lResult;
    callParams = CopyCallParams(pCall->GetLineOwner(), lpCallParams, lResult);
    if (lResult != 0) return lResult;
    const auto* lpParams = reinterpret_cast<const LINECALLPARAMS*>(callParams.get());
    if (lpParams->dwAddressMode == LINEADDRESSMODE_ADDRESSID) {
      pAddr = GetAddress(lpParams->dwAddressID);
      if (pAddr == nullptr) return LINEERR_INVALCALLPARAMS;
    }
  }
  // The address gets a plain pointer, so ownership depends on the result: on the request id the
  // copy is released to the request, on any other result it is freed here.
  const LONG lResult = pAddr->SetupTransfer(dwRequestID, pCall, htConsultCall, lphdConsultCall,
                                            reinterpret_cast<LPLINECALLPARAMS>(callParams.get()));
  // A queued request took the copy over.
  if (lResult == static_cast<LONG>(dwRequestID)) callParams.release();
  return lResult;
}

// An existing call fixes the address. Without one, the parameters select it, and without those
// address 0 is used.
LONG CTSPILineConnection::SetupConference(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pCall,
                                          HTAPICALL htConfCall, LPHDRVCALL lphdConfCall, HTAPICALL htConsultCall,
                                          LPHDRVCALL lphdConsultCall, DWORD dwNumParties,
                                          LPLINECALLPARAMS const lpCallParams) {
  CTSPIAddressInfo* pAddr = nullptr;
  if (pCall != nullptr)
    pAddr = pCall->GetAddressOwner();
  else if (lpCallParams != nullptr)
    pAddr = FindAvailableAddress(lpCallParams, 0);
  else
    pAddr = GetAddress(0);
  // No address takes the parameters (or the line has none).
  if (pAddr == nullptr) return lpCallParams != nullptr ? LINEERR_INVALCALLPARAMS : LINEERR_OPERATIONUNAVAIL;

  std::unique_ptr<BYTE[]> callParams;
  if (lpCallParams != nullptr) {
    LONG lResult;
    callParams = CopyCallParams(this, lpCallParams, lResult);
    if (lResult != 0) return lResult;
  }
  // The copy follows the same rule as in SetupTransfer: it is given up only when the request id
  // comes back.
  const LONG lResult = pAddr->SetupConference(dwRequestID, pCall, htConfCall, lphdConfCall, htConsultCall,
                                              lphdConsultCall, dwNumParties,
                                              reinterpret_cast<LPLINECALLPARAMS>(callParams.get()));
  if (lResult == static_cast<LONG>(dwRequestID)) callParams.release();
  return lResult;
}

// Queues nothing and changes no line state. It runs the provider's parameter check on a private
// copy and returns the verdict.
LONG CTSPILineConnection::ConditionalMediaDetection(DWORD dwMediaModes, const LINECALLPARAMS* lpCallParams) {
  if (lpCallParams == nullptr) return LINEERR_INVALCALLPARAMS;
  std::unique_ptr<BYTE[]> copy = CopyVarStruct(lpCallParams);
  if (!copy) return LINEERR_NOMEM;
  auto* lpParams = reinterpret_cast<LPLINECALLPARAMS>(copy.get());
  // Any address may take the call: the question is about the line.
  if (lpParams->dwAddressMode == LINEADDRESSMODE_ADDRESSID) lpParams->dwAddressMode = 0;
  // Replaces the mode in the copy, so that the check judges the modes asked about and not those
  // the caller's structure carries.
  lpParams->dwMediaMode = dwMediaModes;
  return SP() != nullptr ? SP()->ProcessCallParameters(this, lpParams) : 0;
}

// ---- terminals, status and completions ----------------------------------------------------------

namespace {

// Queues a new request; the request id, or LINEERR_OPERATIONFAILED when it cannot be queued.
LONG Queue(CTSPILineConnection* pLine, CTSPIRequest* pRequest, DRV_REQUESTID dwRequestID) {
  // Takes the result of a non-throwing new directly, so a failed allocation and a refused queueing
  // give the same error.
  if (pRequest == nullptr || !pLine->AddAsynchRequest(pRequest)) return LINEERR_OPERATIONFAILED;
  return static_cast<LONG>(dwRequestID);
}

}  // namespace

// A null address or call is passed on unchanged. The line's terminal modes change only in
// OnRequestComplete, once the request has succeeded.
LONG CTSPILineConnection::SetTerminal(DRV_REQUESTID dwRequestID, CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall,
                                      DWORD, DWORD dwTerminalModes, DWORD dwTerminalID, bool fEnable) {
  if ((GetLineFeatures() & LINEFEATURE_SETTERMINAL) == 0) return LINEERR_OPERATIONUNAVAIL;
  auto* pRequest =
      new (std::nothrow) RTSetTerminal(this, pAddr, pCall, dwRequestID, dwTerminalModes, dwTerminalID, fEnable);
  return Queue(this, pRequest, dwRequestID);
}

LONG CTSPILineConnection::SetLineDevStatus(DRV_REQUESTID dwRequestID, DWORD dwStatusToChange, bool fStatus) {
  if ((GetLineFeatures() & LINEFEATURE_SETDEVSTATUS) == 0) return LINEERR_OPERATIONUNAVAIL;
  // A request for 0 has no settable bit either and is refused here.
  if ((dwStatusToChange & m_LineCaps.dwSettableDevStatus) == 0) return LINEERR_INVALPARAM;
  return Queue(this, new (std::nothrow) RTSetLineDevStatus(this, dwRequestID, dwStatusToChange, fStatus),
               dwRequestID);
}

LONG CTSPILineConnection::UncompleteCall(DRV_REQUESTID dwRequestID, DWORD dwCompletionID) {
  // The search result is only tested for null; the request carries the id, and the entry is looked
  // up again when it is removed.
  if (FindCompletionByID(dwCompletionID) == nullptr) return LINEERR_INVALCOMPLETIONID;
  return Queue(this, new (std::nothrow) RTUncompleteCall(this, dwRequestID, dwCompletionID), dwRequestID);
}

// A failed request leaves the line as it was, since state is changed here and not when the request
// is queued.
void CTSPILineConnection::OnRequestComplete(CTSPIRequest* pRequest, LONG lResult) {
  if (lResult != 0) return;
  switch (pRequest->GetRequestType()) {
    case REQUEST_COMPLETECALL: {
      // The list keeps a copy of its own, independent of the finished request. If the copy cannot
      // be allocated, nothing is recorded and no status change is sent.
      auto* pCopy = new (std::nothrow) RTCompleteCall(*static_cast<RTCompleteCall*>(pRequest));
      if (pCopy == nullptr) break;
      {
        CObjectLockGuard lock(this);
        m_lstCompletions.push_back(pCopy);  // the creating reference is the list's
      }
      // Sent after the lock's block has ended, with the new entry already counted.
      OnLineStatusChange(LINEDEVSTATE_NUMCOMPLETIONS);
      break;
    }
    case REQUEST_FORWARD:
      // Only a line-wide forward is spread over the addresses; one made for a single address
      // carries that address and is skipped here.
      if (pRequest->GetAddressInfo() == nullptr) {
        CObjectLockGuard lock(this);
        for (CTSPIAddressInfo* pAddr : m_arrAddresses) pAddr->OnRequestComplete(pRequest, lResult);
      }
      break;
    case REQUEST_SETTERMINAL: {
      const auto* pTerm = static_cast<RTSetTerminal*>(pRequest);
      SetTerminalModes(pTerm->GetTerminalID(), pTerm->GetTerminalModes(), pTerm->GetEnable());
      break;
    }
    case REQUEST_UNCOMPLETECALL:
      // TAPI asked for this removal itself, so it gets no cancel message, only the changed count.
      RemoveCallCompletion(static_cast<RTUncompleteCall*>(pRequest)->GetCompletion(), false);
      break;
    case REQUEST_SETMEDIACONTROL: {
      const auto* pMedia = static_cast<RTSetMediaControl*>(pRequest);
      // Media control set for one address or one call is left alone; only a line-wide setting goes
      // to every address.
      if (pMedia->GetAddress() == nullptr && pMedia->GetCall() == nullptr) {
        CObjectLockGuard lock(this);
        for (CTSPIAddressInfo* pAddr : m_arrAddresses) pAddr->SetMediaControl(pMedia->GetMediaControlInfo());
      }
      break;
    }
    case REQUEST_SETLINEDEVSTATUS: {
      const auto* pStatus = static_cast<RTSetLineDevStatus*>(pRequest);
      const DWORD dwBits = pStatus->GetStatusBits();
      // The bits go into one argument and 0 into the other: for bits 0x4 the call is (0x4, 0) to
      // switch them on and (0, 0x4) to switch them off.
      ChangeDeviceStatusFlags(pStatus->GetNewStatus() ? dwBits : 0, pStatus->GetNewStatus() ? 0 : dwBits);
      break;
    }
    default:
      break;
  }
}

// ---- call completions ---------------------------------------------------------------------------

RTCompleteCall* CTSPILineConnection::FindCompletionByID(DWORD dwCompletionID) const {
  CObjectLockGuard lock(this);
  for (RTCompleteCall* p : m_lstCompletions)
    if (p->GetCompletionID() == dwCompletionID) return p;
  return nullptr;
}

// Only camp-on completions are matched to a call, by object identity; entries of other modes are
// passed over even if they carry the same call.
RTCompleteCall* CTSPILineConnection::FindCompletionByCall(const CTSPICallAppearance* pCall) const {
  CObjectLockGuard lock(this);
  for (RTCompleteCall* p : m_lstCompletions)
    if (p->GetCompletionMode() == LINECALLCOMPLMODE_CAMPON && p->GetCallInfo() == pCall) return p;
  return nullptr;
}

RTCompleteCall* CTSPILineConnection::FindCallCompletion(DWORD dwMessageID) const {
  CObjectLockGuard lock(this);
  for (RTCompleteCall* p : m_lstCompletions)
    if (p->GetMessageID() == dwMessageID) return p;
  return nullptr;
}

size_t CTSPILineConnection::GetCallCompletionCount() const {
  CObjectLockGuard lock(this);
  return m_lstCompletions.size();
}

// An unknown id changes nothing and sends nothing, so removing the same completion twice is
// harmless.
void CTSPILineConnection::RemoveCallCompletion(DWORD dwCompletionID, bool fTellTapi) {
  RTCompleteCall* pRemoved = nullptr;
  {
    CObjectLockGuard lock(this);
    for (auto it = m_lstCompletions.begin(); it != m_lstCompletions.end(); ++it) {
      if ((*it)->GetCompletionID() != dwCompletionID) continue;
      pRemoved = *it;
      // Erasing ends the loop at once, because the iterator is no longer valid afterwards.
      m_lstCompletions.erase(it);
      break;
    }
  }
  if (pRemoved == nullptr) return;
  // Gives up the list's reference, outside the lock and after the entry can no longer be found.
  pRemoved->DecRef();
  // The cancel message names the completion and goes out before the general count change.
  if (fTellTapi && GetNegotiatedVersion() > kFirstTspiVersion)
    OnLineStatusChange(LINEDEVSTATE_COMPLCANCEL, dwCompletionID);
  OnLineStatusChange(LINEDEVSTATE_NUMCOMPLETIONS);
}
