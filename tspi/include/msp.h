// CMSPDriver: one media-service binding of an address (TAPI's MSP line). TAPI names it by
// HDRVMSPLINE; the address creates it (lineCreateMSPInstance), holds one reference in its driver
// list and drops it when TAPI closes the instance.
#pragma once

#include <string>

#include "baseobj.h"
#include "platform/tspi.h"

class CTSPIAddressInfo;
class CTSPICallAppearance;

class CMSPDriver : public CTSPIBaseObject {
 public:
  CMSPDriver(CTSPIAddressInfo* pAddr, HTAPIMSPLINE htMSPLine);

  std::u16string Dump() const override;
  CTSPIAddressInfo* GetAddressOwner() const { return m_pAddr; }
  // TAPI's handle of the MSP line; never null for a driver TAPI asked for.
  HTAPIMSPLINE GetTapiHandle() const;
  // Data for the media service, about a call or about the address.
  virtual LONG ReceiveData(CTSPICallAppearance* pCall, LPVOID pBuffer, DWORD dwSize);
  // lineCloseMSPInstance: the owning address lets go of the driver.
  virtual LONG Close();

 protected:
  ~CMSPDriver() override = default;

 private:
  CTSPIAddressInfo* m_pAddr;  // not counted: the address outlives its drivers
  HTAPIMSPLINE m_htMSPLine;
};
