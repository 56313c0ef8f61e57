// CTSPICallHub: identity; the device model fills in the call list.
#include "callhub.h"

#include "platform/format.h"

CTSPICallHub::CTSPICallHub(DWORD dwCallID) : CTSPIBaseObject(OBJCLASS_CALLHUB), m_dwCallID(dwCallID) {}

std::u16string CTSPICallHub::Dump() const {
  return platform::FormatW(u"CallHub 0x%p CallID=0x%lx", static_cast<const void*>(this), m_dwCallID);
}
