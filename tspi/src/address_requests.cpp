// CTSPIAddressInfo: the request makers of the address-level operations (unpark, pickup,
// transfer, conference, forwarding), which create the calls their requests need, and the
// address's reaction to its completed requests.
#include <cstddef>

#include "address.h"
#include "call.h"
#include "entry.h"
#include "line.h"
#include "objlock.h"
#include "requests.h"
#include "tracelog.h"

namespace {

constexpr DWORD PICKUP_FEATURES = LINEADDRFEATURE_PICKUP | LINEADDRFEATURE_PICKUPHELD | LINEADDRFEATURE_PICKUPGROUP |
                                  LINEADDRFEATURE_PICKUPDIRECT | LINEADDRFEATURE_PICKUPWAITING;
constexpr DWORD FORWARD_FEATURES = LINEADDRFEATURE_FORWARD | LINEADDRFEATURE_FORWARDFWD | LINEADDRFEATURE_FORWARDDND;
constexpr DWORD NO_TRUNK = 0xFFFFFFFF;

// The call-parameter flags of a caller's LINECALLPARAMS (0 for none, or one too short to have
// them).
DWORD ParamFlagsOf(const LINECALLPARAMS* lpParams) {
  // The structure must reach to the end of the field, not just to its start: the flags begin at
  // byte 20, so at least 24 bytes are needed.
  constexpr DWORD dwNeeded = offsetof(LINECALLPARAMS, dwCallParamFlags) + sizeof(DWORD);
  return lpParams != nullptr && lpParams->dwTotalSize >= dwNeeded ? lpParams->dwCallParamFlags : 0;
}

// A call feature-2 bit that a request's parameters ask for: refused only when the call reports
// second features at all and lacks this one.
bool LacksFeature2(const CTSPICallAppearance& call, DWORD dwFeature2) {
  // With features 0 the answer is false and the request goes on; with a nonzero set that lacks the
  // bit it is true.
  const DWORD dwFeatures2 = call.GetCallStatus().dwCallFeatures2;
  return dwFeatures2 != 0 && (dwFeatures2 & dwFeature2) == 0;
}

// The caller's parameters copied for a request; false when memory ran out.
bool CopyParams(const LINECALLPARAMS* lpParams, std::unique_ptr<BYTE[]>& copy) {
  // No parameters is a success that leaves the copy null, so callers must go by the return value
  // and not by the pointer.
  if (lpParams == nullptr) return true;
  copy = CopyVarStruct(lpParams);
  return copy != nullptr;
}

HDRVCALL HandleOf(const CTSPICallAppearance* pCall) { return pCall->GetHandleAs<HDRVCALL>(); }

// The call made for an unpark or pickup: handed out when its request was queued (or answered
// at once), else taken off the address again.
LONG HandOutNewCall(CTSPIAddressInfo& addr, CTSPICallAppearance* pCall, LONG lResult, DRV_REQUESTID dwRequestID,
                    LPHDRVCALL lphdCall) {
  // An asynchronous request answers with its own request ID once queued, and 0 means done at once;
  // any other value is an error. In that case the caller's handle is left unwritten.
  if (lResult != static_cast<LONG>(dwRequestID) && lResult != 0)
    addr.RemoveCallAppearance(pCall);
  else if (lphdCall != nullptr)
    *lphdCall = HandleOf(pCall);
  return lResult;
}

// Queues a request of the address on its line; a request that cannot be queued is released.
bool QueueOnLine(CTSPIAddressInfo& addr, CTSPIRequest* pRequest) {
  // After false the caller must not use the request again, as its reference may already be gone.
  CTSPILineConnection* pLine = addr.GetLineOwner();
  if (pLine != nullptr) return pLine->AddAsynchRequest(pRequest);
  pRequest->DecRef();
  return false;
}

void OnForwardComplete(CTSPIAddressInfo& addr, const RTForward* pForward) {
  // The address keeps its own reference on each entry; the request lets go of its own later.
  ForwardEntryList entries = pForward->GetForwardingInfo();
  // The references are taken before the old list is replaced. An entry found in both lists
  // therefore survives the release of the old one.
  for (ForwardEntry* pEntry : entries) pEntry->AddRef();
  // The entries go in before the ring count, because setting the count sends the report and TAPI
  // may then read the new list.
  addr.ReplaceForwardEntries(std::move(entries));
  // Reports the new forwarding to TAPI (LINEADDRESSSTATE_FORWARD).
  addr.SetNumRingsNoAnswer(pForward->GetNoAnswerRingCount());
}

}  // namespace

