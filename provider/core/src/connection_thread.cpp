// The device's connection thread: opens the PBX session, starts the poll loop, checks every
// alive period that the session still answers, resets the lines and clears the tables when it
// was lost and reconnects; on stop it ends the session (which releases a poll the PBX holds),
// stops the device's workers with a bound and deletes the PBX object.
#include <memory>

#include "connection.h"
#include "device_tsp.h"
#include "line.h"
#include "objlock.h"
#include "pbx_link_pool.h"
#include "platform/diag.h"
#include "platform/module.h"
#include "platform/sync.h"
#include "tracelog.h"

namespace {

constexpr DWORD kPbxTraceMask = 0xFFFFFFFF;

// A worker left busy at a shut-down runs this module's code after the provider let go of it:
// the module must not be unloaded under it, and no moment comes when the worker itself could
// safely let go of it. It stays loaded for the life of the process.
void KeepModuleLoaded() {
  HMODULE hModule = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&KeepModuleLoaded), &hModule);
}

// Gives back the thread's reference on the poll loop's connection.
struct ConnectionRelease {
  void operator()(CTSPIConnection* pConnection) const { pConnection->DecRef(); }
};
using PollingRef = std::unique_ptr<CTSPIConnection, ConnectionRelease>;

}  // namespace

DWORD CTSPDevice::ConnectionThreadProc(LPVOID pParam) {
  PBXThreadBegin();
  static_cast<CTSPDevice*>(pParam)->ConnectionThread();
  PBXThreadEnd();
  return 0;
}

bool CTSPDevice::Connect() {
  if (GetPBX() == nullptr)
    m_pPBX = PBX::createPBX(DebugTraceVarArgs, kPbxTraceMask, IsTraceLevelEnabled, tracelog_detail::TraceArgs);
  PBX* pPBX = GetPBX();
  BRENMOOR_ASSERT(pPBX != nullptr);
  if (pPBX == nullptr) return false;
  const std::u16string application = ApplicationText();
  DebugTrace(TRC_ERRORS, u"version(%s)", application.c_str());
  if (pPBX->Setup(m_settings.httpUser.View(), m_settings.httpPassword.View(), m_settings.host, m_settings.port,
                  application) &&
      pPBX->Initialize(m_settings.pbxUser.c_str())) {
    DebugTrace(TRC_PROVIDER, u"PBX session opened succesfully");
    m_nPBXVersion = pPBX->Version();
    if (m_nPBXVersion != 0)
      DebugTrace(TRC_ERRORS, u"Talking to '%s' (id=%s, location=%s) with proto %d", pPBX->FirmwareVersion().c_str(),
                 pPBX->GatekeeperID().c_str(), pPBX->Location().c_str(), m_nPBXVersion);
    else
      DebugTrace(TRC_ERRORS, u"Talking to unknown PBX (no Version method)");
    m_fConnected = true;
    return true;
  }
  DebugTrace(TRC_PROVIDER, u"failed access PBX(%s, %s, %s, %s)", m_settings.httpUser.c_str(), u"<passwordhidden>",
             m_settings.host.c_str(), m_settings.pbxUser.c_str());
  DebugTrace(TRC_ERRORS, u"PBX session (%s, %s) open failed", m_settings.host.c_str(), m_settings.pbxUser.c_str());
  m_fConnected = false;
  return false;
}

// 0 after an orderly stop, 1 when the first connection failed.
DWORD CTSPDevice::ConnectionThread() {
  PollingRef pPolling(CreatePolling());
  DWORD dwDelay = m_timing.dwFirst;
  bool fEverConnected = false;
  while (WaitForSingleObject(m_hevtStop, dwDelay) == WAIT_TIMEOUT) {
    DebugTrace(TRC_ERRORS, u"version(%s)", ApplicationText().c_str());
    if (!m_fConnected) {
      DebugTrace(TRC_PROVIDER, u"about to connect to the PBX");
      if (!Connect()) {
        if (!fEverConnected) {
          DebugTrace(TRC_ERRORS, u"no access to PBX - check configuration and/or PBX and RESTART PROVIDER");
          StopSession(pPolling.get());
          return 1;
        }
        dwDelay = m_timing.dwRetry;
        SetPollingState(pPolling.get(), false, false);
        DebugTrace(TRC_ERRORS, u"not connected to the PBX - retrying in %d seconds", dwDelay / 1000);
        continue;
      }
      fEverConnected = true;
      dwDelay = m_timing.dwAlive;
      OnConnected(pPolling.get());
    }
    if (!GetPBX()->Echo()) {
      OnLostPBX(pPolling.get());
      dwDelay = 0;
    }
    DebugTrace(TRC_PROVIDER, u"connection thread - next loop, delay=%lus", dwDelay / 1000);
  }
  StopSession(pPolling.get());
  return 0;
}

