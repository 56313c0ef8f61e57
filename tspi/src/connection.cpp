/*
 * Queues asynchronous requests for a line or phone connection and feeds them, head first, to
 * handlers looked up by request type. AddAsynchRequest places a request and, if it has to start
 * now, calls ReceiveData(nullptr); CompleteRequest takes a finished one out, reports its result
 * and starts the next head the same way. Incoming device data goes to the head request first and
 * to UnsolicitedEvent if that does not consume it. The queue owns one reference to each request
 * and is guarded by the object lock. Init has to run before requests are added, because it sets
 * the device and fills the handler map.
 */
#include "connection.h"

#include <algorithm>
#include <cstring>

#include "call.h"
#include "device.h"
#include "line.h"
#include "objlock.h"
#include "phone.h"
#include "platform/tapi.h"
#include "platform/text.h"
#include "provider.h"
#include "rt_conference.h"
#include "tracelog.h"

CTSPIConnection::CTSPIConnection() : CTSPIBaseObject(OBJCLASS_CONNECTION) {}

CTSPIConnection::~CTSPIConnection() {
  // Requests still queued belong to nobody else: the queue holds their last reference.
  for (CTSPIRequest* pRequest : m_lstAsynchRequests) pRequest->DecRef();
}

std::u16string CTSPIConnection::Dump() const { return {}; }

// Returns true when the new request must be started by the caller. Position 0 always does so, even
// in front of a request that is already running. With three requests queued, position 2 inserts
// before the last one and returns false, while 7 or -1 appends.
bool CTSPIConnection::AddRequestAt(CTSPIRequest* pRequest, int position) {
  CObjectLockGuard lock(this);
  const int count = static_cast<int>(m_lstAsynchRequests.size());
  if (position == 0) {
    m_lstAsynchRequests.insert(m_lstAsynchRequests.begin(), pRequest);
    return true;
  }
  if (position < 0 || position > count) {
    // The count was taken before the insertion, so zero means that the new request is now the head
    // and nothing else would start it.
    m_lstAsynchRequests.push_back(pRequest);
    return count == 0;
  }
  m_lstAsynchRequests.insert(m_lstAsynchRequests.begin() + position, pRequest);
  return false;
}

DWORD CTSPIConnection::GetPermanentDeviceID() const { return 0; }

// Waits without holding the object lock, since CompleteRequest needs that lock on the thread that
// finishes the request. A null request gives -1 at once.
LONG CTSPIConnection::WaitForRequest(CTSPIRequest* pRequest, DWORD dwMilliseconds) {
  TSP_ASSERT(pRequest != NULL);
  return pRequest ? pRequest->WaitForCompletion(dwMilliseconds) : -1;
}

// With fAddRef the reference is taken under the lock, so a completion on another thread cannot
// free the request before the caller uses it. The caller then owes a DecRef.
CTSPIRequest* CTSPIConnection::GetCurrentRequest(bool fAddRef) const {
  CObjectLockGuard lock(this);
  if (m_lstAsynchRequests.empty()) return nullptr;
  CTSPIRequest* pRequest = m_lstAsynchRequests.front();
  if (fAddRef) pRequest->AddRef();
  return pRequest;
}

// A connection without a device counts as opened, whereas CloseDevice reports false for it.
bool CTSPIConnection::OpenDevice() { return m_pDevice == nullptr || m_pDevice->OpenDevice(this); }

bool CTSPIConnection::CloseDevice() { return m_pDevice != nullptr && m_pDevice->CloseDevice(this); }