// ---- unpark and pickup: a new call that the call itself asks for -------------------------------

LONG CTSPIAddressInfo::Unpark(DRV_REQUESTID dwRequestID, HTAPICALL htCall, LPHDRVCALL lphdCall,
                              DialStringList& list) {
  if (IsMonitored()) return LINEERR_OPERATIONUNAVAIL;
  // An unpark needs an address to fetch the call from, so an empty list is refused before any call
  // is created.
  if (list.empty()) return LINEERR_INVALADDRESS;
  CTSPICallAppearance* pCall =
      CreateCallAppearance(htCall, 0, LINECALLORIGIN_UNKNOWN, LINECALLREASON_UNPARK, NO_TRUNK, 0);
  TSP_ASSERT(pCall != NULL);
  if (pCall == nullptr) return LINEERR_CALLUNAVAIL;
  return HandOutNewCall(*this, pCall, pCall->Unpark(dwRequestID, list), dwRequestID, lphdCall);
}

LONG CTSPIAddressInfo::Pickup(DRV_REQUESTID dwRequestID, HTAPICALL htCall, LPHDRVCALL lphdCall,
                              DialStringList& list, const std::u16string& strGroupID) {
  // Any one of the pickup features is enough to go on; which kind of pickup is possible is not
  // decided here.
  if ((GetAddressStatus().dwAddressFeatures & PICKUP_FEATURES) == 0) return LINEERR_OPERATIONUNAVAIL;
  // Only addresses with this capability insist on a group ID. An empty address list is not refused
  // here, unlike in Unpark.
  if ((GetAddressCaps().dwAddrCapFlags & LINEADDRCAPFLAGS_PICKUPGROUPID) != 0 && strGroupID.empty())
    return LINEERR_INVALGROUPID;
  CTSPICallAppearance* pCall =
      CreateCallAppearance(htCall, 0, LINECALLORIGIN_UNKNOWN, LINECALLREASON_PICKUP, NO_TRUNK, 0);
  TSP_ASSERT(pCall != NULL);
  if (pCall == nullptr) return LINEERR_CALLUNAVAIL;
  // The call makes its own request, so it has to exist first; HandOutNewCall removes it again if
  // that request is refused.
  return HandOutNewCall(*this, pCall, pCall->Pickup(dwRequestID, list, strGroupID), dwRequestID, lphdCall);
}

// ---- transfer ----------------------------------------------------------------------------------

LONG CTSPIAddressInfo::SetupTransfer(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pCall, HTAPICALL htConsultCall,
                                     LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams) {
  const DWORD dwParamFlags = ParamFlagsOf(lpCallParams);
  // A one-step transfer needs the second-feature bit on top of the normal setup feature, but only
  // on calls that report second features at all.
  if ((pCall->GetCallFeatures() & LINECALLFEATURE_SETUPTRANSFER) == 0 ||
      ((dwParamFlags & LINECALLPARAMFLAGS_ONESTEPTRANSFER) != 0 &&
       LacksFeature2(*pCall, LINECALLFEATURE2_ONESTEPTRANSFER)))
    return LINEERR_OPERATIONUNAVAIL;
  {
    // Held calls count against the active limit, held-pending ones against the held limit.
    CObjectLockGuard lock(this);
    if (m_AddressStatus.dwNumOnHoldCalls >= m_AddressCaps.dwMaxNumActiveCalls ||
        m_AddressStatus.dwNumOnHoldPendCalls >= m_AddressCaps.dwMaxNumOnHoldCalls)
      return LINEERR_CALLUNAVAIL;
  }
  std::unique_ptr<BYTE[]> callParams;
  // The request may run after this function has returned, when the caller's structure may be gone,
  // so it gets its own copy. Copying before the consultation call is made means a failure here
  // leaves nothing to undo.
  if (!CopyParams(lpCallParams, callParams)) return LINEERR_NOMEM;

  CTSPICallAppearance* pConsultCall = CreateCallAppearance(htConsultCall, dwParamFlags, LINECALLORIGIN_OUTBOUND,
                                                       LINECALLREASON_DIRECT, NO_TRUNK, 0);
  TSP_ASSERT(pConsultCall != NULL);
  if (pConsultCall == nullptr) return LINEERR_CALLUNAVAIL;
  // The link is set before queueing, so it is already in place when the request starts to run.
  pCall->SetConsultationCall(pConsultCall);

  if (!pCall->AddAsynchRequest(new RTSetupTransfer(pCall, dwRequestID, pConsultCall, std::move(callParams)))) {
    // The link is cleared before the consultation call is removed, so that pCall does not keep
    // pointing to a call that has left the address.
    pCall->SetConsultationCall(nullptr);
    RemoveCallAppearance(pConsultCall);
    return LINEERR_OPERATIONFAILED;
  }
  if (lphdConsultCall != nullptr) *lphdConsultCall = HandleOf(pConsultCall);
  // The request ID tells TAPI that the operation is pending and that its result follows with the
  // completion.
  return static_cast<LONG>(dwRequestID);
}

