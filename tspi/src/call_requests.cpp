// CTSPICallAppearance: the request makers of a call (feature and argument checks, then the
// request queued on the call's line) and the call's reaction to its completed requests.
#include <cstring>
#include <memory>

#include "address.h"
#include "call.h"
#include "conference.h"
#include "device.h"
#include "line.h"
#include "objlock.h"
#include "platform/clock.h"
#include "requests.h"
#include "tracelog.h"

namespace {

// The party-id flags a dialled record gives: ADDRESS for a number, NAME for a name.
DWORD PartyFlagsOf(const DialStringEntry& entry) {
  // A record with number "100" and no name gives ADDRESS alone. An empty record gives 0, which
  // callers read as nothing to set.
  DWORD dwFlags = 0;
  if (!entry.strNumber.empty()) dwFlags |= LINECALLPARTYID_ADDRESS;
  if (!entry.strName.empty()) dwFlags |= LINECALLPARTYID_NAME;
  return dwFlags;
}

using PartySetter = void (CTSPICallAppearance::*)(DWORD, LPCWSTR, LPCWSTR, DWORD, DWORD);

// A party from a dialled record; a record with neither number nor name changes nothing.
void SetPartyFromRecord(CTSPICallAppearance& call, PartySetter set, const DialStringEntry& entry) {
  // The setter comes as a member pointer, so one routine serves the called, caller and redirection
  // parties.
  if (const DWORD dwFlags = PartyFlagsOf(entry); dwFlags != 0)
    (call.*set)(dwFlags, entry.strNumber.c_str(), entry.strName.c_str(), 0, static_cast<DWORD>(-1));
}

// A party that is the call's own address: its number and name.
void SetPartyFromAddress(CTSPICallAppearance& call, PartySetter set) {
  CTSPIAddressInfo* pAddr = call.GetAddressOwner();
  // A call without an address keeps the party it has.
  if (pAddr == nullptr) return;
  (call.*set)(LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME, pAddr->GetDialableAddress().c_str(),
              pAddr->GetName().c_str(), 0, static_cast<DWORD>(-1));
}

// A wide text inside the call parameters (the copy is dwTotalSize bytes); empty when the
// size and offset reach outside it. The text ends at its terminator or at its size.
std::u16string CallParamsText(const LINECALLPARAMS* lpParams, DWORD dwOffset, DWORD dwSize) {
  const DWORD dwTotal = lpParams->dwTotalSize;
  // The size is compared with what is left after the offset, because offset plus size could wrap
  // around in a DWORD. With a total of 100 and an offset of 40, a size of 60 passes and 61 gives
  // an empty text.
  if (dwOffset > dwTotal || dwSize > dwTotal - dwOffset) return {};
  const auto* pBytes = reinterpret_cast<const BYTE*>(lpParams) + dwOffset;
  // An odd size loses its last byte: 7 bytes make 3 characters.
  std::u16string text(dwSize / sizeof(WCHAR), u'\0');
  // Copied as bytes because the offset need not be aligned for wide characters.
  std::memcpy(text.data(), pBytes, text.size() * sizeof(WCHAR));
  if (const auto end = text.find(u'\0'); end != std::u16string::npos) text.resize(end);
  return text;
}

// A block above a limit that is set (0: no limit).
bool AboveLimit(DWORD dwSize, DWORD dwLimit) { return dwLimit != 0 && dwSize > dwLimit; }

// The checks every request maker starts with: the call feature, and, for a request type given,
// no request of that type for this call queued on the line.
LONG CheckFeature(CTSPICallAppearance& call, DWORD dwFeature, DWORD dwTwinType = 0) {
  // All bits of dwFeature must be present, not just one of them.
  if ((call.GetCallFeatures() & dwFeature) != dwFeature) return LINEERR_OPERATIONUNAVAIL;
  // The twin test needs a line to search; with type 0 or without a line the feature alone decides.
  CTSPILineConnection* pLine = call.GetLineOwner();
  if (dwTwinType != 0 && pLine != nullptr && pLine->FindRequest(&call, dwTwinType) != nullptr)
    return LINEERR_OPERATIONUNAVAIL;
  return 0;
}

// Queues the request on the call's line: its request id, or LINEERR_OPERATIONFAILED (the queue
// released the request).
LONG Queue(CTSPICallAppearance& call, CTSPIRequest* pRequest) {
  // The id is read first, since the queue may complete or release the request before
  // AddAsynchRequest returns.
  const auto lRequestID = static_cast<LONG>(pRequest->GetAsynchRequestID());
  return call.AddAsynchRequest(pRequest) ? lRequestID : LINEERR_OPERATIONFAILED;
}

// The checks, then the request built and queued.
template <class MakeRequest>
LONG CheckAndQueue(CTSPICallAppearance& call, DWORD dwFeature, DWORD dwTwinType, MakeRequest make) {
  // The request is built only after the checks pass, so a refusal leaves nothing to release.
  const LONG lResult = CheckFeature(call, dwFeature, dwTwinType);
  return lResult != 0 ? lResult : Queue(call, make());
}

// A limit of the call's line (0 without a line).
DWORD LineLimit(const CTSPICallAppearance& call, DWORD LINEDEVCAPS::*field) {
  // The field is chosen by member pointer. AboveLimit takes a result of 0 as no limit, whereas
  // SendUserUserInfo takes it as nothing allowed.
  CTSPILineConnection* pLine = call.GetLineOwner();
  return pLine != nullptr ? pLine->GetLineDevCaps().*field : 0;
}

// ---- reactions to completed requests ----

void OnDropComplete(CTSPICallAppearance& call, RTDropCall* pDrop) {
  // Whatever else was queued for the call can no longer happen.
  if (CTSPILineConnection* pLine = call.GetLineOwner())
    pLine->RemovePendingRequests(&call, REQUEST_ALL, LINEERR_OPERATIONFAILED, false, pDrop);
  // The mark is cleared only if the request says so; otherwise it stays, and later drops still
  // follow this one.
  if (pDrop->ClearsDropPendingOnSuccess()) call.ClearCallFlags(CTSPICallAppearance::CALLFLAG_DROPPENDING);
}

// Exchanges the call types after a successful swap, so that the type stays with the role: if this
// call was Normal and its attached call Consultation, they end up the other way round.
void OnSwapHoldComplete(CTSPICallAppearance& call, CTSPICallAppearance* pOther) {
  // Only a consultation pair trades places; a third call keeps its type.
  if (pOther == nullptr || pOther != call.GetAttachedCall()) return;
  // Both types are read before either is written, or the second call would get its own type back.
  const CTSPICallAppearance::CallType iMine = call.GetCallType();
  const CTSPICallAppearance::CallType iOther = pOther->GetCallType();
  // A conference must remain typed as one whatever is swapped with it, so neither side changes.
  if (iMine == CTSPICallAppearance::Conference || iOther == CTSPICallAppearance::Conference) return;
  call.SetCallType(iOther);
  pOther->SetCallType(iMine);
}

void OnGenerateComplete(CTSPICallAppearance& call, DWORD dwEndToEndID) {
  CTSPILineConnection* pLine = call.GetLineOwner();
  // The event is addressed to a call TAPI knows; without a line or a call handle there is nowhere
  // to send it.
  if (pLine == nullptr || call.GetCallHandle() == nullptr) return;
  pLine->Send_TAPI_Event(&call, LINE_GENERATE, LINEGENERATETERM_DONE, dwEndToEndID, GetTickCount());
}

}  // namespace

