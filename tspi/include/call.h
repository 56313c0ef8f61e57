// CTSPICallAppearance: the framework's call object: one TAPI call on one address of one line.
//
// It keeps TAPI's view of the call (LINECALLINFO, LINECALLSTATUS, the five parties, the call
// features) and runs the call state machine: every state change goes through SetCallState,
// which updates the address's and line's call counts, recomputes the features of this call
// and of its neighbours and tells TAPI (LINE_CALLSTATE). Information changes are reported as
// LINE_CALLINFO; a call TAPI does not know yet is announced with LINE_NEWCALL.
//
// Life: the address creates the call and keeps it in its call list; TAPI holds its handle;
// requests hold references. A call is never freed at its last release: it is marked deleted
// and handed to the provider's deleted-call list, and the library timer frees it a few
// seconds later. Until then it stays registered (as deleted), so a TAPI handle that still
// names it is refused; afterwards the registry never gives its handle to another object.
//
// Locking: every member is read and written under the object lock (CObjectLockGuard naming
// the call, which is the one process-wide recursive lock).
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "baseobj.h"
#include "call_media.h"
#include "devclass.h"
#include "platform/tspi.h"
#include "provider.h"
#include "sizeddata.h"

class CTSPIAddressInfo;
class CTSPICallHub;
class CTSPILineConnection;
class CTSPIRequest;
class RTDropCall;

class CTSPICallAppearance : public CTSPIBaseObject {
 public:
  enum CallType : int { Normal = 1, Conference = 2, Consultation = 3 };

  // One party of the call: number and name as TAPI shows them.
  struct CALLIDENTIFIER {
    std::u16string strPartyId;
    std::u16string strPartyName;
    bool operator==(const CALLIDENTIFIER&) const = default;
  };

  CTSPICallAppearance();
  // Public: the provider's library timer frees deleted calls.
  ~CTSPICallAppearance() override;

  // Marks the call deleted and hands it to the provider instead of freeing it.
  void DestroyObject() override;
  std::u16string Dump() const override;

  // ---- creation and identity ----
  // Binds the call to its address and fills the call information from the address and line.
  virtual void Init(CTSPIAddressInfo* pAddr, DWORD dwBearerMode, DWORD dwRate, DWORD dwCallParamFlags,
                    DWORD dwOrigin, DWORD dwReason, DWORD dwTrunk, DWORD dwCompletionID);
  // Init with the address's bearer mode and rate, an inbound direct call, then the handle
  // (when not null).
  void Init(CTSPIAddressInfo* pAddr, HTAPICALL htCall);
  void SetCallHandle(HTAPICALL htCall);
  // Forgets TAPI's handle (TAPI closed it, or the address took the call off).
  void ClearCallHandle();
  // Announces the call to TAPI with LINE_NEWCALL when it has no handle yet; false when TAPI
  // gave none (the line retries).
  bool CreateCallHandle();
  HTAPICALL GetCallHandle() const { return m_htCall; }
  CTSPIAddressInfo* GetAddressOwner() const { return m_pAddr; }
  CTSPILineConnection* GetLineOwner() const;
  DWORD GetCallID() const;
  CallType GetCallType() const;
  void SetCallType(CallType iCallType);
  // The TSPI version TAPI negotiated on the line (the provider's when the line has none).
  DWORD GetNegotiatedVersion() const;
  // Called by every library timer pass while the call is on the timer list; true when it
  // needs no more passes.
  virtual bool OnTimer();
  // Told by a completing request that concerns this call.
  virtual void OnRequestComplete(CTSPIRequest* pRequest, LONG lResult);
  // Queues a request on the call's line.
  bool AddAsynchRequest(CTSPIRequest* pRequest);