LONG CTSPIAddressInfo::CompleteTransfer(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID,
                                        CTSPICallAppearance* pConsult, HTAPICALL htConfCall, LPHDRVCALL lphdConfCall,
                                        DWORD dwTransferMode) {
  if ((pCall->GetCallFeatures() & LINECALLFEATURE_COMPLETETRANSF) == 0) return LINEERR_OPERATIONUNAVAIL;
  const DWORD dwTransferModes = m_AddressCaps.dwTransferModes;
  const DWORD dwAddrCapFlags = m_AddressCaps.dwAddrCapFlags;
  TSP_ASSERT(m_AddressCaps.dwTransferModes != 0);
  // Every requested mode bit must be among the supported ones. If only TRANSFER (1) is supported,
  // a request for CONFERENCE (2) leaves 2 after masking and is refused.
  if (dwTransferModes != 0 && (dwTransferMode & ~dwTransferModes) != 0) return LINEERR_INVALTRANSFERMODE;
  // Unless any two calls can be transferred together, the consultation must be this call's own.
  if ((dwAddrCapFlags & LINEADDRCAPFLAGS_TRANSFERMAKE) == 0 &&
      pConsult->GetCallType() != CTSPICallAppearance::Conference && pConsult->GetAttachedCall() != pCall)
    return LINEERR_INVALCONSULTCALLHANDLE;

  CTSPIConferenceCall* pConfCall = nullptr;
  if (dwTransferMode == LINETRANSFERMODE_TRANSFER) {
    // A plain transfer needs the first call to be held pending transfer. An ordinary hold is
    // accepted only with the TRANSFERHELD capability.
    const DWORD dwState = pCall->GetCallState();
    if (dwState != LINECALLSTATE_ONHOLDPENDTRANSFER &&
        !(dwState == LINECALLSTATE_ONHOLD && (dwAddrCapFlags & LINEADDRCAPFLAGS_TRANSFERHELD) != 0))
      return LINEERR_INVALCALLSTATE;
  } else {
    // The transfer ends in a three-way conference of the two calls.
    if (lphdConfCall == nullptr) return LINEERR_INVALPOINTER;
    pConfCall = CreateConferenceCall(htConfCall);
    TSP_ASSERT(pConfCall != NULL);
    if (pConfCall == nullptr) return LINEERR_CALLUNAVAIL;
    // Both calls are tied to the conference before the request is queued; the failure path below
    // has to untie both before it removes the conference.
    pCall->SetConferenceOwner(pConfCall);
    pConsult->SetConferenceOwner(pConfCall);
  }

  // For a plain transfer pConfCall is null, and a failure to queue then has nothing to undo.
  if (!pCall->AddAsynchRequest(new RTCompleteTransfer(pCall, dwRequestID, pConsult, pConfCall, dwTransferMode))) {
    if (pConfCall != nullptr) {
      pCall->SetConferenceOwner(nullptr);
      pConsult->SetConferenceOwner(nullptr);
      RemoveCallAppearance(pConfCall);
    }
    return LINEERR_OPERATIONFAILED;
  }
  if (pConfCall != nullptr && lphdConfCall != nullptr) *lphdConfCall = HandleOf(pConfCall);
  return static_cast<LONG>(dwRequestID);
}

