// Requests that act on one call: hold and retrieve, park, call completion, call parameters,
// call data, quality of service and call treatment.
#pragma once

#include <string>

#include "rt_common.h"

class CTSPICallAppearance;
class CTSPILineConnection;

class RTHold : public CTSPIRequest {
 public:
  RTHold(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID);
};

class RTUnhold : public CTSPIRequest {
 public:
  RTUnhold(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID);
};

class RTSecureCall : public CTSPIRequest {
 public:
  RTSecureCall(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID);
};

class RTSwapHold : public CTSPIRequest {
 public:
  RTSwapHold(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, CTSPICallAppearance* pHeldCall);
  CTSPICallAppearance* GetHoldCall() const { return m_pHeldCall; }

 private:
  CTSPICallAppearance* m_pHeldCall;
};

// The non-directed address buffer is TAPI's: the handler writes the park address into it
// before it completes the request.
class RTPark : public CTSPIRequest {
 public:
  RTPark(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, DWORD dwParkMode, const std::u16string& strDirAddress,
         LPVARSTRING lpNonDirAddress);
  DWORD GetParkMode() const { return m_dwParkMode; }
  const std::u16string& GetDirectedAddress() const { return m_strDirAddress; }
  LPVARSTRING GetNonDirectedAddress() const { return m_lpNonDirAddress; }

 private:
  DWORD m_dwParkMode;
  std::u16string m_strDirAddress;
  LPVARSTRING m_lpNonDirAddress;
};

class RTCompleteCall : public CTSPIRequest {
 public:
  RTCompleteCall(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, DWORD dwCompletionMode, DWORD dwMessageID);
  // The copy the line keeps in its list of call completions once the request completed: its
  // completion id names the request it was copied from.
  RTCompleteCall(const RTCompleteCall& src);
  RTCompleteCall& operator=(const RTCompleteCall&) = delete;

  DWORD GetCompletionID() const { return m_dwCompletionID; }
  DWORD GetCompletionMode() const { return m_dwCompletionMode; }
  DWORD GetMessageID() const { return m_dwMessageID; }

 private:
  DWORD m_dwCompletionID = 0;
  DWORD m_dwCompletionMode;
  DWORD m_dwMessageID;
};

class RTUncompleteCall : public CTSPIRequest {
 public:
  RTUncompleteCall(CTSPILineConnection* pLine, DRV_REQUESTID dwRequestID, DWORD dwCompletionID);
  DWORD GetCompletion() const { return m_dwCompletionID; }

 private:
  DWORD m_dwCompletionID;
};

// Always carries a full set of dial parameters: the caller's, or the call's current ones.
class RTSetCallParams : public CTSPIRequest {
 public:
  RTSetCallParams(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, DWORD dwBearerMode, DWORD dwMinRate,
                  DWORD dwMaxRate, const LINEDIALPARAMS* lpDialParams);
  DWORD GetBearerMode() const { return m_dwBearerMode; }
  DWORD GetMinRate() const { return m_dwMinRate; }
  DWORD GetMaxRate() const { return m_dwMaxRate; }
  const LINEDIALPARAMS& GetDialParams() const { return m_DialParams; }

 private:
  DWORD m_dwBearerMode;
  DWORD m_dwMinRate;
  DWORD m_dwMaxRate;
  LINEDIALPARAMS m_DialParams;
};

class RTSetCallData : public CTSPIRequest {
 public:
  RTSetCallData(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPCVOID lpCallData, DWORD dwSize);
  LPCVOID GetData() const { return m_CallData.GetPtr(); }
  DWORD GetSize() const { return m_CallData.GetSize(); }

 private:
  SIZEDDATA m_CallData;
};

class RTSetQualityOfService : public CTSPIRequest {
 public:
  RTSetQualityOfService(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPCVOID lpSendingFlowspec,
                        DWORD dwSendingSize, LPCVOID lpReceivingFlowspec, DWORD dwReceivingSize);
  LPCVOID GetSendingFlowspec() const { return m_SendingFlowspec.GetPtr(); }
  DWORD GetSendingFlowspecSize() const { return m_SendingFlowspec.GetSize(); }
  LPCVOID GetReceivingFlowspec() const { return m_ReceivingFlowspec.GetPtr(); }
  DWORD GetReceivingFlowspecSize() const { return m_ReceivingFlowspec.GetSize(); }

 private:
  SIZEDDATA m_SendingFlowspec;
  SIZEDDATA m_ReceivingFlowspec;
};

class RTSetCallTreatment : public CTSPIRequest {
 public:
  RTSetCallTreatment(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, DWORD dwCallTreatment);
  DWORD GetCallTreatment() const { return m_dwCallTreatment; }

 private:
  DWORD m_dwCallTreatment;
};
