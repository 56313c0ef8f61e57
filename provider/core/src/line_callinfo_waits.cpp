// The requests that wait for a change of a call: how a call that goes away ends them, how the
// legs of a consultation transfer keep each other, and the purge of a call after a lost PBX.
//
// A request that waits on two calls (a swap, a consultation transfer) is named in a slot of
// both. Whenever a request completes, by a record, a time-out or a cancellation of the queue,
// the slots of both its calls that name it are cleared, so no later record reads a finished
// request.
#include "line_callinfo_waits.h"

#include "line_tsp.h"
#include "objlock.h"
#include "pbx.h"
#include "request.h"
#include "rt_callctl.h"
#include "rt_conference.h"
#include "tracelog.h"

namespace callinfo {

void CompleteWaitingRequest(CTSPIRequest* pRequest, LONG lResult) {
  if (pRequest == nullptr) return;
  CTSPIConnection* pOwner = pRequest->GetConnectionInfo();
  if (auto* pLine = dynamic_cast<CTSPLine*>(pOwner))
    pLine->CompleteRequest(pRequest, lResult, true, true);
  else if (pOwner != nullptr)
    pOwner->CompleteRequest(pRequest, lResult, true, true);
}

std::array<CTSPCall*, 2> CallsOf(const CTSPIRequest* pRequest) {
  if (pRequest == nullptr) return {};
  const CTSPICallAppearance* pOther = nullptr;
  if (const auto* pSwap = dynamic_cast<const RTSwapHold*>(pRequest))
    pOther = pSwap->GetHoldCall();
  else if (const auto* pTransfer = dynamic_cast<const RTCompleteTransfer*>(pRequest))
    pOther = pTransfer->GetConsultationCall();
  // The request holds a reference on its own call; the other one may have gone meanwhile.
  if (pOther != nullptr && !IsLiveBaseObject(pOther, OBJCLASS_CALL)) pOther = nullptr;
  return {dynamic_cast<CTSPCall*>(pRequest->GetCallInfo()),
          const_cast<CTSPCall*>(dynamic_cast<const CTSPCall*>(pOther))};
}

void ClearSlotOnCalls(const CTSPIRequest* pRequest, CTSPCall::Wait slot) {
  for (CTSPCall* pCall : CallsOf(pRequest))
    if (pCall != nullptr && pCall->GetWait(slot) == pRequest) pCall->TakeWait(slot);
}

}  // namespace callinfo

namespace {

constexpr CTSPCall::Wait kSlotOrder[] = {CTSPCall::Wait::Held, CTSPCall::Wait::Unheld, CTSPCall::Wait::Swapped,
                                         CTSPCall::Wait::Transfered, CTSPCall::Wait::BTransfered};

bool IsTwoCallSlot(CTSPCall::Wait slot) {
  return slot == CTSPCall::Wait::Swapped || slot == CTSPCall::Wait::Transfered;
}

}  // namespace

void CTSPCall::CompletePendingRequest() {
  CObjectLockGuard lock(this);
  CTSPIRequest* pFirst = nullptr;
  for (const Wait slot : kSlotOrder) {
    CTSPIRequest* pRequest = GetWait(slot);
    if (pRequest == nullptr) continue;
    // Only the first one completes here; a two-call request that completes leaves the other
    // call's slot too. One that does not complete stays named on the other call, whose
    // handler's time-out then ends it.
    if (pFirst == nullptr) {
      pFirst = pRequest;
      if (IsTwoCallSlot(slot)) callinfo::ClearSlotOnCalls(pRequest, slot);
    }
    TakeWait(slot);
  }
  callinfo::CompleteWaitingRequest(pFirst, 0);
}

void CTSPCall::OnRequestComplete(CTSPIRequest* pRequest, LONG lResult) {
  CTSPICallAppearance::OnRequestComplete(pRequest, lResult);
  CObjectLockGuard lock(this);
  const auto calls = callinfo::CallsOf(pRequest);
  bool fTransferWaited = false;
  for (CTSPCall* pCall : calls) {
    if (pCall == nullptr) continue;
    for (const Wait slot : kSlotOrder) {
      if (pCall->GetWait(slot) != pRequest) continue;
      pCall->TakeWait(slot);
      fTransferWaited = fTransferWaited || slot == Wait::Transfered;
    }
  }
  if (!fTransferWaited) return;
  for (CTSPCall* pCall : calls)
    if (pCall != nullptr) pCall->ReleaseTransferReference();
}

void CTSPCall::KeepTransferReference() {
  CObjectLockGuard lock(this);
  if (m_fTransferReferenceKept) return;
  m_fTransferReferenceKept = true;
  AddRef();
}

bool CTSPCall::ReleaseTransferReference() {
  {
    CObjectLockGuard lock(this);
    if (!m_fTransferReferenceKept) return false;
    m_fTransferReferenceKept = false;
  }
  DecRef();
  return true;
}

CTSPIRequest* CTSPCall::ClearTransferWait() {
  CObjectLockGuard lock(this);
  CTSPIRequest* pTransfer = GetWait(Wait::Transfered);
  if (pTransfer == nullptr) return nullptr;
  const auto legs = callinfo::CallsOf(pTransfer);
  callinfo::ClearSlotOnCalls(pTransfer, Wait::Transfered);
  TakeWait(Wait::Transfered);
  // Keep this call alive while the legs give their kept references back.
  AddRef();
  const auto hold = CBaseObjectRef<CTSPCall>::Adopt(this);
  for (CTSPCall* pLeg : legs)
    if (pLeg != nullptr && pLeg != this) pLeg->ReleaseTransferReference();
  ReleaseTransferReference();
  return pTransfer;
}

// The call's handle as it was registered, not hidden, and an inactive record fed straight to
// it: it goes IDLE even when its handle is 0 or the device's table no longer names it.
void CTSPCall::Purge() {
  CTSPLine* pLine = callinfo::LineOf(this);
  if (pLine == nullptr) return;
  CObjectLockGuard lock(this);
  SetOperatingHandle(GetPBXCallHandle());
  SetHidden(false);
  PBXCallInfo record;
  record.call = static_cast<int>(GetPBXCallHandle());
  record.active = false;
  callinfo::FeedRecord(*pLine, this, record);
}
