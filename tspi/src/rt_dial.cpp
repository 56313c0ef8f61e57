/*
 * Builds the call requests that carry a list of numbers to dial. Each derived constructor fixes
 * its TAPI function name and request type, and the shared base stores the list and country code
 * before it calls Init. The numbers are read back by index. Make-call, pickup and unpark also undo
 * their call through rt_undo when the request fails; blind transfer, dial and redirect add no such
 * step.
 */
#include "rt_dial.h"

#include <utility>

#include "rt_undo.h"

RTDialInfo::RTDialInfo(LPCWSTR pszName, CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, DWORD dwRequestType,
                       const DialStringList& arrAddresses, DWORD dwCountryCode)
    : CTSPIRequest(pszName), m_arrAddresses(arrAddresses), m_dwCountryCode(dwCountryCode) {
  // Line and address are passed as null: the call is the only object these requests name.
  Init(nullptr, nullptr, pCall, dwRequestType, dwRequestID);
}

const DialStringEntry* RTDialInfo::GetDialableNumber(DWORD index) const {
  // Indexes start at 0: with two addresses, 0 and 1 give an entry and 2 gives null, so a caller
  // can count up until null. The pointer leads into m_arrAddresses and must not outlive it.
  return index < m_arrAddresses.size() ? &m_arrAddresses[index] : nullptr;
}

RTBlindTransfer::RTBlindTransfer(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID,
                                 const DialStringList& arrAddresses, DWORD dwCountryCode)
    : RTDialInfo(u"lineBlindTransfer", pCall, dwRequestID, REQUEST_BLINDTRANSFER, arrAddresses, dwCountryCode) {}

RTDial::RTDial(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses,
               DWORD dwCountryCode)
    : RTDialInfo(u"lineDial", pCall, dwRequestID, REQUEST_DIAL, arrAddresses, dwCountryCode) {}

RTMakeCall::RTMakeCall(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses,
                       DWORD dwCountryCode, CallParamsCopy callParams)
    : RTDialInfo(u"lineMakeCall", pCall, dwRequestID, REQUEST_MAKECALL, arrAddresses, dwCountryCode),
      m_pCallParams(std::move(callParams)) {}

// The result code plays no part: what decides is whether the call has taken its first state.
void RTMakeCall::OnFailure(LONG /*lResult*/) { rt_undo::DiscardCall(GetCallInfo()); }

// A picked-up or unparked call has no country of its own to dial in.
RTPickup::RTPickup(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses,
                   const std::u16string& strGroupID)
    : RTDialInfo(u"linePickup", pCall, dwRequestID, REQUEST_PICKUP, arrAddresses, 0), m_strGroupID(strGroupID) {}

void RTPickup::OnFailure(LONG /*lResult*/) { rt_undo::DiscardCall(GetCallInfo()); }

RTRedirect::RTRedirect(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses,
                       DWORD dwCountryCode)
    : RTDialInfo(u"lineRedirect", pCall, dwRequestID, REQUEST_REDIRECT, arrAddresses, dwCountryCode) {}

RTUnpark::RTUnpark(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses)
    : RTDialInfo(u"lineUnpark", pCall, dwRequestID, REQUEST_UNPARK, arrAddresses, 0) {}

void RTUnpark::OnFailure(LONG /*lResult*/) { rt_undo::DiscardCall(GetCallInfo()); }
