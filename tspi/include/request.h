// CTSPIRequest: one asynchronous TSPI operation (lineMakeCall, lineDrop, ...) from the moment
// TAPI asks for it until its result is reported.
//
// A request names its owners (the connection whose queue holds it, and the address and call it
// concerns), carries TAPI's request id and moves through states while the connection's handler
// works on it. It is completed only through CTSPIConnection::CompleteRequest (or cancelled by
// CTSPIConnection::RemovePendingRequests); threads may wait for its result meanwhile.
//
// The request classes (one per operation) derive from it, add their argument copies, and may
// override OnFailure to undo what the operation had prepared.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "baseobj.h"
#include "platform/tspi.h"
#include "reqtypes.h"

class CTSPIConnection;
class CTSPILineConnection;
class CTSPIAddressInfo;
class CTSPICallAppearance;

class CTSPIRequest : public CTSPIBaseObject {
 public:
  // The TAPI function name (a constant text such as u"lineMakeCall") is shown in traces.
  explicit CTSPIRequest(LPCWSTR pszFunctionName);
  // Keeps a request beyond its completion: everything but the waiters' event is copied and the
  // copy holds its own reference on the call.
  CTSPIRequest(const CTSPIRequest& src);
  CTSPIRequest& operator=(const CTSPIRequest&) = delete;
  ~CTSPIRequest() override;

  // Owners come from the most specific object given: a call gives its line and address (and
  // the request holds a reference on the call); else an address gives its line; else the
  // connection is used.
  void Init(CTSPIConnection* pConnOwner, CTSPIAddressInfo* pAddress, CTSPICallAppearance* pCall,
            DWORD dwRequestType, DRV_REQUESTID dwRequestID);
  // Phone requests name only their phone.
  void InitForConnection(CTSPIConnection* pConnOwner, DWORD dwRequestType, DRV_REQUESTID dwRequestID);

  DWORD GetRequestType() const { return m_dwRequestType; }
  DRV_REQUESTID GetAsynchRequestID() const { return m_dwRequestID; }
  CTSPICallAppearance* GetCallInfo() const { return m_pCall; }
  CTSPIAddressInfo* GetAddressInfo() const { return m_pAddress; }
  CTSPIConnection* GetConnectionInfo() const { return m_pConnOwner; }
  // The owner when it is a line; null for a phone.
  CTSPILineConnection* GetLineOwner() const;
  LPCWSTR GetRequestName() const { return m_pszType; }

  DWORD GetState() const { return m_dwState.load(std::memory_order_relaxed); }
  DWORD GetPreviousState() const { return m_dwPrevState.load(std::memory_order_relaxed); }
  DWORD GetStateTime() const { return m_dwStateTime.load(std::memory_order_relaxed); }
  // -1 until the request completes, then 0 or a LINEERR/PHONEERR code.
  LONG GetResult() const { return m_lResult.load(std::memory_order_acquire); }
  // True when TAPI has been given the result, or must never be (request id 0).
  bool HaveSentResponse() const;

  // REQSTATE_PROCESSING is transient: entering it keeps the state time and the previous state,
  // and going back to the state before it is not a state change.
  void SetState(DWORD dwNewState);
  // Moves from dwLookFor to dwNext under the object lock, so that a step runs once when the
  // timer and a worker reach the request together. False (state unchanged) when the state is
  // another one or the lock was not taken in time.
  bool EnterState(DWORD dwLookFor, DWORD dwNext);

  // The request's own part of a completion: notifies line, address and call, undoes on
  // failure, wakes the waiters. CTSPIConnection::CompleteRequest calls it outside the lock.
  void Complete(LONG lResult, bool fResponseSent);
  // The result, or -1 when `dwMilliseconds` ran out first. Never call it holding an object lock.
  LONG WaitForCompletion(DWORD dwMilliseconds);
  // Releases every thread waiting for the request.
  void WakeWaiters();

  std::u16string Dump() const override;
  // Undo for a failed request (non-zero result); nothing in the base.
  virtual void OnFailure(LONG lResult);
  // The last step of every completion, after the owners and the undo saw the result and before
  // the waiters wake; nothing in the base.
  virtual void OnCompleted(LONG lResult);

  // The trace name of a state ("Not Started", "Initial", "0x2", ...).
  static std::u16string StateName(DWORD dwState);

 protected:
  // For a request class built through another one's construction (linePrepareAddToConference
  // is made as lineAddToConference): its queue and handler see the type set here.
  void SetRequestType(DWORD dwRequestType) { m_dwRequestType = dwRequestType; }

 private:
  class CompletionEvent;
  void SetOwners(CTSPIConnection* pConnOwner, CTSPIAddressInfo* pAddress, CTSPICallAppearance* pCall);
  void FinishInit(DWORD dwRequestType, DRV_REQUESTID dwRequestID);

  LPCWSTR m_pszType;
  CTSPIConnection* m_pConnOwner = nullptr;
  CTSPIAddressInfo* m_pAddress = nullptr;
  CTSPICallAppearance* m_pCall = nullptr;
  DRV_REQUESTID m_dwRequestID = static_cast<DRV_REQUESTID>(-1);
  std::atomic<LONG> m_lResult{-1};
  // Created by the first waiter, under the object lock. Each waiter holds its own reference,
  // so WakeWaiters can let go of it while a waiter is still about to wait on it.
  std::shared_ptr<CompletionEvent> m_pEvent;
  std::atomic<DWORD> m_dwStateTime{0};
  std::atomic<DWORD> m_dwState{REQSTATE_NOTSTARTED};
  std::atomic<DWORD> m_dwPrevState{REQSTATE_NOTSTARTED};
  DWORD m_dwRequestType = 0;
  std::atomic<bool> m_fResponseSent{false};
};
