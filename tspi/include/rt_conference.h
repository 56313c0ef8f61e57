// Requests that join calls: conferences and transfers. The conference, consultation and
// related calls they name are plain pointers: a request holds a reference only on its own
// call.
#pragma once

#include "rt_common.h"

class CTSPICallAppearance;

// lineAddToConference: the owner is the conference call.
class RTAddToConference : public CTSPIRequest {
 public:
  RTAddToConference(CTSPICallAppearance* pConfCall, DRV_REQUESTID dwRequestID, CTSPICallAppearance* pConsultCall);
  CTSPICallAppearance* GetConferenceCall() const { return m_pConfCall; }
  CTSPICallAppearance* GetConsultationCall() const { return m_pConsultCall; }

 protected:
  // For linePrepareAddToConference, which is built as an add-to-conference request.
  RTAddToConference(LPCWSTR pszName, CTSPICallAppearance* pConfCall, DRV_REQUESTID dwRequestID,
                    CTSPICallAppearance* pConsultCall);

 private:
  CTSPICallAppearance* m_pConfCall;
  CTSPICallAppearance* m_pConsultCall;
};

// Built through RTAddToConference's construction (so its creation trace shows type 2), then
// typed as linePrepareAddToConference for its queue and handler.
class RTPrepareAddToConference : public RTAddToConference {
 public:
  RTPrepareAddToConference(CTSPICallAppearance* pConfCall, CTSPICallAppearance* pConsultCall,
                           DRV_REQUESTID dwRequestID, CallParamsCopy callParams);
  LPLINECALLPARAMS GetCallParams() const { return AsCallParams(m_pCallParams); }
  // The consultation call was created for the request.
  void OnFailure(LONG lResult) override;

 private:
  CallParamsCopy m_pCallParams;
};

// lineRemoveFromConference: the owner is the call to remove, so the request runs on its line.
class RTRemoveFromConference : public CTSPIRequest {
 public:
  RTRemoveFromConference(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, CTSPICallAppearance* pConfCall);
  CTSPICallAppearance* GetConferenceCall() const { return m_pConfCall; }

 private:
  CTSPICallAppearance* m_pConfCall;
};

// lineSetupConference: the owner is the new conference call; the call it is set up from may be
// none.
class RTSetupConference : public CTSPIRequest {
 public:
  RTSetupConference(CTSPICallAppearance* pConfCall, CTSPICallAppearance* pCall, CTSPICallAppearance* pConsultCall,
                    DRV_REQUESTID dwRequestID, DWORD dwNumParties, CallParamsCopy callParams);
  CTSPICallAppearance* GetConferenceCall() const { return m_pConfCall; }
  CTSPICallAppearance* GetOriginalCall() const { return m_pCall; }
  CTSPICallAppearance* GetConsultationCall() const { return m_pConsultCall; }
  DWORD GetPartyCount() const { return m_dwNumParties; }
  LPLINECALLPARAMS GetCallParams() const { return AsCallParams(m_pCallParams); }
  // The consultation call is going away while the request waits.
  void ForgetConsultationCall() { m_pConsultCall = nullptr; }
  // Undoes the conference set-up: both new calls go, the call leaves the conference.
  void OnFailure(LONG lResult) override;

 private:
  CTSPICallAppearance* m_pConfCall;
  CTSPICallAppearance* m_pCall;
  CTSPICallAppearance* m_pConsultCall;
  DWORD m_dwNumParties;
  CallParamsCopy m_pCallParams;
};

class RTSetupTransfer : public CTSPIRequest {
 public:
  RTSetupTransfer(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, CTSPICallAppearance* pConsultCall,
                  CallParamsCopy callParams);
  CTSPICallAppearance* GetConsultationCall() const { return m_pConsultCall; }
  LPLINECALLPARAMS GetCallParams() const { return AsCallParams(m_pCallParams); }
  void ForgetConsultationCall() { m_pConsultCall = nullptr; }
  void OnFailure(LONG lResult) override;

 private:
  CTSPICallAppearance* m_pConsultCall;
  CallParamsCopy m_pCallParams;
};

class RTCompleteTransfer : public CTSPIRequest {
 public:
  // pConfCall is none for a plain transfer.
  RTCompleteTransfer(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, CTSPICallAppearance* pConsultCall,
                     CTSPICallAppearance* pConfCall, DWORD dwTransferMode);
  CTSPICallAppearance* GetConsultationCall() const { return m_pConsultCall; }
  CTSPICallAppearance* GetConferenceCall() const { return m_pConfCall; }
  DWORD GetTransferMode() const { return m_dwTransferMode; }
  // The conference call was created for the request; both calls leave it.
  void OnFailure(LONG lResult) override;

 private:
  CTSPICallAppearance* m_pConsultCall;
  CTSPICallAppearance* m_pConfCall;
  DWORD m_dwTransferMode;
};
