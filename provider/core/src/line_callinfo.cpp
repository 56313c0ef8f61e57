// CTSPLine: PBX call records onto TAPI calls, and the completion of line requests.
//
// A record names a PBX call handle; the device's handle table turns it into the call that
// stands for it, or the line creates one. An active record gives the call its peer party and
// a TAPI state derived from the signalling state, and may end a hold, retrieve or swap that
// waited for it; an inactive record takes the call to IDLE and ends what waited on it.
#include <optional>

#include "address.h"
#include "call_tsp.h"
#include "device_tsp.h"
#include "line_callinfo_waits.h"
#include "line_tsp.h"
#include "objlock.h"
#include "platform/format.h"
#include "request.h"
#include "rt_callctl.h"
#include "rt_conference.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace {

constexpr std::u16string_view kRemoteAlert = u"r-alert";

// NAME and ADDRESS for what is known; UNKNOWN when neither is.
DWORD PartyFlags(const std::u16string& number, const std::u16string& name) {
  DWORD dwFlags = 0;
  if (!name.empty()) dwFlags |= LINECALLPARTYID_NAME;
  if (!number.empty()) dwFlags |= LINECALLPARTYID_ADDRESS;
  return dwFlags != 0 ? dwFlags : LINECALLPARTYID_UNKNOWN;
}

// The name shown for the peer: its display name, else its H.323 name with its cn (composed in
// `composed`, so that the usual record shows a text of its own without a copy).
const std::u16string& PeerName(const PBXCallParty& peer, std::u16string& composed) {
  if (!peer.dn.empty() || peer.h323.empty()) return peer.dn;
  if (peer.cn.empty()) return peer.h323;
  composed = peer.h323 + u" (" + peer.cn + u")";
  return composed;
}

// The TAPI state a record's signalling state gives a call now in dwCurrent; none for a
// signalling state the PBX does not define.
std::optional<DWORD> StateFromSignalling(const PBXCallInfo& record, DWORD dwCurrent) {
  const bool fIncoming = record.dir != 0;
  const bool fRemoteAlert = record.msg == kRemoteAlert;
  switch (record.sigs) {
    case 0:
      return dwCurrent;
    case 1:
      if (fIncoming) return LINECALLSTATE_OFFERING;
      // The first setup record shows dial tone, the next ones dialling.
      return dwCurrent == LINECALLSTATE_DIALTONE || dwCurrent == LINECALLSTATE_DIALING ? LINECALLSTATE_DIALING
                                                                                        : LINECALLSTATE_DIALTONE;
    case 2:
      return LINECALLSTATE_DIALING;
    case 3:
      return fIncoming ? dwCurrent : LINECALLSTATE_PROCEEDING;
    case 4:
      if (!fIncoming) return LINECALLSTATE_RINGBACK;
      return fRemoteAlert ? LINECALLSTATE_RINGBACK : LINECALLSTATE_ACCEPTED;
    case 5:
      return fRemoteAlert ? LINECALLSTATE_RINGBACK : LINECALLSTATE_CONNECTED;
    case 6:
    case 7:
      return LINECALLSTATE_DISCONNECTED;
    default:
      return std::nullopt;
  }
}

// With the object lock held (OnCallInfo).
CTSPCall* FindCallByHandle(const CTSPDevice& device, DWORD dwHandle) {
  return dynamic_cast<CTSPCall*>(device.FindThingHeld(dwHandle, kThingCall).pObject);
}

