// Requests that carry user-user information: lineAccept, lineAnswer, lineDrop,
// lineSendUserUserInfo, and lineReleaseUserUserInfo which releases it.
#pragma once

#include "rt_common.h"

class CTSPICallAppearance;

// The copy of the caller's user-user information (empty when none was given).
class RTUserUserInfo : public CTSPIRequest {
 public:
  const SIZEDDATA& GetUserUserInfo() const { return m_UserUserInfo; }
  LPCVOID GetUserUserInfoPointer() const { return m_UserUserInfo.GetPtr(); }
  DWORD GetUserUserInfoSize() const { return m_UserUserInfo.GetSize(); }

 protected:
  RTUserUserInfo(LPCWSTR pszName, CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, DWORD dwRequestType,
                 LPCVOID lpUserUserInfo, DWORD dwSize);

 private:
  SIZEDDATA m_UserUserInfo;
};

class RTAccept : public RTUserUserInfo {
 public:
  RTAccept(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPCVOID lpUserUserInfo, DWORD dwSize);
};

class RTAnswer : public RTUserUserInfo {
 public:
  RTAnswer(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPCVOID lpUserUserInfo, DWORD dwSize);
};

class RTDropCall : public RTUserUserInfo {
 public:
  // lineDrop from TAPI.
  RTDropCall(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPCVOID lpUserUserInfo, DWORD dwSize);
  // A drop the call makes of itself (closing line): no request id, nothing to send.
  explicit RTDropCall(CTSPICallAppearance* pCall);

  // True for the call's own drop.
  bool IsCallDrop() const { return m_fCallDrop; }
  // Whether the call clears its drop-pending mark when this drop succeeds. Off unless the
  // creator asks for it: a dropped call then cannot be dropped a second time.
  bool ClearsDropPendingOnSuccess() const { return m_fClearDropPending; }
  void SetClearsDropPendingOnSuccess(bool fClear) { m_fClearDropPending = fClear; }

  // A failed drop leaves the call droppable again.
  void OnFailure(LONG lResult) override;

 private:
  bool m_fCallDrop;
  bool m_fClearDropPending = false;
};

class RTSendUserInfo : public RTUserUserInfo {
 public:
  RTSendUserInfo(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPCVOID lpUserUserInfo, DWORD dwSize);
};

class RTReleaseUserInfo : public CTSPIRequest {
 public:
  RTReleaseUserInfo(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID);
};