// The default constructor runs first and sets up everything else; the type is then overwritten in
// the body.
CTSPICallAppearance::CTSPICallAppearance(CallType iCallType) : CTSPICallAppearance() { m_iCallType = iCallType; }

// ---- making a call ------------------------------------------------------------------------------

LONG CTSPICallAppearance::MakeCall(DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses,
                                   DWORD dwCountryCode, std::unique_ptr<BYTE[]> callParams) {
  DebugTrace(TRC_GENERAL, u"lineMakeCall(>3)");
  CTSPIAddressInfo* pAddr = GetAddressOwner();
  // The call has to live on an address that may dial out. Call features are not consulted here,
  // unlike in the request makers that start with CheckFeature.
  if (pAddr == nullptr || (pAddr->GetAddressFlags() & CTSPIAddressInfo::ADDRFLAG_OUTGOING) == 0)
    return LINEERR_OPERATIONUNAVAIL;

  SetCallFlags(CALLFLAG_OUTGOING);
  // This points into the buffer callParams owns, so it may be used only until that buffer is moved
  // into the request below.
  const LPLINECALLPARAMS lpParams = AsCallParams(callParams);
  {
    CObjectLockGuard lock(this);
    m_CallInfo.dwOrigin = LINECALLORIGIN_OUTBOUND;
    m_CallInfo.dwReason = LINECALLREASON_DIRECT;
    m_CallInfo.dwCountryCode = dwCountryCode;
    m_CallInfo.dwCompletionID = 0;
    // With parameters, the media mode, bearer mode, flags and dial settings come from them.
    // Without, the call is interactive voice with the address's bearer mode.
    if (lpParams != nullptr) {
      // Used by the assertion alone, hence the attribute for builds in which the assertion
      // vanishes.
      [[maybe_unused]] const DWORD dwBearerModes =
          GetLineOwner() != nullptr ? GetLineOwner()->GetLineDevCaps().dwBearerModes : 0;
      TSP_ASSERT((lpParams->dwBearerMode & dwBearerModes) != 0 || lpParams->dwBearerMode == LINEBEARERMODE_PASSTHROUGH);
      m_CallInfo.dwMediaMode = lpParams->dwMediaMode;
      m_CallInfo.dwBearerMode = lpParams->dwBearerMode;
      m_CallInfo.dwCallParamFlags = lpParams->dwCallParamFlags;
      m_CallInfo.DialParams = lpParams->DialParams;
    } else {
      m_CallInfo.dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
      m_CallInfo.dwBearerMode = pAddr->GetBearerMode();
    }
    // The flag is added to whatever the parameters asked for: on such an address the call starts
    // off hook, requested or not.
    if ((pAddr->GetAddressCaps().dwAddrCapFlags & LINEADDRCAPFLAGS_ORIGOFFHOOK) != 0)
      m_CallInfo.dwCallParamFlags |= LINECALLPARAMFLAGS_ORIGOFFHOOK;
  }

  // The calling party's name may come with the parameters; the number is always the address's.
  std::u16string strCallerName = pAddr->GetName();
  if (lpParams != nullptr && lpParams->dwCallingPartyIDSize != 0 && lpParams->dwCallingPartyIDOffset != 0)
    strCallerName = CallParamsText(lpParams, lpParams->dwCallingPartyIDOffset, lpParams->dwCallingPartyIDSize);
  SetCallerID(LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME, pAddr->GetDialableAddress().c_str(),
              strCallerName.c_str(), 0, static_cast<DWORD>(-1));
  // The first record alone names the called party, although the request below gets the whole list.
  if (!arrAddresses.empty()) SetPartyFromRecord(*this, &CTSPICallAppearance::SetCalledID, arrAddresses.front());

  DebugTrace(TRC_GENERAL, u"lineMakeCall(3 try AddAsyncRequest)");
  // Ownership of the parameters goes to the request here. The texts needed from them were copied
  // earlier.
  auto* pRequest = new RTMakeCall(this, dwRequestID, arrAddresses, dwCountryCode, std::move(callParams));
  if (!AddAsynchRequest(pRequest)) {
    DebugTrace(TRC_GENERAL, u"lineMakeCall(3>(failed))");
    return LINEERR_OPERATIONFAILED;
  }
  DebugTrace(TRC_GENERAL, u"lineMakeCall(3>)");
  // A request id as result means that the request was queued; the outcome follows when it
  // completes.
  return static_cast<LONG>(dwRequestID);
}