// A call for a record whose handle nobody knows: on address 0, under the record's handle, with
// the line's own party on the side the record's direction gives.
CTSPCall* CreateCallFor(CTSPLine& line, const PBXCallInfo& record) {
  CTSPIAddressInfo* pAddr = line.GetAddress(0);
  if (pAddr == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot find primary address on '%s' for new call", line.Dump().c_str());
    return nullptr;
  }
  CTSPICallAppearance* pNew = pAddr->CreateCallAppearance(nullptr, 0, LINECALLORIGIN_UNKNOWN, LINECALLREASON_UNKNOWN);
  auto* pCall = dynamic_cast<CTSPCall*>(pNew);
  if (pCall == nullptr) {
    if (pNew != nullptr) pAddr->RemoveCallAppearance(pNew);
    DebugTrace(TRC_ERRORS, u"ZOR::Call: cannot create new call on '%s'", line.Dump().c_str());
    return nullptr;
  }
  const auto dwHandle = static_cast<DWORD>(record.call);
  pCall->SetCallReason(LINECALLREASON_DIRECT);
  pCall->SetPBXCallHandle(dwHandle);
  pCall->SetTraceNames(u"CTSPCall", platform::FormatW(u"0x%x", dwHandle));
  const DWORD dwOwnFlags = PartyFlags(line.GetE164(), line.GetCn());
  if (record.dir != 0) {
    pCall->SetCallOrigin(LINECALLORIGIN_INBOUND);
    pCall->SetCalledID(dwOwnFlags, line.GetE164().c_str(), line.GetCn().c_str());
  } else {
    pCall->SetCallOrigin(LINECALLORIGIN_OUTBOUND);
    pCall->SetCallerID(dwOwnFlags, line.GetE164().c_str(), line.GetCn().c_str());
  }
  if (IsTraceLevelEnabled(TRC_CALLRESULTS)) DebugTrace(TRC_CALLRESULTS, u"ZOR::Call:created:%s", pCall->Dump().c_str());
  return pCall;
}

// A record of a call nobody knows while its user has a call waiting for a new leg in the
// record's direction may be that leg's first record: it waits for the call's handle, and the
// call's request feeds it on.
bool HoldForPendingCall(const CTSPDevice& device, const PBXCallInfo& record) {
  PendingCall* pPending = device.FindPendingCall(static_cast<DWORD>(record.user));
  if (pPending == nullptr || (pPending->dir != PendingCall::kEither && record.dir != pPending->dir)) return false;
  pPending->early.push_back(record);
  if (IsTraceLevelEnabled(TRC_PROVIDER))
    DebugTrace(TRC_PROVIDER, u"ZOR::Call: record of 0x%x waits for the call awaiting its leg: %s",
               static_cast<DWORD>(record.call), pPending->pCall->Dump().c_str());
  return true;
}

// `current` is the text of `pCurrent`, already built for the record's first line.
void TraceLineCalls(const CTSPLine& line, const CTSPICallAppearance* pCurrent, const std::u16string& current) {
  if (!IsTraceLevelEnabled(TRC_PROVIDER)) return;
  for (DWORD dwAddr = 0; dwAddr < line.GetAddressCount(); ++dwAddr) {
    const CTSPIAddressInfo* pAddr = line.GetAddress(dwAddr);
    const unsigned nCalls = pAddr->GetCallCount();
    DebugTrace(TRC_PROVIDER, u"           %d calls on %d", static_cast<int>(nCalls), static_cast<int>(dwAddr));
    for (unsigned i = 0; i < nCalls; ++i) {
      const CTSPICallAppearance* pCall = pAddr->GetCall(i);
      if (pCall == nullptr)
        DebugTrace(TRC_PROVIDER, u"               #%d %s", static_cast<int>(i), u"no call info available");
      else if (pCall == pCurrent)
        DebugTrace(TRC_PROVIDER, u"               #%d %s", static_cast<int>(i), current.c_str());
      else
        DebugTrace(TRC_PROVIDER, u"               #%d %s", static_cast<int>(i), pCall->Dump().c_str());
    }
  }
}

void ShowPeer(CTSPCall& call, const PBXCallInfo& record) {
  std::u16string composed;
  const std::u16string& name = PeerName(record.peer, composed);
  const DWORD dwFlags = PartyFlags(record.peer.e164, name);
  if (record.dir != 0)
    call.SetCallerID(dwFlags, record.peer.e164.c_str(), name.c_str());
  else
    call.SetCalledID(dwFlags, record.peer.e164.c_str(), name.c_str());
}