// ---- conference --------------------------------------------------------------------------------

LONG CTSPIAddressInfo::SetupConference(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pCall, HTAPICALL htConfCall,
                                       LPHDRVCALL lphdConfCall, HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                       DWORD dwNumParties, LPLINECALLPARAMS const lpCallParams) {
  // The capability decides which form is allowed, not merely possible: with it pCall must be null,
  // without it pCall must be given. The wrong form yields LINEERR_INVALCALLHANDLE.
  const bool fFromNothing = (m_AddressCaps.dwAddrCapFlags & LINEADDRCAPFLAGS_SETUPCONFNULL) != 0;
  if (pCall != nullptr) {
    if ((pCall->GetCallFeatures() & LINECALLFEATURE_SETUPCONF) == 0 ||
        ((ParamFlagsOf(lpCallParams) & LINECALLPARAMFLAGS_NOHOLDCONFERENCE) != 0 &&
         LacksFeature2(*pCall, LINECALLFEATURE2_NOHOLDCONFERENCE)))
      return LINEERR_OPERATIONUNAVAIL;
    if (fFromNothing) return LINEERR_INVALCALLHANDLE;
  } else {
    // With no call to ask, the address's own features decide whether a conference can be set up.
    if ((m_AddressStatus.dwAddressFeatures & LINEADDRFEATURE_SETUPCONF) == 0) return LINEERR_OPERATIONUNAVAIL;
    if (!fFromNothing) return LINEERR_INVALCALLHANDLE;
  }
  // Parties and parameters are checked before any call exists, so these errors need no cleanup.
  if (dwNumParties > m_AddressCaps.dwMaxNumConference) return LINEERR_INVALPARAM;
  std::unique_ptr<BYTE[]> callParams;
  if (!CopyParams(lpCallParams, callParams)) return LINEERR_NOMEM;

  CTSPIConferenceCall* pConfCall = CreateConferenceCall(htConfCall);
  TSP_ASSERT(pConfCall != NULL);
  if (pConfCall == nullptr) return LINEERR_CALLUNAVAIL;
  CTSPICallAppearance* pConsultCall =
      CreateCallAppearance(htConsultCall, 0, LINECALLORIGIN_OUTBOUND, LINECALLREASON_DIRECT, NO_TRUNK, 0);
  TSP_ASSERT(pConsultCall != NULL);
  if (pConsultCall == nullptr) {
    // The conference was created first and must go too, or it would stay on the address without a
    // request or a handed-out handle.
    RemoveCallAppearance(pConfCall);
    return LINEERR_CALLUNAVAIL;
  }
  // The consultation call belongs to the conference, not to pCall; pCall, when given, becomes a
  // member by having the conference as its owner.
  pConfCall->SetConsultationCall(pConsultCall);
  if (pCall != nullptr) pCall->SetConferenceOwner(pConfCall);

  if (!pConfCall->AddAsynchRequest(
          new RTSetupConference(pConfCall, pCall, pConsultCall, dwRequestID, dwNumParties, std::move(callParams)))) {
    // The links are undone before the two calls are removed, so pCall is left as it was and can be
    // used for another attempt.
    if (pCall != nullptr) pCall->SetConferenceOwner(nullptr);
    pConfCall->SetConsultationCall(nullptr);
    RemoveCallAppearance(pConsultCall);
    RemoveCallAppearance(pConfCall);
    return LINEERR_OPERATIONFAILED;
  }
  // Both handles are written only after the request was queued, so a failed setup hands out no
  // handle to a removed call.
  if (lphdConfCall != nullptr) *lphdConfCall = HandleOf(pConfCall);
  if (lphdConsultCall != nullptr) *lphdConsultCall = HandleOf(pConsultCall);
  return static_cast<LONG>(dwRequestID);
}

// ---- forwarding --------------------------------------------------------------------------------