// Null data means "start or go on with the head request"; it is never passed to UnsolicitedEvent.
// If a handler completes its request and returns false, the data goes to UnsolicitedEvent and not
// to the next request, which CompleteRequest has started with null data.
bool CTSPIConnection::ReceiveData(LPCVOID lpData) {
  if (CTSPIRequest* pRequest = GetCurrentRequest(true)) {
    {
      CObjectLockGuard lock(this);
      // Marks the request as running before its handler sees it. From here on a new drop request
      // queues behind it, and removals limited to requests not started pass it over.
      if (pRequest->GetState() == REQSTATE_NOTSTARTED) pRequest->SetState(REQSTATE_INITIAL);
    }
    // The handler may complete the request, which releases the queue's reference; the one taken
    // above keeps the object valid until the DecRef below.
    const bool fConsumed = DispatchRequest(pRequest, lpData);
    pRequest->DecRef();
    if (fConsumed) return true;
  }
  return lpData != nullptr && UnsolicitedEvent(lpData);
}

// Three outcomes: a handler runs and decides whether the data was consumed, a map entry with a
// null handler completes the request with 0, and a type without an entry completes it with the
// operation-failed code. The last two return false, so real data can still reach UnsolicitedEvent.
bool CTSPIConnection::DispatchRequest(CTSPIRequest* pRequest, LPCVOID lpData) {
  TSPIREQUESTMAP* pMap = GetHandlerMap();
  TSP_ASSERT(pMap != NULL);
  if (pMap != nullptr) {
    const auto it = pMap->find(pRequest->GetRequestType());
    if (it != pMap->end()) {
      if (it->second) return (this->*(it->second))(pRequest, lpData);
      CompleteRequest(pRequest, 0, true, true);
      return false;
    }
  }
  if (IsTraceLevelEnabled(TRC_GENERAL))
    DebugTrace(TRC_GENERAL, u"Missing ON_TSPI_REQUEST handler for %s", pRequest->Dump().c_str());
  CompleteRequest(pRequest, OperationFailedCode(), true, true);
  return false;
}

bool CTSPIConnection::UnsolicitedEvent(LPCVOID /*lpData*/) { return false; }

// Picks the highest version that both sides accept. If the provider supports 0x00020000, a caller
// range of 0x00010004 to 0x00030000 gives 0x00020000, and a range ending at 0x00010004 gives
// 0x00010004, provided that is not below TAPIVERSION_LOWEST. On failure dwVersion still holds the
// supported version.
LONG CTSPIConnection::NegotiateVersion(DWORD dwLowVersion, DWORD dwHighVersion, DWORD& dwVersion) {
  const DWORD dwSupported = GetSP()->GetSupportedVersion();
  dwVersion = dwSupported;
  if (dwLowVersion > dwSupported) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (dwHighVersion >= dwSupported) return 0;
  if (dwHighVersion < TAPIVERSION_LOWEST) return LINEERR_INCOMPATIBLEAPIVERSION;
  // The caller's highest lies inside our range: work at its level.
  dwVersion = dwHighVersion;
  return 0;
}

LONG CTSPIConnection::NegotiateExtVersion(DWORD dwTSPIVersion, DWORD dwLowVersion, DWORD dwHighVersion,
                                          DWORD& dwExtVersion) {
  dwExtVersion = 0;
  // Zero means that no version has been negotiated for this connection yet, so the provider's own
  // is the one the caller must name.
  const DWORD dwNegotiated = m_dwNegotiatedVersion != 0 ? m_dwNegotiatedVersion : GetSP()->GetSupportedVersion();
  if (dwTSPIVersion != dwNegotiated) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (!m_pExtVerInfo) return LINEERR_OPERATIONUNAVAIL;

  const TSPIEXTVERSIONINFO& info = *m_pExtVerInfo;
  // Once SelectExtVersion has fixed a version, that is the only possible answer: the caller's
  // range must include it, and the minimum and maximum no longer count.
  if (info.dwSelectedVersion != 0) {
    if (info.dwSelectedVersion < dwLowVersion || info.dwSelectedVersion > dwHighVersion)
      return LINEERR_INCOMPATIBLEEXTVERSION;
    dwExtVersion = info.dwSelectedVersion;
    return 0;
  }
  if (info.dwMaxVersion < dwLowVersion || dwHighVersion < info.dwMinVersion) return LINEERR_INCOMPATIBLEAPIVERSION;
  // The ranges overlap here, so the result is the lower of the two upper ends. With 2 to 5
  // supported, a caller range of 3 to 4 gives 4 and one of 3 to 9 gives 5.
  dwExtVersion = std::min(std::max(dwLowVersion, info.dwMaxVersion), dwHighVersion);
  return 0;
}

