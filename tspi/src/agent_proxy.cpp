// CAgentProxy and the device's agent proxy operations: announcing agent-capable lines, passing
// agent events on, and the thread that carries out the companion's requests through the agent
// TSPI functions and answers them.
#include "agent_proxy.h"

#include <cstring>

#include "address.h"
#include "device.h"
#include "line.h"
#include "objlock.h"
#include "platform/thread.h"
#include "reqtypes.h"
#include "request.h"
#include "tracelog.h"

namespace {

// Request ids of the proxy's own requests: far above TAPI's, below the LINEERR range.
constexpr DRV_REQUESTID PROXY_REQUESTID_FIRST = 0x7F000000;
// Every id from here down to the first one is positive as a LONG, so a returned id can't be
// confused with 0 or with a negative LINEERR code.
constexpr DRV_REQUESTID PROXY_REQUESTID_LAST = 0x7FFFFFFF;

// A plain range test: it holds only while the agent request types keep consecutive values between
// these two.
bool IsAgentRequestType(DWORD dwType) { return dwType >= REQUEST_SETAGENTGROUP && dwType <= REQUEST_AGENTSPECIFIC; }

// The status messages an address with these agent features reports.
DWORD StatusMessagesFor(DWORD dwFeatures) {
  // These three go to every address, even one whose feature mask is 0; the tests below only add to
  // them.
  DWORD dwMessages = LINEAGENTSTATUS_CAPSCHANGE | LINEAGENTSTATUS_VALIDSTATES | LINEAGENTSTATUS_VALIDNEXTSTATES;
  if (dwFeatures & LINEAGENTFEATURE_SETAGENTGROUP) dwMessages |= LINEAGENTSTATUS_GROUP;
  if (dwFeatures & LINEAGENTFEATURE_SETAGENTSTATE) dwMessages |= LINEAGENTSTATUS_STATE | LINEAGENTSTATUS_NEXTSTATE;
  if (dwFeatures & LINEAGENTFEATURE_SETAGENTACTIVITY) dwMessages |= LINEAGENTSTATUS_ACTIVITY;
  if (dwFeatures & LINEAGENTFEATURE_GETAGENTACTIVITYLIST) dwMessages |= LINEAGENTSTATUS_ACTIVITYLIST;
  if (dwFeatures & LINEAGENTFEATURE_GETAGENTGROUP) dwMessages |= LINEAGENTSTATUS_GROUPLIST;
  return dwMessages;
}

// The fixed size of the TAPI structure an operation carries at ACDREQ_PARAM1, or 0.
DWORD StructureSizeOf(DWORD dwOperation) {
  // The operations named here carry a structure whose first DWORD is its total size. The 0 for the
  // rest sends CheckRequest on to its second switch.
  switch (dwOperation) {
    case LINEPROXYREQUEST_SETAGENTGROUP:
    case LINEPROXYREQUEST_GETAGENTGROUPLIST:
      return sizeof(LINEAGENTGROUPLIST);
    case LINEPROXYREQUEST_GETAGENTCAPS:
      return sizeof(LINEAGENTCAPS);
    case LINEPROXYREQUEST_GETAGENTSTATUS:
      return sizeof(LINEAGENTSTATUS);
    case LINEPROXYREQUEST_GETAGENTACTIVITYLIST:
      return sizeof(LINEAGENTACTIVITYLIST);
    default:
      return 0;
  }
}

// 0 when everything the operation reads lies inside the record, else the error it is answered.
LONG CheckRequest(DWORD dwOperation, const AcdRecord& record) {
  // Kept in 64 bits so that the sums below can't wrap: a claimed total of 0xFFFFFFFF gives a sum
  // past 4 GB and is refused, where 32 bits would give a small one.
  const uint64_t qwSize = record.Size();
  if (const DWORD dwFixed = StructureSizeOf(dwOperation)) {
    // Get returns 0 for a word outside the record, so the total size has to be known to be present
    // before it is read.
    if (qwSize < ACDREQ_PARAM1 + sizeof(DWORD)) return LINEERR_INVALPARAM;
    const DWORD dwTotal = record.Get(ACDREQ_PARAM1);
    if (ACDREQ_PARAM1 + uint64_t{dwTotal} > qwSize) return LINEERR_INVALPARAM;
    // The structure lies inside the record but can't hold its own fixed part. That gets its own
    // error, so the sender can tell a short buffer from a broken record.
    return dwTotal < dwFixed ? LINEERR_STRUCTURETOOSMALL : 0;
  }
  switch (dwOperation) {
    case LINEPROXYREQUEST_SETAGENTSTATE:
      return qwSize >= ACDREQ_PARAM2 + sizeof(DWORD) ? 0 : LINEERR_INVALPARAM;
    case LINEPROXYREQUEST_SETAGENTACTIVITY:
      return qwSize >= ACDREQ_PARAM1 + sizeof(DWORD) ? 0 : LINEERR_INVALPARAM;
    case LINEPROXYREQUEST_AGENTSPECIFIC:
      // The first test proves that the fixed part is present, the second that the byte count
      // stored there stays inside the record. A count of 0 is accepted when the record ends
      // exactly at ACDREQ_DATA.
      return qwSize >= ACDREQ_DATA && ACDREQ_DATA + uint64_t{record.Get(ACDREQ_PARAM2)} <= qwSize
                 ? 0
                 : LINEERR_INVALPARAM;
    default:
      return LINEERR_INVALPARAM;
  }
}

// Carries the operation out through the TSPI function body, as TAPI's call would.
LONG CallAgentFunction(DWORD dwOperation, DRV_REQUESTID dwRequestID, AcdRecord& record) {
  const DWORD dwDeviceID = record.Get(ACD_LINEDEVICEID);
  const DWORD dwAddressID = record.Get(ACDREQ_ADDRESSID);
  // Points into the record's own buffer: what a get function fills in lands in the same bytes that
  // Respond later sends back. For a queued request the record must therefore stay alive until
  // completion, which the pending map sees to.
  BYTE* lpStruct = record.Data() + ACDREQ_PARAM1;
  switch (dwOperation) {
    case LINEPROXYREQUEST_SETAGENTGROUP:
      return TSPI_lineSetAgentGroup(dwRequestID, dwDeviceID, dwAddressID,
                                    reinterpret_cast<LPLINEAGENTGROUPLIST>(lpStruct));
    case LINEPROXYREQUEST_SETAGENTSTATE:
      return TSPI_lineSetAgentState(dwRequestID, dwDeviceID, dwAddressID, record.Get(ACDREQ_PARAM1),
                                    record.Get(ACDREQ_PARAM2));
    case LINEPROXYREQUEST_SETAGENTACTIVITY:
      return TSPI_lineSetAgentActivity(dwRequestID, dwDeviceID, dwAddressID, record.Get(ACDREQ_PARAM1));
    case LINEPROXYREQUEST_GETAGENTCAPS:
      return TSPI_lineGetAgentCaps(dwRequestID, dwDeviceID, dwAddressID, reinterpret_cast<LPLINEAGENTCAPS>(lpStruct));
    case LINEPROXYREQUEST_GETAGENTSTATUS:
      return TSPI_lineGetAgentStatus(dwRequestID, dwDeviceID, dwAddressID,
                                     reinterpret_cast<LPLINEAGENTSTATUS>(lpStruct));
    case LINEPROXYREQUEST_AGENTSPECIFIC:
      // The data goes by pointer and size straight from the record; CheckRequest has already held
      // that size against the record's end.
      return TSPI_lineAgentSpecific(dwRequestID, dwDeviceID, dwAddressID, record.Get(ACDREQ_PARAM1),
                                    record.Data() + ACDREQ_DATA, record.Get(ACDREQ_PARAM2));
    case LINEPROXYREQUEST_GETAGENTACTIVITYLIST:
      return TSPI_lineGetAgentActivityList(dwRequestID, dwDeviceID, dwAddressID,
                                           reinterpret_cast<LPLINEAGENTACTIVITYLIST>(lpStruct));
    case LINEPROXYREQUEST_GETAGENTGROUPLIST:
      return TSPI_lineGetAgentGroupList(dwRequestID, dwDeviceID, dwAddressID,
                                        reinterpret_cast<LPLINEAGENTGROUPLIST>(lpStruct));
    // CheckRequest refuses the same unknown operations first, so a new operation needs a case in
    // both functions.
    default:
      return LINEERR_OPERATIONUNAVAIL;
  }
}

}  // namespace

