// CServiceProviderUI: the UI side of the service provider. It keeps the provider's devices as
// the UI edits them, loads and saves them with their device streams, answers TAPI's install,
// configure and remove calls with the provider-level registry entries, and offers the registry
// accessors and the generic-dialog-data requests to the provider.
//
// Registry layout below HKEY_LOCAL_MACHINE (the telephony key is tsplib::kTelephonyKey):
//   telephony key          "Device<id>" REG_SZ: the provider key name, per installed provider id
//   telephony\<provider>   "UsesZORLib3" 1, "DeviceCount", "UseZorUI" 1 while devices are
//                          saved, "Device<index>" REG_DWORD: the provider id at that index
//   ...\<provider>\Device<id>  the device's settings and stream
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/tspi.h"
#include "regprofile.h"
#include "ui_device.h"

class CServiceProviderUI {
 public:
  // Generic dialog data: the requests and the provider's answers.
  static constexpr DWORD kAskProviderId = 0xAB110301;
  static constexpr DWORD kProviderIdAnswer = 0xAB110302;
  static constexpr DWORD kAskPermanentLineId = 0xAB110303;
  static constexpr DWORD kPermanentLineIdAnswer = 0xAB110304;
  // The first buffer of the provider-list request; a larger list is asked again at its size.
  static constexpr DWORD kFirstProviderListSize = 240;

  explicit CServiceProviderUI(LPCWSTR pszProviderKey);
  CServiceProviderUI(const CServiceProviderUI&) = delete;
  CServiceProviderUI& operator=(const CServiceProviderUI&) = delete;
  virtual ~CServiceProviderUI();

  // Loads the saved devices when the profile is the UI's ("UseZorUI" 1).
  virtual bool InitInstance();

  virtual void LoadObjects();
  virtual void SaveObjects();
  virtual LONG providerConfig(DWORD dwProviderId, HWND hwndOwner);
  virtual LONG providerInstall(DWORD dwProviderId, HWND hwndOwner);
  virtual LONG providerRemove(DWORD dwProviderId, HWND hwndOwner);
  virtual LONG providerGenericDialog();
  virtual LONG providerGenericDialogData();
  virtual LONG lineConfigDialog(DWORD dwDeviceId, HWND hwndOwner);
  virtual LONG lineConfigDialogEdit();
  virtual LONG phoneConfigDialog();

  // The context of the current TUISPI call.
  void SetCallbackContext(DWORD dwObjectType, DWORD_PTR dwObjectId, TUISPIDLLCALLBACK lpfnCallback);

  const std::u16string& GetProviderKeyName() const { return m_strProviderKey; }

  // ---- run-time classes (a null argument keeps the present class) ----
  void SetRuntimeObjects(const CRuntimeClass* pDevice, const CRuntimeClass* pLine = nullptr,
                         const CRuntimeClass* pAddress = nullptr, const CRuntimeClass* pPhone = nullptr);
  const CRuntimeClass* GetLineClass() const { return m_pLineClass; }
  const CRuntimeClass* GetAddressClass() const { return m_pAddressClass; }
  const CRuntimeClass* GetPhoneClass() const { return m_pPhoneClass; }

  // ---- devices ----
  CTSPUIDevice* AddDevice(DWORD dwProviderId);
  CTSPUIDevice* FindDevice(DWORD dwProviderId) const;
  unsigned GetDeviceCount() const { return static_cast<unsigned>(m_arrDevices.size()); }
  CTSPUIDevice* GetDevice(unsigned i) const { return m_arrDevices[i].get(); }
  void RemoveAllDevices();

  // ---- registry accessors: id 0 is the provider key, any other its device key ----
  std::u16string GetDeviceString(DWORD dwDeviceId, LPCWSTR pszName, LPCWSTR pszDefault = u"") const;
  bool GetDeviceBinary(DWORD dwDeviceId, LPCWSTR pszName, LPVOID lpBuffer, DWORD& dwSize) const;
  DWORD GetDeviceDWORD(DWORD dwDeviceId, LPCWSTR pszName, DWORD dwDefault = 0) const;
  bool SetDeviceString(DWORD dwDeviceId, LPCWSTR pszName, std::u16string_view text) const;
  bool SetDeviceBinary(DWORD dwDeviceId, LPCWSTR pszName, LPCVOID lpData, DWORD cb) const;
  bool SetDeviceDWORD(DWORD dwDeviceId, LPCWSTR pszName, DWORD dwValue) const;
  // The provider key's subkey of that name, or else its value of that name.
  bool DeleteDeviceEntry(DWORD dwDeviceId, LPCWSTR pszName) const;
  // Deletes the key with every subkey below it.
  static bool DeleteKeyTree(HKEY hParent, LPCWSTR pszName);

  // 0 when TAPI lists no provider of that file name; LINEERR_NOMULTIPLEINSTANCE with its id when
  // it does; another TAPI error when the list cannot be read.
  LONG IsProviderInstalled(LPCSTR pszFileName, DWORD& dwProviderId) const;

  // ---- generic dialog data through TAPI's UI callback ----
  LONG GetLineProviderID(DWORD dwLineId, DWORD& dwProviderId) const;
  LONG GetPhoneProviderID(DWORD dwPhoneId, DWORD& dwProviderId) const;
  LONG GetPermanentLineID(DWORD dwLineId, DWORD& dwPermanentId) const;
  LONG GetPermanentPhoneID(DWORD dwPhoneId, DWORD& dwPermanentId) const;

 protected:
  const tsplib::RegistryProfile& Profile() const { return m_profile; }

 private:
  // One 8-byte request through the callback; true when the answer code came back.
  LONG AskProvider(DWORD dwObjectType, DWORD dwRequest, DWORD dwId, DWORD dwAnswer, DWORD& dwValue,
                   bool& fAnswered) const;
  void CloseIndexGap(DWORD dwProviderId, DWORD dwCount);

  std::u16string m_strProviderKey;
  tsplib::RegistryProfile m_profile;
  std::vector<std::unique_ptr<CTSPUIDevice>> m_arrDevices;
  const CRuntimeClass* m_pDeviceClass;
  const CRuntimeClass* m_pLineClass;
  const CRuntimeClass* m_pAddressClass;
  const CRuntimeClass* m_pPhoneClass;
  DWORD m_dwObjectType = 0;
  DWORD_PTR m_dwObjectId = 0;
  TUISPIDLLCALLBACK m_lpfnCallback = nullptr;
  // Dialog instances to windows; nothing in this program fills it.
  std::map<DWORD_PTR, HWND> m_mapDialogs;
};
