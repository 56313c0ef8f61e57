// CTSPICallAppearance: the framework's call object, and CTSPIConferenceCall.
//
// A call is never freed at its last release: it is marked deleted and handed to the provider's
// deleted-call list, and the library timer frees it a few seconds later. Until then it stays
// registered (as deleted), so a TAPI handle that still names it is refused.
//
// The device model fills in the call state machine and the call operations; until then each
// operation answers as a call without the feature would.
#pragma once

#include <atomic>
#include <string>

#include "baseobj.h"
#include "platform/tspi.h"
#include "provider.h"

class CTSPIAddressInfo;
class CTSPILineConnection;
class CTSPIRequest;

class CTSPICallAppearance : public CTSPIBaseObject {
 public:
  CTSPICallAppearance();
  // Public: the provider's library timer frees deleted calls.
  ~CTSPICallAppearance() override;

  // Marks the call deleted and hands it to the provider instead of freeing it.
  void DestroyObject() override;
  std::u16string Dump() const override;
  virtual void Init(CTSPIAddressInfo* pAddr, HTAPICALL htCall);
  // Called by every library timer pass while the call is on the timer list; true when it
  // needs no more passes.
  virtual bool OnTimer();
  // Told by a completing request that concerns this call.
  virtual void OnRequestComplete(CTSPIRequest* pRequest, LONG lResult);

  // ---- TAPI's call functions ----
  virtual LONG Answer(DRV_REQUESTID dwRequestID, LPCSTR lpsUserUserInfo, DWORD dwSize);
  virtual LONG Accept(DRV_REQUESTID dwRequestID, LPCSTR lpsUserUserInfo, DWORD dwSize);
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
  static constexpr DWORD CALLFLAG_DROPPENDING = 0x4;  // a drop is queued or running
  static constexpr DWORD CALLFLAG_HADSTATE = 0x8;     // the call has taken its first state
  DWORD GetCallFlags() const { return m_dwFlags.load(std::memory_order_acquire); }
  void SetCallFlags(DWORD dwFlags) { m_dwFlags.fetch_or(dwFlags, std::memory_order_acq_rel); }
  void ClearCallFlags(DWORD dwFlags) { m_dwFlags.fetch_and(~dwFlags, std::memory_order_acq_rel); }
  // From here on TAPI knows the call: a failed request no longer removes it silently.
  bool HasTakenFirstState() const { return (GetCallFlags() & CALLFLAG_HADSTATE) != 0; }

  // The call's state operation. The device model adds the state machine and TAPI's events;
  // until then the state is stored and the call counts as having taken a state.
  virtual void SetCallState(DWORD dwState, DWORD dwMode = 0, DWORD dwMediaMode = 0, bool fNotify = true);
  DWORD GetCallState() const { return m_CallStatus.dwCallState; }

  // ---- related calls ----
  // The conference call this call is a party of (null for none).
  void SetConferenceOwner(CTSPICallAppearance* pConfCall);
  CTSPICallAppearance* GetConferenceOwner() const;
  // The related call of a consultation, transfer or conference set-up.
  void AttachCall(CTSPICallAppearance* pCall);
  void DetachCall();
  CTSPICallAppearance* GetAttachedCall() const;

  // ---- call information ----
  const LINECALLINFO& GetCallInfoStruct() const { return m_CallInfo; }
  void SetDialParams(const LINEDIALPARAMS* lpDialParams);

  // ---- state ----
  bool HasBeenDeleted() const { return m_fDeleted.load(std::memory_order_acquire); }
  DWORD GetCallID() const { return m_dwCallID; }
  CTSPIAddressInfo* GetAddressOwner() const { return m_pAddr; }
  CTSPILineConnection* GetLineOwner() const;
  HTAPICALL GetCallHandle() const { return m_htCall; }
  const LINECALLSTATUS& GetCallStatus() const { return m_CallStatus; }
  LINECALLSTATUS& GetCallStatus() { return m_CallStatus; }

 private:
  CTSPIAddressInfo* m_pAddr = nullptr;
  HTAPICALL m_htCall = nullptr;
  DWORD m_dwCallID = 0;
  std::atomic<bool> m_fDeleted{false};
  std::atomic<DWORD> m_dwFlags{0};
  LINECALLSTATUS m_CallStatus{};
  LINECALLINFO m_CallInfo{};
  CTSPICallAppearance* m_pConferenceOwner = nullptr;  // object lock
  CTSPICallAppearance* m_pAttachedCall = nullptr;     // object lock
};

class CTSPIConferenceCall : public CTSPICallAppearance {
 public:
  virtual LONG AddToConference(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pConsult);
  virtual LONG PrepareAddToConference(DRV_REQUESTID dwRequestID, HTAPICALL htConsultCall,
                                      LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams);
};
