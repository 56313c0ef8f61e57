// CTSPIPhoneConnection: the framework's phone object. The provider exports no phone function,
// so TAPI never reaches these; the entry layer still has a body for each.
//
// The device model fills in the behaviour; until then each operation answers as a phone
// without the feature would (PHONEERR_OPERATIONUNAVAIL).
#pragma once

#include <string>

#include "connection.h"
#include "platform/tspi.h"

class CTSPIPhoneConnection : public CTSPIConnection {
 public:
  CTSPIPhoneConnection();
  ~CTSPIPhoneConnection() override;

  std::u16string Dump() const override;
  DWORD GetPermanentDeviceID() const override { return m_dwPermanentPhoneID; }
  const TSPIREQUESTMAPENTRY* GetRequestMap() const override { return nullptr; }
  TSPIREQUESTMAP* GetHandlerMap() const override;
  static void ClearHandlerMap();

  using CTSPIConnection::Init;
  virtual void Init(CTSPIDevice* pDevice, DWORD dwPhoneDeviceID, DWORD dwPos, DWORD_PTR dwItemData);
  // Generic dialog data the UI sent for this phone.
  virtual LONG GenericDialogData(LPVOID lpParams, DWORD dwSize);

  // One operation per TSPI phone function, with the function's own arguments after the
  // handle. The functions that read or write a value name it by `dwWhich` (button, hook-switch
  // device, data id) as TAPI does.
  virtual LONG Open(HTAPIPHONE htPhone, PHONEEVENT lpfnEventProc, DWORD dwTSPIVersion);
  virtual LONG Close();
  virtual LONG GatherCapabilities(DWORD dwTSPIVersion, DWORD dwExtVersion, LPPHONECAPS lpPhoneCaps);
  virtual LONG GatherStatus(LPPHONESTATUS lpPhoneStatus);
  virtual LONG DevSpecific(DRV_REQUESTID dwRequestID, LPVOID lpParams, DWORD dwSize);
  virtual LONG GetButtonInfo(DWORD dwButtonLampID, LPPHONEBUTTONINFO lpButtonInfo);
  virtual LONG SetButtonInfo(DRV_REQUESTID dwRequestID, DWORD dwButtonLampID, LPPHONEBUTTONINFO const lpButtonInfo);
  virtual LONG GetData(DWORD dwDataID, LPVOID lpData, DWORD dwSize);
  virtual LONG SetData(DRV_REQUESTID dwRequestID, DWORD dwDataID, LPVOID const lpData, DWORD dwSize);
  virtual LONG GetDisplay(LPVARSTRING lpDisplay);
  virtual LONG SetDisplay(DRV_REQUESTID dwRequestID, DWORD dwRow, DWORD dwColumn, LPCWSTR lpsDisplay, DWORD dwSize);
  virtual LONG GetGain(DWORD dwHookSwitchDev, LPDWORD lpdwGain);
  virtual LONG SetGain(DRV_REQUESTID dwRequestID, DWORD dwHookSwitchDev, DWORD dwGain);
  virtual LONG GetHookSwitch(LPDWORD lpdwHookSwitchDevs);
  virtual LONG SetHookSwitch(DRV_REQUESTID dwRequestID, DWORD dwHookSwitchDevs, DWORD dwHookSwitchMode);
  virtual LONG GetLamp(DWORD dwButtonLampID, LPDWORD lpdwLampMode);
  virtual LONG SetLamp(DRV_REQUESTID dwRequestID, DWORD dwButtonLampID, DWORD dwLampMode);
  virtual LONG GetRing(LPDWORD lpdwRingMode, LPDWORD lpdwVolume);
  virtual LONG SetRing(DRV_REQUESTID dwRequestID, DWORD dwRingMode, DWORD dwVolume);
  virtual LONG GetVolume(DWORD dwHookSwitchDev, LPDWORD lpdwVolume);
  virtual LONG SetVolume(DRV_REQUESTID dwRequestID, DWORD dwHookSwitchDev, DWORD dwVolume);
  virtual LONG SetStatusMessages(DWORD dwPhoneStates, DWORD dwButtonModes, DWORD dwButtonStates);

  // PHONE_REMOVE was sent for the phone (CTSPIDevice::RemoveDynamicPhone).
  static constexpr DWORD FLAG_REMOVED = 0x2;
  void MarkRemoved() { SetFlags(GetFlags() | FLAG_REMOVED); }

 private:
  DWORD m_dwPermanentPhoneID = 0;
  HTAPIPHONE m_htPhone = nullptr;
};
