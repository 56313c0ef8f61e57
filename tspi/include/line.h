// CTSPILineConnection: the framework's TAPI line: its addresses, capability and status
// records, the event procedure TAPI gives at lineOpen, the call counts kept for TAPI, the call
// completions in force and the line's UI dialogs.
//
// Every line and call event reaches TAPI through Send_TAPI_Event, and only while the line is
// open. The line answers lineOpen and lineClose, keeps its features current
// (RecalcLineFeatures), makes calls, forwards, sets up transfers and conferences, and offers
// waiting calls to TAPI again when the media detection modes change.
//
// The line's state is guarded by the one process-wide object lock (objlock.h).
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "connection.h"
#include "dialing.h"
#include "forwardlist.h"
#include "platform/tspi.h"

class CTSPIAddressInfo;
class CTSPICallAppearance;
class CTSPILineConnection;
class MediaControlInfo;
class RTCompleteCall;
namespace tsplib {
class TStream;
}

// One UI dialog created for the line (LINE_CREATEDIALOGINSTANCE).
struct LineDialogInstance {
  DRV_REQUESTID dwRequestID = 0;
  HTAPIDIALOGINSTANCE htDlgInstance = nullptr;
  CTSPILineConnection* pLine = nullptr;
  DWORD dwInstanceData = 0;  // for the creator's use
};

// One terminal of the line; its id is its index in the line's terminal array.
struct LineTerminalInfo {
  std::u16string strName;
  LINETERMCAPS Capabilities{};
  DWORD dwMode = 0;  // the LINETERMMODE bits routed to the terminal now
};

class CTSPILineConnection : public CTSPIConnection {
 public:
  // Connection flags the line uses beside FLAG_DELETED.
  static constexpr DWORD FLAG_REMOVED = 0x2;              // LINE_REMOVE was sent
  static constexpr DWORD FLAG_AGENTPROXY = 0x4;           // the agent proxy serves the line
  static constexpr DWORD FLAG_CALLCOUNTS_CHANGED = 0x8;   // counts not yet announced
  static constexpr DWORD FLAG_CLEARCALLS_ONCLOSE = 0x10;  // a derived line's choice

  // How long lineClose and lineCloseCall wait for each queued drop before they complete it with
  // an error (a derived line sets it from how long its switch may take to answer a drop).
  static constexpr DWORD CLOSE_DROP_WAIT = 5000;
  // The wait for a drop looks at the tick count at least this often: its bound is counted in
  // the system's ticks, like every other time-out of the line.
  static constexpr DWORD DROP_WAIT_SLICE = 250;
  // The offer-call thread: rounds and the pause between them.
  static constexpr int OFFER_ROUNDS = 10;
  static constexpr DWORD OFFER_PAUSE = 250;

  CTSPILineConnection();
  ~CTSPILineConnection() override;

  std::u16string Dump() const override;
  DWORD GetPermanentDeviceID() const override { return m_dwPermanentLineID; }
  void OnRequestComplete(CTSPIRequest* pRequest, LONG lResult) override;
  void SetDeviceID(DWORD dwDeviceID) override;
  const TSPIREQUESTMAPENTRY* GetRequestMap() const override { return nullptr; }
  TSPIREQUESTMAP* GetHandlerMap() const override;
  // The line classes share one handler map; the provider empties it at its final exit.
  static void ClearHandlerMap();

  // ---- initialisation ----
  // Device, device id, position in the device, owner data (not used here).
  using CTSPIConnection::Init;
  virtual void Init(CTSPIDevice* pDevice, DWORD dwLineDeviceID, DWORD dwPos, DWORD_PTR dwItemData);
  // The initialisation from the device stream; the permanent line id comes from Read.
  virtual void InitFromStream(CTSPIDevice* pDevice, DWORD dwLineDeviceID, DWORD dwPos, tsplib::TStream& stream);
  virtual tsplib::TStream& Read(tsplib::TStream& stream);
  // Sets the permanent line id and keeps the device's map of them current.
  void SetPermanentLineID(DWORD dwPermanentLineID);

