#include "rt_userinfo.h"

#include "call.h"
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

RTDropCall::RTDropCall(CTSPICallAppearance* pCall)
    : RTUserUserInfo(u"lineDropCall", pCall, 0, REQUEST_DROPCALL, nullptr, 0), m_fCallDrop(true) {}

void RTDropCall::OnFailure(LONG /*lResult*/) {
  CTSPICallAppearance* pCall = GetCallInfo();
  if (pCall == nullptr) return;
  CObjectLockGuard lock(pCall);
  pCall->ClearCallFlags(CTSPICallAppearance::CALLFLAG_DROPPENDING);
}

RTSendUserInfo::RTSendUserInfo(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPCVOID lpUserUserInfo,
                               DWORD dwSize)
    : RTUserUserInfo(u"lineSendUserInfo", pCall, dwRequestID, REQUEST_SENDUSERINFO, lpUserUserInfo, dwSize) {}

RTReleaseUserInfo::RTReleaseUserInfo(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID)
    : CTSPIRequest(u"lineReleaseUserInfo") {
  Init(nullptr, nullptr, pCall, REQUEST_RELEASEUSERINFO, dwRequestID);
}
