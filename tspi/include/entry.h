// What the TSPI entry layer and every layer that fills TAPI's structures share: the handle
// checks that turn TAPI's handles and device ids into framework objects, and the helpers that
// append data to TAPI's variable-size structures.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "baseobj.h"
#include "platform/tspi.h"
#include "platform/types.h"

class CTSPILineConnection;
class CTSPIPhoneConnection;
class CTSPICallAppearance;
class CTSPIAddressInfo;
class CMSPDriver;

// ---- handle checks --------------------------------------------------------------------------
// Each answers a counted reference to the live object of exactly that kind, or an empty one
// (with the object registry's warning line). A line and a phone share one class id, so the kind
// is checked as well: a phone's handle never passes as a line. The reference keeps the object
// alive while the entry body works with it, whatever other TAPI threads do meanwhile.
CBaseObjectRef<CTSPILineConnection> LineFromHandle(HDRVLINE hdLine);
CBaseObjectRef<CTSPIPhoneConnection> PhoneFromHandle(HDRVPHONE hdPhone);
// A call that was released (and waits in the deleted-call list) is refused too.
CBaseObjectRef<CTSPICallAppearance> CallFromHandle(HDRVCALL hdCall);
CBaseObjectRef<CMSPDriver> MSPFromHandle(HDRVMSPLINE hdMSPLine);
// The line or phone TAPI knows by that device id.
CBaseObjectRef<CTSPILineConnection> LineFromDeviceId(DWORD dwDeviceID);
CBaseObjectRef<CTSPIPhoneConnection> PhoneFromDeviceId(DWORD dwDeviceID);
// Checks for objects the frame found itself (not TAPI's handles): live and of that kind.
bool IsBadLineHandle(const CTSPILineConnection* pLine);
bool IsBadPhoneHandle(const CTSPIPhoneConnection* pPhone);
bool IsBadAddressObject(const CTSPIAddressInfo* pAddress);

// ---- variable-size structures --------------------------------------------------------------
// TAPI's variable-size structures start with dwTotalSize, dwNeededSize and dwUsedSize.
struct VARSTRUCT_HEADER {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
};

// Appends dwSize bytes at dwUsedSize when they fit. dwNeededSize grows by dwSize in any case;
// the offset field is set only while it is 0, so consecutive blocks for one pair of fields form
// one run. False when nothing was copied (also for dwSize 0, which changes nothing).
bool AddDataBlockRaw(void* lpStruct, DWORD& dwOffset, DWORD& dwSize, const void* lpData, DWORD dwDataSize);
// The text with its terminator, (length + 1) * 2 bytes; an empty text adds nothing.
bool AddStringBlockRaw(void* lpStruct, DWORD& dwOffset, DWORD& dwSize, LPCWSTR lpszText);

template <class T>
bool AddDataBlock(T* lpStruct, DWORD& dwOffset, DWORD& dwSize, const void* lpData, DWORD dwDataSize) {
  return AddDataBlockRaw(lpStruct, dwOffset, dwSize, lpData, dwDataSize);
}
template <class T>
bool AddStringBlock(T* lpStruct, DWORD& dwOffset, DWORD& dwSize, LPCWSTR lpszText) {
  return AddStringBlockRaw(lpStruct, dwOffset, dwSize, lpszText);
}
template <class T>
bool AddStringBlock(T* lpStruct, DWORD& dwOffset, DWORD& dwSize, const std::u16string& text) {
  return AddStringBlockRaw(lpStruct, dwOffset, dwSize, text.c_str());
}

// A copy of a caller's structure, dwTotalSize bytes; empty for none, for a total size below
// the header, or when memory runs out (the caller answers LINEERR_NOMEM).
std::unique_ptr<BYTE[]> CopyVarStructRaw(const void* lpStruct);
template <class T>
std::unique_ptr<BYTE[]> CopyVarStruct(const T* lpStruct) {
  return CopyVarStructRaw(lpStruct);
}

// A caller's text as an owned string; a null pointer gives an empty one.
inline std::u16string MakeWString(LPCWSTR lpsz) { return lpsz != nullptr ? std::u16string(lpsz) : std::u16string(); }