// Version 0 is accepted although it lies below the minimum: it clears the selection, and
// NegotiateExtVersion works with the full range again.
LONG CTSPIConnection::SelectExtVersion(DWORD dwExtVersion) {
  if (!m_pExtVerInfo) return LINEERR_OPERATIONUNAVAIL;
  if ((dwExtVersion != 0 && dwExtVersion < m_pExtVerInfo->dwMinVersion) || dwExtVersion > m_pExtVerInfo->dwMaxVersion)
    return LINEERR_INCOMPATIBLEEXTVERSION;
  m_pExtVerInfo->dwSelectedVersion = dwExtVersion;
  return 0;
}

// The caller's buffer must have room for the whole dwExtensionID array, which is written in both
// cases; all zeros stand for a connection without extensions.
LONG CTSPIConnection::GetExtensionID(LPDWORD lpExtensionID) {
  if (m_pExtVerInfo)
    std::memcpy(lpExtensionID, m_pExtVerInfo->dwExtensionID, sizeof(m_pExtVerInfo->dwExtensionID));
  else
    std::memset(lpExtensionID, 0, sizeof(TSPIEXTVERSIONINFO::dwExtensionID));
  return 0;
}

LONG CTSPIConnection::GetIcon(LPCWSTR /*pszDevClass*/, LPHICON lphIcon) {
  if (lphIcon) *lphIcon = nullptr;
  return 0;
}

LONG CTSPIConnection::GetID(LPCWSTR pszDevClass, LPVARSTRING lpDeviceID, HANDLE hTargetProcess) {
  // Held from the lookup until the copy is done, so that AddDeviceClass cannot change the class
  // list while the entry is in use. GetDeviceClass takes the same lock again, which relies on a
  // thread being able to lock the object twice.
  CObjectLockGuard lock(this);
  const DeviceClassEntry* pEntry = GetDeviceClass(pszDevClass);
  if (pEntry == nullptr) {
    if (IsLineDevice()) return LINEERR_INVALDEVICECLASS;
    TSP_ASSERT(IsPhoneDevice());
    return PHONEERR_INVALDEVICECLASS;
  }
  return GetSP()->CopyDeviceClass(pEntry, lpDeviceID, hTargetProcess);
}

// Stores and maps the first id but, unlike SetDeviceID, adds no tapi/line or tapi/phone class
// entry for it.
void CTSPIConnection::Init(CTSPIDevice* pDevice, DWORD dwDeviceID) {
  m_pDevice = pDevice;
  m_dwDeviceID = dwDeviceID;
  GetSP()->MapConnectionToID(dwDeviceID, this);
  FillHandlerMap();
}

void CTSPIConnection::FillHandlerMap() {
  TSPIREQUESTMAP* pMap = GetHandlerMap();
  TSP_ASSERT(pMap != NULL);
  const TSPIREQUESTMAPENTRY* pTable = GetRequestMap();
  // The first connection of a class to be initialised fills the map for all of them.
  if (pMap == nullptr || !pMap->empty() || pTable == nullptr) return;
  // A row with request type 0 ends the table, so 0 cannot be used as a type. If a type occurs
  // twice the later row wins. Null handlers are stored as well, because DispatchRequest treats
  // them as "succeed without work".
  for (const TSPIREQUESTMAPENTRY* pRow = pTable; pRow->dwRequestType != 0; ++pRow)
    (*pMap)[pRow->dwRequestType] = pRow->pfnHandler;
}

