// CTSPIPhoneConnection: the framework's phone object: buttons with lamps, a character display,
// three hookswitch devices with volume and gain, ring mode, data buffers, PHONECAPS and
// PHONESTATUS, the asynchronous phone requests and the PHONE_* events.
//
// The provider exports no phone function, so TAPI never reaches a phone; a feature bit is set
// only when the matching TSPI function is exported.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "connection.h"
#include "platform/tspi.h"

class CTSPILineConnection;
namespace tsplib {
class TStream;
}

// One button with its lamp.
class PhoneButton {
 public:
  PhoneButton(DWORD dwFunction, DWORD dwMode, DWORD dwAvailLampModes, DWORD dwLampMode, std::u16string text);
  DWORD GetFunction() const { return m_dwFunction; }
  DWORD GetButtonMode() const { return m_dwMode; }
  DWORD GetLampMode() const { return m_dwLampMode; }
  DWORD GetAvailLampModes() const { return m_dwAvailLampModes; }
  DWORD GetButtonState() const { return m_dwState; }
  const std::u16string& GetText() const { return m_strText; }
  void SetInfo(DWORD dwFunction, DWORD dwMode, std::u16string text);
  // A mode that is not available is an assertion (and is not stored).
  void SetLampMode(DWORD dwLampMode);
  void SetButtonState(DWORD dwState) { m_dwState = dwState; }

 private:
  DWORD m_dwFunction;
  DWORD m_dwMode;
  DWORD m_dwAvailLampModes;
  DWORD m_dwLampMode;
  DWORD m_dwState = PHONEBUTTONSTATE_UP;  // a new button is at rest
  std::u16string m_strText;
};

// The character display: columns x rows, filled row after row, with a cursor.
class PhoneDisplay {
 public:
  // The largest display a phone may set up. A size comes from the device stream, and the text
  // (columns x rows characters) is allocated from it: a few bytes of a damaged stream must not
  // ask for gigabytes. A phone's character display is far smaller.
  static constexpr int MAX_COLUMNS = 256;
  static constexpr int MAX_ROWS = 256;
  static bool IsWithinLimits(int nColumns, int nRows) { return nColumns <= MAX_COLUMNS && nRows <= MAX_ROWS; }

  // Nothing happens for a size of 0 or below, or beyond the limits.
  void Init(int nColumns, int nRows, char16_t cLF = u'\n');
  void Clear();
  // -1 takes the cursor's column or row; a position outside the display writes nothing.
  void SetChar(int nColumn, int nRow, char16_t cChar);
  // Writes at the cursor and moves it on, wrapping to the next row (and from the last to the
  // first); the line-feed character only moves to the next row.
  void AddChar(char16_t cChar);
  // Each coordinate is taken only when it lies inside the display.
  void SetCursor(int nColumn, int nRow);
  void ClearRow(int nRow);
  int GetColumnCount() const { return m_nColumns; }
  int GetRowCount() const { return m_nRows; }
  int GetCursorColumn() const { return m_nCursorColumn; }
  int GetCursorRow() const { return m_nCursorRow; }
  char16_t GetLFChar() const { return m_cLF; }
  // Columns x rows characters; empty before Init.
  std::u16string GetText() const { return m_text; }
  bool IsSetUp() const { return m_nColumns > 0 && m_nRows > 0; }

 private:
  void NextRow();
  int m_nColumns = 0;
  int m_nRows = 0;
  int m_nCursorColumn = 0;
  int m_nCursorRow = 0;
  char16_t m_cLF = u'\n';
  std::u16string m_text;
};

// One hookswitch device as the stream record and AddHookSwitchDevice describe it.
struct PhoneHookSwitchDevice {
  DWORD dwDevice;
  DWORD dwModes;
  DWORD dwCurrentMode;
  DWORD dwVolume;
  DWORD dwGain;
  DWORD dwSettableModes;
  DWORD dwMonitoredModes;
  bool fHasVolume;
  bool fHasGain;
};

class CTSPIPhoneConnection : public CTSPIConnection {
 public:
  static constexpr DWORD PHONECAPS_SIZE_20 = 196;
  static constexpr DWORD PHONECAPS_SIZE_OLD = 160;
  static constexpr DWORD PHONESTATUS_SIZE_20 = 104;
  static constexpr DWORD PHONESTATUS_SIZE_OLD = 100;

  CTSPIPhoneConnection();
  ~CTSPIPhoneConnection() override;

  std::u16string Dump() const override;
  DWORD GetPermanentDeviceID() const override { return m_PhoneCaps.dwPermanentPhoneID; }
  const TSPIREQUESTMAPENTRY* GetRequestMap() const override { return nullptr; }
  TSPIREQUESTMAP* GetHandlerMap() const override;
  static void ClearHandlerMap();
  void OnRequestComplete(CTSPIRequest* pRequest, LONG lResult) override;

  using CTSPIConnection::Init;
  virtual void Init(CTSPIDevice* pDevice, DWORD dwPhoneDeviceID, DWORD dwPos, DWORD_PTR dwItemData);
  // Reads the phone's record from the device stream; a record that ends early throws.
  void InitFromStream(CTSPIDevice* pDevice, DWORD dwPhoneDeviceID, DWORD dwPos, tsplib::TStream& stream);
  // A derived phone reads its own data after the record; the base reads nothing.
  virtual tsplib::TStream& ReadDerivedData(tsplib::TStream& stream) { return stream; }
  virtual LONG GenericDialogData(LPVOID lpParams, DWORD dwSize);

