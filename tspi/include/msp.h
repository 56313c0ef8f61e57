// CMSPDriver: the media-service binding of an address (TAPI 3.0 media service providers). TAPI
// names it by HDRVMSPLINE; the provider creates none until its addresses offer media services.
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
  HTAPIMSPLINE GetTapiHandle() const { return m_htMSPLine; }
  // Data for the media service, about a call or about the address.
  virtual LONG ReceiveData(CTSPICallAppearance* pCall, LPVOID pBuffer, DWORD dwSize);
  virtual LONG Close();

 protected:
  ~CMSPDriver() override = default;

 private:
  CTSPIAddressInfo* m_pAddr;
  HTAPIMSPLINE m_htMSPLine;
};
