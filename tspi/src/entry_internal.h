// The pattern every TSPI body follows: turn TAPI's handle or id into a live object (holding a
// reference while the body runs), answer TAPI's error code when that fails, else hand on.
#pragma once

#include "address.h"
#include "call.h"
#include "entry.h"
#include "line.h"
#include "msp.h"
#include "phone.h"
#include "provider.h"
#include "tracelog.h"

template <class Fn>
LONG WithLine(HDRVLINE hdLine, Fn&& fn) {
  auto pLine = LineFromHandle(hdLine);
  return pLine ? fn(pLine.Get()) : LINEERR_INVALLINEHANDLE;
}

template <class Fn>
LONG WithLineById(DWORD dwDeviceID, Fn&& fn) {
  auto pLine = LineFromDeviceId(dwDeviceID);
  return pLine ? fn(pLine.Get()) : LINEERR_BADDEVICEID;
}

template <class Fn>
LONG WithCall(HDRVCALL hdCall, Fn&& fn) {
  auto pCall = CallFromHandle(hdCall);
  return pCall ? fn(pCall.Get()) : LINEERR_INVALCALLHANDLE;
}

// Both calls of a two-call function (swap hold, complete transfer, ...).
template <class Fn>
LONG WithCalls(HDRVCALL hdCall, HDRVCALL hdOther, Fn&& fn) {
  auto pCall = CallFromHandle(hdCall);
  auto pOther = CallFromHandle(hdOther);
  return (pCall && pOther) ? fn(pCall.Get(), pOther.Get()) : LINEERR_INVALCALLHANDLE;
}

// The address of a line by id; LINEERR_INVALADDRESSID when the line has none of that id.
template <class Fn>
LONG WithAddress(CTSPILineConnection* pLine, DWORD dwAddressID, Fn&& fn) {
  CTSPIAddressInfo* pAddr = pLine->GetAddress(dwAddressID);
  return pAddr != nullptr ? fn(pAddr) : LINEERR_INVALADDRESSID;
}

// The same, where the address must also pass its registry check.
template <class Fn>
LONG WithCheckedAddress(CTSPILineConnection* pLine, DWORD dwAddressID, Fn&& fn) {
  CTSPIAddressInfo* pAddr = pLine->GetAddress(dwAddressID);
  return !IsBadAddressObject(pAddr) ? fn(pAddr) : LINEERR_INVALADDRESSID;
}

template <class Fn>
LONG WithPhone(HDRVPHONE hdPhone, Fn&& fn) {
  auto pPhone = PhoneFromHandle(hdPhone);
  return pPhone ? fn(pPhone.Get()) : PHONEERR_INVALPHONEHANDLE;
}

template <class Fn>
LONG WithPhoneById(DWORD dwDeviceID, Fn&& fn) {
  auto pPhone = PhoneFromDeviceId(dwDeviceID);
  return pPhone ? fn(pPhone.Get()) : PHONEERR_BADDEVICEID;
}

// The records of a dialable destination: a null or empty one gives LINEERR_INVALADDRESS,
// else the provider's parser decides.
LONG CheckDialableNumber(CTSPIAddressInfo* pAddr, const std::u16string& strDest, DWORD dwCountryCode,
                         DialStringList& list);

// An out handle TAPI passed, filled with the object's handle (or none).
template <class H>
void SetOutHandle(H* lph, const CTSPIBaseObject* pObject) {
  if (lph != nullptr) *lph = pObject != nullptr ? pObject->GetHandleAs<H>() : H{};
}