// The device can refuse the request by returning false, or move it by changing the position.
// Without a device the request is accepted where it is.
bool CTSPIConnection::OnNewRequest(CTSPIRequest* pRequest, int* pnPosition) {
  return m_pDevice == nullptr || m_pDevice->OnNewRequest(this, pRequest, pnPosition);
}

void CTSPIConnection::OnCancelRequest(CTSPIRequest* pRequest) {
  if (m_pDevice) m_pDevice->OnCancelRequest(pRequest);
}

void CTSPIConnection::OnRequestComplete(CTSPIRequest* /*pRequest*/, LONG /*lResult*/) {}

// This is more than a test: for a call that is not the request's own it goes on to
// MatchesCallInOtherRole, which may change calls and the request. Type and state are therefore
// checked first, so that requests outside the caller's selection stay untouched. A null pCall
// matches whatever call the request has.
bool CTSPIConnection::IsMatchingRequest(CTSPIRequest* pRequest, CTSPICallAppearance* pCall, DWORD dwRequestType,
                                        bool fOnlyNotStarted) {
  const bool fTypeMatches = dwRequestType == REQUEST_ALL || dwRequestType == pRequest->GetRequestType();
  if (!fTypeMatches) return false;
  if (fOnlyNotStarted && pRequest->GetState() != REQSTATE_NOTSTARTED) return false;
  if (pCall == nullptr || pCall == pRequest->GetCallInfo()) return true;
  return MatchesCallInOtherRole(pRequest, pCall);
}

namespace {

void SetIdle(CTSPICallAppearance* pCall) {
  if (pCall != nullptr) pCall->SetCallState(LINECALLSTATE_IDLE);
}

}  // namespace

// The call is being removed and the request names it as a partner: a request that cannot go on
// without it matches (and is cancelled); one that can forgets it.
bool CTSPIConnection::MatchesCallInOtherRole(CTSPIRequest* pRequest, CTSPICallAppearance* pCall) {
  // RemovePendingRequests searches from the front after each removal, so the same surviving
  // request can come through here several times for one call. A request whose class does not fit
  // its type fails the cast and does not match.
  switch (pRequest->GetRequestType()) {
    case REQUEST_ADDTOCONFERENCE: {
      const auto* pAdd = dynamic_cast<const RTAddToConference*>(pRequest);
      return pAdd != nullptr && pAdd->GetConsultationCall() == pCall;
    }
    case REQUEST_COMPLETETRANSFER: {
      const auto* pTransfer = dynamic_cast<const RTCompleteTransfer*>(pRequest);
      if (pTransfer == nullptr) return false;
      if (pTransfer->GetConsultationCall() == pCall) {
        // A conference that the transfer was to make has lost a party before it began.
        if (pTransfer->GetTransferMode() == LINETRANSFERMODE_CONFERENCE) SetIdle(pTransfer->GetConferenceCall());
        return true;
      }
      // The transfer also matches when the call being removed is its conference call; nothing else
      // needs to be set idle in that case.
      return pTransfer->GetConferenceCall() == pCall;
    }
    case REQUEST_SETUPCONFERENCE: {
      auto* pSetup = dynamic_cast<RTSetupConference*>(pRequest);
      if (pSetup == nullptr) return false;
      // Without the original call there is nothing to build the conference from, so both calls
      // belonging to the setup go idle before the request is cancelled.
      if (pSetup->GetOriginalCall() == pCall) {
        SetIdle(pSetup->GetConferenceCall());
        SetIdle(pSetup->GetConsultationCall());
        return true;
      }
      if (pSetup->GetConsultationCall() == pCall) {
        // The conference can still be set up with another consultation call.
        if (CTSPICallAppearance* pConf = pSetup->GetConferenceCall()) pConf->DetachCall();
        pCall->DetachCall();
        // The request stays queued after this, so it must not keep a pointer to the call that is
        // going away. The false below is what spares it from cancellation.
        pSetup->ForgetConsultationCall();
      }
      return false;
    }
    case REQUEST_SETUPTRANSFER: {
      auto* pSetup = dynamic_cast<RTSetupTransfer*>(pRequest);
      if (pSetup != nullptr && pSetup->GetConsultationCall() == pCall) pSetup->ForgetConsultationCall();
      return false;
    }
    default:
      return false;
  }
}