// ---- dropping -----------------------------------------------------------------------------------

LONG CTSPICallAppearance::Drop(DRV_REQUESTID dwRequestID, LPCSTR lpsUserUserInfo, DWORD dwSize) {
  // Request id 0 marks a drop nobody waits for, and it skips the feature test.
  if (dwRequestID != 0 && (GetCallFeatures() & LINECALLFEATURE_DROP) == 0) return LINEERR_OPERATIONUNAVAIL;
  // At most one of the two pointers is set below: pDrop for a new drop to queue, pDone for a
  // follower whose drop is already over. If neither is set, lResult is the answer.
  RTDropCall* pDrop = nullptr;
  RTDropCall* pDone = nullptr;
  LONG lResult = 0;
  {
    // The test of the drop-pending mark and the setting of it in BeginDrop share one lock;
    // otherwise two threads could both find it clear and both send a drop.
    CObjectLockGuard lock(this);
    // One drop at a time: a second one sends nothing and shares the first one's outcome.
    if ((GetCallFlags() & CALLFLAG_DROPPENDING) != 0)
      lResult = FollowDropUnderWay(dwRequestID, &pDone);
    else if (AboveLimit(dwSize, LineLimit(*this, &LINEDEVCAPS::dwUUIDropSize)))
      return LINEERR_USERUSERINFOTOOBIG;
    else
      pDrop = BeginDrop(new RTDropCall(this, dwRequestID, lpsUserUserInfo, dwSize));
  }
  // Reported after the block, so that the call's lock taken above is released first. This request
  // never enters the queue, so its reference is dropped here.
  if (pDone != nullptr) {
    pDone->ReportUnqueued(0);
    pDone->DecRef();
  }
  // A drop the queue refuses is released, and takes the drop-pending mark with it.
  return pDrop != nullptr ? Queue(*this, pDrop) : lResult;
}

// Marks the call and remembers the request before it is queued, so that a second drop arriving
// meantime finds something to follow. Drop calls it with the call's lock held.
RTDropCall* CTSPICallAppearance::BeginDrop(RTDropCall* pDrop) {
  SetCallFlags(CALLFLAG_DROPPENDING);
  m_pDropUnderWay = pDrop;
  return pDrop;
}

