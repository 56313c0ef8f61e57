// CTSPIAddressInfo: one address of a line. It owns the calls that live on the address, keeps the
// address's LINEADDRESSCAPS and LINEADDRESSSTATUS current, counts active, held and held-pending
// calls for TAPI and for its line, holds the forwarding in force, the terminal modes, the call
// treatments, the completion messages, its own device classes and its media-service bindings
// (CMSPDriver), and makes the requests of the address-level TAPI operations.
//
// Everything listed here is touched under the object lock (CObjectLockGuard, one lock for all
// framework objects); events to TAPI are sent after it was released.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <atomic>
#include <string>
#include <vector>

#include "baseobj.h"
#include "devclass.h"
#include "forwardlist.h"
#include "objlock.h"
#include "platform/tspi.h"
#include "provider.h"
#include "rt_agent.h"

class CTSPILineConnection;
class CTSPICallAppearance;
class CTSPIConferenceCall;
class CTSPIRequest;
class CMSPDriver;
class MediaControlInfo;

// The call states that count as an active call for TAPI (none of IDLE, ONHOLD, CONFERENCED,
// ONHOLDPENDCONF, ONHOLDPENDTRANSFER, DISCONNECTED, UNKNOWN). A state of 0 counts as active.
constexpr DWORD CALLSTATES_NOT_ACTIVE = 0xFC01;
// The call states in which a call counts as connected for the line's features.
constexpr DWORD CALLSTATES_CONNECTED_LIKE = 0x378;
inline bool IsActiveCallState(DWORD dwState) { return (dwState & CALLSTATES_NOT_ACTIVE) == 0; }
inline bool IsConnectedLikeCallState(DWORD dwState) { return (dwState & CALLSTATES_CONNECTED_LIKE) != 0; }

// The address's features by the TSPI functions the module exports; see AddressFeatureRow.
struct AddressFeatureRow {
  DWORD dwExport;            // TspiProbeIndex
  DWORD dwAddrFlagsNeeded;   // CTSPIAddressInfo::ADDRFLAG_* the row also needs, or 0
  DWORD dwCallFeatures;      // LINECALLFEATURE_*
  DWORD dwAddressFeatures;   // LINEADDRFEATURE_*
  DWORD dwCallStates;        // LINECALLSTATE_*
  DWORD dwCallInfoStates;    // LINECALLINFOSTATE_*
  DWORD dwDisconnectModes;   // LINEDISCONNECTMODE_*
  DWORD dwAddressStates;     // LINEADDRESSSTATE_*
};

// What the agent of an address may do: zero unless a derived provider sets it.
struct AgentCapsInfo {
  DWORD dwFeatures = 0;             // LINEAGENTFEATURE_*
  DWORD dwStates = 0;               // LINEAGENTSTATE_* that may be set
  DWORD dwNextStates = 0;           // LINEAGENTSTATE_* that may be the next state
  DWORD dwAgentStatusMessages = 0;  // LINEAGENTSTATUS_* reported
  DWORD dwMaxNumGroupEntries = 0;
};

// The agent's own state; the current features are always a subset of the caps' features.
struct AgentStatusInfo {
  DWORD dwCurrentFeatures = 0;
  DWORD dwState = 0;
  DWORD dwNextState = 0;
  DWORD dwActivityID = 0;
  DWORD dwValidStates = 0;
  DWORD dwValidNextStates = 0;
  AgentGroupList arrGroups;  // the groups the agent is in now
};

class CTSPIAddressInfo : public CTSPIBaseObject {
 public:
  // ---- address flags ----
  static constexpr DWORD ADDRFLAG_INCOMING = 0x1;           // takes incoming calls
  static constexpr DWORD ADDRFLAG_OUTGOING = 0x2;           // places outgoing calls
  static constexpr DWORD ADDRFLAG_HIDDENNUMBER = 0x4;       // caps show "Address <id>"
  static constexpr DWORD ADDRFLAG_CALLCOUNTSCHANGED = 0x8;  // NUMCALLS not yet reported

  // Sizes of LINEADDRESSCAPS by TSPI version.
  static constexpr DWORD ADDRESSCAPS_SIZE_V20 = 228;  // 0x20000 and later
  static constexpr DWORD ADDRESSCAPS_SIZE_V14 = 180;  // 0x10004
  static constexpr DWORD ADDRESSCAPS_SIZE_V13 = 176;  // 0x10003
  static DWORD AddressCapsSize(DWORD dwTSPIVersion);

