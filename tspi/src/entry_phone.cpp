// TSPI phone functions. The module exports none of them (it shows no phones), so TAPI never
// reaches these bodies; a build that exports them gets the usual handle checks.
#include "entry_internal.h"

extern "C" {

// Receives TAPI's phone requests and passes each to the phone object it concerns. Version
// negotiation, extension id, capabilities, icon and open find the phone by device id; the rest use
// the driver handle that a successful open gave out. Either way a reference holds the phone while
// its method runs and the method's result goes back unchanged, while a failed lookup answers
// PHONEERR_BADDEVICEID or PHONEERR_INVALPHONEHANDLE. Functions that take a request id hand it to
// the phone with the other arguments.
LONG TSPIAPI TSPI_phoneNegotiateTSPIVersion(DWORD dwDeviceID, DWORD dwLowVersion, DWORD dwHighVersion,
                                            LPDWORD lpdwTSPIVersion) {
  if (lpdwTSPIVersion == nullptr) return PHONEERR_INVALPARAM;
  // The phone itself negotiates, whereas the line version of this call goes to the provider; the
  // id must therefore name an existing phone.
  return WithPhoneById(dwDeviceID, [&](CTSPIPhoneConnection* pPhone) {
    return pPhone->NegotiateVersion(dwLowVersion, dwHighVersion, *lpdwTSPIVersion);
  });
}

LONG TSPIAPI TSPI_phoneNegotiateExtVersion(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwLowVersion,
                                           DWORD dwHighVersion, LPDWORD lpdwExtVersion) {
  // Tested before the lookup because the lambda dereferences it; a null pointer with a bad id
  // gives PHONEERR_INVALPARAM, not PHONEERR_BADDEVICEID.
  if (lpdwExtVersion == nullptr) return PHONEERR_INVALPARAM;
  return WithPhoneById(dwDeviceID, [&](CTSPIPhoneConnection* pPhone) {
    return pPhone->NegotiateExtVersion(dwTSPIVersion, dwLowVersion, dwHighVersion, *lpdwExtVersion);
  });
}

LONG TSPIAPI TSPI_phoneSelectExtVersion(HDRVPHONE hdPhone, DWORD dwExtVersion) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) { return pPhone->SelectExtVersion(dwExtVersion); });
}

LONG TSPIAPI TSPI_phoneGetExtensionID(DWORD dwDeviceID, DWORD, LPPHONEEXTENSIONID lpExtensionID) {
  if (lpExtensionID == nullptr) return PHONEERR_INVALPARAM;
  return WithPhoneById(dwDeviceID, [&](CTSPIPhoneConnection* pPhone) {
    // PHONEEXTENSIONID consists of four DWORDs, so the phone can fill it as a plain DWORD array.
    // The unnamed version argument is not used.
    return pPhone->GetExtensionID(reinterpret_cast<LPDWORD>(lpExtensionID));
  });
}

LONG TSPIAPI TSPI_phoneGetDevCaps(DWORD dwDeviceID, DWORD dwTSPIVersion, DWORD dwExtVersion, LPPHONECAPS lpPhoneCaps) {
  return WithPhoneById(dwDeviceID, [&](CTSPIPhoneConnection* pPhone) {
    return pPhone->GatherCapabilities(dwTSPIVersion, dwExtVersion, lpPhoneCaps);
  });
}

LONG TSPIAPI TSPI_phoneGetIcon(DWORD dwDeviceID, LPCWSTR lpszDeviceClass, LPHICON lphIcon) {
  // The class name keeps its case here, while phoneGetID lowers it first.
  const std::u16string strClass = MakeWString(lpszDeviceClass);
  return WithPhoneById(dwDeviceID,
                       [&](CTSPIPhoneConnection* pPhone) { return pPhone->GetIcon(strClass.c_str(), lphIcon); });
}

LONG TSPIAPI TSPI_phoneOpen(DWORD dwDeviceID, HTAPIPHONE htPhone, LPHDRVPHONE lphdPhone, DWORD dwTSPIVersion,
                            PHONEEVENT lpfnEventProc) {
  // Cleared before the lookup, so TAPI is left with a null handle when the device id is bad.
  SetOutHandle(lphdPhone, nullptr);
  return WithPhoneById(dwDeviceID, [&](CTSPIPhoneConnection* pPhone) {
    LONG lResult = pPhone->Open(htPhone, lpfnEventProc, dwTSPIVersion);
    // A handle is given out only for a result of 0; any other result writes null again and goes
    // back to TAPI as the error.
    SetOutHandle(lphdPhone, lResult == 0 ? pPhone : nullptr);
    return lResult;
  });
}

LONG TSPIAPI TSPI_phoneClose(HDRVPHONE hdPhone) {
  return WithPhone(hdPhone, [](CTSPIPhoneConnection* pPhone) { return pPhone->Close(); });
}

LONG TSPIAPI TSPI_phoneGetStatus(HDRVPHONE hdPhone, LPPHONESTATUS lpPhoneStatus) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) { return pPhone->GatherStatus(lpPhoneStatus); });
}

LONG TSPIAPI TSPI_phoneGetID(HDRVPHONE hdPhone, LPVARSTRING lpDeviceID, LPCWSTR lpszDeviceClass,
                             HANDLE hTargetProcess) {
  // Lowered as in lineGetID, so a class given as "WAVE/in" reaches the phone as "wave/in".
  const std::u16string strClass = platform::ToLower(MakeWString(lpszDeviceClass));
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) {
    return pPhone->GetID(strClass.c_str(), lpDeviceID, hTargetProcess);
  });
}