  // ---- open and close ----
  virtual LONG Open(HTAPILINE htLine, LINEEVENT lpfnEventProc, DWORD dwTSPIVersion);
  virtual LONG Close();
  // Waits for every queued drop of the call (of any call when null) that has no result yet,
  // each up to CloseDropWait(); a drop still unanswered then is completed with
  // LINEERR_OPERATIONFAILED. Never call it holding an object lock: the drops' completers need it.
  void WaitForQueuedDrops(CTSPICallAppearance* pCall);
  // How long one queued drop is waited for (a derived line sets it from its switch's bound).
  virtual DWORD CloseDropWait() const { return CLOSE_DROP_WAIT; }
  HTAPILINE GetLineHandle() const { return m_htLine; }
  bool IsOpen() const { return m_htLine != nullptr; }
  bool IsDeleted() const { return (GetFlags() & FLAG_DELETED) != 0; }
  // Marks the line removed (LINE_REMOVE sent): the next close deletes it.
  void MarkRemoved() { SetFlags(GetFlags() | FLAG_REMOVED); }

  // ---- events to TAPI ----
  // Sends a line or call event through the line's event procedure; nothing for a closed line,
  // a call without a TAPI handle, or an agent event (those go to the agent proxy).
  virtual void Send_TAPI_Event(CTSPICallAppearance* pCall, DWORD dwMsg, DWORD_PTR dwParam1 = 0,
                               DWORD_PTR dwParam2 = 0, DWORD_PTR dwParam3 = 0);
  // LINE_LINEDEVSTATE when TAPI asked for one of the bits (REINIT always goes).
  virtual void OnLineStatusChange(DWORD dwState, DWORD dwParam2 = 0, DWORD dwParam3 = 0);
  virtual void OnConfigChanged();
  virtual void OnLineCapsChanged();
  // The line states TAPI asked to hear of (lineSetStatusMessages); 0 while closed.
  DWORD GetLineStates() const { return m_dwLineStates; }
  void SetLineStates(DWORD dwLineStates) { m_dwLineStates = dwLineStates; }
  // An agent event: the agent proxy's, never TAPI's line event procedure.
  virtual void OnAgentProxyEvent(DWORD dwMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2, DWORD_PTR dwParam3);

  // ---- status setters ----
  void SetDeviceStatusFlags(DWORD dwStatus);
  void SetRingMode(DWORD dwRingMode);
  void SetBatteryLevel(DWORD dwBattery);
  void SetSignalLevel(DWORD dwSignal);
  void SetRoamMode(DWORD dwRoamMode);
  void OnRingDetected(DWORD dwRingMode, bool fFirstRing = false);

  // ---- features and call counts ----
  // pFresh: an address whose features were computed just before, for the same change; the walk
  // of fTellAddresses leaves it out.
  virtual void RecalcLineFeatures(bool fTellAddresses = false, const CTSPIAddressInfo* pFresh = nullptr);
  void SetLineFeatures(DWORD dwFeatures);
  virtual DWORD OnLineFeaturesChanged(DWORD dwFeatures) { return dwFeatures; }
  virtual DWORD OnAddressFeaturesChanged(CTSPIAddressInfo*, DWORD dwFeatures) { return dwFeatures; }
  virtual DWORD OnCallFeaturesChanged(CTSPICallAppearance*, DWORD dwFeatures) { return dwFeatures; }
  virtual void OnCallRemoved(CTSPICallAppearance*) {}
  // A call of an address changed state: the line's active, on-hold and on-hold-pending counts.
  virtual void OnCallStateChange(CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall, DWORD dwNewState,
                                 DWORD dwOldState);
  // The address announced its own counts: the line's NUMCALLS when they moved, then features.
  virtual void OnCallCountsChanged(CTSPIAddressInfo* pAddr = nullptr, CTSPICallAppearance* pCall = nullptr,
                                   DWORD dwNewState = 0, DWORD dwOldState = 0);
  virtual void OnConnectedCallCountChange(CTSPIAddressInfo* pAddr, int iDelta);
  LONG GetConnectedCallCount() const { return m_lConnectedCallCount; }

  // ---- call lookups (first match over the addresses in order, or null) ----
  CTSPICallAppearance* FindCallByCallID(DWORD dwCallID) const;
  CTSPICallAppearance* FindCallByState(DWORD dwStates) const;
  CTSPICallAppearance* FindCallByType(int iCallType) const;
  // The states of all the line's calls ORed together, in one walk.
  DWORD GetCallStates() const;
  bool HasActiveConference(const CTSPICallAppearance* pCall) const;
  bool IsTransferTargetAvailable(const CTSPICallAppearance* pCall) const;

