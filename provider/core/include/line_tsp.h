// CTSPLine: the program's TAPI line, one PBX user shown as one line device (created by the frame
// through its factory by the class name "CTSPLine").
//
// It keeps a copy of its PBX user record and derives from it the line's type, capabilities,
// name, permanent id and its one address; it binds the PBX user (UserInitialize) when the
// device's control mode says so, and then shows the user's calls one by one from the PBX's call
// records. A line whose user is not bound shows "virtual" calls from the user's channel and
// alert counts instead.
//
// Set-up and user status: line_setup*.cpp and line_virtual_calls.cpp; call records:
// line_callinfo*.cpp; the object itself: line_tsp.cpp.
#pragma once

#include <array>
#include <atomic>
#include <string>

#include "line.h"
#include "pbx.h"
#include "pending_requests.h"
#include "platform/types.h"

class CTSPCall;
class CTSPDevice;
class CTSPIRequest;

class CTSPLine : public CTSPILineConnection {
 public:
  static constexpr unsigned kVirtualCallSlots = 8;
  // The device extension the line offers (lineNegotiateExtVersion).
  static constexpr DWORD kExtensionId[4] = {0x9FB3F194, 0x4A1927FB, 0xA0D91D8F, 0x327F52A2};

  CTSPLine();

  // ---- overrides of the frame ----
  std::u16string Dump() const override;
  bool OpenDevice() override;
  // Data no request consumed counts as handled.
  bool UnsolicitedEvent(LPCVOID lpData) override;
  // Every tick of the device's interval timer runs the head request's handler again: it drives
  // the waits of the request handlers.
  void OnTimer() override;
  // dwItemData: the PBXUserInfo the line is created for, or 0 for a line the frame creates from
  // the stored line count (it then takes the next known GUID, see BindNextGuid).
  void Init(CTSPIDevice* pDevice, DWORD dwLineDeviceID, DWORD dwPos, DWORD_PTR dwItemData) override;
  DWORD OnAddressFeaturesChanged(CTSPIAddressInfo* pAddr, DWORD dwFeatures) override;
  DWORD OnLineFeaturesChanged(DWORD dwFeatures) override;
  // Redirect only while offered or accepted; Dial only on a dial-tone call the PBX does not
  // know yet.
  DWORD OnCallFeaturesChanged(CTSPICallAppearance* pCall, DWORD dwFeatures) override;
  LONG ReceiveMSPData(CTSPICallAppearance* pCall, LPVOID lpBuffer, DWORD dwSize) override;

  // ---- set-up from the PBX user ----
  // For a line created before its user record: takes the next active GUID of the provider's
  // permanent line ids as an inactive user. Returns its argument.
  DWORD BindNextGuid(DWORD dwArgument);
  void ReInitFromUserInfo(const PBXUserInfo& record);
  void CreateFromUserInfo();
  void CreateLineAddress(const std::u16string& e164);
  void SetAddressCaps(CTSPIAddressInfo* pAddress);
  std::u16string ExpandLineTemplate(const std::u16string& lineTemplate) const;

  // ---- user status ----
  // Service state, name and number changes, park line, binding; the status set's check.
  bool UpdateStatus(const PBXUserInfo& record);
  // UserInitialize when the device's control mode says this line is controlled; the handle.
  DWORD BindUser();
  void UnbindUser();
  // After a lost PBX: calls purged (or virtual calls idle), handle dropped, out of service.
  void Reset();
  // Brings the virtual calls in line with the record's channel and alert counts.
  void VirtualCallUpdate(const PBXUserInfo& record);

  // ---- call records ----
  void OnCallInfo(const PBXCallInfo& record);
  void OnUserCallInfo(CTSPCall* pCall, const PBXCallInfo& record);
  // Removes the request's pending callbacks first when fRemove is set, then completes it.
  void CompleteRequest(CTSPIRequest* pRequest, LONG lResult, bool fTellTapi = true, bool fRemove = true);