LONG TSPIAPI TSPI_phoneDevSpecific(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, LPVOID lpParams, DWORD dwSize) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) { return pPhone->DevSpecific(dwRequestID, lpParams, dwSize); });
}

LONG TSPIAPI TSPI_phoneGetButtonInfo(HDRVPHONE hdPhone, DWORD dwButtonLampID, LPPHONEBUTTONINFO lpButtonInfo) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) { return pPhone->GetButtonInfo(dwButtonLampID, lpButtonInfo); });
}

LONG TSPIAPI TSPI_phoneSetButtonInfo(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwButtonLampID,
                                     LPPHONEBUTTONINFO const lpButtonInfo) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) {
    // The request id marks an asynchronous function: by TSPI's rules the phone may return the id
    // now and report the outcome later through the completion callback under that same id.
    return pPhone->SetButtonInfo(dwRequestID, dwButtonLampID, lpButtonInfo);
  });
}

LONG TSPIAPI TSPI_phoneGetData(HDRVPHONE hdPhone, DWORD dwDataID, LPVOID lpData, DWORD dwSize) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) { return pPhone->GetData(dwDataID, lpData, dwSize); });
}

LONG TSPIAPI TSPI_phoneSetData(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwDataID, LPVOID const lpData,
                               DWORD dwSize) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) { return pPhone->SetData(dwRequestID, dwDataID, lpData, dwSize); });
}

LONG TSPIAPI TSPI_phoneGetDisplay(HDRVPHONE hdPhone, LPVARSTRING lpDisplay) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) { return pPhone->GetDisplay(lpDisplay); });
}

LONG TSPIAPI TSPI_phoneSetDisplay(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwRow, DWORD dwColumn,
                                  LPCWSTR lpsDisplay, DWORD dwSize) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) {
    // The text goes on as a pointer with its size and is not copied through MakeWString, which is
    // given no length; dwSize has to travel with lpsDisplay.
    return pPhone->SetDisplay(dwRequestID, dwRow, dwColumn, lpsDisplay, dwSize);
  });
}

LONG TSPIAPI TSPI_phoneGetGain(HDRVPHONE hdPhone, DWORD dwHookSwitchDev, LPDWORD lpdwGain) {
  // No request id comes with the phoneGet functions, so the value has to be in place by the time
  // the call returns.
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) { return pPhone->GetGain(dwHookSwitchDev, lpdwGain); });
}

LONG TSPIAPI TSPI_phoneSetGain(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDev, DWORD dwGain) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) { return pPhone->SetGain(dwRequestID, dwHookSwitchDev, dwGain); });
}

LONG TSPIAPI TSPI_phoneGetHookSwitch(HDRVPHONE hdPhone, LPDWORD lpdwHookSwitchDevs) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) { return pPhone->GetHookSwitch(lpdwHookSwitchDevs); });
}

LONG TSPIAPI TSPI_phoneSetHookSwitch(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDevs,
                                     DWORD dwHookSwitchMode) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) {
    // dwHookSwitchDevs is a set of bit flags in TAPI, so one request can name several devices,
    // such as handset and speaker, and give them the same mode.
    return pPhone->SetHookSwitch(dwRequestID, dwHookSwitchDevs, dwHookSwitchMode);
  });
}

LONG TSPIAPI TSPI_phoneGetLamp(HDRVPHONE hdPhone, DWORD dwButtonLampID, LPDWORD lpdwLampMode) {
  // In TAPI a button and its lamp share one id, so dwButtonLampID means the same here as in
  // phoneGetButtonInfo.
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) { return pPhone->GetLamp(dwButtonLampID, lpdwLampMode); });
}

LONG TSPIAPI TSPI_phoneSetLamp(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwButtonLampID, DWORD dwLampMode) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) { return pPhone->SetLamp(dwRequestID, dwButtonLampID, dwLampMode); });
}

LONG TSPIAPI TSPI_phoneGetRing(HDRVPHONE hdPhone, LPDWORD lpdwRingMode, LPDWORD lpdwVolume) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) { return pPhone->GetRing(lpdwRingMode, lpdwVolume); });
}

LONG TSPIAPI TSPI_phoneSetRing(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwRingMode, DWORD dwVolume) {
  // Ring mode and volume travel in one request, so a caller who wants to change one still has to
  // supply the other.
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) { return pPhone->SetRing(dwRequestID, dwRingMode, dwVolume); });
}

LONG TSPIAPI TSPI_phoneGetVolume(HDRVPHONE hdPhone, DWORD dwHookSwitchDev, LPDWORD lpdwVolume) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) { return pPhone->GetVolume(dwHookSwitchDev, lpdwVolume); });
}

LONG TSPIAPI TSPI_phoneSetVolume(DRV_REQUESTID dwRequestID, HDRVPHONE hdPhone, DWORD dwHookSwitchDev, DWORD dwVolume) {
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) {
    return pPhone->SetVolume(dwRequestID, dwHookSwitchDev, dwVolume);
  });
}

LONG TSPIAPI TSPI_phoneSetStatusMessages(HDRVPHONE hdPhone, DWORD dwPhoneStates, DWORD dwButtonModes,
                                         DWORD dwButtonStates) {
  // Unlike the other phoneSet functions this one has no request id, so its result is final when it
  // returns.
  return WithPhone(hdPhone, [&](CTSPIPhoneConnection* pPhone) {
    return pPhone->SetStatusMessages(dwPhoneStates, dwButtonModes, dwButtonStates);
  });
}

}  // extern "C"
