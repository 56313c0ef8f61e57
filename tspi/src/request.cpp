/*
 * Carries one asynchronous TAPI request from creation to completion, with its owners, state and
 * result. A derived constructor calls Init or InitForConnection once, EnterState or SetState then
 * moves the state, and Complete publishes the result, informs the owners, runs the two hooks and
 * wakes the threads blocked in WaitForCompletion. State, result and response flag are atomics that
 * can be read without the object lock, while the waiters' event is created and taken away only
 * under it.
 */
#include "request.h"

#include "address.h"
#include "call.h"
#include "connection.h"
#include "line.h"
#include "objlock.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "tracelog.h"

// The waiters' event. Each waiter holds a reference while it waits, so the handle is closed
// only after the last of them has stopped using it.
class CTSPIRequest::CompletionEvent {
 public:
  // Manual reset and initially unset: one Set releases all waiters at once, and a thread that
  // reaches Wait after the Set passes straight through.
  CompletionEvent() : m_hEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  // A copy would close the same handle a second time.
  CompletionEvent(const CompletionEvent&) = delete;
  CompletionEvent& operator=(const CompletionEvent&) = delete;
  ~CompletionEvent() {
    if (m_hEvent) CloseHandle(m_hEvent);
  }
  DWORD Wait(DWORD dwMilliseconds) const { return WaitForSingleObject(m_hEvent, dwMilliseconds); }
  void Set() const { SetEvent(m_hEvent); }

 private:
  HANDLE m_hEvent;
};

CTSPIRequest::CTSPIRequest(LPCWSTR pszFunctionName)
    : CTSPIBaseObject(OBJCLASS_REQUEST), m_pszType(pszFunctionName) {}

// The copy takes its own reference on the call, because its destructor gives one back. The event
// is not copied, so threads waiting on the source are woken by the source alone.
CTSPIRequest::CTSPIRequest(const CTSPIRequest& src)
    : CTSPIBaseObject(src),
      m_pszType(src.m_pszType),
      m_pConnOwner(src.m_pConnOwner),
      m_pAddress(src.m_pAddress),
      m_pCall(src.m_pCall),
      m_dwRequestID(src.m_dwRequestID),
      m_lResult(src.GetResult()),
      m_dwStateTime(src.GetStateTime()),
      m_dwState(src.GetState()),
      m_dwPrevState(src.GetPreviousState()),
      m_dwRequestType(src.m_dwRequestType),
      m_fResponseSent(src.m_fResponseSent.load()) {
  if (m_pCall) m_pCall->AddRef();
}

CTSPIRequest::~CTSPIRequest() {
  if (IsTraceLevelEnabled(TRC_REQUESTS)) DebugTrace(TRC_REQUESTS, u"Destroying %s", Dump().c_str());
  WakeWaiters();
  // Gives back the reference from SetOwners or the copy constructor; it comes last because the
  // trace above still dumps the call.
  if (m_pCall) m_pCall->DecRef();
}

void CTSPIRequest::Init(CTSPIConnection* pConnOwner, CTSPIAddressInfo* pAddress, CTSPICallAppearance* pCall,
                        DWORD dwRequestType, DRV_REQUESTID dwRequestID) {
  SetOwners(pConnOwner, pAddress, pCall);
  FinishInit(dwRequestType, dwRequestID);
}

void CTSPIRequest::InitForConnection(CTSPIConnection* pConnOwner, DWORD dwRequestType, DRV_REQUESTID dwRequestID) {
  SetOwners(pConnOwner, nullptr, nullptr);
  FinishInit(dwRequestType, dwRequestID);
}

// The most specific object wins: a call supplies its address and line, an address supplies its
// line, and pConnOwner counts only when both are null. Only the call is reference-counted here.
void CTSPIRequest::SetOwners(CTSPIConnection* pConnOwner, CTSPIAddressInfo* pAddress, CTSPICallAppearance* pCall) {
  if (pCall) {
    m_pCall = pCall;
    m_pCall->AddRef();
    m_pAddress = pCall->GetAddressOwner();
    m_pConnOwner = pCall->GetLineOwner();
  } else if (pAddress) {
    m_pAddress = pAddress;
    m_pConnOwner = pAddress->GetLineOwner();
  } else {
    m_pConnOwner = pConnOwner;
  }
  TSP_ASSERT(m_pConnOwner != NULL);
}

// Runs after SetOwners so that the trace line already shows the call and owner.
void CTSPIRequest::FinishInit(DWORD dwRequestType, DRV_REQUESTID dwRequestID) {
  m_dwRequestType = dwRequestType;
  m_dwRequestID = dwRequestID;
  if (IsTraceLevelEnabled(TRC_REQUESTS)) DebugTrace(TRC_REQUESTS, u"Created %s", Dump().c_str());
}

// Null when the owner is not a line, a phone connection for example.
CTSPILineConnection* CTSPIRequest::GetLineOwner() const {
  return dynamic_cast<CTSPILineConnection*>(m_pConnOwner);
}

// A request with id 0 counts as answered from the start, whatever the flag says.
bool CTSPIRequest::HaveSentResponse() const {
  return m_dwRequestID == 0 || m_fResponseSent.load();
}