void CTSPIConnection::OnTimer() {}

void CTSPIConnection::SetDeviceID(DWORD dwDeviceID) {
  DebugTrace(TRC_DEVICEID, u"Connection <0x%Ix> changing device id to %ld\n", reinterpret_cast<ULONG_PTR>(this),
             dwDeviceID);
  m_dwDeviceID = dwDeviceID;
  GetSP()->MapConnectionToID(dwDeviceID, this);
  // lineGetID/phoneGetID answer the connection's own class with the id TAPI gave it last (a
  // connection made at run time starts with a temporary one).
  AddDeviceClassDWord(IsLineDevice() ? u"tapi/line" : u"tapi/phone", dwDeviceID);
}

// A null table leaves the handler map empty.
const TSPIREQUESTMAPENTRY* CTSPIConnection::GetRequestMap() const { return nullptr; }

// With a null map FillHandlerMap stores nothing, and DispatchRequest completes each request with
// OperationFailedCode.
TSPIREQUESTMAP* CTSPIConnection::GetHandlerMap() const { return nullptr; }

// Decided by the object's run-time type. While the base constructor or destructor runs, this and
// IsPhoneDevice both answer false.
bool CTSPIConnection::IsLineDevice() const { return dynamic_cast<const CTSPILineConnection*>(this) != nullptr; }

bool CTSPIConnection::IsPhoneDevice() const { return dynamic_cast<const CTSPIPhoneConnection*>(this) != nullptr; }

// The two versions may come in either order: 5 and 2 give a range of 2 to 5. Calling it again
// replaces the range and the id, and drops a version selected earlier.
void CTSPIConnection::SetExtVersionInfo(DWORD dwVersionA, DWORD dwVersionB, DWORD dwExtId0, DWORD dwExtId1,
                                        DWORD dwExtId2, DWORD dwExtId3) {
  if (!m_pExtVerInfo) m_pExtVerInfo = std::make_unique<TSPIEXTVERSIONINFO>();
  m_pExtVerInfo->dwMinVersion = std::min(dwVersionA, dwVersionB);
  m_pExtVerInfo->dwMaxVersion = std::max(dwVersionA, dwVersionB);
  m_pExtVerInfo->dwSelectedVersion = 0;
  m_pExtVerInfo->dwExtensionID[0] = dwExtId0;
  m_pExtVerInfo->dwExtensionID[1] = dwExtId1;
  m_pExtVerInfo->dwExtensionID[2] = dwExtId2;
  m_pExtVerInfo->dwExtensionID[3] = dwExtId3;
}

void CTSPIConnection::AddDeviceClass(LPCWSTR pszClass, DWORD dwStringFormat, LPCVOID lpData, DWORD dwSize,
                                     HANDLE hHandle) {
  CObjectLockGuard lock(this);
  GetSP()->AddDeviceClass(m_arrDeviceClass, pszClass, dwStringFormat, lpData, dwSize, hHandle);
}

// A format of -1 asks for the connection's default.
void CTSPIConnection::AddDeviceClassString(LPCWSTR pszClass, LPCWSTR pszText, DWORD dwStringFormat) {
  if (dwStringFormat == static_cast<DWORD>(-1)) dwStringFormat = DefaultStringFormat();
  // The size is in bytes, counts the terminator and describes the wide text even when the format
  // is ASCII. "COM1" gives (4 + 1) * 2 = 10.
  const DWORD dwSize = static_cast<DWORD>((platform::StrLen(pszText) + 1) * sizeof(WCHAR));
  AddDeviceClass(pszClass, dwStringFormat, pszText, dwSize);
}

