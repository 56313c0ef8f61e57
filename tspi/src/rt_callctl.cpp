/*
 * Builds the requests that act on an existing call, plus the one that cancels a call completion.
 * Each constructor stores its parameters and hands the call to Init, which takes a reference on it
 * and derives address and line from it, so neither is passed. None overrides a completion hook
 * here; the outcome reaches the owners through the base class's Complete.
 */
#include "rt_callctl.h"

#include "call.h"
#include "line.h"

RTHold::RTHold(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID) : CTSPIRequest(u"lineHold") {
  Init(nullptr, nullptr, pCall, REQUEST_HOLD, dwRequestID);
}

RTUnhold::RTUnhold(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID) : CTSPIRequest(u"lineUnhold") {
  Init(nullptr, nullptr, pCall, REQUEST_UNHOLD, dwRequestID);
}

RTSecureCall::RTSecureCall(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID) : CTSPIRequest(u"lineSecureCall") {
  Init(nullptr, nullptr, pCall, REQUEST_SECURECALL, dwRequestID);
}

// The request belongs to pCall: address, line and completion notice follow that call, while the
// held call is just a parameter.
RTSwapHold::RTSwapHold(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, CTSPICallAppearance* pHeldCall)
    : CTSPIRequest(u"lineSwapHold"), m_pHeldCall(pHeldCall) {
  Init(nullptr, nullptr, pCall, REQUEST_SWAPHOLD, dwRequestID);
}

// lpNonDirAddress is handed on as a pointer; its contents are neither read nor checked at this
// point.
RTPark::RTPark(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, DWORD dwParkMode,
               const std::u16string& strDirAddress, LPVARSTRING lpNonDirAddress)
    : CTSPIRequest(u"linePark"),
      m_dwParkMode(dwParkMode),
      m_strDirAddress(strDirAddress),
      m_lpNonDirAddress(lpNonDirAddress) {
  Init(nullptr, nullptr, pCall, REQUEST_PARK, dwRequestID);
}

// No completion id is set here, since only the copy constructor below derives one, from the handle
// of the request it copies.
RTCompleteCall::RTCompleteCall(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, DWORD dwCompletionMode,
                               DWORD dwMessageID)
    : CTSPIRequest(u"lineCompleteCall"), m_dwCompletionMode(dwCompletionMode), m_dwMessageID(dwMessageID) {
  Init(nullptr, nullptr, pCall, REQUEST_COMPLETECALL, dwRequestID);
}

// The completion id must fit TAPI's 32 bits and never name another completion: the source's
// registry handle is a serial number that is never issued twice (baseobj.h), not an address.
RTCompleteCall::RTCompleteCall(const RTCompleteCall& src)
    : CTSPIRequest(src),
      m_dwCompletionID(static_cast<DWORD>(src.GetHandle())),
      m_dwCompletionMode(src.m_dwCompletionMode),
      m_dwMessageID(src.m_dwMessageID) {}

// Belongs to the line itself, because a completion id names neither a call nor an address; on
// completion only the line is notified.
RTUncompleteCall::RTUncompleteCall(CTSPILineConnection* pLine, DRV_REQUESTID dwRequestID, DWORD dwCompletionID)
    : CTSPIRequest(u"lineUncompleteCall"), m_dwCompletionID(dwCompletionID) {
  Init(pLine, nullptr, nullptr, REQUEST_UNCOMPLETECALL, dwRequestID);
}

// Without lpDialParams the call's current dialing parameters are used, so the request carries a
// full set either way. That fallback reads pCall before Init runs, so pCall must not be null.
RTSetCallParams::RTSetCallParams(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, DWORD dwBearerMode,
                                 DWORD dwMinRate, DWORD dwMaxRate, const LINEDIALPARAMS* lpDialParams)
    : CTSPIRequest(u"lineSetCallParams"),
      m_dwBearerMode(dwBearerMode),
      m_dwMinRate(dwMinRate),
      m_dwMaxRate(dwMaxRate),
      m_DialParams(lpDialParams != nullptr ? *lpDialParams : pCall->GetCallInfoStruct().DialParams) {
  Init(nullptr, nullptr, pCall, REQUEST_SETCALLPARAMS, dwRequestID);
}

RTSetCallData::RTSetCallData(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPCVOID lpCallData, DWORD dwSize)
    : CTSPIRequest(u"lineSetCallData") {
  // Null data leaves the buffer empty whatever dwSize says.
  if (lpCallData != nullptr) m_CallData.SetPtr(lpCallData, dwSize);
  Init(nullptr, nullptr, pCall, REQUEST_SETCALLDATA, dwRequestID);
}

RTSetQualityOfService::RTSetQualityOfService(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID,
                                             LPCVOID lpSendingFlowspec, DWORD dwSendingSize,
                                             LPCVOID lpReceivingFlowspec, DWORD dwReceivingSize)
    : CTSPIRequest(u"lineSetQualityOfService") {
  // Each flowspec is tested separately, so a request may carry one direction and leave the other
  // empty.
  if (lpSendingFlowspec != nullptr) m_SendingFlowspec.SetPtr(lpSendingFlowspec, dwSendingSize);
  if (lpReceivingFlowspec != nullptr) m_ReceivingFlowspec.SetPtr(lpReceivingFlowspec, dwReceivingSize);
  Init(nullptr, nullptr, pCall, REQUEST_SETQUALITYOFSERVICE, dwRequestID);
}

RTSetCallTreatment::RTSetCallTreatment(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, DWORD dwCallTreatment)
    : CTSPIRequest(u"lineSetCallTreatment"), m_dwCallTreatment(dwCallTreatment) {
  Init(nullptr, nullptr, pCall, REQUEST_SETCALLTREATMENT, dwRequestID);
}
