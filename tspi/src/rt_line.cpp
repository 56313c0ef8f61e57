/*
 * Builds the line-level requests for forwarding, terminal routing and device status bits. Each
 * constructor stores its arguments first and then calls Init with the objects it concerns.
 * Forwarding alone has something to clean up: its entry list on destruction, and its consultation
 * call on failure.
 */
#include "rt_line.h"

#include <utility>

#include "address.h"
#include "call.h"
#include "line.h"
#include "rt_undo.h"

RTForward::RTForward(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr, DRV_REQUESTID dwRequestID,
                     ForwardEntryList arrForwardInfo, DWORD dwNumRingsNoAnswer, CTSPICallAppearance* pConsultCall,
                     CallParamsCopy callParams)
    : CTSPIRequest(u"lineForward"),
      m_arrForwardInfo(std::move(arrForwardInfo)),
      m_dwNumRings(dwNumRingsNoAnswer),
      m_pConsultCall(pConsultCall),
      m_pCallParams(std::move(callParams)) {
  // The call argument is null although a consultation call may exist; that one is reachable only
  // through m_pConsultCall.
  Init(pLine, pAddr, nullptr, REQUEST_FORWARD, dwRequestID);
}

// The list was moved in, so its entries are released here whether the request succeeded or failed.
RTForward::~RTForward() { ReleaseForwardEntries(m_arrForwardInfo); }

// A forward without a consultation call passes null, which DiscardCall ignores.
void RTForward::OnFailure(LONG /*lResult*/) { rt_undo::DiscardCall(m_pConsultCall); }

RTSetTerminal::RTSetTerminal(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall,
                             DRV_REQUESTID dwRequestID, DWORD dwTerminalModes, DWORD dwTerminalID, bool fEnable)
    : CTSPIRequest(u"lineSetTerminal"),
      m_pLine(pLine),
      m_pAddr(pAddr),
      m_pCallGiven(pCall),
      m_dwTerminalModes(dwTerminalModes),
      m_dwTerminalID(dwTerminalID),
      m_fEnable(fEnable) {
  Init(pLine, pAddr, pCall, REQUEST_SETTERMINAL, dwRequestID);
}

RTSetLineDevStatus::RTSetLineDevStatus(CTSPILineConnection* pLine, DRV_REQUESTID dwRequestID, DWORD dwStatusBits,
                                       bool fSet)
    : CTSPIRequest(u"lineSetLineDevStatus"), m_dwStatusBits(dwStatusBits), m_fSet(fSet) {
  Init(pLine, nullptr, nullptr, REQUEST_SETLINEDEVSTATUS, dwRequestID);
}