void CTSPIConnection::AddDeviceClassDWord(LPCWSTR pszClass, DWORD dwValue) {
  AddDeviceClass(pszClass, STRINGFORMAT_BINARY, &dwValue, sizeof(dwValue));
}

// The lock ends with this call, so code that goes on to read the entry holds the lock itself, as
// GetID does.
DeviceClassEntry* CTSPIConnection::GetDeviceClass(LPCWSTR pszClass) {
  CObjectLockGuard lock(this);
  return GetSP()->FindDeviceClass(m_arrDeviceClass, pszClass);
}

DWORD CTSPIConnection::DefaultStringFormat() const {
  if (const auto* pLine = dynamic_cast<const CTSPILineConnection*>(this)) return pLine->GetLineDevCaps().dwStringFormat;
  // The phone's capability structure comes with the phone model; its texts are ANSI.
  return STRINGFORMAT_ASCII;
}

// ---- request queue ----------------------------------------------------------------------

bool CTSPIConnection::AddAsynchRequest(CTSPIRequest* pRequest) {
  DebugTrace(TRC_GENERAL, u"AddAsynchRequest(>)");
  // From here on the caller's reference belongs to this method: it passes to the queue, or is
  // released if the device refuses the request. A null request is turned away before that.
  if (pRequest == nullptr) return false;

  DebugTrace(TRC_GENERAL, u"AddAsynchRequest(try lock this))");
  CObjectLockGuard lock(this);
  DebugTrace(TRC_GENERAL, u"AddAsynchRequest(lock this done))");
  // Read under the lock because it walks the queue. The device hook may then replace the value,
  // and AddRequestAt appends when the result is out of range.
  int position = InitialPosition(pRequest);
  // The device is asked outside the lock: its hook may take locks of its own.
  lock.Unlock();

  if (!OnNewRequest(pRequest, &position)) {
    if (IsTraceLevelEnabled(TRC_REQUESTS))
      DebugTrace(TRC_REQUESTS, u"Request canceled by OnNewRequest %s", pRequest->Dump().c_str());
    pRequest->DecRef();
    return false;
  }

  DebugTrace(TRC_GENERAL, u"AddAsynchRequest(try add request to pos found))");
  if (AddRequestAt(pRequest, position)) {
    DebugTrace(TRC_GENERAL, u"AddAsynchRequest(add request to pos found done, trying receive data))");
    // Runs the handler on the calling thread, so the request may already be completed and released
    // when this method returns true. A caller that wants to look at it afterwards needs a
    // reference of its own.
    ReceiveData(nullptr);
    DebugTrace(TRC_GENERAL, u"AddAsynchRequest(receive data done))");
  }
  DebugTrace(TRC_GENERAL, u"AddAsynchRequest(final leave))");
  return true;
}

// Needs the object lock, which the caller holds. For a queue of one running and two waiting
// requests a drop gets position 1. If the head has not started, or the queue is empty, it gets 0
// and AddRequestAt has it started at once. All other types get -1, which means the end.
int CTSPIConnection::InitialPosition(const CTSPIRequest* pRequest) const {
  if (pRequest->GetRequestType() != REQUEST_DROPCALL) return -1;
  // A drop must not wait behind requests that have not even started: it goes right after the
  // running ones.
  const auto firstWaiting = std::find_if(m_lstAsynchRequests.begin(), m_lstAsynchRequests.end(),
                                         [](const CTSPIRequest* p) { return p->GetState() == REQSTATE_NOTSTARTED; });
  return static_cast<int>(firstWaiting - m_lstAsynchRequests.begin());
}

