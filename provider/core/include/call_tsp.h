// CTSPCall and CTSPConfCall: the program's calls (created by the frame through its factories by
// the class names "CTSPCall" and "CTSPConfCall").
//
// A CTSPCall carries what ties a TAPI call to the PBX: the PBX call handle it stands under in
// the device's handle table, the handle PBX operations use (they differ while a call is held
// through the park user), the PBX conference GUID it was last reported in, the state derived
// from the last call record, a forced state that overrides it, and the requests that wait for a
// change of this call (hold, retrieve, swap, transfer).
#pragma once

#include <array>
#include <cstddef>
#include <new>
#include <string>

#include "call.h"
#include "conference.h"
#include "platform/types.h"

class CTSPDevice;
class CTSPILineConnection;
class CTSPIRequest;
class CTSPLine;

class CTSPCall final : public CTSPICallAppearance {
 public:
  // The requests that wait for a change of this call; a call has a hold or transfer request
  // active while any slot is set.
  enum class Wait : unsigned {
    Held,         // a lineHold
    Unheld,       // a lineUnhold
    Swapped,      // a lineSwapHold, set on both calls
    Transfered,   // a lineCompleteTransfer, set on both calls
    BTransfered,  // a lineBlindTransfer
  };
  static constexpr unsigned kWaitSlots = 5;

  CTSPCall();

  // The memory of a call comes from a store of kept blocks (block_recycler.h): the poll worker
  // creates and frees calls in bursts. (The class is final: every block has its size.)
  static void* operator new(size_t cb);
  static void* operator new(size_t cb, const std::nothrow_t&) noexcept;
  static void operator delete(void* p) noexcept;
  static void operator delete(void* p, const std::nothrow_t&) noexcept;

  // ---- overrides of the frame ----
  // The frame's initialisation, then no waits, no forced state, not hidden, no PBX handles.
  void Init(CTSPIAddressInfo* pAddr, DWORD dwBearerMode, DWORD dwRate, DWORD dwCallParamFlags, DWORD dwOrigin,
            DWORD dwReason, DWORD dwTrunk, DWORD dwCompletionID) override;
  using CTSPICallAppearance::Init;
  // A program call does not follow the state of its shadow calls.
  void OnShadowCallStateChange(CTSPICallAppearance* pCall, DWORD dwState, DWORD dwOldState) override;
  // A request that completes, by whatever road, leaves the wait slots of both its calls (a dead
  // transfer leg gives its kept reference back): no slot ever names a finished request.
  void OnRequestComplete(CTSPIRequest* pRequest, LONG lResult) override;

  // ---- PBX handles ----
  // Moves the call's handle-table entry to the new handle (0: none) and makes it the
  // operating handle too.
  void SetPBXCallHandle(DWORD dwHandle);
  void SetOperatingHandle(DWORD dwHandle) { m_dwOperatingHandle = dwHandle; }
  DWORD GetPBXCallHandle() const { return m_dwRegisteredHandle; }
  DWORD GetOperatingHandle() const { return m_dwOperatingHandle; }

  // ---- states from the PBX ----
  // Stores the forced state and shows it, or the last PBX state when it is 0.
  void SetForcedState(DWORD dwState);
  DWORD GetForcedState() const { return m_dwForcedState; }
  void SetLastPBXState(DWORD dwState) { m_dwLastPBXState = dwState; }
  DWORD GetLastPBXState() const { return m_dwLastPBXState; }
  bool IsHidden() const { return m_fHidden; }
  void SetHidden(bool fHidden) { m_fHidden = fHidden; }

  // ---- conference ----
  const std::u16string& GetConferenceID() const { return m_strConferenceID; }
  void SetConferenceID(const std::u16string& guid) { m_strConferenceID = guid; }

  // ---- mirror: every record of this call is processed for the mirrored call too ----
  void SetMirror(CTSPCall* pCall);
  // The mirrored call: the pointer when set (null once that call was taken off its address),
  // else the call with the mirror's call id on the mirror's line; null when none.
  CTSPCall* GetMirror() const;
  void ClearMirror();

  // ---- waiting requests ----
  CTSPIRequest* GetWait(Wait slot) const { return m_waits[static_cast<unsigned>(slot)]; }
  // Setting a slot that holds another request is a broken invariant (asserted).
  void SetWait(Wait slot, CTSPIRequest* pRequest);
  // The slot's request, and the slot cleared.
  CTSPIRequest* TakeWait(Wait slot);
  bool HasActiveWait() const;
  // Completes (0, tell TAPI, remove) the first request waiting in slot order, then clears all.
  void CompletePendingRequest();

  // ---- the legs of a consultation transfer ----
  // A leg that dies before its partner keeps one reference until the partner dies too.
  void KeepTransferReference();
  // Gives the kept reference back (the call may go with it); false when none was kept.
  bool ReleaseTransferReference();
  // The transfer's time-out: clears the lineCompleteTransfer wait on this call and on its
  // partner leg and gives back the reference either leg kept. Returns the request that waited
  // (still to be completed by the caller), or null.
  CTSPIRequest* ClearTransferWait();

  // Sets the call back to its registered handle and feeds its line an inactive record, so that
  // the call goes IDLE and completes what waited on it (after a lost PBX).
  void Purge();

  CTSPLine* GetTSPLine() const;

 private:
  CTSPDevice* GetTSPDevice() const;
  // Takes the registered handle out of the table when the entry there is still this call's.
  void UnregisterHandle();

 protected:
  ~CTSPCall() override;

 private:
  struct Mirror {
    CTSPILineConnection* pLine = nullptr;
    DWORD dwCallID = 0;
    CTSPCall* pCall = nullptr;
  };

  std::array<CTSPIRequest*, kWaitSlots> m_waits{};
  DWORD m_dwForcedState = 0;
  bool m_fHidden = false;
  DWORD m_dwRegisteredHandle = 0;
  DWORD m_dwOperatingHandle = 0;
  Mirror m_mirror;
  DWORD m_dwLastPBXState = 0;
  std::u16string m_strConferenceID;
  // The device whose handle table holds the registered handle (it may go before the call).
  CTSPDevice* m_pHandleDevice = nullptr;
  bool m_fTransferReferenceKept = false;
};

class CTSPConfCall : public CTSPIConferenceCall {
 public:
  CTSPConfCall();

 protected:
  ~CTSPConfCall() override;
};