// Handles a drop made while the mark is set. If the first drop is still known, the new one is hung
// on it and shares its outcome. If the first is already forgotten but the mark remains, the new
// request goes back through ppDone and Drop reports it as successful. Drop holds the lock
// throughout.
LONG CTSPICallAppearance::FollowDropUnderWay(DRV_REQUESTID dwRequestID, RTDropCall** ppDone) {
  // A drop nobody waits for has nothing to learn.
  if (dwRequestID == 0) return 0;
  // The follower exists to carry its own request id to a result, so it has no user information to
  // send.
  auto* pFollower = new RTDropCall(this, dwRequestID, nullptr, 0);
  if (m_pDropUnderWay != nullptr)
    m_pDropUnderWay->AddFollower(pFollower);
  else
    *ppDone = pFollower;
  // Both paths end in a completion for this id, so the caller gets it just as for a queued
  // request.
  return static_cast<LONG>(dwRequestID);
}

bool CTSPICallAppearance::ForgetDropUnderWay(const RTDropCall* pDrop) {
  CObjectLockGuard lock(this);
  // Only the remembered drop may clear the pointer; another one gets false and leaves it alone.
  // The comparison and the reset share the lock that Drop uses.
  if (m_pDropUnderWay != pDrop) return false;
  m_pDropUnderWay = nullptr;
  return true;
}

// ---- answering ----------------------------------------------------------------------------------

LONG CTSPICallAppearance::Accept(DRV_REQUESTID dwRequestID, LPCSTR lpsUserUserInfo, DWORD dwSize) {
  // The first failed check decides the result, since the size is looked at only while lResult is
  // still 0.
  LONG lResult = CheckFeature(*this, LINECALLFEATURE_ACCEPT, REQUEST_ACCEPT);
  if (lResult == 0 && AboveLimit(dwSize, LineLimit(*this, &LINEDEVCAPS::dwUUIAcceptSize)))
    lResult = LINEERR_USERUSERINFOTOOBIG;
  return lResult != 0 ? lResult : Queue(*this, new RTAccept(this, dwRequestID, lpsUserUserInfo, dwSize));
}

LONG CTSPICallAppearance::Answer(DRV_REQUESTID dwRequestID, LPCSTR lpsUserUserInfo, DWORD dwSize) {
  LONG lResult = CheckFeature(*this, LINECALLFEATURE_ANSWER, REQUEST_ANSWER);
  CTSPIAddressInfo* pAddr = GetAddressOwner();
  // The ANSWER feature is not enough: the address must also take incoming calls, and a call
  // without an address cannot be answered.
  if (lResult == 0 && (pAddr == nullptr || (pAddr->GetAddressFlags() & CTSPIAddressInfo::ADDRFLAG_INCOMING) == 0))
    lResult = LINEERR_OPERATIONUNAVAIL;
  if (lResult == 0 && AboveLimit(dwSize, LineLimit(*this, &LINEDEVCAPS::dwUUIAnswerSize)))
    lResult = LINEERR_USERUSERINFOTOOBIG;
  return lResult != 0 ? lResult : Queue(*this, new RTAnswer(this, dwRequestID, lpsUserUserInfo, dwSize));
}

// ---- holding ------------------------------------------------------------------------------------

LONG CTSPICallAppearance::Hold(DRV_REQUESTID dwRequestID) {
  // The lambda captures by reference, which holds because CheckAndQueue runs it before returning.
  return CheckAndQueue(*this, LINECALLFEATURE_HOLD, REQUEST_HOLD, [&] { return new RTHold(this, dwRequestID); });
}

LONG CTSPICallAppearance::Unhold(DRV_REQUESTID dwRequestID) {
  return CheckAndQueue(*this, LINECALLFEATURE_UNHOLD, REQUEST_UNHOLD, [&] { return new RTUnhold(this, dwRequestID); });
}

// The feature and twin checks concern this call. The held call travels in the request, and
// OnSwapHoldComplete reads it back when the swap succeeds.
LONG CTSPICallAppearance::SwapHold(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pHeldCall) {
  return CheckAndQueue(*this, LINECALLFEATURE_SWAPHOLD, REQUEST_SWAPHOLD,
                       [&] { return new RTSwapHold(this, dwRequestID, pHeldCall); });
}

LONG CTSPICallAppearance::Secure(DRV_REQUESTID dwRequestID) {
  LONG lResult = CheckFeature(*this, LINECALLFEATURE_SECURECALL, REQUEST_SECURECALL);
  if (lResult != 0) return lResult;
  // Returning 0 rather than the request id means that nothing was queued. The flag is set in
  // OnRequestComplete, so this applies once an earlier request has succeeded.
  if ((GetCallInfoStruct().dwCallParamFlags & LINECALLPARAMFLAGS_SECURE) != 0) return 0;  // secure already
  return Queue(*this, new RTSecureCall(this, dwRequestID));
}