CTSPIRequest* CTSPIConnection::GetRequest(int index, bool fAddRef) {
  CObjectLockGuard lock(this);
  if (index < 0 || index >= static_cast<int>(m_lstAsynchRequests.size())) return nullptr;
  CTSPIRequest* pRequest = m_lstAsynchRequests[index];
  // Fetching a request by index also marks it as running, with the same effect on later drops and
  // removals as in ReceiveData.
  if (pRequest->GetState() == REQSTATE_NOTSTARTED) pRequest->SetState(REQSTATE_INITIAL);
  if (fAddRef) pRequest->AddRef();
  return pRequest;
}

int CTSPIConnection::GetRequestCount() const {
  CObjectLockGuard lock(this);
  return static_cast<int>(m_lstAsynchRequests.size());
}

// Returns the first match in queue order; a null call and REQUEST_ALL act as wildcards. Unlike
// IsMatchingRequest it compares just the request's own call and changes nothing. The result
// carries no reference.
template <class Predicate>
CTSPIRequest* CTSPIConnection::FindRequestIf(CTSPICallAppearance* pCall, DWORD dwRequestType, Predicate pred) const {
  CObjectLockGuard lock(this);
  const auto it = std::find_if(m_lstAsynchRequests.begin(), m_lstAsynchRequests.end(), [&](const CTSPIRequest* p) {
    return (pCall == nullptr || p->GetCallInfo() == pCall) &&
           (dwRequestType == REQUEST_ALL || p->GetRequestType() == dwRequestType) && pred(p);
  });
  return it == m_lstAsynchRequests.end() ? nullptr : *it;
}

CTSPIRequest* CTSPIConnection::FindRequest(CTSPICallAppearance* pCall, DWORD dwRequestType) const {
  return FindRequestIf(pCall, dwRequestType, [](const CTSPIRequest*) { return true; });
}

CTSPIRequest* CTSPIConnection::FindUnfinishedRequest(CTSPICallAppearance* pCall, DWORD dwRequestType) const {
  // A request completed with fRemove false is still in the queue. The test for -1 passes over
  // those that already carry another result.
  return FindRequestIf(pCall, dwRequestType, [](const CTSPIRequest* p) { return p->GetResult() == -1; });
}

// Takes the pointer out of the queue but does not release the queue's reference: the caller still
// uses the request and must call DecRef when it is done.
void CTSPIConnection::RemoveRequest(CTSPIRequest* pRequest) {
  CObjectLockGuard lock(this);
  const auto it = std::find(m_lstAsynchRequests.begin(), m_lstAsynchRequests.end(), pRequest);
  TSP_ASSERT(it != m_lstAsynchRequests.end());
  if (it != m_lstAsynchRequests.end()) m_lstAsynchRequests.erase(it);
}

void CTSPIConnection::CompleteRequest(CTSPIRequest* pRequest, LONG lResult, bool fTellTapi, bool fRemove) {
  TSP_ASSERT(pRequest != NULL);
  if (pRequest == nullptr) return;

  CObjectLockGuard lock(this);
  if (pRequest->GetState() == REQSTATE_COMPLETED) return;  // a second completion does nothing
  // Has to be worked out before the removal. If a request further back is completed, the head is
  // still running and must not be dispatched again.
  const bool fWasHead = !m_lstAsynchRequests.empty() && m_lstAsynchRequests.front() == pRequest;
  // TAPI may hear of a request just once, even if it is completed first with fRemove false and
  // later with fRemove true.
  const bool fTellNow = fTellTapi && !pRequest->HaveSentResponse();
  if (fRemove) {
    // Only a removing completion sets this state, so a request answered early can be completed
    // again later to leave the queue.
    pRequest->SetState(REQSTATE_COMPLETED);
    RemoveRequest(pRequest);
  }
  // Notifications, TAPI's callback and the next handler never run inside our lock.
  lock.Unlock();

  pRequest->Complete(lResult, fTellNow);
  if (fTellNow) ReportToTapi(pRequest, lResult);
  if (!fRemove) return;
  pRequest->DecRef();  // the queue's reference
  // Starts the new head with null data. A handler that completes its request at once comes back
  // here, so a run of such requests nests one call inside the other.
  if (fWasHead && GetRequestCount() > 0) ReceiveData(nullptr);
}

