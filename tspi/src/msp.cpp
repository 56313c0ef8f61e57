// CMSPDriver: a media-service binding and its way back to the owning address.
#include "msp.h"

#include "address.h"
#include "platform/format.h"
#include "tracelog.h"

// Ties an owning address to TAPI's handle for a media-service binding, passes Close on to that
// address and refuses incoming media data.
CMSPDriver::CMSPDriver(CTSPIAddressInfo* pAddr, HTAPIMSPLINE htMSPLine)
    : CTSPIBaseObject(OBJCLASS_MSPDRIVER), m_pAddr(pAddr), m_htMSPLine(htMSPLine) {}

std::u16string CMSPDriver::Dump() const {
  return platform::FormatW(u"MSP 0x%p of address 0x%p, TAPI 0x%p", static_cast<const void*>(this),
                           static_cast<const void*>(m_pAddr), static_cast<const void*>(m_htMSPLine));
}

HTAPIMSPLINE CMSPDriver::GetTapiHandle() const {
  TSP_ASSERT(m_htMSPLine != NULL);
  return m_htMSPLine;
}

LONG CMSPDriver::ReceiveData(CTSPICallAppearance*, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }

// The address does the closing and its result is returned unchanged; a binding without an address
// fails instead.
LONG CMSPDriver::Close() { return m_pAddr != nullptr ? m_pAddr->CloseMSPInstance(this) : LINEERR_OPERATIONFAILED; }