// ---- addresses: transfer, dial, redirect, park, unpark, pickup --------------------------------

LONG CTSPICallAppearance::BlindTransfer(DRV_REQUESTID dwRequestID, DialStringList& arrAddresses,
                                        DWORD dwCountryCode) {
  LONG lResult = CheckFeature(*this, LINECALLFEATURE_BLINDTRANSFER, REQUEST_BLINDTRANSFER);
  // Exactly one destination is accepted; both an empty list and two entries are an invalid
  // address.
  if (lResult == 0 && arrAddresses.size() != 1) lResult = LINEERR_INVALADDRESS;
  return lResult != 0 ? lResult
                      : Queue(*this, new RTBlindTransfer(this, dwRequestID, arrAddresses, dwCountryCode));
}

LONG CTSPICallAppearance::Dial(DRV_REQUESTID dwRequestID, DialStringList& arrAddresses, DWORD dwCountryCode) {
  const LONG lResult = CheckFeature(*this, LINECALLFEATURE_DIAL, REQUEST_DIAL);
  if (lResult != 0) return lResult;
  const CALLIDENTIFIER caller = GetCallerIDInformation();
  // If either the number or the name is missing, both are set again from the call's own address.
  if (caller.strPartyId.empty() || caller.strPartyName.empty())
    SetPartyFromAddress(*this, &CTSPICallAppearance::SetCallerID);
  const DWORD dwState = GetCallState();
  // The called party is recorded in these two states only; in others the digits are still queued
  // but the party stays.
  if ((dwState == LINECALLSTATE_DIALTONE || dwState == LINECALLSTATE_DIALING) && !arrAddresses.empty()) {
    const DialStringEntry& first = arrAddresses.front();
    const DWORD dwFlags = PartyFlagsOf(first);
    // While dialling, the digits go after those dialled before.
    std::u16string strNumber = first.strNumber;
    // If "55" was dialled before and "1234" comes now, the called number becomes "551234". In
    // DIALTONE it starts afresh with "1234".
    if (dwState == LINECALLSTATE_DIALING) strNumber = GetCalledIDInformation().strPartyId + strNumber;
    // The flags come from the new record, not from the joined number, so an empty record leaves
    // the called party untouched.
    if (dwFlags != 0) SetCalledID(dwFlags, strNumber.c_str(), first.strName.c_str(), 0, static_cast<DWORD>(-1));
  }
  return Queue(*this, new RTDial(this, dwRequestID, arrAddresses, dwCountryCode));
}

LONG CTSPICallAppearance::Redirect(DRV_REQUESTID dwRequestID, DialStringList& arrAddresses, DWORD dwCountryCode) {
  LONG lResult = CheckFeature(*this, LINECALLFEATURE_REDIRECT, REQUEST_REDIRECT);
  if (lResult != 0) return lResult;
  // This call's address is the one that redirects; the destination recorded below is the
  // redirection party.
  SetPartyFromAddress(*this, &CTSPICallAppearance::SetRedirectingID);
  if (arrAddresses.empty()) return LINEERR_INVALADDRESS;
  SetPartyFromRecord(*this, &CTSPICallAppearance::SetRedirectionID, arrAddresses.front());
  return Queue(*this, new RTRedirect(this, dwRequestID, arrAddresses, dwCountryCode));
}

LONG CTSPICallAppearance::Park(DRV_REQUESTID dwRequestID, DWORD dwParkMode, const std::u16string& strDirAddress,
                               LPVARSTRING lpNonDirAddress) {
  LONG lResult = CheckFeature(*this, LINECALLFEATURE_PARK, REQUEST_PARK);
  CTSPIAddressInfo* pAddr = GetAddressOwner();
  // The mode must be among those the address lists. Without an address no mode is possible, so the
  // error is the same.
  if (lResult == 0 && (pAddr == nullptr || (pAddr->GetAddressCaps().dwParkModes & dwParkMode) == 0))
    lResult = LINEERR_INVALPARKMODE;
  // Only directed parking needs a destination from the caller, so an empty address is accepted for
  // other modes.
  if (lResult == 0 && dwParkMode == LINEPARKMODE_DIRECTED && strDirAddress.empty()) lResult = LINEERR_INVALADDRESS;
  return lResult != 0 ? lResult
                      : Queue(*this, new RTPark(this, dwRequestID, dwParkMode, strDirAddress, lpNonDirAddress));
}