  // ---- TAPI's call functions ----
  virtual LONG Answer(DRV_REQUESTID dwRequestID, LPCSTR lpsUserUserInfo, DWORD dwSize);
  virtual LONG Accept(DRV_REQUESTID dwRequestID, LPCSTR lpsUserUserInfo, DWORD dwSize);
  // One drop at a time reaches the switch: a lineDrop while one is under way completes with that
  // drop's result once it has one; one after a successful drop succeeds at once.
  virtual LONG Drop(DRV_REQUESTID dwRequestID, LPCSTR lpsUserUserInfo, DWORD dwSize);
  virtual LONG Hold(DRV_REQUESTID dwRequestID);
  virtual LONG Unhold(DRV_REQUESTID dwRequestID);
  virtual LONG SwapHold(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pHeldCall);
  virtual LONG BlindTransfer(DRV_REQUESTID dwRequestID, DialStringList& list, DWORD dwCountryCode);
  virtual LONG Redirect(DRV_REQUESTID dwRequestID, DialStringList& list, DWORD dwCountryCode);
  virtual LONG Dial(DRV_REQUESTID dwRequestID, DialStringList& list, DWORD dwCountryCode);
  virtual LONG SetCallParams(DRV_REQUESTID dwRequestID, DWORD dwBearerMode, DWORD dwMinRate, DWORD dwMaxRate,
                             LPLINEDIALPARAMS const lpDialParams);
  virtual LONG SetCallDataRequest(DRV_REQUESTID dwRequestID, LPVOID lpCallData, DWORD dwSize);
  virtual LONG SetAppSpecific(DWORD dwAppSpecific);
  virtual LONG SetMediaMode(DWORD dwMediaMode);
  virtual LONG FillCallInfo(LPLINECALLINFO lpCallInfo);
  virtual LONG FillCallStatus(LPLINECALLSTATUS lpCallStatus);
  virtual LONG GetCallIDs(LPDWORD lpdwAddressID, LPDWORD lpdwCallID, LPDWORD lpdwRelatedCallID);
  virtual LONG Close();
  virtual LONG GetID(const std::u16string& strDevClass, LPVARSTRING lpDeviceID, HANDLE hTargetProcess);
  virtual LONG DevSpecific(DRV_REQUESTID dwRequestID, LPVOID lpParams, DWORD dwSize);
  virtual LONG CompleteCall(DRV_REQUESTID dwRequestID, LPDWORD lpdwCompletionID, DWORD dwCompletionMode,
                            DWORD dwMessageID);
  virtual LONG GatherDigits(DWORD dwEndToEndID, DWORD dwDigitModes, LPWSTR lpsDigits, DWORD dwNumDigits,
                            LPCWSTR lpszTerminationDigits, DWORD dwFirstDigitTimeout, DWORD dwInterDigitTimeout);
  virtual LONG GenerateDigits(DWORD dwEndToEndID, DWORD dwDigitMode, LPCWSTR lpszDigits, DWORD dwDuration);
  virtual LONG GenerateTone(DWORD dwEndToEndID, DWORD dwToneMode, DWORD dwDuration, DWORD dwNumTones,
                            LPLINEGENERATETONE const lpTones);
  virtual LONG MonitorDigits(DWORD dwDigitModes);
  virtual LONG MonitorMedia(DWORD dwMediaModes);
  virtual LONG MonitorTones(DWORD dwToneListID, LPLINEMONITORTONE const lpToneList, DWORD dwNumEntries);
  virtual LONG Park(DRV_REQUESTID dwRequestID, DWORD dwParkMode, const std::u16string& strDirAddress,
                    LPVARSTRING lpNonDirAddress);
  virtual LONG ReleaseUserUserInfo(DRV_REQUESTID dwRequestID);
  virtual LONG SendUserUserInfo(DRV_REQUESTID dwRequestID, LPCSTR lpsUserUserInfo, DWORD dwSize);
  virtual LONG RemoveFromConference(DRV_REQUESTID dwRequestID);
  virtual LONG Secure(DRV_REQUESTID dwRequestID);
  virtual LONG SetQualityOfService(DRV_REQUESTID dwRequestID, LPVOID lpSendingFlowspec, DWORD dwSendingSize,
                                   LPVOID lpReceivingFlowspec, DWORD dwReceivingSize);
  virtual LONG SetCallTreatment(DRV_REQUESTID dwRequestID, DWORD dwTreatment);
  virtual LONG SetupTransfer(DRV_REQUESTID dwRequestID, HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                             LPLINECALLPARAMS const lpCallParams);
  virtual LONG ReceiveMSPData(HDRVMSPLINE hdMSPLine, LPVOID pBuffer, DWORD dwSize);

