// Requests that carry user-user information: lineAccept, lineAnswer, lineDrop,
// lineSendUserUserInfo, and lineReleaseUserUserInfo which releases it.
#pragma once

#include <vector>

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

  // A lineDrop asked for while this drop is under way rides on it: it sends nothing of its own
  // and TAPI learns this drop's result for it too, once this one completes. Takes the caller's
  // reference; call it under the object lock while the call names this drop as under way.
  void AddFollower(RTDropCall* pFollower);
  // TAPI learns lResult for this drop, which was never queued.
  void ReportUnqueued(LONG lResult);

 protected:
  // The call forgets this drop, and the drops that rode on it get its result.
  void OnCompleted(LONG lResult) override;
  // A drop that goes without completing is no longer under way either.
  ~RTDropCall() override;

 private:
  bool m_fCallDrop;
  bool m_fClearDropPending = false;
  std::vector<CBaseObjectRef<RTDropCall>> m_arrFollowers;  // object lock
};

class RTSendUserInfo : public RTUserUserInfo {
 public:
  RTSendUserInfo(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPCVOID lpUserUserInfo, DWORD dwSize);
};

class RTReleaseUserInfo : public CTSPIRequest {
 public:
  RTReleaseUserInfo(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID);
};