bool CTSPIConnection::CompleteCurrentRequest(LONG lResult, bool fTellTapi, bool fRemove) {
  // The extra reference keeps the request alive across CompleteRequest, which releases the
  // queue's.
  CTSPIRequest* pRequest = GetCurrentRequest(true);
  if (pRequest == nullptr) return false;
  CompleteRequest(pRequest, lResult, fTellTapi, fRemove);
  pRequest->DecRef();
  return true;
}

void CTSPIConnection::RemovePendingRequests(CTSPICallAppearance* pCall, DWORD dwRequestType, LONG lResult,
                                            bool fOnlyNotStarted, CTSPIRequest* pKeep) {
  CObjectLockGuard lock(this);
  // Each pass searches from the front again, because removing an entry and the calls made for it
  // can change the queue.
  while (CTSPIRequest* pRequest = FindMatchingRequest(pCall, dwRequestType, fOnlyNotStarted, pKeep)) {
    if (IsTraceLevelEnabled(TRC_GENERAL))
      DebugTrace(TRC_GENERAL, u"Removing pending request %s", pRequest->Dump().c_str());
    if (pRequest->GetState() != REQSTATE_INITIAL) OnCancelRequest(pRequest);
    RemoveRequest(pRequest);
    // Out of the queue for good: a handler that still holds it cannot complete it a second
    // time (and release the queue's reference again).
    pRequest->SetState(REQSTATE_COMPLETED);
    if (!pRequest->HaveSentResponse()) ReportToTapi(pRequest, lResult);
    pRequest->Complete(lResult, true);
    // Releases the queue's reference, which RemoveRequest left to this method.
    pRequest->DecRef();
  }
}

// Takes no lock, so the caller must hold it. pKeep is compared first, so that matching cannot
// alter the calls of the request that is to stay.
CTSPIRequest* CTSPIConnection::FindMatchingRequest(CTSPICallAppearance* pCall, DWORD dwRequestType,
                                                   bool fOnlyNotStarted, const CTSPIRequest* pKeep) {
  for (CTSPIRequest* pRequest : m_lstAsynchRequests)
    if (pRequest != pKeep && IsMatchingRequest(pRequest, pCall, dwRequestType, fOnlyNotStarted)) return pRequest;
  return nullptr;
}

// Looks again after each wait, so matching requests added in the meantime are waited for too. It
// must not be called from the handler of a matching request, which would wait for itself, nor with
// the object lock held.
void CTSPIConnection::WaitForAllRequests(CTSPICallAppearance* pCall, DWORD dwRequestType) {
  for (;;) {
    CObjectLockGuard lock(this);
    CTSPIRequest* pRequest = FindRequest(pCall, dwRequestType);
    if (pRequest == nullptr) return;
    pRequest->AddRef();
    // The request can leave the queue only if the completing thread gets this lock, hence the
    // release before waiting. The reference taken first keeps the object valid.
    lock.Unlock();
    pRequest->WaitForCompletion(INFINITE);
    pRequest->DecRef();
  }
}

// TAPI has separate error codes for lines and phones, so the kind of connection decides which one
// is returned.
LONG CTSPIConnection::OperationFailedCode() const {
  if (IsLineDevice()) return LINEERR_OPERATIONFAILED;
  TSP_ASSERT(IsPhoneDevice());
  return PHONEERR_OPERATIONFAILED;
}

void CTSPIConnection::ReportToTapi(CTSPIRequest* pRequest, LONG lResult) {
  TSP_ASSERT(GetDeviceInfo() != NULL);
  // The device decides whether TAPI hears of it: requests of the agent proxy and those with id 0
  // stop there. Without a device nothing is reported.
  if (m_pDevice) m_pDevice->OnAsynchRequestComplete(lResult, pRequest);
}