LONG CTSPIAddressInfo::Forward(DRV_REQUESTID dwRequestID, ForwardEntryList& entries, DWORD dwNumRingsNoAnswer,
                               HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                               std::unique_ptr<BYTE[]> callParams) {
  // One of the three forwarding features is enough. The entries themselves are not checked here;
  // that is the work of CheckForwardRequest.
  if ((m_AddressStatus.dwAddressFeatures & FORWARD_FEATURES) == 0) return LINEERR_OPERATIONUNAVAIL;

  // Some switches forward through a consultation call the application sees.
  CTSPICallAppearance* pConsult = nullptr;
  if ((m_AddressCaps.dwAddrCapFlags & LINEADDRCAPFLAGS_FWDCONSULT) != 0) {
    TSP_ASSERT(lphdConsultCall == nullptr || *lphdConsultCall == NULL);
    pConsult = CreateCallAppearance(htConsultCall, ParamFlagsOf(AsCallParams(callParams)), LINECALLORIGIN_OUTBOUND,
                                    LINECALLREASON_DIRECT, NO_TRUNK, 0);
    if (pConsult == nullptr) return LINEERR_CALLUNAVAIL;
    // No existing call is being consulted about, so there is no SetConsultationCall to link this
    // one and its type is set directly.
    pConsult->SetCallType(CTSPICallAppearance::Consultation);
    // Here the handle is written before queueing, unlike in the transfer and conference setups, so
    // the failure path must set it back to null.
    if (lphdConsultCall != nullptr) *lphdConsultCall = HandleOf(pConsult);
  }

  // The entries and the parameters pass to the request. The request belongs to the address and not
  // to a call, so it is queued through the line.
  auto* pRequest = new RTForward(GetLineOwner(), this, dwRequestID, std::move(entries), dwNumRingsNoAnswer, pConsult,
                                 std::move(callParams));
  // A moved-from list is not guaranteed to be empty. Clearing it keeps the caller from handling
  // entries that now belong to the request.
  entries.clear();
  if (!QueueOnLine(*this, pRequest)) {
    // Only an address that forwards by consultation has a call to take back; the request itself is
    // no longer touched here.
    if (pConsult != nullptr) {
      if (lphdConsultCall != nullptr) *lphdConsultCall = nullptr;
      RemoveCallAppearance(pConsult);
    }
    return LINEERR_OPERATIONFAILED;
  }
  return static_cast<LONG>(dwRequestID);
}

// ---- completed requests ----------------------------------------------------------------------

void CTSPIAddressInfo::OnRequestComplete(CTSPIRequest* pRequest, LONG lResult) {
  // A failed request changes nothing, so the address keeps its previous forwarding, terminal modes
  // and media control.
  if (lResult != 0) return;
  // The type value is what makes the casts below valid: each case must cast to the class that goes
  // with its request type.
  switch (pRequest->GetRequestType()) {
    case REQUEST_COMPLETETRANSFER: {
      // The transfer is done: neither call consults the other any more.
      auto* pTransfer = static_cast<RTCompleteTransfer*>(pRequest);
      if (CTSPICallAppearance* pCall = pTransfer->GetCallInfo()) pCall->SetConsultationCall(nullptr);
      if (CTSPICallAppearance* pConsult = pTransfer->GetConsultationCall()) pConsult->SetConsultationCall(nullptr);
      break;
    }
    case REQUEST_FORWARD:
      OnForwardComplete(*this, static_cast<RTForward*>(pRequest));
      break;
    case REQUEST_SETTERMINAL: {
      auto* pTerminal = static_cast<RTSetTerminal*>(pRequest);
      // The modes are applied here only if the request names an address; SetTerminalModes then
      // passes them on to the calls.
      if (pTerminal->GetAddress() != nullptr)
        SetTerminalModes(pTerminal->GetTerminalID(), pTerminal->GetTerminalModes(), pTerminal->GetEnable());
      break;
    }
    case REQUEST_SETMEDIACONTROL: {
      auto* pMedia = static_cast<RTSetMediaControl*>(pRequest);
      // A request made for a single call must not change the whole address. Without a call the
      // setting is stored here and handed to every call in the list.
      if (pMedia->GetCall() == nullptr) SetMediaControl(pMedia->GetMediaControlInfo());
      break;
    }
    case REQUEST_SETAGENTSTATE:
    case REQUEST_SETAGENTACTIVITY:
    case REQUEST_SETAGENTGROUP:
      OnAgentRequestComplete(pRequest);
      break;
    default:
      break;
  }
}