// ---- the device's operations ----------------------------------------------------------------

void CTSPIDevice::StartAgentProxy(CTSPILineConnection* pLine) {
  if (pLine != nullptr) m_pAgentProxy->Announce(pLine);
}

void CTSPIDevice::SendProxyEvent(CTSPILineConnection* pLine, DWORD dwMsg, DWORD dwParam1, DWORD dwParam2,
                                 DWORD dwParam3) {
  if (pLine != nullptr) m_pAgentProxy->SendEvent(pLine, dwMsg, dwParam1, dwParam2, dwParam3);
}

bool CTSPIDevice::IsAgentProxyRunning() const { return m_pAgentProxy->IsRunning(); }

// ---- CAgentProxy ------------------------------------------------------------------------------

CAgentProxy::CAgentProxy(CTSPIDevice& device, HANDLE hevtShutdown)
    : m_device(device), m_hevtShutdown(hevtShutdown), m_dwNextRequestID(PROXY_REQUESTID_FIRST) {}

// The thread works on this object through a plain pointer, so it has to end before the members go.
CAgentProxy::~CAgentProxy() { Stop(); }

// A channel exists from a successful EnsureChannel until Run ends, so its presence stands for the
// thread running.
bool CAgentProxy::IsRunning() const {
  std::lock_guard lock(m_mutex);
  return m_pChannel != nullptr;
}

