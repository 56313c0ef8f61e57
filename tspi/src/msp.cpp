// CMSPDriver: identity; the device model fills in the media-service exchange.
#include "msp.h"

#include "platform/format.h"

CMSPDriver::CMSPDriver(CTSPIAddressInfo* pAddr, HTAPIMSPLINE htMSPLine)
    : CTSPIBaseObject(OBJCLASS_MSPDRIVER), m_pAddr(pAddr), m_htMSPLine(htMSPLine) {}

std::u16string CMSPDriver::Dump() const {
  return platform::FormatW(u"MSP 0x%p of address 0x%p", static_cast<const void*>(this),
                           static_cast<const void*>(m_pAddr));
}

LONG CMSPDriver::ReceiveData(CTSPICallAppearance*, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CMSPDriver::Close() { return 0; }