  // ---- TAPI's line functions ----
  virtual LONG MakeCall(DRV_REQUESTID dwRequestID, HTAPICALL htCall, LPHDRVCALL lphdCall, LPCWSTR lpszDestAddr,
                        DWORD dwCountryCode, LPLINECALLPARAMS const lpCallParams);
  virtual LONG SetDefaultMediaDetection(DWORD dwMediaModes);
  DWORD GetDefaultMediaDetection() const { return m_dwLineMediaModes; }
  virtual LONG DevSpecific(CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID,
                           LPVOID lpParams, DWORD dwSize);
  virtual LONG DevSpecificFeature(DWORD dwFeature, DRV_REQUESTID dwRequestID, LPVOID lpParams, DWORD dwSize);
  // The request owns the parameter copy from here on, and the entries it takes out of the
  // list; on a result other than the request id or 0 the caller releases what the list still
  // holds.
  virtual LONG Forward(DRV_REQUESTID dwRequestID, CTSPIAddressInfo* pAddr, ForwardEntryList& entries,
                       DWORD dwNumRingsNoAnswer, HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                       std::unique_ptr<BYTE[]> callParams);
  // Data from the UI: lpDialogData carries the value of the line's dialog that sent it (the
  // creator's value, pointer-sized), or null when the data names the line itself.
  virtual LONG GenericDialogData(LPVOID lpDialogData, LPVOID lpParams, DWORD dwSize);
  virtual LONG ConditionalMediaDetection(DWORD dwMediaModes, const LINECALLPARAMS* lpCallParams);
  virtual LONG GetDevConfig(const std::u16string& strDeviceClass, LPVARSTRING lpDeviceConfig);
  virtual LONG SetDevConfig(const std::u16string& strDeviceClass, LPVOID lpDeviceConfig, DWORD dwSize);
  virtual LONG SetLineDevStatus(DRV_REQUESTID dwRequestID, DWORD dwStatusToChange, bool fStatus);
  virtual LONG SetTerminal(DRV_REQUESTID dwRequestID, CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall,
                           DWORD dwSelect, DWORD dwTerminalModes, DWORD dwTerminalID, bool fEnable);
  virtual LONG UncompleteCall(DRV_REQUESTID dwRequestID, DWORD dwCompletionID);
  virtual LONG SetupTransfer(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pCall, HTAPICALL htConsultCall,
                             LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams);
  virtual LONG SetupConference(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pCall, HTAPICALL htConfCall,
                               LPHDRVCALL lphdConfCall, HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                               DWORD dwNumParties, LPLINECALLPARAMS const lpCallParams);
  virtual LONG ReceiveMSPData(CTSPICallAppearance* pCall, LPVOID lpBuffer, DWORD dwSize);
  virtual void OnMediaControl(CTSPICallAppearance* pCall, DWORD dwMediaControl);
  virtual std::u16string ConvertDialableToCanonical(LPCWSTR lpszNumber, DWORD dwCountryCode = 0,
                                                    bool fInbound = false);

  // ---- call completions ----
  RTCompleteCall* FindCompletionByID(DWORD dwCompletionID) const;
  RTCompleteCall* FindCompletionByCall(const CTSPICallAppearance* pCall) const;
  RTCompleteCall* FindCallCompletion(DWORD dwMessageID) const;
  void RemoveCallCompletion(DWORD dwCompletionID, bool fTellTapi = true);
  size_t GetCallCompletionCount() const;

  // ---- UI dialogs ----
  virtual HTAPIDIALOGINSTANCE CreateUIDialog(DRV_REQUESTID dwRequestID, DWORD dwInstanceData, LPVOID lpParams,
                                             DWORD dwSize, LPCWSTR lpszUIDLLName = nullptr);
  DWORD GetDialogInstanceValue(HTAPIDIALOGINSTANCE htDlgInst) const;
  // A copy of the line's dialog record whose provider handle (the one TAPI got at its creation)
  // is hdDlgInst; false when the line has none. The handle is only compared, never followed.
  bool FindDialogInstance(HDRVDIALOGINSTANCE hdDlgInst, LineDialogInstance& dialog) const;
  LONG FreeDialogInstance(HTAPIDIALOGINSTANCE htDlgInst);
  virtual void OnDialogFreed(HTAPIDIALOGINSTANCE, DWORD) {}
  void SendDialogInstanceData(HTAPIDIALOGINSTANCE htDlgInst, LPVOID lpParams = nullptr, DWORD dwSize = 0);

  // ---- offering waiting calls ----
  // Gives every waiting call that meets the detection modes its TAPI handle; true when all
  // of them got one.
  bool OfferPendingCalls();
  // Starts the offer-call thread (it holds a reference on the line while it runs).
  void StartOfferCallThread();

  // ---- agents ----
  bool SupportsAgents() const;
  void EnableAgentProxy();