  CTSPIAddressInfo();

  std::u16string Dump() const override;

  // ---- agent functions (agent support fills them in) ----
  virtual LONG SetAgentState(DRV_REQUESTID dwRequestID, DWORD dwState, DWORD dwNextState);
  virtual LONG SetAgentGroup(DRV_REQUESTID dwRequestID, LPLINEAGENTGROUPLIST lpGroupList);
  virtual LONG SetAgentActivity(DRV_REQUESTID dwRequestID, DWORD dwActivity);

  // ---- checks before a call, a forward ----
  // 0 when a call with these parameters may be made here, else the LINEERR code. A
  // dwNoAnswerTimeout above the address's maximum is lowered in the caller's structure.
  virtual LONG CheckCallParams(LPLINECALLPARAMS lpCallParams);
  // Checks a forward request against the forwarding caps and brings the ring count inside them.
  virtual LONG CheckForwardRequest(const ForwardEntryList* pEntries, LPDWORD pdwNumRings, DWORD dwNumAddresses);
  virtual bool SupportsMediaModes(DWORD dwMediaModes) const;

  // ---- request makers: the request id when queued, else a LINEERR code ----
  virtual LONG Unpark(DRV_REQUESTID dwRequestID, HTAPICALL htCall, LPHDRVCALL lphdCall, DialStringList& list);
  virtual LONG Pickup(DRV_REQUESTID dwRequestID, HTAPICALL htCall, LPHDRVCALL lphdCall, DialStringList& list,
                      const std::u16string& strGroupID);
  virtual LONG CompleteTransfer(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID,
                                CTSPICallAppearance* pConsult, HTAPICALL htConfCall, LPHDRVCALL lphdConfCall,
                                DWORD dwTransferMode);
  // ==== request makers of transfer, conference and forwarding (bodies in address_requests.cpp)
  virtual LONG SetupTransfer(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pCall, HTAPICALL htConsultCall,
                             LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams);
  // Without a call the conference starts from nothing (the address must allow that).
  virtual LONG SetupConference(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pCall, HTAPICALL htConfCall,
                               LPHDRVCALL lphdConfCall, HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                               DWORD dwNumParties, LPLINECALLPARAMS const lpCallParams);
  // The request takes the entries out of the list and owns the parameter copy; on a refusal
  // the caller releases what the list still holds.
  virtual LONG Forward(DRV_REQUESTID dwRequestID, ForwardEntryList& entries, DWORD dwNumRingsNoAnswer,
                       HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall, std::unique_ptr<BYTE[]> callParams);
  // ==== end of request makers ===================================================================

  // ---- TAPI's address functions ----
  virtual LONG FillAddressCaps(DWORD dwTSPIVersion, DWORD dwExtVersion, LPLINEADDRESSCAPS lpAddressCaps);
  virtual LONG FillAddressStatus(LPLINEADDRESSSTATUS lpAddressStatus);
  // The LINEADDRESSSTATE bits TAPI wants to hear of.
  virtual void SetStatusMessages(DWORD dwStates);
  virtual LONG DevSpecific(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPVOID lpParams, DWORD dwSize);

  // ---- agent functions (agent support fills them in) ----
  virtual LONG AgentSpecific(DRV_REQUESTID dwRequestID, DWORD dwAgentExtensionIDIndex, LPVOID lpParams,
                             DWORD dwSize);
  virtual LONG GetAgentCaps(LPLINEAGENTCAPS lpCaps);
  virtual LONG GetAgentStatus(LPLINEAGENTSTATUS lpStatus);
  virtual LONG GetAgentActivityList(LPLINEAGENTACTIVITYLIST lpList);
  virtual LONG GetAgentGroupList(LPLINEAGENTGROUPLIST lpList);
  // LINE_AGENTSTATUS with LINEAGENTSTATUS_CAPSCHANGE.
  virtual void OnAgentCapsChanged();
  // LINE_AGENTSTATUS with the changed LINEAGENTSTATUS bits and the new state (or 0).
  virtual void OnAgentStatusChanged(DWORD dwChangedBits, DWORD dwState = 0);

