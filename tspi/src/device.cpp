// CTSPIDevice: construction and destruction, start-up (Init and the device stream), lines and
// phones with their permanent-id maps, data for connections and the completion callback.
#include "device.h"

#include <exception>
#include <mutex>

#include "agent_proxy.h"
#include "callhub.h"
#include "line.h"
#include "objlock.h"
#include "phone.h"
#include "platform/format.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "provider.h"
#include "regprofile.h"
#include "regstream.h"
#include "request.h"
#include "tracelog.h"

namespace {

// The connection of a permanent-id map entry, when it is still alive and of the asked kind.
template <class T>
T* ConnectionOfMap(const std::map<DWORD, ULONG_PTR>& map, DWORD dwId) {
  auto it = map.find(dwId);
  if (it == map.end()) return nullptr;
  // The map stores handles, not pointers, so an entry may outlive its connection. The cast passes
  // a null on and also turns away a connection of the other kind.
  return dynamic_cast<T*>(BaseObjectFromHandle(it->second, OBJCLASS_CONNECTION));
}

// Needs m_mtxIdMaps held for writing. An id of 0 means "none" on either side. Moving a line from 3
// to 7 erases entry 3 and sets entry 7; if another live line holds 7, the moved line ends up with
// no entry.
template <class T>
void RemapPermanentID(std::map<DWORD, ULONG_PTR>& map, DWORD dwOldId, DWORD dwNewId, const T* pConn,
                      DWORD dwNeverMapped) {
  if (dwOldId != 0) {
    auto it = map.find(dwOldId);
    // The old id may have passed to another connection by now, so the entry is erased only if it
    // still holds this one's handle.
    if (it != map.end() && it->second == pConn->GetHandle()) map.erase(it);
  }
  if (dwNewId == 0 || dwNewId == dwNeverMapped) return;
  // An id that another live connection holds stays with it: a line's first id (from its
  // position) may equal the id another line was already given for good.
  const T* pHolder = ConnectionOfMap<T>(map, dwNewId);
  if (pHolder != nullptr && pHolder != pConn) return;
  // Also overwrites an entry whose connection no longer exists, since the lookup above gives null
  // for it.
  map[dwNewId] = pConn->GetHandle();
}

}  // namespace

CTSPIDevice::CTSPIDevice() : CTSPIBaseObject(OBJCLASS_DEVICE) {
  // Both events are manual-reset and start unsignalled, so once set they stay set for all who wait
  // on them.
  m_hevtShutdown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_hevtDestroyed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  InitializeCriticalSection(&m_csTick);
  // Comes after the shutdown event is created, because the proxy is given its handle.
  m_pAgentProxy = std::make_unique<CAgentProxy>(*this, m_hevtShutdown);
}

// The order matters: background work is told to stop and waited for first, then the lists are
// emptied, and only then are hubs, lines and phones released.
CTSPIDevice::~CTSPIDevice() {
  SetEvent(m_hevtShutdown);
  SetIntervalTimer(0);
  if (m_htIntervalTimer != nullptr) {
    WaitForSingleObject(m_htIntervalTimer, INFINITE);
    CloseHandle(m_htIntervalTimer);
  }
  m_pAgentProxy->Stop();  // its thread closes the channel on its way out
  // Must follow Stop, as the agent proxy was given this handle.
  CloseHandle(m_hevtShutdown);

  std::vector<CTSPILineConnection*> lines;
  std::vector<CTSPIPhoneConnection*> phones;
  std::map<DWORD, CTSPICallHub*> hubs;
  {
    // The lists are moved out under the lock and released after it. Destructors that call back
    // into the device then find empty lists and do not run inside its lock.
    CObjectLockGuard lock(this);
    lines.swap(m_arrLines);
    phones.swap(m_arrPhones);
    hubs.swap(m_mapCalls);
  }
  {
    std::unique_lock lock(m_mtxIdMaps);
    // Cleared before the connections are released, so a lookup by permanent id no longer finds one
    // that is being destroyed.
    m_mapLineIDs.clear();
    m_mapPhoneIDs.clear();
  }
  for (auto& [dwCallID, pHub] : hubs) {
    // Deleted calls may still hold the hub; their leaving must not reach this device.
    pHub->DetachDevice();
    pHub->DecRef();
  }
  for (CTSPILineConnection* pLine : lines) pLine->DecRef();
  for (CTSPIPhoneConnection* pPhone : phones) pPhone->DecRef();
  DeleteCriticalSection(&m_csTick);
  // Last: once the provider sees it, it may go on to its final clean-up (handler maps, trace
  // logger), which the lines' destructors must not meet. The provider closes the event.
  SetEvent(m_hevtDestroyed);
}