  // ---- addresses ----
  unsigned GetAddressCount() const;
  // The address with that id, or nullptr past the end.
  CTSPIAddressInfo* GetAddress(DWORD dwAddressID) const;

  // ---- state ----
  const LINEDEVCAPS& GetLineDevCaps() const { return m_LineCaps; }
  LINEDEVCAPS& GetLineDevCaps() { return m_LineCaps; }
  const LINEDEVSTATUS& GetLineDevStatus() const { return m_LineStatus; }
  LINEDEVSTATUS& GetLineDevStatus() { return m_LineStatus; }
  unsigned GetTerminalCount() const;
  // LINEDEVSTATUS.dwLineFeatures, read under the lock (workers change it).
  DWORD GetLineFeatures() const;

  // ======== capabilities, status, addresses and terminals ========
  // (bodies in line_caps*.cpp, line_status.cpp, line_address.cpp, line_terminals.cpp;
  //  declarations for those files go in this section)
  virtual LONG GatherCapabilities(DWORD dwTSPIVersion, DWORD dwExtVersion, LPLINEDEVCAPS lpLineCaps);
  virtual LONG GatherStatus(LPLINEDEVSTATUS lpLineDevStatus);
  virtual LONG GetAddressID(LPDWORD lpdwAddressId, DWORD dwAddressMode, LPCWSTR lpszAddress, DWORD dwSize);
  virtual LONG SetStatusMessages(DWORD dwLineStates, DWORD dwAddressStates);
  virtual LONG CanSupportCall(const LINECALLPARAMS* lpCallParams) const;
  // 0 when the line can apply the media control, else the LINEERR code that refuses it.
  virtual LONG ValidateMediaControlList(const MediaControlInfo* pMediaControl) const;
  virtual CTSPIAddressInfo* FindAvailableAddress(const LINECALLPARAMS* lpCallParams, DWORD dwFeatures = 0) const;
  virtual LONG GetCallHubTracking(LPLINECALLHUBTRACKINGINFO lpTrackingInfo);
  virtual LONG SetCallHubTracking(LPLINECALLHUBTRACKINGINFO lpTrackingInfo);
  // The defaults of the capability and status records and the line's two device classes;
  // part of both initialisations, after the device and device id are set.
  void InitDefaults();

  // The TSPI versions whose structures differ, and the sizes of the fixed parts by version.
  static constexpr DWORD TSPIVERSION_V14 = 0x00010004;
  static constexpr DWORD TSPIVERSION_V20 = 0x00020000;
  static constexpr DWORD TSPIVERSION_V30 = 0x00030000;
  static DWORD DevCapsSize(DWORD dwTSPIVersion);
  static DWORD DevStatusSize(DWORD dwTSPIVersion);

  // A new address; its index is its id. Null when no address object could be made (traced):
  // the failure never leaves as an exception, whichever thread creates the address.
  CTSPIAddressInfo* CreateAddress(LPCWSTR lpszDialableAddr = nullptr, LPCWSTR lpszAddrName = nullptr,
                                  bool fAllowIncoming = true, bool fAllowOutgoing = true,
                                  DWORD dwAvailMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE,
                                  DWORD dwBearerMode = LINEBEARERMODE_VOICE, DWORD dwMinRate = 0, DWORD dwMaxRate = 0,
                                  const LINEDIALPARAMS* lpDialParams = nullptr, DWORD dwMaxNumActiveCalls = 1,
                                  DWORD dwMaxNumOnHoldCalls = 0, DWORD dwMaxNumOnHoldPendCalls = 0,
                                  DWORD dwMaxNumConference = 0, DWORD dwMaxNumTransConf = 0,
                                  DWORD dwAddressType = 0);
  // An address that only watches calls: no incoming or outgoing calls of its own.
  CTSPIAddressInfo* CreateMonitoredAddress(LPCWSTR lpszDialableAddr = nullptr, LPCWSTR lpszAddrName = nullptr,
                                           DWORD dwAvailMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE,
                                           DWORD dwBearerMode = LINEBEARERMODE_VOICE, DWORD dwMinRate = 0,
                                           DWORD dwMaxRate = 0, DWORD dwMaxNumActiveCalls = 1,
                                           DWORD dwMaxNumOnHoldCalls = 0, DWORD dwMaxNumOnHoldPendCalls = 0,
                                           DWORD dwAddressType = 0);
  // The first address whose dialable address is the text, compared without regard to case.
  CTSPIAddressInfo* FindAddressByName(const std::u16string& strAddress) const;
  // A line-wide lineSetMediaControl that completed: every address applies the record.
  void SetMediaControl(MediaControlInfo* pMediaControl);

