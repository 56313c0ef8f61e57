// CTSPILineConnection: the framework's line object: its addresses, capabilities and status,
// and the operations TAPI's line functions reach through the entry layer.
//
// The device model fills in the behaviour (open and close, capabilities, calls, forwarding,
// media control, dialogs); until then each operation answers as a line without the feature
// would: LINEERR_OPERATIONUNAVAIL, or the plain facts the line already knows.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "connection.h"
#include "forwardlist.h"
#include "platform/tspi.h"

class CTSPIAddressInfo;
class CTSPICallAppearance;
class MediaControlInfo;

class CTSPILineConnection : public CTSPIConnection {
 public:
  CTSPILineConnection();
  ~CTSPILineConnection() override;

  std::u16string Dump() const override;
  DWORD GetPermanentDeviceID() const override { return m_dwPermanentLineID; }
  const TSPIREQUESTMAPENTRY* GetRequestMap() const override { return nullptr; }
  TSPIREQUESTMAP* GetHandlerMap() const override;
  // The line classes share one handler map; the provider empties it at its final exit.
  static void ClearHandlerMap();

  // Device, device id, position in the device, owner data.
  using CTSPIConnection::Init;
  virtual void Init(CTSPIDevice* pDevice, DWORD dwLineDeviceID, DWORD dwPos, DWORD_PTR dwItemData);

  // ---- TAPI's line functions ----
  virtual LONG Open(HTAPILINE htLine, LINEEVENT lpfnEventProc, DWORD dwTSPIVersion);
  virtual LONG Close();
  virtual LONG GatherCapabilities(DWORD dwTSPIVersion, DWORD dwExtVersion, LPLINEDEVCAPS lpLineCaps);
  virtual LONG GatherStatus(LPLINEDEVSTATUS lpLineDevStatus);
  virtual LONG GetAddressID(LPDWORD lpdwAddressId, DWORD dwAddressMode, LPCWSTR lpszAddress, DWORD dwSize);
  virtual LONG SetDefaultMediaDetection(DWORD dwMediaModes);
  virtual LONG SetStatusMessages(DWORD dwLineStates, DWORD dwAddressStates);
  virtual LONG MakeCall(DRV_REQUESTID dwRequestID, HTAPICALL htCall, LPHDRVCALL lphdCall, LPCWSTR lpszDestAddr,
                        DWORD dwCountryCode, LPLINECALLPARAMS const lpCallParams);
  virtual LONG DevSpecific(CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID,
                           LPVOID lpParams, DWORD dwSize);
  virtual LONG DevSpecificFeature(DWORD dwFeature, DRV_REQUESTID dwRequestID, LPVOID lpParams, DWORD dwSize);
  virtual LONG GetCallHubTracking(LPLINECALLHUBTRACKINGINFO lpTrackingInfo);
  virtual LONG SetCallHubTracking(LPLINECALLHUBTRACKINGINFO lpTrackingInfo);
  // The request owns the parameter copy from here on, and the entries it takes out of the
  // list; on a result other than the request id or 0 the caller releases what the list still
  // holds.
  virtual LONG Forward(DRV_REQUESTID dwRequestID, CTSPIAddressInfo* pAddr, ForwardEntryList& entries,
                       DWORD dwNumRingsNoAnswer, HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                       std::unique_ptr<BYTE[]> callParams);
  virtual LONG SetMediaControl(CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall,
                               LPLINEMEDIACONTROLDIGIT const lpDigitList, DWORD dwDigitNumEntries,
                               LPLINEMEDIACONTROLMEDIA const lpMediaList, DWORD dwMediaNumEntries,
                               LPLINEMEDIACONTROLTONE const lpToneList, DWORD dwToneNumEntries,
                               LPLINEMEDIACONTROLCALLSTATE const lpCallStateList, DWORD dwCallStateNumEntries);
  virtual LONG CanSupportCall(const LINECALLPARAMS* lpCallParams) const;
  // 0 when the line can apply the media control, else the LINEERR code that refuses it.
  virtual LONG ValidateMediaControlList(const MediaControlInfo* pMediaControl) const;
  virtual LONG GenericDialogData(LPVOID lpDialogData, LPVOID lpParams, DWORD dwSize);
  virtual LONG ConditionalMediaDetection(DWORD dwMediaModes, const LINECALLPARAMS* lpCallParams);
  virtual LONG GetDevConfig(const std::u16string& strDeviceClass, LPVARSTRING lpDeviceConfig);
  virtual LONG SetDevConfig(const std::u16string& strDeviceClass, LPVOID lpDeviceConfig, DWORD dwSize);
  virtual LONG SetLineDevStatus(DRV_REQUESTID dwRequestID, DWORD dwStatusToChange, bool fStatus);
  virtual LONG SetTerminal(DRV_REQUESTID dwRequestID, CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall,
                           DWORD dwSelect, DWORD dwTerminalModes, DWORD dwTerminalID, bool fEnable);
  virtual LONG UncompleteCall(DRV_REQUESTID dwRequestID, DWORD dwCompletionID);
  virtual LONG SetupConference(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pCall, HTAPICALL htConfCall,
                               LPHDRVCALL lphdConfCall, HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                               DWORD dwNumParties, LPLINECALLPARAMS const lpCallParams);

  // Sends a line or call event to TAPI (the device model routes it through the line's event
  // procedure; nothing is sent until then).
  virtual void Send_TAPI_Event(CTSPICallAppearance* pCall, DWORD dwMsg, DWORD_PTR dwParam1 = 0,
                               DWORD_PTR dwParam2 = 0, DWORD_PTR dwParam3 = 0);

  // ---- addresses ----
  unsigned GetAddressCount() const;
  // The address with that id, or nullptr past the end.
  CTSPIAddressInfo* GetAddress(DWORD dwAddressID) const;

  // ---- state ----
  const LINEDEVCAPS& GetLineDevCaps() const { return m_LineCaps; }
  LINEDEVCAPS& GetLineDevCaps() { return m_LineCaps; }
  const LINEDEVSTATUS& GetLineDevStatus() const { return m_LineStatus; }
  LINEDEVSTATUS& GetLineDevStatus() { return m_LineStatus; }
  bool IsDeleted() const { return (GetFlags() & FLAG_DELETED) != 0; }
  HTAPILINE GetLineHandle() const { return m_htLine; }

 private:
  DWORD m_dwPermanentLineID = 0;
  HTAPILINE m_htLine = nullptr;
  std::vector<CTSPIAddressInfo*> m_arrAddresses;  // one reference each
  LINEDEVCAPS m_LineCaps{};
  LINEDEVSTATUS m_LineStatus{};
};