// Hands out a shared copy, so a caller can write without holding m_mutex and the channel stays
// alive even if Run drops the member meanwhile.
std::shared_ptr<AgentProxyChannel> CAgentProxy::Channel() const {
  std::lock_guard lock(m_mutex);
  return m_pChannel;
}

// Joins the features of all the line's addresses into one open record and readies each address for
// agent status on the way. The channel and its thread are started by the first line that has any
// feature.
void CAgentProxy::Announce(CTSPILineConnection* pLine) {
  AcdRecord record(ACDOPEN_SIZE);
  record.Set(ACD_PROVIDERID, m_device.GetProviderID());
  record.Set(ACD_TYPE, ACDTYPE_OPEN);
  record.Set(ACD_LINEDEVICEID, pLine->GetDeviceID());
  DWORD dwFeatures = 0;
  for (unsigned i = 0; i < pLine->GetAddressCount(); ++i) {
    CTSPIAddressInfo* pAddr = pLine->GetAddress(i);
    if (pAddr == nullptr) continue;
    const DWORD dwAddrFeatures = pAddr->GetAgentCapsInfo().dwFeatures;
    dwFeatures |= dwAddrFeatures;
    pAddr->AddAgentStatusMessages(StatusMessagesFor(dwAddrFeatures));
    // Only an address with no features set yet gets those of its current state, so announcing a
    // line again leaves existing values alone.
    if (pAddr->GetAgentFeatures() == 0)
      pAddr->SetAgentFeatures(pAddr->AgentFeaturesForState(pAddr->GetAgentStatusInfo().dwState));
  }
  // A line without agent features is never announced and doesn't cause the channel to be opened.
  if (dwFeatures == 0) return;
  record.Set(ACDOPEN_FEATURES, dwFeatures);

  DebugTrace(TRC_AGENTPROXY, u"Enabling QXProxy for line %ld\n", static_cast<LONG>(pLine->GetDeviceID()));
  if (!EnsureChannel()) {
    DebugTrace(TRC_AGENTPROXY,
               u"Unable to connect to the QXProxy application. Agent services have been disabled.\n");
    return;
  }
  // A failed write is only traced: the lines are announced again when an open record arrives from
  // the companion.
  if (std::shared_ptr<AgentProxyChannel> pChannel = Channel(); !pChannel || !pChannel->Write(record))
    DebugTrace(TRC_AGENTPROXY, u"Agent proxy: the announcement of line %lu found no reader\n", pLine->GetDeviceID());
}

// Opens the channel and starts the thread once; later calls find the channel and return true. All
// of it runs under m_mutex, so two lines announced at once can't start two threads.
bool CAgentProxy::EnsureChannel() {
  std::lock_guard lock(m_mutex);
  // A thread handle without a channel means that Run has already ended; Stop has yet to collect
  // that thread.
  if (m_pChannel) return true;
  // After the shut-down the device takes no new channel.
  if (m_htThread != nullptr || WaitForSingleObject(m_hevtShutdown, 0) == WAIT_OBJECT_0) return false;
  auto pChannel = std::make_shared<AgentProxyChannel>();
  if (!pChannel->Open(AGENTPROXY_INBOUND, AGENTPROXY_SECTION_SIZE, AGENTPROXY_OUTBOUND, AGENTPROXY_SECTION_SIZE))
    return false;
  // Stored before the thread starts, because ThreadProc fetches it through Channel(). That call
  // waits for m_mutex, so the thread can't get ahead of the handle being stored below.
  m_pChannel = pChannel;
  m_htThread = CreateThread(nullptr, 0, &CAgentProxy::ThreadProc, this, 0, nullptr);
  TSP_ASSERT(m_htThread != NULL);
  // Without a thread nobody would read the channel, so it is given up and a later announcement may
  // try again.
  if (m_htThread == nullptr) m_pChannel.reset();
  return m_pChannel != nullptr;
}

