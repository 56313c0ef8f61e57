// The entry layer's handle checks.
#include "address.h"
#include "baseobj.h"
#include "call.h"
#include "entry.h"
#include "line.h"
#include "msp.h"
#include "phone.h"
#include "provider.h"

// Turns the handles and device ids TAPI passes in into references to live objects of the expected
// class. A handle is looked up directly, while a device id is first exchanged for a handle by the
// provider and then takes the same path. An empty reference tells the caller to answer its own
// error code. The IsBad checks test a bare pointer and hand back no reference.
CBaseObjectRef<CTSPILineConnection> LineFromHandle(HDRVLINE hdLine) {
  return ReferenceFromHandle<CTSPILineConnection>(hdLine, OBJCLASS_CONNECTION);
}

CBaseObjectRef<CTSPIPhoneConnection> PhoneFromHandle(HDRVPHONE hdPhone) {
  return ReferenceFromHandle<CTSPIPhoneConnection>(hdPhone, OBJCLASS_CONNECTION);
}

CBaseObjectRef<CTSPICallAppearance> CallFromHandle(HDRVCALL hdCall) {
  auto call = ReferenceFromHandle<CTSPICallAppearance>(hdCall, OBJCLASS_CALL);
  // A released call stays registered until the library timer frees it; TAPI's handle to it is
  // stale all the same.
  if (call && call->HasBeenDeleted()) {
    // Traced like a handle of the wrong kind, so callers see one failure for both; the reference
    // just taken is dropped on return.
    TraceWrongObjectKind(reinterpret_cast<ULONG_PTR>(hdCall), OBJCLASS_CALL);
    return {};
  }
  return call;
}

CBaseObjectRef<CMSPDriver> MSPFromHandle(HDRVMSPLINE hdMSPLine) {
  return ReferenceFromHandle<CMSPDriver>(hdMSPLine, OBJCLASS_MSPDRIVER);
}

CBaseObjectRef<CTSPILineConnection> LineFromDeviceId(DWORD dwDeviceID) {
  const ULONG_PTR hLine = GetSP()->GetLineHandleFromDeviceID(dwDeviceID);
  // Zero stands for an id without a line, so it is answered before any registry lookup.
  if (hLine == 0) return {};
  return ReferenceFromHandle<CTSPILineConnection>(hLine, OBJCLASS_CONNECTION);
}

CBaseObjectRef<CTSPIPhoneConnection> PhoneFromDeviceId(DWORD dwDeviceID) {
  const ULONG_PTR hPhone = GetSP()->GetPhoneHandleFromDeviceID(dwDeviceID);
  if (hPhone == 0) return {};
  return ReferenceFromHandle<CTSPIPhoneConnection>(hPhone, OBJCLASS_CONNECTION);
}

bool IsBadLineHandle(const CTSPILineConnection* pLine) {
  return pLine == nullptr || !IsLiveBaseObject(static_cast<const CTSPIBaseObject*>(pLine), OBJCLASS_CONNECTION);
}

bool IsBadPhoneHandle(const CTSPIPhoneConnection* pPhone) {
  return pPhone == nullptr || !IsLiveBaseObject(static_cast<const CTSPIBaseObject*>(pPhone), OBJCLASS_CONNECTION);
}

bool IsBadAddressObject(const CTSPIAddressInfo* pAddress) {
  return pAddress == nullptr ||
         !IsLiveBaseObject(static_cast<const CTSPIBaseObject*>(pAddress), OBJCLASS_ADDRESS);
}