  // ---- call flags ----
  static constexpr DWORD CALLFLAG_DELETED = 0x2;         // the address took the call off
  static constexpr DWORD CALLFLAG_DROPPENDING = 0x4;     // a drop is queued or running
  static constexpr DWORD CALLFLAG_HADSTATE = 0x8;        // the call has taken its first state
  static constexpr DWORD CALLFLAG_CHANGINGSTATE = 0x10;  // SetCallState runs: features send no event
  static constexpr DWORD CALLFLAG_OUTGOING = 0x20;       // placed from here
  DWORD GetCallFlags() const { return m_dwFlags.load(std::memory_order_acquire); }
  void SetCallFlags(DWORD dwFlags) { m_dwFlags.fetch_or(dwFlags, std::memory_order_acq_rel); }
  void ClearCallFlags(DWORD dwFlags) { m_dwFlags.fetch_and(~dwFlags, std::memory_order_acq_rel); }
  // From here on TAPI knows the call: a failed request no longer removes it silently.
  bool HasTakenFirstState() const { return (GetCallFlags() & CALLFLAG_HADSTATE) != 0; }
  bool HasBeenDeleted() const { return (GetCallFlags() & CALLFLAG_DELETED) != 0; }
  bool IsOutgoingCall() const { return (GetCallFlags() & CALLFLAG_OUTGOING) != 0; }

  // ---- state machine ----
  // The only road by which a call changes state. IDLE is final: a later other state is
  // ignored. A state repeated with mode 0 (or the same mode) changes nothing and tells TAPI
  // nothing.
  virtual void SetCallState(DWORD dwState, DWORD dwMode = 0, DWORD dwMediaMode = 0, bool fNotify = true);
  DWORD GetCallState() const;
  // The state, read in place by a caller that holds the object lock already (walks of a line's
  // calls, a record's handling): no take of its own.
  DWORD GetCallStateHeld() const { return m_CallStatus.dwCallState; }
  DWORD GetCallStateMode() const;
  // The call's own step after a state change: recomputes the call features.
  virtual void OnCallStateChange(DWORD dwState, DWORD dwMode, DWORD dwMediaMode);
  // Recomputes the features for that state (0: the current one).
  virtual void RecalcCallFeatures(DWORD dwState = 0);
  // Sends LINE_CALLSTATE (nothing while TAPI has no handle for the call).
  void NotifyCallStateChange();
  // A call of this call's conference or attached to it changed state.
  virtual void OnRelatedCallStateChange(CTSPICallAppearance* pCall, DWORD dwState, DWORD dwOldState);
  // A call of this call's call hub changed state.
  virtual void OnShadowCallStateChange(CTSPICallAppearance* pCall, DWORD dwState, DWORD dwOldState);
  // The attached call went idle; nothing in the base.
  virtual void OnAttachedCallIdle(CTSPICallAppearance* pCall);
  // Six-character names for traces; 0 names the call's own state.
  // A static text: safe to hand to the trace functions' variable arguments.
  LPCWSTR GetCallStateName(DWORD dwState = 0) const;

  // ---- call features ----
  void SetCallFeatures(DWORD dwFeatures, bool fNotify = true);
  void SetCallFeatures2(DWORD dwFeatures2, bool fNotify = true);
  DWORD GetCallFeatures() const;

  // ---- related calls ----
  // The conference call this call is a party of (null for none).
  void SetConferenceOwner(CTSPICallAppearance* pConfCall);
  CTSPICallAppearance* GetConferenceOwner() const;
  // The related call of a consultation, transfer or conference set-up.
  void AttachCall(CTSPICallAppearance* pCall);
  void DetachCall();
  CTSPICallAppearance* GetAttachedCall() const;
  // Makes pCall this call's consultation call (null: ends the relation on both sides).
  void SetConsultationCall(CTSPICallAppearance* pCall);
  // The call hub this call belongs to (its call id's), or null.
  CTSPICallHub* GetCallHub() const;
  // The other call of a hub that holds exactly this call and one more.
  CTSPICallAppearance* GetShadowCall() const;