// Events are not kept for later: with no channel, or no reader on the other side, the event is
// lost.
void CAgentProxy::SendEvent(CTSPILineConnection* pLine, DWORD dwMsg, DWORD dwParam1, DWORD dwParam2,
                            DWORD dwParam3) {
  std::shared_ptr<AgentProxyChannel> pChannel = Channel();
  if (!pChannel) return;
  AcdRecord record(ACDEVENT_SIZE);
  record.Set(ACD_PROVIDERID, m_device.GetProviderID());
  record.Set(ACD_TYPE, ACDTYPE_EVENT);
  record.Set(ACD_LINEDEVICEID, pLine->GetDeviceID());
  record.Set(ACDEVENT_MESSAGE, dwMsg);
  record.Set(ACDEVENT_PARAM1, dwParam1);
  record.Set(ACDEVENT_PARAM1 + 4, dwParam2);
  record.Set(ACDEVENT_PARAM1 + 8, dwParam3);
  if (!pChannel->Write(record))
    DebugTrace(TRC_AGENTPROXY, u"Agent proxy: event 0x%lx of line %lu found no reader\n", dwMsg, pLine->GetDeviceID());
}

// Turns the request record itself into the answer, so the operation, the line and any filled
// structure travel back with the result.
void CAgentProxy::Respond(AcdRecord& record, LONG lResult) {
  if (record.Get(ACD_TYPE) != ACDTYPE_REQUEST) {
    DebugTrace(TRC_GENERAL, u"ProxyResponse: Invalid ACDREQUEST block, pRequest=0x%p, Type=%ld\n",
               static_cast<const void*>(&record), static_cast<LONG>(record.Get(ACD_TYPE)));
    return;
  }
  std::shared_ptr<AgentProxyChannel> pChannel = Channel();
  record.Set(ACD_RESULT, static_cast<DWORD>(lResult));
  // From here on the type test above refuses the record, so it can't be answered a second time.
  record.Set(ACD_TYPE, ACDTYPE_RESPONSE);
  // A request may have been addressed to all providers; the answer carries the id of the one that
  // gave it.
  record.Set(ACD_PROVIDERID, m_device.GetProviderID());
  if (!pChannel || !pChannel->Write(record)) {
    DebugTrace(TRC_WARNINGS,
               u"ProxyResponse: the answer (0x%lx) to operation %lu of line %lu could not be written to the agent "
               u"proxy\n",
               static_cast<DWORD>(lResult), record.Get(ACDREQ_OPERATION), record.Get(ACD_LINEDEVICEID));
  }
}

// Returns true when the completion belonged to the proxy and has been answered here; false leaves
// it to the caller.
bool CAgentProxy::OnRequestComplete(LONG lResult, CTSPIRequest* pRequest) {
  if (!IsAgentRequestType(pRequest->GetRequestType())) return false;
  // The type alone doesn't tell whose request it is. Only an id that is still pending marks one
  // that Execute started.
  std::unique_ptr<AcdRecord> pRecord = TakePending(pRequest->GetAsynchRequestID());
  if (!pRecord) return false;
  Respond(*pRecord, lResult);
  return true;
}

DRV_REQUESTID CAgentProxy::AddPending(std::unique_ptr<AcdRecord> pRecord, AcdRecord*& pStored) {
  std::lock_guard lock(m_mutex);
  // After a wrap an id may still belong to a slow request, so ids in use are passed over. If
  // 0x7FFFFFFF is pending, 0x7F000000 is tried next.
  while (m_mapPending.count(m_dwNextRequestID) != 0)
    m_dwNextRequestID = m_dwNextRequestID == PROXY_REQUESTID_LAST ? PROXY_REQUESTID_FIRST : m_dwNextRequestID + 1;
  const DRV_REQUESTID dwRequestID = m_dwNextRequestID;
  m_dwNextRequestID = dwRequestID == PROXY_REQUESTID_LAST ? PROXY_REQUESTID_FIRST : dwRequestID + 1;
  // Fetched before the move below empties pRecord; the map owns the record from then on.
  pStored = pRecord.get();
  m_mapPending.emplace(dwRequestID, std::move(pRecord));
  return dwRequestID;
}

// Finding and erasing under one lock means that just one caller gets the record. Execute and
// OnRequestComplete both rely on this to give a single answer.
std::unique_ptr<AcdRecord> CAgentProxy::TakePending(DRV_REQUESTID dwRequestID) {
  std::lock_guard lock(m_mutex);
  auto it = m_mapPending.find(dwRequestID);
  if (it == m_mapPending.end()) return nullptr;
  std::unique_ptr<AcdRecord> pRecord = std::move(it->second);
  m_mapPending.erase(it);
  return pRecord;
}

