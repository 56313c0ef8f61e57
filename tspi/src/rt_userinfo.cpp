/*
 * Builds the call requests that may carry user-user information, and manages the life of a drop
 * request. Further drops can be attached as followers to the one under way; when that one
 * completes, each follower is reported to the device with the same result. The drop state on the
 * call, its pending flag and the drop under way, is changed here under the call's lock.
 */
#include "rt_userinfo.h"

#include "call.h"
#include "device.h"
#include "line.h"
#include "objlock.h"

RTUserUserInfo::RTUserUserInfo(LPCWSTR pszName, CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID,
                               DWORD dwRequestType, LPCVOID lpUserUserInfo, DWORD dwSize)
    : CTSPIRequest(pszName) {
  // A size without data is no information at all.
  if (lpUserUserInfo != nullptr) m_UserUserInfo.SetPtr(lpUserUserInfo, dwSize);
  Init(nullptr, nullptr, pCall, dwRequestType, dwRequestID);
}

RTAccept::RTAccept(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPCVOID lpUserUserInfo, DWORD dwSize)
    : RTUserUserInfo(u"lineAccept", pCall, dwRequestID, REQUEST_ACCEPT, lpUserUserInfo, dwSize) {}

RTAnswer::RTAnswer(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPCVOID lpUserUserInfo, DWORD dwSize)
    : RTUserUserInfo(u"lineAnswer", pCall, dwRequestID, REQUEST_ANSWER, lpUserUserInfo, dwSize) {}

RTDropCall::RTDropCall(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPCVOID lpUserUserInfo, DWORD dwSize)
    : RTUserUserInfo(u"lineDropCall", pCall, dwRequestID, REQUEST_DROPCALL, lpUserUserInfo, dwSize),
      m_fCallDrop(false) {}

// A drop with no request ID and no user information; m_fCallDrop tells it from one built with a
// caller's request ID.
RTDropCall::RTDropCall(CTSPICallAppearance* pCall)
    : RTUserUserInfo(u"lineDropCall", pCall, 0, REQUEST_DROPCALL, nullptr, 0), m_fCallDrop(true) {}

RTDropCall::~RTDropCall() {
  // Refused by the device, or still queued on a line that goes: the drop never happened, and
  // the call may be dropped again.
  CTSPICallAppearance* pCall = GetCallInfo();
  if (pCall == nullptr) return;
  CObjectLockGuard lock(pCall);
  // The flag goes only if ForgetDropUnderWay says true, and under the same lock, so that no other
  // thread sees one changed without the other.
  if (pCall->ForgetDropUnderWay(this)) pCall->ClearCallFlags(CTSPICallAppearance::CALLFLAG_DROPPENDING);
}

void RTDropCall::OnFailure(LONG /*lResult*/) {
  CTSPICallAppearance* pCall = GetCallInfo();
  if (pCall == nullptr) return;
  CObjectLockGuard lock(pCall);
  // Cleared at once on failure rather than when the request is destroyed, which may be later if
  // others still hold it.
  pCall->ClearCallFlags(CTSPICallAppearance::CALLFLAG_DROPPENDING);
}

void RTDropCall::AddFollower(RTDropCall* pFollower) {
  // No lock is taken here, while OnCompleted empties this list under the call's lock: the caller
  // should hold that lock.
  m_arrFollowers.push_back(CBaseObjectRef<RTDropCall>::Adopt(pFollower));
}

void RTDropCall::OnCompleted(LONG lResult) {
  CTSPICallAppearance* pCall = GetCallInfo();
  if (pCall == nullptr) return;
  std::vector<CBaseObjectRef<RTDropCall>> followers;
  {
    // One step with the call's forgetting: a drop asked for from here on finds none under way.
    CObjectLockGuard lock(pCall);
    pCall->ForgetDropUnderWay(this);
    // The swap empties the member and lets the reports below run without the lock. The local
    // vector keeps the followers referenced until the last one is reported.
    followers.swap(m_arrFollowers);
  }
  for (const auto& follower : followers) follower->ReportUnqueued(lResult);
}

// Hands the result straight to the device, with this request as the one completed. If the line or
// its device is missing, nothing is reported.
void RTDropCall::ReportUnqueued(LONG lResult) {
  CTSPILineConnection* pLine = GetLineOwner();
  CTSPIDevice* pDevice = pLine != nullptr ? pLine->GetDeviceInfo() : nullptr;
  if (pDevice != nullptr) pDevice->OnAsynchRequestComplete(lResult, this);
}

RTSendUserInfo::RTSendUserInfo(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPCVOID lpUserUserInfo,
                               DWORD dwSize)
    : RTUserUserInfo(u"lineSendUserInfo", pCall, dwRequestID, REQUEST_SENDUSERINFO, lpUserUserInfo, dwSize) {}

RTReleaseUserInfo::RTReleaseUserInfo(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID)
    : CTSPIRequest(u"lineReleaseUserInfo") {
  Init(nullptr, nullptr, pCall, REQUEST_RELEASEUSERINFO, dwRequestID);
}