LONG CTSPICallAppearance::Unpark(DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses) {
  // No feature check here: the call is expected to have been created for the unpark, which its
  // reason shows.
  TSP_ASSERT(GetCallInfoStruct().dwReason == LINECALLREASON_UNPARK);
  const LONG lResult = Queue(*this, new RTUnpark(this, dwRequestID, arrAddresses));
  // A refused queue is reported as the operation being unavailable; a request id passes through
  // unchanged.
  return lResult == LINEERR_OPERATIONFAILED ? LINEERR_OPERATIONUNAVAIL : lResult;
}

LONG CTSPICallAppearance::Pickup(DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses,
                                 const std::u16string& strGroupID) {
  TSP_ASSERT(GetCallInfoStruct().dwReason == LINECALLREASON_PICKUP);
  // For a pickup, the first address is recorded as the caller, not as the called party. With an
  // empty list, for instance when only a group is given, the caller stays as it is.
  if (!arrAddresses.empty()) SetPartyFromRecord(*this, &CTSPICallAppearance::SetCallerID, arrAddresses.front());
  return Queue(*this, new RTPickup(this, dwRequestID, arrAddresses, strGroupID));
}

// ---- user-user information -------------------------------------------------------------------

LONG CTSPICallAppearance::SendUserUserInfo(DRV_REQUESTID dwRequestID, LPCSTR lpsUserUserInfo, DWORD dwSize) {
  // No twin type is given, so several messages may wait in the queue for the same call.
  LONG lResult = CheckFeature(*this, LINECALLFEATURE_SENDUSERUSER);
  if (lResult != 0) return lResult;
  // An empty message is refused before the limit is looked at, so it fails with the general error
  // and not the size error.
  if (lpsUserUserInfo == nullptr || dwSize == 0) return LINEERR_OPERATIONFAILED;
  // Sending needs a limit: none means nothing may be sent.
  if (dwSize > LineLimit(*this, &LINEDEVCAPS::dwUUISendUserUserInfoSize)) return LINEERR_USERUSERINFOTOOBIG;
  return Queue(*this, new RTSendUserInfo(this, dwRequestID, lpsUserUserInfo, dwSize));
}

LONG CTSPICallAppearance::ReleaseUserUserInfo(DRV_REQUESTID dwRequestID) {
  // Twin type 0 allows several releases to be queued. Each one that succeeds removes a single
  // block through RemoveUserUserInfo, so two waiting blocks need two releases.
  return CheckAndQueue(*this, LINECALLFEATURE_RELEASEUSERUSERINFO, 0,
                       [&] { return new RTReleaseUserInfo(this, dwRequestID); });
}

// ---- call parameters, data, quality of service, treatment, completion ----------------------

LONG CTSPICallAppearance::SetCallParams(DRV_REQUESTID dwRequestID, DWORD dwBearerMode, DWORD dwMinRate,
                                        DWORD dwMaxRate, LPLINEDIALPARAMS const lpDialParams) {
  // The bearer mode and dial parameters reach the call's own record only when the request
  // succeeds, in OnRequestComplete.
  return CheckAndQueue(*this, LINECALLFEATURE_SETCALLPARAMS, 0, [&] {
    return new RTSetCallParams(this, dwRequestID, dwBearerMode, dwMinRate, dwMaxRate, lpDialParams);
  });
}

LONG CTSPICallAppearance::SetCallDataRequest(DRV_REQUESTID dwRequestID, LPVOID lpCallData, DWORD dwSize) {
  LONG lResult = CheckFeature(*this, LINECALLFEATURE_SETCALLDATA);
  CTSPIAddressInfo* pAddr = GetAddressOwner();
  // Here a limit of 0 is a real limit: even one byte is above it, unlike the limits tested through
  // AboveLimit.
  if (lResult == 0 && pAddr != nullptr && dwSize > pAddr->GetAddressCaps().dwMaxCallDataSize)
    lResult = LINEERR_INVALPARAM;
  return lResult != 0 ? lResult : Queue(*this, new RTSetCallData(this, dwRequestID, lpCallData, dwSize));
}

LONG CTSPICallAppearance::SetQualityOfService(DRV_REQUESTID dwRequestID, LPVOID lpSendingFlowspec,
                                              DWORD dwSendingSize, LPVOID lpReceivingFlowspec,
                                              DWORD dwReceivingSize) {
  // The two flowspecs travel in the request and become the call's own data on success, so a
  // refusal leaves the old ones in place.
  return CheckAndQueue(*this, LINECALLFEATURE_SETQOS, 0, [&] {
    return new RTSetQualityOfService(this, dwRequestID, lpSendingFlowspec, dwSendingSize, lpReceivingFlowspec,
                                     dwReceivingSize);
  });
}

