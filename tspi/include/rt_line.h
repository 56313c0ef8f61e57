// Requests on a line or address: lineForward, lineSetTerminal, lineSetLineDevStatus.
#pragma once

#include "forwardlist.h"
#include "rt_common.h"

class CTSPIAddressInfo;
class CTSPICallAppearance;
class CTSPILineConnection;

// Owned by the address, or by the line when it forwards all addresses. The entries come with
// one reference each, which the request gives back when it is destroyed.
class RTForward : public CTSPIRequest {
 public:
  RTForward(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr, DRV_REQUESTID dwRequestID,
            ForwardEntryList arrForwardInfo, DWORD dwNumRingsNoAnswer, CTSPICallAppearance* pConsultCall,
            CallParamsCopy callParams);
  ~RTForward() override;

  const ForwardEntryList& GetForwardingInfo() const { return m_arrForwardInfo; }
  DWORD GetForwardingCount() const { return static_cast<DWORD>(m_arrForwardInfo.size()); }
  DWORD GetNoAnswerRingCount() const { return m_dwNumRings; }
  CTSPICallAppearance* GetConsultationCall() const { return m_pConsultCall; }
  LPLINECALLPARAMS GetCallParams() const { return AsCallParams(m_pCallParams); }
  // The consultation call was created for the request.
  void OnFailure(LONG lResult) override;

 private:
  ForwardEntryList m_arrForwardInfo;
  DWORD m_dwNumRings;
  CTSPICallAppearance* m_pConsultCall;
  CallParamsCopy m_pCallParams;
};

// Names the objects whose terminals change: the line, and the address or call when given.
class RTSetTerminal : public CTSPIRequest {
 public:
  RTSetTerminal(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall,
                DRV_REQUESTID dwRequestID, DWORD dwTerminalModes, DWORD dwTerminalID, bool fEnable);
  CTSPILineConnection* GetLine() const { return m_pLine; }
  CTSPIAddressInfo* GetAddress() const { return m_pAddr; }
  CTSPICallAppearance* GetCall() const { return m_pCallGiven; }
  DWORD GetTerminalModes() const { return m_dwTerminalModes; }
  DWORD GetTerminalID() const { return m_dwTerminalID; }
  bool GetEnable() const { return m_fEnable; }

 private:
  CTSPILineConnection* m_pLine;
  CTSPIAddressInfo* m_pAddr;
  CTSPICallAppearance* m_pCallGiven;
  DWORD m_dwTerminalModes;
  DWORD m_dwTerminalID;
  bool m_fEnable;
};

class RTSetLineDevStatus : public CTSPIRequest {
 public:
  RTSetLineDevStatus(CTSPILineConnection* pLine, DRV_REQUESTID dwRequestID, DWORD dwStatusBits, bool fSet);
  DWORD GetStatusBits() const { return m_dwStatusBits; }
  // True to set the bits, false to clear them.
  bool GetNewStatus() const { return m_fSet; }

 private:
  DWORD m_dwStatusBits;
  bool m_fSet;
};