  // ---- terminals: the id is the index; later terminals move down when one is removed ----
  int AddTerminal(const std::u16string& strName, const LINETERMCAPS& caps, DWORD dwModes = 0);
  void RemoveTerminal(unsigned iTerminalID);
  void SetTerminalModes(unsigned iTerminalID, DWORD dwTerminalModes, bool fEnable);
  // The terminal's current modes, or 0 past the end.
  DWORD GetTerminalModes(unsigned iTerminalID) const;
  // "tapi/terminal": the associated phone's device id for each phone terminal, else -1.
  // False (nothing added) without an associated phone ("tapi/phone").
  virtual bool CreateTerminalDeviceClass();

  // ---- media-service provider class id ----
  // The all-zero GUID clears it.
  void SetMSPGUID(const GUID& guidMSP);
  virtual LONG MSPIdentify(GUID* pGuid);

  // The features, flags and limits the exported TSPI functions give a line; fnExported answers
  // by TspiProbeIndex (InitDefaults asks the provider's probe).
  static void ApplyExportedFeatures(LINEDEVCAPS& caps, LINEDEVSTATUS& status,
                                    const std::function<bool(DWORD)>& fnExported);

 private:
  struct CapsTexts;
  CapsTexts CollectCapsTexts() const;
  void AppendCapsVariablePart(LPLINEDEVCAPS lpCaps, DWORD dwTSPIVersion, const CapsTexts& texts) const;
  void AppendStatusVariablePart(LPLINEDEVSTATUS lpStatus) const;
  struct NewAddress;
  CTSPIAddressInfo* AddAddress(NewAddress& terms);
  void WidenCapsForAddress(const NewAddress& terms);
  LONG CheckCallParamsOnAddresses(LPLINECALLPARAMS lpCallParams) const;
  // The addresses with a reference each, for telling them something after the lock is released.
  std::vector<CBaseObjectRef<CTSPIAddressInfo>> SnapshotAddresses() const;
  void OnTerminalSetChanged(bool fAdded, unsigned iTerminalID, DWORD dwModes);

 public:
  // ======== end of the capabilities section ========

 protected:
  std::vector<CTSPIAddressInfo*> m_arrAddresses;  // object lock; one reference each
  std::vector<std::unique_ptr<LineTerminalInfo>> m_arrTerminals;  // object lock
  std::unique_ptr<GUID> m_pMSPGuid;
  DWORD m_dwCallHubTracking = LINECALLHUBTRACKING_ALLCALLS;
  LINEDEVCAPS m_LineCaps{};
  LINEDEVSTATUS m_LineStatus{};

 protected:
  // The pause between two rounds of the offer-call thread.
  virtual DWORD OfferCallPause() const { return OFFER_PAUSE; }

 private:
  // The close steps that need the lock of the queue or the calls.
  void DropCallsOnClose();
  // The request's result, or -1 when it has none after dwWait ticks.
  static LONG WaitTicks(CTSPIRequest& request, DWORD dwWait);
  void ClearCallsOnClose();
  // Sets and clears LINEDEVSTATUSFLAGS bits in one step and announces what changed.
  void ChangeDeviceStatusFlags(DWORD dwSet, DWORD dwClear);
  // Applies the features recomputed from the status flags and the calls.
  DWORD ComputeLineFeatures() const;
  static void SubtractCount(DWORD& dwCount);
  // MakeCall's choice of address and call under the lock.
  LONG MakeCallOnAddress(DRV_REQUESTID dwRequestID, HTAPICALL htCall, LPHDRVCALL lphdCall, DialStringList& dial,
                         DWORD dwCountryCode, std::unique_ptr<BYTE[]>& callParams);
  LONG ChooseMakeCallAddress(const LINECALLPARAMS* lpCallParams, CTSPIAddressInfo*& pAddr);
  static DWORD OfferCallThread(LPVOID pParam);

  DWORD m_dwPermanentLineID = 0;
  HTAPILINE m_htLine = nullptr;
  LINEEVENT m_lpfnEventProc = nullptr;
  DWORD m_dwLineMediaModes = 0;
  DWORD m_dwLineStates = 0;
  LONG m_lConnectedCallCount = 0;
  std::vector<DWORD> m_arrRingCounts;
  std::list<std::unique_ptr<LineDialogInstance>> m_lstDialogs;  // object lock
  std::list<RTCompleteCall*> m_lstCompletions;                  // object lock; one reference each
};