// This and the next run under the object lock the record's handling holds (OnUserCallInfo): the
// calls' states are read in place.
// The state the record gives: derived, or forced; remembered as the last PBX state before the
// hold flag shows ONHOLD over it. The call's text it traced goes to `dump` (empty when that
// level is off).
void ShowState(CTSPCall& call, const PBXCallInfo& record, std::u16string& dump) {
  const DWORD dwCurrent = call.GetCallStateHeld();
  DWORD dwState = dwCurrent;
  if (const std::optional<DWORD> derived = StateFromSignalling(record, dwCurrent))
    dwState = *derived;
  else
    DebugTrace(TRC_ERRORS, u"ZOR::Call: unknown sigstate %d for call %s", record.sigs, call.Dump().c_str());
  if (call.GetForcedState() != 0) dwState = call.GetForcedState();
  call.SetLastPBXState(dwState);
  if (record.calls == 1) dwState = LINECALLSTATE_ONHOLD;
  call.SetCallState(dwState, 0, 0, true);
  if (!IsTraceLevelEnabled(TRC_PROVIDER)) return;
  dump = call.Dump();
  DebugTrace(TRC_PROVIDER, u"ZOR::Call:CallInfo:%s", dump.c_str());
}

// The hold, retrieve and swap that this call's new state ends; true when one ended (its
// completion may have changed the call).
bool EndStateWaits(CTSPCall& call) {
  const bool fOnHold = call.GetCallStateHeld() == LINECALLSTATE_ONHOLD;
  bool fEnded = false;
  if (call.GetWait(CTSPCall::Wait::Unheld) != nullptr && !fOnHold) {
    if (IsTraceLevelEnabled(TRC_PROVIDER)) DebugTrace(TRC_PROVIDER, u"call now retrieved: %s", call.Dump().c_str());
    callinfo::CompleteWaitingRequest(call.TakeWait(CTSPCall::Wait::Unheld), 0);
    fEnded = true;
  }
  if (call.GetWait(CTSPCall::Wait::Held) != nullptr && fOnHold) {
    if (IsTraceLevelEnabled(TRC_PROVIDER)) DebugTrace(TRC_PROVIDER, u"call now on hold: %s", call.Dump().c_str());
    callinfo::CompleteWaitingRequest(call.TakeWait(CTSPCall::Wait::Held), 0);
    fEnded = true;
  }
  if (CTSPIRequest* pSwap = call.GetWait(CTSPCall::Wait::Swapped)) {
    const auto [pActive, pHeld] = callinfo::CallsOf(pSwap);
    if (pActive != nullptr && pHeld != nullptr && pActive->GetCallStateHeld() == LINECALLSTATE_ONHOLD &&
        pHeld->GetCallStateHeld() != LINECALLSTATE_ONHOLD) {
      if (IsTraceLevelEnabled(TRC_PROVIDER))
        DebugTrace(TRC_PROVIDER, u"calls now swapped: %s and %s", pActive->Dump().c_str(), pHeld->Dump().c_str());
      callinfo::ClearSlotOnCalls(pSwap, CTSPCall::Wait::Swapped);
      callinfo::CompleteWaitingRequest(pSwap, 0);
      fEnded = true;
    }
  }
  return fEnded;
}

void ApplyActiveRecord(CTSPLine& line, CTSPCall& call, const PBXCallInfo& record) {
  ShowPeer(call, record);
  std::u16string dump;
  ShowState(call, record, dump);
  // The text of the state line still shows the call unless a completion changed it.
  if (EndStateWaits(call) || dump.empty()) dump = IsTraceLevelEnabled(TRC_PROVIDER) ? call.Dump() : std::u16string();
  DebugTrace(TRC_PROVIDER, u"ZOR::Call::%s>::%s", record.msg.c_str(), dump.c_str());
  line.CallUpdateSet().Check(nullptr);
}