  // ---- call information ----
  const LINECALLINFO& GetCallInfoStruct() const { return m_CallInfo; }
  const LINECALLSTATUS& GetCallStatus() const { return m_CallStatus; }
  LINECALLSTATUS& GetCallStatus() { return m_CallStatus; }
  // Reports LINE_CALLINFO with the LINECALLINFOSTATE bits.
  virtual void OnCallInfoChange(DWORD dwCallInfoStates);
  void SetCallID(DWORD dwCallID);
  void SetRelatedCallID(DWORD dwCallID);
  void SetCallOrigin(DWORD dwOrigin);
  void SetCallReason(DWORD dwReason);
  void SetBearerMode(DWORD dwBearerMode);
  void SetCallParamFlags(DWORD dwFlags);
  void SetDialParams(const LINEDIALPARAMS* lpDialParams);
  void SetCountryCode(DWORD dwCountryCode);
  void SetTrunkID(DWORD dwTrunk);
  // The parties. dwAddressType (DWORD)-1 takes the address's address type.
  void SetCallerID(DWORD dwFlags, LPCWSTR pszNumber, LPCWSTR pszName, DWORD dwCountryCode = 0,
                   DWORD dwAddressType = static_cast<DWORD>(-1));
  void SetCalledID(DWORD dwFlags, LPCWSTR pszNumber, LPCWSTR pszName, DWORD dwCountryCode = 0,
                   DWORD dwAddressType = static_cast<DWORD>(-1));
  void SetConnectedID(DWORD dwFlags, LPCWSTR pszNumber, LPCWSTR pszName, DWORD dwCountryCode = 0,
                      DWORD dwAddressType = static_cast<DWORD>(-1));
  void SetRedirectionID(DWORD dwFlags, LPCWSTR pszNumber, LPCWSTR pszName, DWORD dwCountryCode = 0,
                        DWORD dwAddressType = static_cast<DWORD>(-1));
  void SetRedirectingID(DWORD dwFlags, LPCWSTR pszNumber, LPCWSTR pszName, DWORD dwCountryCode = 0,
                        DWORD dwAddressType = static_cast<DWORD>(-1));
  CALLIDENTIFIER GetCallerIDInformation() const;
  CALLIDENTIFIER GetCalledIDInformation() const;
  CALLIDENTIFIER GetConnectedIDInformation() const;
  CALLIDENTIFIER GetRedirectionIDInformation() const;
  CALLIDENTIFIER GetRedirectingIDInformation() const;
  // Takes over another call's information when the address moves a call to another line.
  void CopyCall(CTSPICallAppearance* pSource, bool fSourceStays, bool fCopyCallerCalled);

  // ---- data the variable part of LINECALLINFO carries ----
  // Received user-user information, oldest first.
  void AddUserUserInfo(LPCVOID lpData, DWORD dwSize);
  bool HasUserUserInfo() const;
  void SetCallData(LPCVOID lpData, DWORD dwSize);
  void SetChargingInfo(LPCVOID lpData, DWORD dwSize);
  void SetLowLevelCompatibility(LPCVOID lpData, DWORD dwSize);
  void SetHighLevelCompatibility(LPCVOID lpData, DWORD dwSize);
  void SetQualityOfServiceData(LPCVOID lpSending, DWORD dwSendingSize, LPCVOID lpReceiving,
                               DWORD dwReceivingSize);
  // One mode word per terminal of the line.
  void SetTerminalModeList(std::vector<DWORD> modes);

  // ---- life ----
  // The line closes with CLOSEDROP: queues a drop that reports to nobody.
  void DropOnClose();
  // The call names its drop under way (queued, not yet completed) so that a second lineDrop can
  // ride on it. That drop calls this once it completes or goes: true when it was the one named.
  bool ForgetDropUnderWay(const RTDropCall* pDrop);

  // ==== request makers and conference operations (bodies in call_requests.cpp) ============
  // lineMakeCall on a call the line created for it; the call takes over the parameter copy.
  virtual LONG MakeCall(DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses, DWORD dwCountryCode,
                        std::unique_ptr<BYTE[]> callParams);
  // Queued by the address on the call it created for lineUnpark / linePickup.
  virtual LONG Unpark(DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses);
  virtual LONG Pickup(DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses,
                      const std::u16string& strGroupID);
  // dwCallTreatment; TREATMENT reported on a change.
  void SetCallTreatmentID(DWORD dwCallTreatment);
  // Sets (fEnable) or clears mode bits of one terminal's word; reports TERMINAL.
  void SetTerminalModes(unsigned iTerminalID, DWORD dwModes, bool fEnable);
  // A completed lineReleaseUserUserInfo: the oldest received block goes.
  void RemoveUserUserInfo();