LONG CTSPICallAppearance::SetCallTreatment(DRV_REQUESTID dwRequestID, DWORD dwTreatment) {
  LONG lResult = CheckFeature(*this, LINECALLFEATURE_SETTREATMENT, REQUEST_SETCALLTREATMENT);
  CTSPIAddressInfo* pAddr = GetAddressOwner();
  // A treatment is valid if the address has a name for it; an empty name or a missing address
  // makes it an invalid parameter.
  if (lResult == 0 && (pAddr == nullptr || pAddr->GetCallTreatmentName(dwTreatment).empty()))
    lResult = LINEERR_INVALPARAM;
  return lResult != 0 ? lResult : Queue(*this, new RTSetCallTreatment(this, dwRequestID, dwTreatment));
}

LONG CTSPICallAppearance::CompleteCall(DRV_REQUESTID dwRequestID, LPDWORD lpdwCompletionID, DWORD dwCompletionMode,
                                       DWORD dwMessageID) {
  LONG lResult = CheckFeature(*this, LINECALLFEATURE_COMPLETECALL, REQUEST_COMPLETECALL);
  if (lResult != 0) return lResult;
  CTSPIAddressInfo* pAddr = GetAddressOwner();
  const LINEADDRESSCAPS* pCaps = pAddr != nullptr ? &pAddr->GetAddressCaps() : nullptr;
  // One overlapping bit is enough for the mode to pass.
  if (pCaps == nullptr || (pCaps->dwCallCompletionModes & dwCompletionMode) == 0) return LINEERR_INVALCALLCOMPLMODE;
  if (dwCompletionMode == LINECALLCOMPLMODE_MESSAGE) {
    // Message ids count from 0: with 3 messages, 0 to 2 are valid and 3 is refused.
    if (dwMessageID >= pCaps->dwNumCompletionMessages) return LINEERR_INVALMESSAGEID;
  } else {
    // The id has no meaning in other modes, so a stray value from the caller is not passed on.
    dwMessageID = 0;
  }
  auto* pRequest = new RTCompleteCall(this, dwRequestID, dwCompletionMode, dwMessageID);
  // The completion id TAPI gets is the request's handle, which the line's kept copy carries on
  // (read it before the queue may complete and release the request).
  if (lpdwCompletionID != nullptr) *lpdwCompletionID = static_cast<DWORD>(pRequest->GetHandle());
  return Queue(*this, pRequest);
}

// ---- conference and transfer set-up on the call's address ----------------------------------

LONG CTSPICallAppearance::RemoveFromConference(DRV_REQUESTID dwRequestID) {
  // The cast also gives null when the call has no conference owner, so both cases take the branch
  // below.
  auto* pConference = dynamic_cast<CTSPIConferenceCall*>(GetConferenceOwner());
  if (pConference == nullptr) {
    // A missing feature is reported first; a call that has the feature but no conference is in the
    // wrong state.
    const LONG lResult = CheckFeature(*this, LINECALLFEATURE_REMOVEFROMCONF);
    return lResult != 0 ? lResult : LINEERR_INVALCALLSTATE;
  }
  return pConference->RemoveFromConference(dwRequestID, this);
}

LONG CTSPICallAppearance::SetupTransfer(DRV_REQUESTID dwRequestID, HTAPICALL htConsultCall,
                                        LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams) {
  CTSPIAddressInfo* pAddr = GetAddressOwner();
  if (pAddr == nullptr) return LINEERR_OPERATIONUNAVAIL;
  // The address does the work, since the consultation call has to be created there; this call is
  // passed as the one to be transferred.
  return pAddr->SetupTransfer(dwRequestID, this, htConsultCall, lphdConsultCall, lpCallParams);
}

// ---- completed requests ---------------------------------------------------------------------