std::u16string CTSPIDevice::Dump() const {
  return platform::FormatW(u"0x%Ix,ProviderID=0x%lx [%s] AgentProxy is%s running",
                           reinterpret_cast<ULONG_PTR>(this), m_dwProviderId, m_strSwitchInfo.c_str(),
                           IsAgentProxyRunning() ? u"" : u" not");
}

// ---- start-up -----------------------------------------------------------------------------

bool CTSPIDevice::Init(DWORD dwProviderId, DWORD dwBaseLineId, DWORD dwBasePhoneId, DWORD dwNumLines,
                       DWORD dwNumPhones, HPROVIDER hProvider, ASYNC_COMPLETION lpfnCompletion) {
  // Set before anything else, because OpenStream and Read use the provider id.
  m_dwProviderId = dwProviderId;
  m_lpfnCompletionProc = lpfnCompletion;
  m_hProvider = hProvider;
  DebugTrace(TRC_GENERAL, u"Device %lx, Base Line=%lx, Count=%lx, Base Phone=%lx, Count=%lx\n", dwProviderId,
             dwBaseLineId, dwNumLines, dwBasePhoneId, dwNumPhones);
  DebugTrace(TRC_GENERAL, u"Completion Callback function = %08Ix\n", reinterpret_cast<ULONG_PTR>(lpfnCompletion));

  // With a stream, each line and phone reads its own stored data; without one, they are set up
  // from their position alone. A base line id of 4 and three lines give ids 4, 5 and 6 at
  // positions 0, 1 and 2. On failure, connections already added stay in the lists until the
  // destructor releases them.
  if (std::unique_ptr<tsplib::TStream> pStream = OpenStream()) {
    if (!LoadFromStream(*pStream, dwBaseLineId, dwBasePhoneId, dwNumLines, dwNumPhones)) return false;
  } else {
    for (DWORD i = 0; i < dwNumLines; ++i)
      if (!AddNewLine(dwBaseLineId + i, i, nullptr)) return false;
    for (DWORD i = 0; i < dwNumPhones; ++i)
      if (!AddNewPhone(dwBasePhoneId + i, i, nullptr)) return false;
  }
  AddTerminalDeviceClasses(dwNumLines);
  return true;
}

bool CTSPIDevice::LoadFromStream(tsplib::TStream& stream, DWORD dwBaseLineId, DWORD dwBasePhoneId,
                                 DWORD dwNumLines, DWORD dwNumPhones) {
  try {
    // Thrown so that a failed open takes the same path as a read error: it is traced and returned
    // as false, and no standard exception from loading reaches Init's caller.
    if (!stream.Open()) throw std::runtime_error("stream error");
    Read(stream);
    // The stream is read in sequence, so this order is part of its format: provider id, lines,
    // phones, then agent tables. Changing it here would make each reader take another's data.
    for (DWORD i = 0; i < dwNumLines; ++i)
      if (!AddNewLine(dwBaseLineId + i, i, &stream)) return false;
    for (DWORD i = 0; i < dwNumPhones; ++i)
      if (!AddNewPhone(dwBasePhoneId + i, i, &stream)) return false;
    LoadAgentTables(stream);
    stream.Close();
  } catch (const std::exception& e) {
    DebugTrace(TRC_WARNINGS, u"Exception [%S] caught loading provider data from stream\n", e.what());
    return false;
  }
  return true;
}