  // ---- agent state (address_agent.cpp); each change and read is made under the object lock ----
  // Read and set by a derived provider during set-up; StartAgentProxy adds status messages.
  AgentCapsInfo GetAgentCapsInfo() const;
  void SetAgentCapsInfo(const AgentCapsInfo& caps);
  void AddAgentStatusMessages(DWORD dwMessages);
  // A copy of the agent's state, groups included.
  AgentStatusInfo GetAgentStatusInfo() const;
  DWORD GetAgentFeatures() const;
  // Completed requests: each reports what changed (LINE_AGENTSTATUS).
  void UpdateAgentState(DWORD dwState, DWORD dwNextState);
  void UpdateAgentActivity(DWORD dwActivityID);
  void UpdateAgentGroups(AgentGroupList groups);
  // The current features become features AND the caps' features; no event.
  void SetAgentFeatures(DWORD dwFeatures);
  // The caps' features as an agent state leaves them (LOGGEDOFF, no device groups).
  DWORD AgentFeaturesForState(DWORD dwState) const;
  void ClearAgentGroups();
  void SetValidAgentStates(DWORD dwStates);
  void SetValidNextAgentStates(DWORD dwStates);
  // A current group; the device's id and name when the device knows the group.
  void AddCurrentAgentGroup(DWORD dwGroupID1, DWORD dwGroupID2, DWORD dwGroupID3, DWORD dwGroupID4,
                            LPCWSTR lpszName);

  // The address's own device classes first, then the line's.
  virtual LONG GetID(const std::u16string& strDevClass, LPVARSTRING lpDeviceID, HANDLE hTargetProcess);

  // ---- media-service bindings ----
  // A new CMSPDriver for TAPI's MSP line; its handle goes to *lphdMSPLine.
  virtual LONG CreateMSPInstance(HTAPIMSPLINE htMSPLine, LPHDRVMSPLINE lphdMSPLine);
  // LINEERR_OPERATIONFAILED for a driver this address does not hold.
  virtual LONG CloseMSPInstance(CMSPDriver* pDriver);

  // ---- notifications ----
  // LINE_ADDRESSSTATE, only when TAPI asked for every one of the bits.
  virtual void OnAddressStateChange(DWORD dwStates);
  virtual void OnAddressCapsChanged();
  // The status features from the caps, the line's state and the calls; stored and returned.
  virtual DWORD RecalcAddressFeatures();

  // ---- set-up ----
  // Fills the caps and status from the line's terms and the exported TSPI functions. A null
  // text leaves the number (name) empty; sharing 0 is LINEADDRESSSHARING_PRIVATE and address
  // type 0 LINEADDRESSTYPE_PHONENUMBER. A monitored address keeps none of the maximum counts.
  virtual void Init(CTSPILineConnection* pLine, DWORD dwAddressID, LPCWSTR lpszDialableAddress, LPCWSTR lpszName,
                    bool fIncoming, bool fOutgoing, DWORD dwAvailableMediaModes, DWORD dwBearerMode,
                    DWORD dwMinRate, DWORD dwMaxRate, DWORD dwMaxNumActiveCalls, DWORD dwMaxNumOnHoldCalls,
                    DWORD dwMaxNumOnHoldPendCalls, DWORD dwMaxNumConference, DWORD dwMaxNumTransConf,
                    DWORD dwAddressSharing, DWORD dwAddressType);
  // An address with identity only: no caps, no features.
  virtual void Init(CTSPILineConnection* pLine, DWORD dwAddressID);

  // ---- calls ----
  virtual void OnCallCreated(CTSPICallAppearance* pCall);
  // Before the call's state change is announced: the address's and the line's counts.
  virtual void UpdateCallCounts(CTSPICallAppearance* pCall, DWORD dwNewState, DWORD dwOldState);
  // After every accepted change request of a call of this address.
  virtual void OnCallStateChange(CTSPICallAppearance* pCall, DWORD dwNewState, DWORD dwOldState);
  virtual void OnTerminalCountChanged(bool fAdded, int iTerminalID, DWORD dwModes);
  // Told by a completing request that concerns this address.
  virtual void OnRequestComplete(CTSPIRequest* pRequest, LONG lResult);
  virtual DWORD OnCallFeaturesChanged(CTSPICallAppearance* pCall, DWORD dwFeatures);
  virtual DWORD OnAddressFeaturesChanged(DWORD dwFeatures);
  // INUSEZERO when the last call that is not IDLE left; true when it was sent.
  virtual bool CheckInUseZero();