void CTSPICallAppearance::OnRequestComplete(CTSPIRequest* pRequest, LONG lResult) {
  // A failed request leaves the call as it was. The updates below are made here and not in the
  // request makers, so the call's record changes only after success. Each cast relies on the
  // request type matching the class it is cast to.
  if (lResult != 0) return;
  switch (pRequest->GetRequestType()) {
    case REQUEST_ACCEPT:
      // ACCEPTED is entered only from OFFERING, so a call that has moved on meanwhile is not
      // pulled back, and only if the call lists that state among its possible ones.
      if (GetCallState() == LINECALLSTATE_OFFERING &&
          (GetCallInfoStruct().dwCallStates & LINECALLSTATE_ACCEPTED) != 0)
        SetCallState(LINECALLSTATE_ACCEPTED, 0, 0, true);
      break;
    case REQUEST_DROPCALL:
      OnDropComplete(*this, static_cast<RTDropCall*>(pRequest));
      break;
    case REQUEST_SECURECALL:
      // Added to the present flags so that the others survive; Secure tests this bit to avoid
      // asking twice.
      SetCallParamFlags(GetCallInfoStruct().dwCallParamFlags | LINECALLPARAMFLAGS_SECURE);
      break;
    case REQUEST_SETCALLPARAMS: {
      auto* pParams = static_cast<RTSetCallParams*>(pRequest);
      // The values come from the request, which kept them from the time SetCallParams was called.
      SetBearerMode(pParams->GetBearerMode());
      SetDialParams(&pParams->GetDialParams());
      break;
    }
    case REQUEST_SETTERMINAL: {
      auto* pTerminal = static_cast<RTSetTerminal*>(pRequest);
      // A terminal request need not be for this call, for example when it was made for a whole
      // line or address; then this call's modes stay.
      if (pTerminal->GetCall() == this)
        SetTerminalModes(pTerminal->GetTerminalID(), pTerminal->GetTerminalModes(), pTerminal->GetEnable());
      break;
    }
    case REQUEST_SWAPHOLD:
      OnSwapHoldComplete(*this, static_cast<RTSwapHold*>(pRequest)->GetHoldCall());
      break;
    case REQUEST_SETMEDIACONTROL:
      SetMediaControl(static_cast<RTSetMediaControl*>(pRequest)->GetMediaControlInfo());
      break;
    case REQUEST_GENERATEDIGITS:
      OnGenerateComplete(*this, static_cast<RTGenerateDigits*>(pRequest)->GetEndToEndID());
      break;
    case REQUEST_GENERATETONE:
      OnGenerateComplete(*this, static_cast<RTGenerateTone*>(pRequest)->GetEndToEndID());
      break;
    case REQUEST_RELEASEUSERINFO:
      // The oldest block is removed now that its release has succeeded.
      RemoveUserUserInfo();
      break;
    case REQUEST_SETCALLDATA: {
      auto* pData = static_cast<RTSetCallData*>(pRequest);
      // The call's data is replaced with the bytes the request carried, not with the buffer the
      // caller passed in.
      SetCallData(pData->GetData(), pData->GetSize());
      break;
    }
    case REQUEST_SETQUALITYOFSERVICE: {
      auto* pQos = static_cast<RTSetQualityOfService*>(pRequest);
      SetQualityOfServiceData(pQos->GetSendingFlowspec(), pQos->GetSendingFlowspecSize(),
                              pQos->GetReceivingFlowspec(), pQos->GetReceivingFlowspecSize());
      break;
    }
    case REQUEST_REMOVEFROMCONFERENCE:
      // The request runs on the party; its conference learns of the removal through it.
      if (CTSPICallAppearance* pConf = static_cast<RTRemoveFromConference*>(pRequest)->GetConferenceCall())
        pConf->OnRequestComplete(pRequest, lResult);
      break;
    case REQUEST_SETCALLTREATMENT:
      SetCallTreatmentID(static_cast<RTSetCallTreatment*>(pRequest)->GetCallTreatment());
      break;
    default:
      break;
  }
}

// ---- information the completions change ------------------------------------------------------

void CTSPICallAppearance::SetCallTreatmentID(DWORD dwCallTreatment) {
  CObjectLockGuard lock(this);
  // Setting the same treatment again raises no notice.
  if (m_CallInfo.dwCallTreatment == dwCallTreatment) return;
  m_CallInfo.dwCallTreatment = dwCallTreatment;
  OnCallInfoChange(LINECALLINFOSTATE_TREATMENT);
}

// Adds or removes mode bits in one terminal's word and leaves its other bits alone. With a word of
// 3 and dwModes 1, disabling gives 2, and enabling again gives 3.
void CTSPICallAppearance::SetTerminalModes(unsigned iTerminalID, DWORD dwModes, bool fEnable) {
  CObjectLockGuard lock(this);
  // An id beyond the table touches no word, since the vector is not grown here.
  if (iTerminalID < m_arrTerminalModes.size()) {
    DWORD& dwWord = m_arrTerminalModes[iTerminalID];
    dwWord = fEnable ? (dwWord | dwModes) : (dwWord & ~dwModes);
  }
  OnCallInfoChange(LINECALLINFOSTATE_TERMINAL);
}

void CTSPICallAppearance::RemoveUserUserInfo() {
  CObjectLockGuard lock(this);
  if (m_lstUserUserInfo.empty()) return;
  // New blocks are added at the back, so the front one is the oldest and goes first.
  m_lstUserUserInfo.pop_front();
  // If another block is waiting, TAPI is told so that it can be read next. After the last one
  // there is nothing to release, so the feature bit is cleared.
  if (!m_lstUserUserInfo.empty())
    OnCallInfoChange(LINECALLINFOSTATE_USERUSERINFO);
  else
    m_CallStatus.dwCallFeatures &= ~LINECALLFEATURE_RELEASEUSERUSERINFO;
}