bool CTSPIDevice::AddNewLine(DWORD dwDeviceId, DWORD dwPos, tsplib::TStream* pStream) {
  CTSPILineConnection* pLine = GetSP()->CreateLineObject();
  if (pLine == nullptr) return false;
  // Listed before it is initialised, so initialisation code can already find the line through the
  // device. The list keeps the reference that the destructor releases.
  AddLineConnection(pLine);
  DebugTrace(TRC_GENERAL, u"Adding Line #%d (id %lx) to device list\n", static_cast<int>(dwPos + 1), dwDeviceId);
  if (pStream != nullptr)
    pLine->InitFromStream(this, dwDeviceId, dwPos, *pStream);
  else
    pLine->Init(this, dwDeviceId, dwPos, 0);
  DebugTrace(TRC_STARTUP, u"%s\n", pLine->Dump().c_str());
  return true;
}

bool CTSPIDevice::AddNewPhone(DWORD dwDeviceId, DWORD dwPos, tsplib::TStream* pStream) {
  CTSPIPhoneConnection* pPhone = GetSP()->CreatePhoneObject();
  if (pPhone == nullptr) return false;
  AddPhoneConnection(pPhone);
  DebugTrace(TRC_GENERAL, u"Adding Phone #%d (id %lx) to device list\n", static_cast<int>(dwPos + 1), dwDeviceId);
  if (pStream != nullptr)
    pPhone->InitFromStream(this, dwDeviceId, dwPos, *pStream);
  else
    pPhone->Init(this, dwDeviceId, dwPos, 0);
  DebugTrace(TRC_STARTUP, u"%s\n", pPhone->Dump().c_str());
  return true;
}

void CTSPIDevice::AddTerminalDeviceClasses(DWORD dwNumLines) {
  for (DWORD i = 0; i < dwNumLines; ++i) {
    CTSPILineConnection* pLine = GetLineConnectionInfo(i);
    // Skips lines that already have the class, for instance from their own initialisation, so an
    // existing entry is not replaced.
    if (pLine != nullptr && pLine->GetTerminalCount() > 0 && pLine->GetDeviceClass(u"tapi/terminal") == nullptr)
      pLine->CreateTerminalDeviceClass();
  }
}

std::unique_ptr<tsplib::TStream> CTSPIDevice::OpenStream() {
  // The setting defaults to 0, and the null returned then tells Init to build lines and phones by
  // count.
  if (GetSP()->GetRegistryDWord(0, u"UseZorUI", 0) == 0) return nullptr;
  return std::make_unique<tsplib::TRegstream>(m_dwProviderId, GetSP()->GetProviderKeyName());
}

tsplib::TStream& CTSPIDevice::Read(tsplib::TStream& stream) {
  DWORD dwProviderID = 0;
  // The id comes first in the stream and has to be consumed before the line data can be read.
  stream >> dwProviderID;
  TSP_ASSERT(dwProviderID == m_dwProviderId);
  return stream;
}

// ---- completion and connection data ---------------------------------------------------------

void CTSPIDevice::OnAsynchRequestComplete(LONG lResult, CTSPIRequest* pRequest) {
  TSP_ASSERT(pRequest != NULL);
  if (pRequest == nullptr) return;
  // An agent request made for the agent proxy is answered there, never to TAPI.
  if (m_pAgentProxy->OnRequestComplete(lResult, pRequest)) return;
  // Requests made inside the provider carry id 0 and are reported to nobody.
  const DRV_REQUESTID dwRequestID = pRequest->GetAsynchRequestID();
  if (dwRequestID == 0 || m_lpfnCompletionProc == nullptr) return;
  m_lpfnCompletionProc(dwRequestID, lResult);
  DebugTrace(TRC_REQUESTS, u"OnAsynchRequestComplete %s", pRequest->Dump().c_str());
}