// A leg of a consultation transfer is gone. The transfer is done when both legs are; until
// then the dead leg stays alive with a reference of its own.
void EndTransferLeg(CTSPCall& call) {
  DebugTrace(TRC_PROVIDER, u"call transfer leg dies");
  CTSPIRequest* pTransfer = call.GetWait(CTSPCall::Wait::Transfered);
  const auto legs = callinfo::CallsOf(pTransfer);
  const auto isIdle = [](const CTSPCall* pLeg) {
    return pLeg == nullptr || pLeg->GetCallState() == LINECALLSTATE_IDLE;
  };
  if (!isIdle(legs[0]) || !isIdle(legs[1])) {
    DebugTrace(TRC_PROVIDER, u"call transfer still waiting for other call to become idle");
    call.KeepTransferReference();
    return;
  }
  DebugTrace(TRC_PROVIDER, u"call transfer both legs dead");
  callinfo::ClearSlotOnCalls(pTransfer, CTSPCall::Wait::Transfered);
  call.TakeWait(CTSPCall::Wait::Transfered);
  // The request holds a reference on its own call: read the legs before it completes.
  callinfo::CompleteWaitingRequest(pTransfer, 0);
  for (CTSPCall* pLeg : legs)
    if (pLeg != nullptr && pLeg != &call) pLeg->ReleaseTransferReference();
  call.ReleaseTransferReference();
}

void ApplyInactiveRecord(CTSPCall& call, const PBXCallInfo& record) {
  call.AddRef();
  const auto hold = CBaseObjectRef<CTSPCall>::Adopt(&call);
  call.SetCallState(LINECALLSTATE_IDLE, 0, 0, true);
  if (CTSPServiceProvider* pProvider = callinfo::Provider()) pProvider->RemoveConfLink(call.GetConferenceID());
  DebugTrace(TRC_PROVIDER, u"ZOR::Call::deleted: guid is %s", call.GetConferenceID().c_str());
  // One text of the call for the lines below, built again only where a completion may have
  // changed the call.
  const bool fResults = IsTraceLevelEnabled(TRC_CALLRESULTS);
  const bool fProvider = IsTraceLevelEnabled(TRC_PROVIDER);
  std::u16string dump = fResults || fProvider ? call.Dump() : std::u16string();
  if (fResults) {
    DebugTrace(TRC_CALLRESULTS, u"ZOR::Call::deleted:%s", dump.c_str());
    DebugTrace(TRC_CALLRESULTS, u"ZOR::Call::deleted:incremented refcnt=%d:%s", call.GetRefCount(), dump.c_str());
  }
  bool fChanged = true;
  if (call.GetWait(CTSPCall::Wait::Transfered) != nullptr) {
    EndTransferLeg(call);
  } else if (call.GetWait(CTSPCall::Wait::BTransfered) != nullptr) {
    DebugTrace(TRC_PROVIDER, u"dead leg of blind xfer");
    callinfo::CompleteWaitingRequest(call.TakeWait(CTSPCall::Wait::BTransfered), 0);
  } else {
    if (fProvider) DebugTrace(TRC_PROVIDER, u"ZOR::Call::%s::normal::%s", record.msg.c_str(), dump.c_str());
    fChanged = call.HasActiveWait();
    call.CompletePendingRequest();
  }
  if (fChanged && (fResults || fProvider)) dump = call.Dump();
  // Our own reference goes when `hold` does, just after.
  if (fResults) DebugTrace(TRC_CALLRESULTS, u"ZOR::Call::deleted:final refcnt=%d:%s", call.GetRefCount() - 1, dump.c_str());
  if (fProvider) DebugTrace(TRC_PROVIDER, u"ZOR::Call::%s>(del)::%s", record.msg.c_str(), dump.c_str());
}

}  // namespace