  // ---- request handlers (line_requests*.cpp) ----
  const TSPIREQUESTMAPENTRY* GetRequestMap() const override;
  TSPIREQUESTMAP* GetHandlerMap() const override;
  bool OnMakeCall(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnDial(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnAnswer(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnAnswerCB(CTSPIRequest* pRequest, DWORD dwValue, const PBXCallInfo* pRecord);
  bool OnDrop(CTSPIRequest* pRequest, LPCVOID lpData);
  // lineClose and lineCloseCall wait for a pending drop as long as its UserClear may take.
  DWORD CloseDropWait() const override;
  bool OnSetCallData(CTSPIRequest* pRequest, LPCVOID lpData);
  // Moves the request from dwFrom to state 1 and queues a work item that runs it again on the
  // device's pool, keyed by the line's PBX user. False when the request was not in dwFrom.
  bool HandToWorker(CTSPIRequest* pRequest, DWORD dwFrom);

  // Hold, unhold and swap hold (line_requests_hold*.cpp): through the PBX's hold, or through
  // the device's park line when it has one.
  bool OnHoldRequest(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnHoldCB(CTSPIRequest* pRequest, DWORD dwValue, const PBXCallInfo* pRecord);
  bool OnUnholdRequest(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnRetrieveCB(CTSPIRequest* pRequest, DWORD dwValue, const PBXCallInfo* pRecord);
  bool OnSwapHold(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnHold(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnHoldByPark(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnUnhold(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnRetrieveFromPark(CTSPIRequest* pRequest, LPCVOID lpData);

  // Transfer, redirect, pickup and park (line_requests_transfer*.cpp).
  bool OnRedirect(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnBlindTransfer(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnSetupTransfer(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnCompleteTransfer(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnPickup(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnPark(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnUnpark(CTSPIRequest* pRequest, LPCVOID lpData);

  // Forwarding, the PBX's Admin commands for the line's user and the device-specific requests
  // (line_forward*.cpp, line_admin*.cpp, line_devspecific*.cpp).
  bool OnForward(CTSPIRequest* pRequest, LPCVOID lpData);
  // Reads the user's call diversions into address 0's forwarding list, or (fDelete) deletes
  // the usable ones of dwDeleteMode (all of them for 0).
  void ReadForwardStatus(bool fDelete, DWORD dwDeleteMode);
  // "<client cn=...>command</client>" through the PBX's Admin operation.
  bool SendUpdateCommand(const std::string& command, std::string& reply);
  LONG DevSpecific(CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, LPVOID lpParams,
                   DWORD dwSize) override;
  LONG DevSpecificFeature(DWORD dwFeature, DRV_REQUESTID dwRequestID, LPVOID lpParams, DWORD dwSize) override;
  LONG DevSpecificDispatch(DWORD dwFeature, DRV_REQUESTID dwRequestID, LPVOID lpParams, DWORD dwSize);
  // Remembers the extension version TAPI selected: its top byte names the device-specific vendor.
  LONG SelectExtVersion(DWORD dwExtVersion) override;
  DWORD GetSelectedExtVersion() const { return m_dwExtVersion.load(); }
  LONG LoginRequest(LPCVOID lpBuffer, DWORD dwSize);
  // The device's trunk prefix (UTF-8), or pszDefault when it has none.
  std::string GetTrunkPrefix(const char* pszDefault) const;

  // ---- access ----
  CTSPDevice* GetTSPDevice() const { return m_pDevice; }
  // The device is going: the line touches it no more (lines outlive the program's part of the
  // device, which the frame's part releases them after).
  void DetachDevice() { m_pDevice = nullptr; }
  const PBXUserInfo& GetUserInfo() const { return m_userInfo; }
  const std::u16string& GetCn() const { return m_userInfo.cn; }
  const std::u16string& GetE164() const { return m_userInfo.e164; }
  const std::u16string& GetGuid() const { return m_userInfo.guid; }
  bool IsActive() const { return m_userInfo.active; }
  DWORD GetUserHandle() const { return m_dwUserHandle; }
  bool IsControlled() const { return m_dwUserHandle != 0; }
  bool LikeTarvik() const { return m_fLikeTarvik; }
  bool NeedsRegistration() const { return m_fNeedsRegistration; }
  bool CanMakeCall() const { return m_fCanMakeCall; }
  bool IsTrunk() const { return m_fIsTrunk; }
  bool IsQueue() const { return m_fIsQueue; }
  bool IsRoutePoint() const { return m_fIsRoutePoint; }
  int MaxCallsActive() const { return m_nMaxCallsActive; }
  int MaxCallsOnHold() const { return m_nMaxCallsOnHold; }
  bool IsForwardInProgress() const { return m_fForwardInProgress; }
  void SetForwardInProgress(bool fInProgress) { m_fForwardInProgress = fInProgress; }
  CTSPCall* GetVirtualCall(unsigned slot) const { return slot < kVirtualCallSlots ? m_virtualCalls[slot] : nullptr; }

  PendingSetSlot& StatusSet() { return m_statusSet; }
  PendingSetSlot& CallUpdateSet() { return m_callUpdateSet; }
  PendingSetSlot& NewCallSet() { return m_newCallSet; }
  // The user's last "show user" reply, UTF-8 as the PBX's Admin answer is read.
  std::string& ShowUserCache() { return m_strShowUser; }

 protected:
  ~CTSPLine() override;

 private:
  // Line set-up helpers (line_setup*.cpp).
  void DeriveTypeFlags();
  void FillLineCaps();
  void SetPermanentGuid();
  // The permanent line id from the user's GUID, or the run-time id of its cn when the GUID
  // cannot name a registry key.
  void SetLineIdOfUser();
  // The line name from the device's template.
  void ApplyLineTemplate();
  // The line's own entries in the device's cn and E.164 maps.
  void EnterCn();
  void ForgetCn();
  void EnterE164();
  void ForgetE164();

  // User status helpers (line_setup_status.cpp).
  void UpdateServiceState(const PBXUserInfo& record);
  void Rename(const std::u16string& cn);
  void Renumber(const std::u16string& e164);
  void UpdateParkLine(const PBXUserInfo& record);
  bool IsInService() const;
  // Sets the LINEDEVSTATUS flags of dwMask to those of dwValues; TAPI hears of a change.
  void SetStatusFlags(DWORD dwMask, DWORD dwValues);
  void PurgeCalls();

  // Virtual call helpers (line_virtual_calls.cpp).
  enum class VirtualStep { Settled, Changed, Stuck };
  VirtualStep StepVirtualCalls(int wanted, int alertWanted);
  bool AddVirtualCall(DWORD dwState);
  void DropVirtualCall(unsigned slot);
  // Slots whose call went IDLE elsewhere (the line was closed) are emptied.
  void ReleaseIdleVirtualCalls();
  // All virtual calls IDLE, all slots empty.
  void IdleVirtualCalls();

  PBXUserInfo m_userInfo;
  CTSPDevice* m_pDevice = nullptr;
  DWORD m_dwUserHandle = 0;
  std::array<CTSPCall*, kVirtualCallSlots> m_virtualCalls{};  // one reference each
  bool m_fLikeTarvik = false;
  bool m_fNeedsRegistration = false;
  bool m_fCanMakeCall = false;
  bool m_fIsTrunk = false;
  bool m_fIsQueue = false;
  bool m_fIsRoutePoint = false;
  int m_nMaxCallsActive = 0;
  int m_nMaxCallsOnHold = 0;
  bool m_fForwardInProgress = false;
  PendingSetSlot m_statusSet;
  PendingSetSlot m_callUpdateSet;
  PendingSetSlot m_newCallSet;
  std::string m_strShowUser;
  std::atomic<DWORD> m_dwExtVersion{0};
};
