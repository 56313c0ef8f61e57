/*
 * Builds the phone requests, which set or read one property of a phone device each. Every
 * constructor stores its arguments and then calls InitForConnection with the phone, the request
 * type and the request ID, so the request is complete before it is tied to its phone. Incoming
 * data blocks go in through SetPtr or as an owned array, while the read request keeps a bare
 * pointer to the buffer to be filled.
 */
#include "rt_phone.h"

#include <utility>

#include "phone.h"

// The button data arrives as a unique_ptr and is moved in: the request owns the block from here on
// and the caller's pointer is left null.
RTSetButtonInfo::RTSetButtonInfo(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwButtonLampID,
                                 std::unique_ptr<BYTE[]> buttonInfo)
    : CTSPIRequest(u"phoneSetButtonInfo"), m_dwButtonLampID(dwButtonLampID), m_pButtonInfo(std::move(buttonInfo)) {
  InitForConnection(pPhone, REQUEST_SETBUTTONINFO, dwRequestID);
}

RTSetDisplay::RTSetDisplay(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwRow, DWORD dwColumn,
                           LPCVOID lpsDisplay, DWORD dwSize)
    : CTSPIRequest(u"phoneSetDisplay"), m_dwRow(dwRow), m_dwColumn(dwColumn) {
  // Null text leaves m_Display as constructed, whatever dwSize says; row and column are still
  // stored.
  if (lpsDisplay != nullptr) m_Display.SetPtr(lpsDisplay, dwSize);
  InitForConnection(pPhone, REQUEST_SETDISPLAY, dwRequestID);
}

RTSetGain::RTSetGain(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwHookSwitchDevice, DWORD dwGain)
    : CTSPIRequest(u"phoneSetGain"), m_dwHookSwitchDevice(dwHookSwitchDevice), m_dwGain(dwGain) {
  InitForConnection(pPhone, REQUEST_SETGAIN, dwRequestID);
}

RTSetHookswitch::RTSetHookswitch(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwHookSwitchDevices,
                                 DWORD dwHookSwitchMode)
    : CTSPIRequest(u"phoneSetHookswitch"),
      m_dwHookSwitchDevices(dwHookSwitchDevices),
      m_dwHookSwitchMode(dwHookSwitchMode) {
  InitForConnection(pPhone, REQUEST_SETHOOKSWITCH, dwRequestID);
}

RTSetLampInfo::RTSetLampInfo(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwButtonLampID,
                             DWORD dwLampMode)
    : CTSPIRequest(u"phoneSetLampInfo"), m_dwButtonLampID(dwButtonLampID), m_dwLampMode(dwLampMode) {
  InitForConnection(pPhone, REQUEST_SETLAMPINFO, dwRequestID);
}

RTSetRing::RTSetRing(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwRingMode, DWORD dwVolume)
    : CTSPIRequest(u"phoneSetRing"), m_dwRingMode(dwRingMode), m_dwVolume(dwVolume) {
  InitForConnection(pPhone, REQUEST_SETRING, dwRequestID);
}

RTSetVolume::RTSetVolume(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwHookSwitchDevice,
                         DWORD dwVolume)
    : CTSPIRequest(u"phoneSetVolume"), m_dwHookSwitchDevice(dwHookSwitchDevice), m_dwVolume(dwVolume) {
  InitForConnection(pPhone, REQUEST_SETVOLUME, dwRequestID);
}

RTSetPhoneData::RTSetPhoneData(CTSPIPhoneConnection* pPhone, DRV_REQUESTID dwRequestID, DWORD dwDataID,
                               LPCVOID lpData, DWORD dwSize)
    : CTSPIRequest(u"phoneSetPhoneData"), m_dwDataID(dwDataID) {
  // As for the display text, a size that comes with a null pointer is ignored.
  if (lpData != nullptr) m_Data.SetPtr(lpData, dwSize);
  InitForConnection(pPhone, REQUEST_SETPHONEDATA, dwRequestID);
}

RTGetPhoneData::RTGetPhoneData(CTSPIPhoneConnection* pPhone, DWORD dwDataID, LPVOID lpBuffer, DWORD dwSize)
    : CTSPIRequest(u"phoneGetPhoneData"), m_dwDataID(dwDataID), m_lpBuffer(lpBuffer), m_dwSize(dwSize) {
  // The request ID is 0, unlike the set requests, which pass on the one they are given. Only the
  // buffer's address and size are stored, so the buffer must stay valid for as long as the request
  // may write to it.
  InitForConnection(pPhone, REQUEST_GETPHONEDATA, 0);
}