  // ---- TSPI operations ----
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
  // The names the device model uses for the two structure operations.
  LONG GetPhoneCaps(DWORD dwTSPIVersion, DWORD dwExtVersion, LPPHONECAPS lpPhoneCaps) {
    return GatherCapabilities(dwTSPIVersion, dwExtVersion, lpPhoneCaps);
  }
  LONG GetPhoneStatus(LPPHONESTATUS lpPhoneStatus) { return GatherStatus(lpPhoneStatus); }

  // ---- events ----
  virtual void OnPhoneCapsChanged();
  virtual void OnPhoneStateChange(DWORD dwState, DWORD dwParam = 0);
  virtual void OnButtonStateChange(DWORD dwButtonLampID, DWORD dwMode, DWORD dwState);
  void Send_TAPI_Event(DWORD dwMsg, DWORD_PTR dwP1 = 0, DWORD_PTR dwP2 = 0, DWORD_PTR dwP3 = 0);

  // ---- building up the phone ----
  // A display beyond PhoneDisplay's limits is refused with a warning trace: the phone keeps none.
  void SetupDisplay(int nColumns, int nRows, char16_t cLF = u'\n');
  void AddButton(DWORD dwFunction, DWORD dwMode, DWORD dwAvailLampModes, DWORD dwLampMode, std::u16string_view text);
  void AddHookSwitchDevice(const PhoneHookSwitchDevice& device);
  void AddUploadBuffer(DWORD dwSize);
  void AddDownloadBuffer(DWORD dwSize);
  void SetPermanentPhoneID(DWORD dwPermanentID);

  // ---- reading and changing state ----
  HTAPIPHONE GetTapiHandle() const { return m_htPhone; }
  unsigned GetButtonCount() const;
  const PhoneButton* GetButton(unsigned index) const;
  std::u16string GetDisplayText() const;
  const PhoneDisplay& GetDisplayBuffer() const { return m_Display; }
  CTSPILineConnection* GetAssociatedLine() const;
  DWORD GetPhoneFeatures() const { return m_PhoneStatus.dwPhoneFeatures; }
  // Adds missing bits to the caps (announcing the change) and stores the status features.
  void SetPhoneFeatures(DWORD dwFeatures);
  DWORD SetStatusFlags(DWORD dwStatusFlags);
  DWORD SetButtonState(DWORD dwButtonLampID, DWORD dwState);
  void SetDisplayText(std::u16string_view text);
  // The n-th (from 1) button with that function and mode (any mode for PHONEBUTTONMODE_DUMMY); -1 for none.
  int FindButton(DWORD dwFunction, DWORD dwMode = PHONEBUTTONMODE_DUMMY, unsigned nCount = 1) const;
  const PhoneButton* FindButtonByFunction(DWORD dwFunction, DWORD dwMode = PHONEBUTTONMODE_DUMMY) const;
  const PhoneButton* FindButtonByText(std::u16string_view text) const;
  DWORD GetLampMode(DWORD dwButtonLampID) const;

  // ---- updates run by completion ----
  void UpdateButtonInfo(DWORD dwButtonLampID, DWORD dwFunction, DWORD dwMode, std::u16string text);
  void UpdateGain(DWORD dwDevices, DWORD dwGain);
  void UpdateVolume(DWORD dwDevices, DWORD dwVolume);
  void UpdateHookSwitch(DWORD dwDevices, DWORD dwMode);
  // The old lamp mode; PHONELAMPMODE_DUMMY when there is no such button.
  DWORD UpdateLampState(DWORD dwButtonLampID, DWORD dwLampMode);
  void UpdateRingMode(DWORD dwRingMode);
  void UpdateRingVolume(DWORD dwRingVolume);

  // PHONE_REMOVE was sent for the phone (CTSPIDevice::RemoveDynamicPhone).
  static constexpr DWORD FLAG_REMOVED = 0x2;
  static constexpr DWORD FLAG_DELETED = 0x1;
  void MarkRemoved() { SetFlags(GetFlags() | FLAG_REMOVED); }

 private:
  void InitCommon();
  // The feature bit when the TSPI function at that probe index is exported, else 0.
  DWORD FeatureIf(DWORD dwProbeIndex, DWORD dwFeature) const;
  void AddFeatures(DWORD dwFeatures);
  std::u16string DeviceClassText() const;
  LONG CheckHookSwitchDevice(DWORD dwDevice, DWORD dwAnyFeature, DWORD dwDeviceFeature) const;
  LONG CheckSetDevices(DWORD dwDevices, DWORD dwAnyFeature) const;
  LONG Queue(CTSPIRequest* pRequest, LONG lQueueFailure = PHONEERR_OPERATIONFAILED);
  PhoneButton* ButtonAt(DWORD index) const;
  void AppendCapsArrays(LPPHONECAPS lpCaps) const;

  HTAPIPHONE m_htPhone = nullptr;
  PHONECAPS m_PhoneCaps{};
  PHONESTATUS m_PhoneStatus{};
  PHONEEVENT m_lpfnEventProc = nullptr;
  DWORD m_dwPhoneStates = 0;
  DWORD m_dwButtonModes = 0;
  DWORD m_dwButtonStates = 0;
  PhoneDisplay m_Display;
  std::vector<std::unique_ptr<PhoneButton>> m_arrButtons;
  std::vector<DWORD> m_arrUploadBuffers;
  std::vector<DWORD> m_arrDownloadBuffers;
};
