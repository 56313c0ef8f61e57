/*
 * Builds the conference and transfer requests and undoes their preparations when they fail. The
 * calls involved are linked or created before the request completes, so on a nonzero result
 * Complete runs OnFailure, which discards the calls set up for the operation and clears conference
 * owners. This happens after the line, address and call have been notified and before blocked
 * waiters wake.
 */
#include "rt_conference.h"

#include <utility>

#include "address.h"
#include "call.h"
#include "rt_undo.h"

RTAddToConference::RTAddToConference(CTSPICallAppearance* pConfCall, DRV_REQUESTID dwRequestID,
                                     CTSPICallAppearance* pConsultCall)
    : RTAddToConference(u"lineAddToConference", pConfCall, dwRequestID, pConsultCall) {}

// Shared with the prepare variant, which passes its own name. The conference call owns the
// request, and the consultation call is a parameter.
RTAddToConference::RTAddToConference(LPCWSTR pszName, CTSPICallAppearance* pConfCall, DRV_REQUESTID dwRequestID,
                                     CTSPICallAppearance* pConsultCall)
    : CTSPIRequest(pszName), m_pConfCall(pConfCall), m_pConsultCall(pConsultCall) {
  Init(nullptr, nullptr, pConfCall, REQUEST_ADDTOCONFERENCE, dwRequestID);
}

RTPrepareAddToConference::RTPrepareAddToConference(CTSPICallAppearance* pConfCall, CTSPICallAppearance* pConsultCall,
                                                   DRV_REQUESTID dwRequestID, CallParamsCopy callParams)
    : RTAddToConference(u"linePrepareAddToConference", pConfCall, dwRequestID, pConsultCall),
      m_pCallParams(std::move(callParams)) {
  // The base constructor has already run Init with REQUEST_ADDTOCONFERENCE, so the type is
  // replaced afterwards.
  SetRequestType(REQUEST_PREPAREADDTOCONFERENCE);
}

void RTPrepareAddToConference::OnFailure(LONG /*lResult*/) { rt_undo::DiscardCall(GetConsultationCall()); }

// Here the leaving call owns the request, not the conference.
RTRemoveFromConference::RTRemoveFromConference(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID,
                                               CTSPICallAppearance* pConfCall)
    : CTSPIRequest(u"lineRemoveFromConference"), m_pConfCall(pConfCall) {
  Init(nullptr, nullptr, pCall, REQUEST_REMOVEFROMCONFERENCE, dwRequestID);
}

RTSetupConference::RTSetupConference(CTSPICallAppearance* pConfCall, CTSPICallAppearance* pCall,
                                     CTSPICallAppearance* pConsultCall, DRV_REQUESTID dwRequestID,
                                     DWORD dwNumParties, CallParamsCopy callParams)
    : CTSPIRequest(u"lineSetupConference"),
      m_pConfCall(pConfCall),
      m_pCall(pCall),
      m_pConsultCall(pConsultCall),
      m_dwNumParties(dwNumParties),
      m_pCallParams(std::move(callParams)) {
  Init(nullptr, nullptr, pConfCall, REQUEST_SETUPCONFERENCE, dwRequestID);
}

// Drops the consultation call, but only detaches the original call from the conference, since that
// call existed before. The conference call goes last.
void RTSetupConference::OnFailure(LONG /*lResult*/) {
  rt_undo::DiscardCall(m_pConsultCall);
  // Null when the conference is set up without an existing call.
  if (m_pCall != nullptr) m_pCall->SetConferenceOwner(nullptr);
  if (m_pConfCall == nullptr) return;
  // TAPI already knows a conference call that took a state: it must see it end.
  if (m_pConfCall->HasTakenFirstState())
    m_pConfCall->SetCallState(LINECALLSTATE_IDLE);
  else if (CTSPIAddressInfo* pAddr = m_pConfCall->GetAddressOwner())
    pAddr->RemoveCallAppearance(m_pConfCall);
}

RTSetupTransfer::RTSetupTransfer(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID,
                                 CTSPICallAppearance* pConsultCall, CallParamsCopy callParams)
    : CTSPIRequest(u"lineSetupTransfer"), m_pConsultCall(pConsultCall), m_pCallParams(std::move(callParams)) {
  Init(nullptr, nullptr, pCall, REQUEST_SETUPTRANSFER, dwRequestID);
}

// Only the consultation call is discarded; the call being transferred is left as it is.
void RTSetupTransfer::OnFailure(LONG /*lResult*/) { rt_undo::DiscardCall(m_pConsultCall); }

RTCompleteTransfer::RTCompleteTransfer(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID,
                                       CTSPICallAppearance* pConsultCall, CTSPICallAppearance* pConfCall,
                                       DWORD dwTransferMode)
    : CTSPIRequest(u"lineCompleteTransfer"),
      m_pConsultCall(pConsultCall),
      m_pConfCall(pConfCall),
      m_dwTransferMode(dwTransferMode) {
  Init(nullptr, nullptr, pCall, REQUEST_COMPLETETRANSFER, dwRequestID);
}

// Unlike a failed setup, this keeps the consultation call: only the conference call is discarded,
// and both remaining calls lose their conference owner so that neither points to it.
void RTCompleteTransfer::OnFailure(LONG /*lResult*/) {
  rt_undo::DiscardCall(m_pConfCall);
  if (CTSPICallAppearance* pCall = GetCallInfo()) pCall->SetConferenceOwner(nullptr);
  if (m_pConsultCall != nullptr) m_pConsultCall->SetConferenceOwner(nullptr);
}