// The shut-down event must be signalled by the time of the wait: Interrupt only wakes the reader,
// and the loop in Run ends on that event.
void CAgentProxy::Stop() {
  HANDLE htThread = nullptr;
  {
    std::lock_guard lock(m_mutex);
    // Taking the handle out of the member lets a second call, such as the destructor's, return
    // without waiting.
    htThread = std::exchange(m_htThread, nullptr);
    if (m_pChannel) m_pChannel->Interrupt();
  }
  if (htThread == nullptr) return;
  // Done after the lock is released, since Run takes m_mutex on its way out and would otherwise
  // deadlock with this wait.
  WaitForSingleObject(htThread, INFINITE);
  CloseHandle(htThread);
}

// ---- the thread -------------------------------------------------------------------------------

DWORD CAgentProxy::ThreadProc(LPVOID pParam) {
  auto* pProxy = static_cast<CAgentProxy*>(pParam);
  DebugTrace(TRC_THREADS, u"AgentProxyThread(0x%lx) starting\n", GetCurrentThreadId());
  pProxy->Run(pProxy->Channel());
  DebugTrace(TRC_THREADS, u"AgentProxyThread(0x%lx) ending\n", GetCurrentThreadId());
  return 0;
}

void CAgentProxy::Run(std::shared_ptr<AgentProxyChannel> pChannel) {
  const DWORD dwProviderID = m_device.GetProviderID();
  while (pChannel) {
    std::unique_ptr<AcdRecord> pRecord;
    // False means shut-down or a closed channel. True without a record means that nothing was
    // there for this provider, or that the section stayed locked, and the loop goes on.
    if (!pChannel->Read(dwProviderID, pRecord, m_hevtShutdown)) break;
    if (pRecord) Dispatch(std::move(pRecord));
  }
  // From here IsRunning says false, and events and answers find no channel.
  std::lock_guard lock(m_mutex);
  m_pChannel.reset();
}

void CAgentProxy::Dispatch(std::unique_ptr<AcdRecord> pRecord) {
  switch (pRecord->Get(ACD_TYPE)) {
    case ACDTYPE_OPEN:
      DebugTrace(TRC_AGENTPROXY, u"Received PROXY_open\n");
      // The companion has just come up and may have missed earlier announcements, so all agent
      // lines are offered again.
      ReannounceLines();
      break;
    case ACDTYPE_REQUEST:
      Execute(std::move(pRecord));
      break;
    default:
      break;
  }
}

void CAgentProxy::ReannounceLines() {
  for (unsigned i = 0; i < m_device.GetLineCount(); ++i) {
    CTSPILineConnection* pLine = m_device.GetLineConnectionInfo(i);
    if (pLine != nullptr && !pLine->IsDeleted() && pLine->SupportsAgents()) pLine->EnableAgentProxy();
  }
}

void CAgentProxy::Execute(std::unique_ptr<AcdRecord> pRecord) {
  // Too short to hold even the operation and the address, so there is nothing to base an answer on
  // and the record is dropped.
  if (pRecord->Size() < ACDREQ_ADDRESSID + sizeof(DWORD)) {
    DebugTrace(TRC_WARNINGS, u"Agent proxy: refused a request of %lu bytes\n", pRecord->Size());
    return;
  }
  const DWORD dwOperation = pRecord->Get(ACDREQ_OPERATION);
  // An operation outside the known range is dropped without an answer, unlike one with bad data,
  // which is answered with an error below.
  if (dwOperation < LINEPROXYREQUEST_SETAGENTGROUP || dwOperation > LINEPROXYREQUEST_GETAGENTGROUPLIST) return;
  if (const LONG lRefused = CheckRequest(dwOperation, *pRecord); lRefused != 0) {
    DebugTrace(TRC_WARNINGS, u"Agent proxy: refused operation %lu: its data does not lie inside its %lu bytes\n",
               dwOperation, pRecord->Size());
    Respond(*pRecord, lRefused);
    return;
  }
  // The record waits among the pending ones before the function runs: its request may complete
  // on another thread before the function returns.
  AcdRecord* pStored = nullptr;
  const DRV_REQUESTID dwRequestID = AddPending(std::move(pRecord), pStored);
  const LONG lResult = CallAgentFunction(dwOperation, dwRequestID, *pStored);
  if (lResult == static_cast<LONG>(dwRequestID)) return;  // queued: the completion answers
  // The function finished at once, with 0 or an error. If a completion got in first, the record is
  // already gone and nothing more is sent.
  if (std::unique_ptr<AcdRecord> pDone = TakePending(dwRequestID)) Respond(*pDone, lResult);
}
