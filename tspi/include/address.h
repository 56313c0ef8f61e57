// CTSPIAddressInfo: one address of a line: its calls, capabilities, status and the operations
// TAPI's address and agent functions reach.
//
// The device model fills in the behaviour; until then each operation answers as an address
// without the feature would.
#pragma once

#include <string>

#include "baseobj.h"
#include "platform/tspi.h"
#include "provider.h"

class CTSPILineConnection;
class CTSPICallAppearance;
class CTSPIRequest;

class CTSPIAddressInfo : public CTSPIBaseObject {
 public:
  CTSPIAddressInfo();

  std::u16string Dump() const override;
  virtual void Init(CTSPILineConnection* pLine, DWORD dwAddressID);
  // Told by a completing request that concerns this address.
  virtual void OnRequestComplete(CTSPIRequest* pRequest, LONG lResult);
  // Takes a call off the address (the device model keeps the call list; nothing to do here
  // until then).
  virtual void RemoveCallAppearance(CTSPICallAppearance* pCall);

  // ---- TAPI's address functions ----
  virtual LONG FillAddressCaps(DWORD dwTSPIVersion, DWORD dwExtVersion, LPLINEADDRESSCAPS lpAddressCaps);
  virtual LONG FillAddressStatus(LPLINEADDRESSSTATUS lpAddressStatus);
  virtual LONG GetID(const std::u16string& strDevClass, LPVARSTRING lpDeviceID, HANDLE hTargetProcess);
  virtual LONG CompleteTransfer(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID,
                                CTSPICallAppearance* pConsult, HTAPICALL htConfCall, LPHDRVCALL lphdConfCall,
                                DWORD dwTransferMode);
  virtual LONG Pickup(DRV_REQUESTID dwRequestID, HTAPICALL htCall, LPHDRVCALL lphdCall, DialStringList& list,
                      const std::u16string& strGroupID);
  virtual LONG Unpark(DRV_REQUESTID dwRequestID, HTAPICALL htCall, LPHDRVCALL lphdCall, DialStringList& list);
  virtual LONG DevSpecific(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPVOID lpParams, DWORD dwSize);
  virtual LONG CreateMSPInstance(HTAPIMSPLINE htMSPLine, LPHDRVMSPLINE lphdMSPLine);

  // ---- agent functions ----
  virtual LONG SetAgentGroup(DRV_REQUESTID dwRequestID, LPLINEAGENTGROUPLIST lpGroupList);
  virtual LONG SetAgentState(DRV_REQUESTID dwRequestID, DWORD dwState, DWORD dwNextState);
  virtual LONG SetAgentActivity(DRV_REQUESTID dwRequestID, DWORD dwActivity);
  virtual LONG GetAgentStatus(LPLINEAGENTSTATUS lpStatus);
  virtual LONG GetAgentCaps(LPLINEAGENTCAPS lpCaps);
  virtual LONG GetAgentActivityList(LPLINEAGENTACTIVITYLIST lpList);
  virtual LONG GetAgentGroupList(LPLINEAGENTGROUPLIST lpList);
  virtual LONG AgentSpecific(DRV_REQUESTID dwRequestID, DWORD dwAgentExtensionIDIndex, LPVOID lpParams,
                             DWORD dwSize);

  DWORD GetAddressID() const { return m_dwAddressID; }
  CTSPILineConnection* GetLineOwner() const { return m_pLine; }
  const LINEADDRESSSTATUS& GetAddressStatus() const { return m_AddressStatus; }
  LINEADDRESSSTATUS& GetAddressStatus() { return m_AddressStatus; }
  const LINEADDRESSCAPS& GetAddressCaps() const { return m_AddressCaps; }
  LINEADDRESSCAPS& GetAddressCaps() { return m_AddressCaps; }

 protected:
  ~CTSPIAddressInfo() override;

 private:
  CTSPILineConnection* m_pLine = nullptr;
  DWORD m_dwAddressID = 0;
  LINEADDRESSSTATUS m_AddressStatus{};
  LINEADDRESSCAPS m_AddressCaps{};
};