  // A new call on the address (or the one that already has that TAPI handle); null when no
  // call object can be made.
  CTSPICallAppearance* CreateCallAppearance(HTAPICALL htCall = nullptr, DWORD dwCallParamFlags = 0,
                                            DWORD dwOrigin = LINECALLORIGIN_UNKNOWN,
                                            DWORD dwReason = LINECALLREASON_UNKNOWN,
                                            DWORD dwTrunk = 0xFFFFFFFF, DWORD dwCompletionID = 0);
  CTSPIConferenceCall* CreateConferenceCall(HTAPICALL htCall);
  // Takes a call off the address: IDLE, no call id, no TAPI handle, the list's reference dropped.
  virtual void RemoveCallAppearance(CTSPICallAppearance* pCall);
  // Takes a call of another address over onto this one; the old call goes IDLE.
  CTSPICallAppearance* MoveCall(CTSPICallAppearance* pCall, DWORD dwReason, DWORD dwState, DWORD dwStateMode,
                                DWORD dwWaitMs);

  // Lookups, under the object lock; null when nothing matches. No reference is added.
  CTSPICallAppearance* GetCall(unsigned index) const;
  unsigned GetCallCount() const;
  // The first call, in the list's order, that `pred` accepts, in one hold of the lock: a walk by
  // GetCallCount and GetCall takes the lock twice a call and counts the list from its start for
  // each. The predicate runs under the lock; it may read the call's state in place.
  template <class Pred>
  CTSPICallAppearance* FirstCallWhere(Pred pred) const {
    CObjectLockGuard lock(this);
    for (CTSPICallAppearance* pCall : m_lstCalls)
      if (pred(pCall)) return pCall;
    return nullptr;
  }
  // The calls as they are now, taken in one hold of the lock.
  std::vector<CTSPICallAppearance*> GetCalls() const;
  CTSPICallAppearance* FindCallByTapiHandle(HTAPICALL htCall) const;
  CTSPICallAppearance* FindCallByCallID(DWORD dwCallID) const;
  // The first call whose state has a bit of the mask.
  CTSPICallAppearance* FindCallByState(DWORD dwStateMask) const;
  // The call whose attached call is pCall.
  CTSPICallAppearance* FindAttachedCall(const CTSPICallAppearance* pCall) const;

  // ---- identity and state ----
  DWORD GetAddressID() const { return m_dwAddressID; }
  CTSPILineConnection* GetLineOwner() const { return m_pLine; }
  const LINEADDRESSSTATUS& GetAddressStatus() const { return m_AddressStatus; }
  LINEADDRESSSTATUS& GetAddressStatus() { return m_AddressStatus; }
  const LINEADDRESSCAPS& GetAddressCaps() const { return m_AddressCaps; }
  LINEADDRESSCAPS& GetAddressCaps() { return m_AddressCaps; }
  DWORD GetAvailableMediaModes() const { return m_AddressCaps.dwAvailableMediaModes; }
  DWORD GetAddressFlags() const { return m_dwFlags; }
  bool IsMonitored() const { return m_AddressCaps.dwAddressSharing == LINEADDRESSSHARING_MONITORED; }
  DWORD GetStatusMessages() const { return m_dwStatusMessages; }
  DWORD GetBearerMode() const { return m_dwBearerMode; }
  DWORD GetMinRate() const { return m_dwMinRate; }
  DWORD GetMaxRate() const { return m_dwMaxRate; }
  DWORD GetCurrentRate() const { return m_dwCurrentRate; }
  void SetCurrentRate(DWORD dwRate) { m_dwCurrentRate = dwRate; }
  DWORD GetAddressType() const { return m_dwAddressType; }
  LONG GetConnectedCallCount() const { return m_lConnectedCalls; }
  std::u16string GetName() const;
  void SetName(LPCWSTR lpszName);
  std::u16string GetDialableAddress() const;
  // Stored in the provider's dialable form; without announce the caps show "Address <id>".
  void SetDialableAddress(LPCWSTR lpszAddress, bool fAnnounce = true);
  // Takes over features the caps lack (with a trace), then LINEADDRESSSTATE_OTHER on a change.
  void SetAddressFeatures(DWORD dwFeatures);
  void SetNumRingsNoAnswer(DWORD dwNumRings);

  // ---- terminals ----
  DWORD GetTerminalModes(unsigned iTerminalID) const;
  void SetTerminalModes(unsigned iTerminalID, DWORD dwModes, bool fEnable);

  // ---- media control, device classes ----
  // The address-wide lineSetMediaControl settings, given to every call; null clears them.
  void SetMediaControl(MediaControlInfo* pMediaControl);
  MediaControlInfo* GetMediaControl() const { return m_pMediaControl; }
  int AddDeviceClass(LPCWSTR pszClass, DWORD dwStringFormat, LPCVOID lpData, DWORD dwSize,
                     HANDLE hHandle = INVALID_HANDLE_VALUE);
  DeviceClassEntry* FindDeviceClass(LPCWSTR pszClass);