namespace callinfo {

CTSPServiceProvider* Provider() { return dynamic_cast<CTSPServiceProvider*>(CServiceProvider::g_pAppObject); }

CTSPLine* LineOf(const CTSPICallAppearance* pCall) {
  return pCall != nullptr ? dynamic_cast<CTSPLine*>(pCall->GetLineOwner()) : nullptr;
}

void FeedRecord(CTSPLine& line, CTSPCall* pCall, const PBXCallInfo& record) {
  if (pCall == nullptr) {
    line.OnUserCallInfo(nullptr, record);
    return;
  }
  // The record may take the call to IDLE and release it: it stays ours until the mirror ran.
  pCall->AddRef();
  const auto hold = CBaseObjectRef<CTSPCall>::Adopt(pCall);
  if (pCall->IsHidden()) {
    if (IsTraceLevelEnabled(TRC_STILLWAITING))
      DebugTrace(TRC_STILLWAITING, u"ignoring CI on call: is hidden: %s", pCall->Dump().c_str());
  } else {
    line.OnUserCallInfo(pCall, record);
  }
  if (CTSPCall* pMirror = pCall->GetMirror())
    if (CTSPLine* pMirrorLine = LineOf(pMirror)) pMirrorLine->OnUserCallInfo(pMirror, record);
}

}  // namespace callinfo

void CTSPLine::OnCallInfo(const PBXCallInfo& record) {
  // The frame's device of the line: set before the line's own set-up runs.
  const auto* pDevice = dynamic_cast<const CTSPDevice*>(GetDeviceInfo());
  if (pDevice == nullptr) return;
  CObjectLockGuard lock(this);
  const auto dwHandle = static_cast<DWORD>(record.call);
  CTSPCall* pCall = FindCallByHandle(*pDevice, dwHandle);
  if (pCall == nullptr) {
    // A waiting retrieve may bind the handle to the call it holds.
    NewCallSet().Check(&record);
    pCall = FindCallByHandle(*pDevice, dwHandle);
  }
  if (pCall == nullptr && HoldForPendingCall(*pDevice, record)) return;
  callinfo::FeedRecord(*this, pCall, record);
}

void CTSPLine::OnUserCallInfo(CTSPCall* pCall, const PBXCallInfo& record) {
  if (pCall == nullptr && (pCall = CreateCallFor(*this, record)) == nullptr) return;
  const std::u16string dump = IsTraceLevelEnabled(TRC_PROVIDER) ? pCall->Dump() : std::u16string();
  DebugTrace(TRC_PROVIDER, u"ZOR::Call::>%s::%s", record.msg.c_str(), dump.c_str());
  CObjectLockGuard lock(pCall);
  TraceLineCalls(*this, pCall, dump);
  if (!record.conf.empty())
    if (CTSPServiceProvider* pProvider = callinfo::Provider()) pProvider->switchConferenceID(pCall, record.conf);
  if (record.active)
    ApplyActiveRecord(*this, *pCall, record);
  else
    ApplyInactiveRecord(*pCall, record);
}

void CTSPLine::CompleteRequest(CTSPIRequest* pRequest, LONG lResult, bool fTellTapi, bool fRemove) {
  if (pRequest == nullptr) return CTSPIConnection::CompleteRequest(pRequest, lResult, fTellTapi, fRemove);
  // A pending set's reference may be the last one: the request stays until its completion ran.
  pRequest->AddRef();
  const auto keep = CBaseObjectRef<CTSPIRequest>::Adopt(pRequest);
  if (fRemove) {
    DebugTrace(TRC_PROVIDER, u"CTSPLine::CompleteRequest: removing pending request callback(s) - locking");
    CObjectLockGuard lockDevice(GetDeviceInfo());
    CObjectLockGuard lockLine(this);
    CObjectLockGuard lockCall(pRequest->GetCallInfo());
    DebugTrace(TRC_PROVIDER, u"CTSPLine::CompleteRequest: removing pending request callback(s) - locked");
    if (CTSPAllPendingRequests* pIndex = GetPendingIndex()) pIndex->Remove(pRequest);
    DebugTrace(TRC_PROVIDER, u"CTSPLine::CompleteRequest: removing pending request callback(s) - removed");
  }
  CTSPIConnection::CompleteRequest(pRequest, lResult, fTellTapi, fRemove);
}