// The state time and previous state ignore a detour through PROCESSING. INITIAL to PROCESSING and
// back to INITIAL keeps the old time, with INITIAL as previous state throughout; going from
// PROCESSING to COMPLETED instead takes a new time.
void CTSPIRequest::SetState(DWORD dwNewState) {
  const DWORD dwCurrent = GetState();
  const bool fBackFromProcessing = dwCurrent == REQSTATE_PROCESSING && dwNewState == GetPreviousState();
  if (dwNewState != REQSTATE_PROCESSING && dwNewState != dwCurrent && !fBackFromProcessing)
    m_dwStateTime.store(GetTickCount(), std::memory_order_relaxed);
  if (dwCurrent != REQSTATE_PROCESSING) m_dwPrevState.store(dwCurrent, std::memory_order_relaxed);
  m_dwState.store(dwNewState, std::memory_order_relaxed);
}

// Test and change happen under the object lock, so of two threads trying the same step through
// here only one gets true. False means either that the lock was not obtained or that the state was
// another one.
bool CTSPIRequest::EnterState(DWORD dwLookFor, DWORD dwNext) {
  TSP_ASSERT(dwLookFor != dwNext);
  CObjectLockGuard lock(this, false);
  if (!lock.Lock(50) || GetState() != dwLookFor) return false;
  SetState(dwNext);
  return true;
}

// The result is stored first so that the callbacks can read it. Waiters are woken last, so a
// thread blocked on the event resumes after OnFailure has undone its work; one that merely polls
// the result may see it earlier.
void CTSPIRequest::Complete(LONG lResult, bool fResponseSent) {
  if (IsTraceLevelEnabled(TRC_REQUESTS))
    DebugTrace(TRC_REQUESTS, u"Completing [0x%lx] %s", lResult, Dump().c_str());
  // The flag is only ever raised here: passing false does not clear an earlier true.
  if (fResponseSent) m_fResponseSent.store(true);
  m_lResult.store(lResult, std::memory_order_release);

  // The line, address and call see the result before TAPI does and before the next request.
  if (m_pConnOwner) m_pConnOwner->OnRequestComplete(this, lResult);
  if (m_pAddress) m_pAddress->OnRequestComplete(this, lResult);
  if (m_pCall) m_pCall->OnRequestComplete(this, lResult);
  if (lResult != 0) OnFailure(lResult);
  OnCompleted(lResult);
  WakeWaiters();
}

// The result -1 stands for "still pending", so a timeout returns it too.
LONG CTSPIRequest::WaitForCompletion(DWORD dwMilliseconds) {
  LONG lResult = GetResult();
  if (lResult != -1) return lResult;

  std::shared_ptr<CompletionEvent> pEvent;
  {
    CObjectLockGuard lock(this);
    // The completion may have come since the first look, and its WakeWaiters found no event
    // to set: only a look under the lock tells.
    lResult = GetResult();
    if (lResult != -1) return lResult;
    // Created by the first waiter and shared by later ones; a request nobody waits for needs no
    // event.
    if (!m_pEvent) m_pEvent = std::make_shared<CompletionEvent>();
    pEvent = m_pEvent;
  }

  if (IsTraceLevelEnabled(TRC_THREADS))
    DebugTrace(TRC_THREADS, u"Pausing thread 0x%lx on request %s", GetCurrentThreadId(), Dump().c_str());
  // Waits outside the object lock, which WakeWaiters needs before it can set the event.
  const DWORD dwWait = pEvent->Wait(dwMilliseconds);
  if (dwWait == WAIT_TIMEOUT) return -1;
  // Our reference keeps the event open however early the completion lets go of it.
  TSP_ASSERT(dwWait == WAIT_OBJECT_0);
  return GetResult();
}

// Moving the event out makes a second call harmless, as when the destructor follows Complete.
void CTSPIRequest::WakeWaiters() {
  std::shared_ptr<CompletionEvent> pEvent;
  {
    CObjectLockGuard lock(this);
    pEvent = std::move(m_pEvent);
  }
  if (pEvent) pEvent->Set();
}

// Hooks for derived requests: OnFailure runs only for a nonzero result, and OnCompleted follows it
// for every result.
void CTSPIRequest::OnFailure(LONG /*lResult*/) {}
void CTSPIRequest::OnCompleted(LONG /*lResult*/) {}

std::u16string CTSPIRequest::StateName(DWORD dwState) {
  switch (dwState) {
    case REQSTATE_NOTSTARTED:
      return u"Not Started";
    case REQSTATE_INITIAL:
      return u"Initial";
    case REQSTATE_PROCESSING:
      return u"Processing";
    case REQSTATE_COMPLETED:
      return u"Completed";
    default:
      return platform::FormatW(u"0x%lx", dwState);
  }
}

std::u16string CTSPIRequest::Dump() const {
  std::u16string text = platform::FormatW(u"0x%Ix 0x%lx %s\n", reinterpret_cast<ULONG_PTR>(this), m_dwRequestType,
                                          m_pszType ? m_pszType : u"(Unknown Type)");
  text += platform::FormatW(u"  DRV_REQUESTID=0x%lx,RefCnt=0x%lx,State=%s,ResponseSent=%s", m_dwRequestID,
                            GetRefCount(), StateName(GetState()), m_fResponseSent.load() ? u"Y" : u"N");
  if (m_pCall) text += u"\n  Call:" + m_pCall->Dump();
  if (m_pConnOwner) text += u"\n  Owner:" + m_pConnOwner->Dump();
  text += u"\n";
  return text;
}