void CTSPIDevice::ReceiveData(DWORD dwConnId, LPCVOID lpData) {
  if (dwConnId != 0) {
    // Lines and phones have separate id maps, so one id may name a line and a phone; both then get
    // the data.
    if (CTSPILineConnection* pLine = FindLineConnectionByID(dwConnId)) pLine->ReceiveData(lpData);
    if (CTSPIPhoneConnection* pPhone = FindPhoneConnection(dwConnId)) pPhone->ReceiveData(lpData);
    return;
  }
  // Without an id, the data is offered to lines first and then phones, until one consumes it. The
  // lock keeps both lists unchanged during the round, so handlers run here with the device lock
  // held.
  CObjectLockGuard lock(this);
  for (CTSPILineConnection* pLine : m_arrLines)
    if (pLine->ReceiveData(lpData)) return;
  for (CTSPIPhoneConnection* pPhone : m_arrPhones)
    if (pPhone->ReceiveData(lpData)) return;
}

bool CTSPIDevice::OpenDevice(CTSPIConnection*) { return true; }
bool CTSPIDevice::CloseDevice(CTSPIConnection*) { return false; }
LONG CTSPIDevice::GenericDialogData(LPVOID, DWORD) { return 0; }
// Accepts each request and leaves the position alone, so AddAsynchRequest queues it where it had
// planned.
bool CTSPIDevice::OnNewRequest(CTSPIConnection*, CTSPIRequest*, int*) { return true; }
void CTSPIDevice::OnCancelRequest(CTSPIRequest*) {}

// ---- lines and phones -----------------------------------------------------------------------

unsigned CTSPIDevice::GetLineCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_arrLines.size());
}

CTSPILineConnection* CTSPIDevice::GetLineConnectionInfo(unsigned index) const {
  CObjectLockGuard lock(this);
  // No reference is added for the caller; an index past the end gives null.
  return index < m_arrLines.size() ? m_arrLines[index] : nullptr;
}

void CTSPIDevice::AddLineConnection(CTSPILineConnection* pLine) {
  CObjectLockGuard lock(this);
  m_arrLines.push_back(pLine);
}

CTSPILineConnection* CTSPIDevice::FindLineConnectionByID(DWORD dwPermanentId) const {
  // Readers share this mutex and the id-change methods take it exclusively. It is separate from
  // the device lock, so a lookup does not wait for a ReceiveData round.
  std::shared_lock lock(m_mtxIdMaps);
  return ConnectionOfMap<CTSPILineConnection>(m_mapLineIDs, dwPermanentId);
}

unsigned CTSPIDevice::GetPhoneCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_arrPhones.size());
}

CTSPIPhoneConnection* CTSPIDevice::GetPhoneConnectionByIndex(unsigned index) const {
  CObjectLockGuard lock(this);
  return index < m_arrPhones.size() ? m_arrPhones[index] : nullptr;
}

void CTSPIDevice::AddPhoneConnection(CTSPIPhoneConnection* pPhone) {
  CObjectLockGuard lock(this);
  m_arrPhones.push_back(pPhone);
}

CTSPIPhoneConnection* CTSPIDevice::FindPhoneConnection(DWORD dwPermanentId) const {
  std::shared_lock lock(m_mtxIdMaps);
  return ConnectionOfMap<CTSPIPhoneConnection>(m_mapPhoneIDs, dwPermanentId);
}

void CTSPIDevice::OnPermanentIDChanged(DWORD dwOldId, DWORD dwNewId, CTSPILineConnection* pLine) {
  std::unique_lock lock(m_mtxIdMaps);
  // A line created at run time may carry its temporary id until TAPI answers; that id never
  // names the line permanently.
  RemapPermanentID(m_mapLineIDs, dwOldId, dwNewId, pLine, TemporaryDeviceID(pLine));
}

void CTSPIDevice::OnPermanentPhoneIDChanged(DWORD dwOldId, DWORD dwNewId, CTSPIPhoneConnection* pPhone) {
  std::unique_lock lock(m_mtxIdMaps);
  // Phones have no temporary id to exclude. The 0 passed here adds nothing to the zero test in
  // RemapPermanentID, so any other id is mapped unless another live phone holds it.
  RemapPermanentID(m_mapPhoneIDs, dwOldId, dwNewId, pPhone, 0);
}