  // ---- forwarding in force ----
  // The index of the new entry, or -1 (mode 0 clears the forwarding instead).
  int AddForwardEntry(DWORD dwForwardMode, LPCWSTR lpszCaller, LPCWSTR lpszDestination, DWORD dwDestCountry);
  void ClearForwardEntries();
  unsigned GetForwardEntryCount() const;
  // Replaces the forwarding as a whole (a completed lineForward); the list's references pass to
  // the address.
  void ReplaceForwardEntries(ForwardEntryList&& entries);

  // ---- treatments, completion messages ----
  void AddCompletionMessage(LPCWSTR lpszText);
  void AddCallTreatment(DWORD dwCallTreatment, LPCWSTR lpszName);
  void RemoveCallTreatment(DWORD dwCallTreatment);
  // The treatment's name; empty for a treatment the address does not offer.
  std::u16string GetCallTreatmentName(DWORD dwCallTreatment) const;

  // ---- media-service bindings ----
  unsigned GetMSPDriverCount() const;

 protected:
  ~CTSPIAddressInfo() override;

 private:
  // The caps' variable parts; every one runs under the object lock.
  std::u16string AddressTextLocked() const;
  std::u16string DeviceClassTextLocked() const;
  void AppendCompletionMessages(LPLINEADDRESSCAPS lpCaps) const;
  LONG AppendCallTreatments(LPLINEADDRESSCAPS lpCaps) const;
  static void AppendDeviceClasses(LPLINEADDRESSCAPS lpCaps, const std::u16string& strClasses);
  LONG FillAddressCapsLocked(DWORD dwTSPIVersion, LPLINEADDRESSCAPS lpCaps);
  LONG FillAddressStatusLocked(LPLINEADDRESSSTATUS lpStatus);
  LONG AppendForwarding(LPLINEADDRESSSTATUS lpStatus) const;
  void ApplyExportedFeatures();
  void InitTerminalModes();
  void ReleaseCalls();
  // Under the object lock: whether the line keeps a call completion for one of the calls.
  bool HasCallCompletion() const;
  // Under the object lock: the features of every call that is not IDLE.
  void RecalcCallFeaturesOfCalls();
  // The line's call with that call id, looked for until it turns up or the wait has passed.
  CTSPICallAppearance* WaitForCallWithID(DWORD dwCallID, DWORD dwWaitMs) const;
  void TraceCallList(DWORD dwLevel) const;
  // Appends the call and announces it; the call's reference passes to the list. Null (the call
  // released) when the list cannot grow.
  CTSPICallAppearance* AddCall(CTSPICallAppearance* pCall, HTAPICALL htCall, LPCWSTR pszWhat);

  std::atomic<DWORD> m_dwFlags{0};  // read without the object lock by the call and the line
  CTSPILineConnection* m_pLine = nullptr;  // not counted
  LINEADDRESSCAPS m_AddressCaps{};
  LINEADDRESSSTATUS m_AddressStatus{};
  DWORD m_dwAddressID = 0;
  DWORD m_dwStatusMessages = 0;
  DWORD m_dwBearerMode = 0;
  DWORD m_dwMinRate = 0;
  DWORD m_dwMaxRate = 0;
  DWORD m_dwCurrentRate = 0;
  LONG m_lConnectedCalls = 0;
  std::u16string m_strDialableAddress;
  std::u16string m_strName;
  std::vector<DWORD> m_arrTerminalModes;
  MediaControlInfo* m_pMediaControl = nullptr;  // counted
  DeviceClassList m_arrDeviceClass;
  std::map<DWORD, std::u16string> m_mapCallTreatment;
  std::vector<std::u16string> m_arrCompletionMsgs;
  std::list<CTSPICallAppearance*> m_lstCalls;  // one reference each
  ForwardEntryList m_arrForward;               // one reference each
  std::vector<CMSPDriver*> m_arrMSPDrivers;    // one reference each
  DWORD m_dwAddressType = LINEADDRESSTYPE_PHONENUMBER;
  AgentCapsInfo m_AgentCaps;      // object lock
  AgentStatusInfo m_AgentStatus;  // object lock
  // A completed agent request takes effect on the address.
  void OnAgentRequestComplete(CTSPIRequest* pRequest);
};