void CTSPDevice::OnConnected(CTSPIConnection* pPolling) {
  ++m_dwGeneration;
  SetPollingState(pPolling, false, true);
  DebugTrace(TRC_PROVIDER, u"connected to the PBX");
  DebugTrace(TRC_PROVIDER, u"queueing initial poll request after connect");
  // One key: the trunk query runs to its end before the first poll starts.
  QueuePollItem(pPolling, CPBXEvent::TrunkQuery);
  QueuePollItem(pPolling, CPBXEvent::Poll);
}

bool CTSPDevice::QueuePollItem(CTSPIConnection* pPolling, DWORD dwType) {
  if (pPolling == nullptr) return false;
  return m_pool.Add(pPolling, kPollKey, new CSessionEvent(dwType, m_dwGeneration.load()));
}

void CTSPDevice::OnLostPBX(CTSPIConnection* pPolling) {
  DebugTrace(TRC_ERRORS, u"WARNING: Lost PBX - reinitializing....");
  m_fConnected = false;
  // A poll chain of the lost session must not carry on beside the next one.
  ++m_dwGeneration;
  SetPollingState(pPolling, false, false);
  GetPBX()->Reset();
  CObjectLockGuard lock(this);
  for (unsigned i = 0; i < GetLineCount(); ++i) {
    CTSPILineConnection* pLine = GetLineConnectionInfo(i);
    if (pLine == nullptr) continue;
    DebugTrace(TRC_ERRORS, u"ZOR::Line:lost(reset): %s", pLine->Dump().c_str());
    ResetLine(pLine);
  }
  DebugTrace(TRC_ERRORS, u"ZOR::clearing all tables due to lost PBX");
  ClearTables();
}

// Ends the session first: a poll the PBX holds returns at once instead of being waited out.
// The workers get a bounded time to end. One still busy then (a PBX that does not answer) may
// be inside an operation of the PBX object: the object goes to the pool and is deleted when the
// last worker has ended, while the terminating poll loop keeps that worker away from the device.
void CTSPDevice::StopSession(CTSPIConnection* pPolling) {
  DebugTrace(TRC_PROVIDER, u"connection thread terminating - wait for worker threads to shut down");
  SetPollingState(pPolling, true, true);
  ++m_dwGeneration;
  PBX* pPBX = GetPBX();
  if (pPBX != nullptr) pPBX->End();
  m_pool.Stop();
  const bool fWorkersEnded = m_pool.WaitForWorkers(m_timing.dwWorkerStop) == WAIT_OBJECT_0;
  if (fWorkersEnded)
    DebugTrace(TRC_PROVIDER, u"connection thread terminating - all worker threads shut down");
  else
    DebugTrace(TRC_ERRORS, u"connection thread terminating - worker threads still busy after %d ms",
               m_timing.dwWorkerStop);
  if (pPBX != nullptr) {
    DebugTrace(TRC_PROVIDER, u"about to disconnect from PBX upon device destructor");
    pPBX->End();
    m_pPBX = nullptr;
    if (fWorkersEnded) {
      DebugTrace(TRC_PROVIDER, u"about to delete PBX upon device destructor");
      delete pPBX;
    } else {
      DebugTrace(TRC_ERRORS, u"PBX object left to the busy worker threads");
      m_pool.KeepWhileWorkersRun(std::shared_ptr<PBX>(pPBX));
      KeepModuleLoaded();
    }
  }
  m_fConnected = false;
}