  // ==== media services (bodies in call_media_*.cpp) ========================================
  // What the provider detects on the call. A narrow digit is widened with the ANSI code page.
  void OnDigit(DWORD dwDigitMode, WCHAR cDigit);
  void OnDigit(DWORD dwDigitMode, char cDigit);
  void OnMediaDetected(DWORD dwMediaMode);
  void OnToneDetected(DWORD dwFreq1, DWORD dwFreq2, DWORD dwFreq3);
  // Ends the gathering under way with that LINEGATHERTERM reason (kept while TAPI has no handle).
  void EndGatherDigits(DWORD dwTermination);
  // A media-control action is due: the line carries it out.
  virtual void OnMediaControl(DWORD dwMediaControl);
  // A monitored tone was heard: LINE_MONITORTONE.
  virtual void OnTone(DWORD dwToneListID, DWORD dwAppSpecific);
  // The call's own media control (null for none); the call keeps a hold on the record.
  void SetMediaControl(MediaControlInfo* pMediaControl);
  MediaControlInfo* GetMediaControl() const;
  // Drops every tone list and every pending tone report.
  void RemoveToneMonitoring();
  void SetMonitorDigitModes(DWORD dwDigitModes);
  void SetMonitorMediaModes(DWORD dwMediaModes);
  // The line gained a terminal (appended with its modes) or lost the one at iTerminalID.
  virtual void OnTerminalCountChange(bool fAdded, int iTerminalID, DWORD dwModes);
  // The call's own device classes for lineGetID; others are the address's.
  int AddDeviceClass(LPCWSTR pszClass, DWORD dwStringFormat, LPCVOID lpData, DWORD dwSize,
                     HANDLE hHandle = INVALID_HANDLE_VALUE);
  DeviceClassEntry* GetDeviceClass(LPCWSTR pszClass);
  // Whether a gathering is under way, and how many timed actions wait (for the tests).
  bool IsGatheringDigits() const;
  size_t GetTimedEventCount() const;

 protected:
  // For CTSPIConferenceCall: a call that is a conference from its construction on.
  explicit CTSPICallAppearance(CallType iCallType);

 public:
  // ==== end of request makers ==============================================================

 private:
  void SetPartyID(int iParty, DWORD dwFlags, LPCWSTR pszNumber, LPCWSTR pszName, DWORD dwCountryCode,
                  DWORD dwAddressType);
  CALLIDENTIFIER GetPartyID(int iParty) const;
  void TakeMediaMode(DWORD dwMediaMode);
  void CompleteMakeCallOnFirstState();
  void RunStateChangeSteps(DWORD dwState, DWORD dwOldState, DWORD dwMode, DWORD dwMediaMode, bool fNotify);
  void RecalcNeighbourFeatures();
  DWORD ComputeCallFeatures(DWORD dwState);
  void CleanUpOnIdle();
  // Under the object lock: sets the drop-pending mark and names pDrop the drop under way.
  RTDropCall* BeginDrop(RTDropCall* pDrop);
  // lineDrop while the drop-pending mark is set (under the object lock): the new request rides
  // on the drop under way, or, when the one before has completed (and so succeeded: a failed
  // one clears the mark), is returned in *ppDone to be answered 0 outside the lock.
  LONG FollowDropUnderWay(DRV_REQUESTID dwRequestID, RTDropCall** ppDone);
  void AppendVariableInfo(LPLINECALLINFO lpCallInfo, DWORD dwVersion) const;
  // Media services end with the call: no event, nothing left for the timer but media actions.
  void StopMediaServicesOnIdle();
  void AddTimedEvent(const CallTimedEvent& event);
  void RunTimedEvent(const CallTimedEvent& event);
  void CheckGatherTimeouts(DWORD dwNow);

  CTSPIAddressInfo* m_pAddr = nullptr;
  HTAPICALL m_htCall = nullptr;
  std::atomic<DWORD> m_dwFlags{0};
  LINECALLINFO m_CallInfo{};
  LINECALLSTATUS m_CallStatus{};
  CALLIDENTIFIER m_Parties[5];  // caller, called, connected, redirection, redirecting
  CTSPICallAppearance* m_pConferenceOwner = nullptr;
  CTSPICallAppearance* m_pAttachedCall = nullptr;
  CTSPICallHub* m_pCallHub = nullptr;
  RTDropCall* m_pDropUnderWay = nullptr;  // object lock; no reference: the drop forgets itself
  CallType m_iCallType = Normal;
  std::vector<DWORD> m_arrTerminalModes;
  std::list<SIZEDDATA> m_lstUserUserInfo;  // rarely any: a list costs nothing while empty
  SIZEDDATA m_CallData, m_SendingFlowspec, m_ReceivingFlowspec, m_ChargingInfo, m_LowLevelComp, m_HighLevelComp;
  std::unique_ptr<DigitGatherInfo> m_lpGather;
  std::vector<ToneMonitorInfo> m_arrMonitorTones;
  std::vector<CallTimedEvent> m_lstTimedEvents;
  MediaControlHold m_MediaControl;
  DeviceClassList m_arrDeviceClass;
};

// CTSPIConferenceCall has a header of its own.
#include "conference.h"
