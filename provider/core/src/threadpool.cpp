#include "threadpool.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "connection.h"
#include "objlock.h"
#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/sync.h"
#include "platform/sysinfo.h"
#include "platform/thread.h"
#include "tracelog.h"

namespace {
std::atomic<DWORD> g_dwNextEventSequence{1};

constexpr DWORD kLongWaitWarning = 60000;  // ms: an item queued this long (and each multiple) is traced
// An idle worker looks at the queue at least this often, so that no wait rests on a wake-up alone.
constexpr DWORD kIdleWaitSlice = 10000;
constexpr DWORD kDestructionWait = 10000;
}  // namespace

CPBXEvent::CPBXEvent(DWORD dwType) : m_dwSequence(g_dwNextEventSequence.fetch_add(1)), m_dwType(dwType) {}
CPBXEvent::~CPBXEvent() = default;

// ---- what the workers share with the pool --------------------------------------------------

struct CThreadPoolMgr::Core : std::enable_shared_from_this<Core> {
  struct Block {
    DWORD dwKey;
    std::unique_ptr<CPBXEvent> pEvent;
    CTSPIConnection* pConnection;  // the block holds a reference
    DWORD dwQueuedTick;
    DWORD dwWarnedMinutes = 0;  // whole minutes of waiting already warned about
  };

  Core(DWORD dwMax, HANDLE hevtShutdown, ThreadHooks hooks);
  ~Core();

  bool Add(CTSPIConnection* pConnection, DWORD dwKey, std::unique_ptr<CPBXEvent> pEvent);
  void Runner();
  std::optional<Block> GetNext();
  bool QueueNotEmpty() const;
  std::optional<Block> TakeRunnableLocked();
  void WarnIfLongQueued(Block& block, DWORD dwNow) const;
  void Run(Block& block);
  bool ShouldGrowLocked() const;
  void CreateWorkerLocked();
  bool Stopping() const;
  void Stop();
  DWORD WaitForWorkers(DWORD dwTimeout);
  void DiscardQueue();
  void Keep(std::shared_ptr<void> pObject);

  const DWORD dwMaxWorkers;
  const HANDLE hevtProviderShutdown;
  const ThreadHooks threadHooks;
  HANDLE hevtWake;  // auto-reset: one idle worker looks at the queue
  HANDLE hevtStop;  // manual-reset: this pool's workers end

  mutable std::mutex mtxPool;  // guards what follows; never held while an item runs or a thread waits
  std::list<Block> lstQueue;
  std::map<DWORD, int> mapBusyKeys;
  DWORD dwWorkerCount = 0;
  std::vector<HANDLE> arrWorkers;
  bool fStopped = false;
  std::vector<std::shared_ptr<void>> arrKept;  // released with the last owner of this part

  std::atomic<LONG> lRunning{0};
};

namespace {
void ReleaseBlock(CThreadPoolMgr::Core::Block& block) {
  block.pEvent.reset();
  block.pConnection->DecRef();
}

DWORD WorkerPoolThread(LPVOID pParam) {
  // The thread keeps the shared part alive: the pool may be gone before its last item ends.
  auto* pStart = static_cast<std::shared_ptr<CThreadPoolMgr::Core>*>(pParam);
  std::shared_ptr<CThreadPoolMgr::Core> pCore = std::move(*pStart);
  delete pStart;
  if (pCore->threadHooks.onStart) pCore->threadHooks.onStart();
  DebugTrace(TRC_THREADS, u"WorkerPoolThread(0x%lx) starting\n", GetCurrentThreadId());
  pCore->Runner();
  DebugTrace(TRC_THREADS, u"WorkerPoolThread(0x%lx) ending\n", GetCurrentThreadId());
  if (pCore->threadHooks.onEnd) pCore->threadHooks.onEnd();
  return 0;
}
}  // namespace

CThreadPoolMgr::Core::Core(DWORD dwMax, HANDLE hevtShutdown, ThreadHooks hooks)
    : dwMaxWorkers(dwMax),
      hevtProviderShutdown(hevtShutdown),
      threadHooks(hooks),
      hevtWake(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      hevtStop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  arrWorkers.reserve(dwMaxWorkers);
}

CThreadPoolMgr::Core::~Core() {
  DiscardQueue();
  if (!arrKept.empty())
    DebugTrace(TRC_THREADS, u"CThreadPoolMgr: last worker ended - releasing %d objects kept for it\n",
               static_cast<int>(arrKept.size()));
  for (HANDLE hThread : arrWorkers) CloseHandle(hThread);
  CloseHandle(hevtWake);
  CloseHandle(hevtStop);
}

bool CThreadPoolMgr::Core::Stopping() const {
  if (WaitForSingleObject(hevtStop, 0) != WAIT_TIMEOUT) return true;
  return hevtProviderShutdown && WaitForSingleObject(hevtProviderShutdown, 0) != WAIT_TIMEOUT;
}

bool CThreadPoolMgr::Core::ShouldGrowLocked() const {
  if (dwWorkerCount == 0) return true;
  return !lstQueue.empty() && lRunning.load() + 1 >= static_cast<LONG>(dwWorkerCount) &&
         dwWorkerCount < dwMaxWorkers;
}

bool CThreadPoolMgr::Core::Add(CTSPIConnection* pConnection, DWORD dwKey, std::unique_ptr<CPBXEvent> pEvent) {
  if (!pConnection || !pEvent || !pConnection->TryAddRef()) return false;
  DebugTrace(TRC_WORKITEMS, u"CThreadPoolMgr adding block 0x%lx, Conn=0x%lx, Key=0x%lx\n", pEvent->GetSequence(),
             pConnection->GetPermanentDeviceID(), dwKey);
  const bool fRunsRequest = pEvent->GetType() == CPBXEvent::RunRequest;
  Block block{dwKey, std::move(pEvent), pConnection, GetTickCount()};
  {
    std::lock_guard lock(mtxPool);
    if (fStopped) {
      ReleaseBlock(block);
      return false;
    }
    try {
      lstQueue.push_back(std::move(block));
    } catch (const std::exception& e) {
      DebugTrace(TRC_GENERAL, u"CThreadPoolMgr::Add exception occurred: %S\n", e.what());
      ReleaseBlock(block);
      return false;
    }
    if (ShouldGrowLocked()) CreateWorkerLocked();
  }
  // Woken after the pool's lock, which the worker takes first thing; and a line's request, whose
  // run starts with the object lock, after that lock too when this thread holds it (a TAPI
  // thread queuing the request it was handed): woken earlier, the worker would only go back to
  // sleep on a lock.
  if (fRunsRequest)
    RunAfterObjectLock([pCore = shared_from_this()] { SetEvent(pCore->hevtWake); });
  else
    SetEvent(hevtWake);
  return true;
}

void CThreadPoolMgr::Core::CreateWorkerLocked() {
  auto* pStart = new std::shared_ptr<Core>(shared_from_this());
  DWORD dwThreadId = 0;
  HANDLE hThread = CreateThread(nullptr, 0, WorkerPoolThread, pStart, 0, &dwThreadId);
  if (!hThread) {
    delete pStart;
    DebugTrace(TRC_THREADS, u"CThreadPoolMgr: failed to create worker thread, 0x%lx\n", GetLastError());
    return;
  }
  arrWorkers.push_back(hThread);
  DebugTrace(TRC_THREADS, u"CThreadPoolMgr: New worker thread created, total=%d (%ld running), max=%d\n",
             static_cast<int>(dwWorkerCount), lRunning.load(), static_cast<int>(dwMaxWorkers));
  ++dwWorkerCount;
}

void CThreadPoolMgr::Core::Runner() {
  while (std::optional<Block> block = GetNext()) {
    DebugTrace(TRC_WORKITEMS, u"CThreadPoolMgr running block 0x%lx, Conn=0x%lx, Key=0x%lx\n",
               block->pEvent->GetSequence(), block->pConnection->GetPermanentDeviceID(), block->dwKey);
    ++lRunning;
    Run(*block);
    {
      std::lock_guard lock(mtxPool);
      auto it = mapBusyKeys.find(block->dwKey);
      if (it != mapBusyKeys.end() && --it->second <= 0) mapBusyKeys.erase(it);
    }
    --lRunning;
    ReleaseBlock(*block);
  }
}

void CThreadPoolMgr::Core::Run(Block& block) {
  try {
    block.pConnection->ReceiveData(block.pEvent.get());
  } catch (const std::exception& e) {
    DebugTrace(TRC_WARNINGS, u"CThreadPoolMgr::Runner exception occurred: %S\n", e.what());
  }
}

std::optional<CThreadPoolMgr::Core::Block> CThreadPoolMgr::Core::GetNext() {
  if (Stopping()) return std::nullopt;
  if (QueueNotEmpty()) SetEvent(hevtWake);
  HANDLE arrWait[3] = {hevtStop, hevtWake, hevtProviderShutdown};
  const DWORD dwCount = hevtProviderShutdown ? 3 : 2;
  for (;;) {
    DWORD dwResult = WaitForMultipleObjects(dwCount, arrWait, FALSE, kIdleWaitSlice);
    if (dwResult != WAIT_OBJECT_0 + 1 && dwResult != WAIT_TIMEOUT) return std::nullopt;
    if (dwResult == WAIT_TIMEOUT && Stopping()) return std::nullopt;
    std::optional<Block> block;
    bool fMore = false;
    {
      std::lock_guard lock(mtxPool);
      if (fStopped) return std::nullopt;  // no item starts once Stop has returned
      block = TakeRunnableLocked();
      fMore = block && !lstQueue.empty();
    }
    if (!block) continue;
    // Another worker for the rest, woken after the lock as in Add.
    if (fMore) SetEvent(hevtWake);
    return block;
  }
}

bool CThreadPoolMgr::Core::QueueNotEmpty() const {
  std::lock_guard lock(mtxPool);
  return !lstQueue.empty();
}

std::optional<CThreadPoolMgr::Core::Block> CThreadPoolMgr::Core::TakeRunnableLocked() {
  const bool fWarn = IsTraceLevelEnabled(TRC_WARNINGS);
  const DWORD dwNow = GetTickCount();
  for (auto it = lstQueue.begin(); it != lstQueue.end(); ++it) {
    if (fWarn) WarnIfLongQueued(*it, dwNow);
    if (mapBusyKeys.count(it->dwKey)) continue;
    ++mapBusyKeys[it->dwKey];
    Block block = std::move(*it);
    lstQueue.erase(it);
    return block;
  }
  return std::nullopt;
}

// Once for every whole minute an item has waited, at the first look at the queue after it: a
// look need not fall on the very millisecond.
void CThreadPoolMgr::Core::WarnIfLongQueued(Block& block, DWORD dwNow) const {
  const DWORD dwAge = platform::TicksElapsed(block.dwQueuedTick, dwNow);
  if (dwAge / kLongWaitWarning <= block.dwWarnedMinutes) return;
  block.dwWarnedMinutes = dwAge / kLongWaitWarning;
  DebugTrace(TRC_WARNINGS, u"CThreadPoolMgr: WARNING - request 0x%lx has been queued against key 0x%lx for 0x%lx seconds!\n",
             block.pEvent->GetSequence(), block.dwKey, dwAge / 1000);
}

void CThreadPoolMgr::Core::Stop() {
  {
    std::lock_guard lock(mtxPool);
    fStopped = true;
  }
  SetEvent(hevtStop);
}

DWORD CThreadPoolMgr::Core::WaitForWorkers(DWORD dwTimeout) {
  std::vector<HANDLE> arrThreads;
  {
    std::lock_guard lock(mtxPool);
    arrThreads.swap(arrWorkers);
  }
  if (arrThreads.empty()) return WAIT_OBJECT_0;
  DebugTrace(TRC_THREADS, u"CThreadPoolMgr: waiting for %d worker threads to shutdown.\r\n",
             static_cast<int>(arrThreads.size()));
  // One wait covers at most MAXIMUM_WAIT_OBJECTS handles: groups one after the other, each
  // with the time that is left.
  const DWORD dwStart = GetTickCount();
  DWORD dwResult = WAIT_OBJECT_0;
  for (size_t i = 0; i < arrThreads.size() && dwResult == WAIT_OBJECT_0; i += MAXIMUM_WAIT_OBJECTS) {
    const DWORD dwGroup = static_cast<DWORD>(std::min<size_t>(MAXIMUM_WAIT_OBJECTS, arrThreads.size() - i));
    const DWORD dwElapsed = platform::TicksElapsed(dwStart, GetTickCount());
    const DWORD dwLeft = dwTimeout == INFINITE ? INFINITE : (dwElapsed >= dwTimeout ? 0 : dwTimeout - dwElapsed);
    dwResult = WaitForMultipleObjects(dwGroup, &arrThreads[i], TRUE, dwLeft);
    if (dwResult < WAIT_OBJECT_0 + dwGroup) dwResult = WAIT_OBJECT_0;
  }
  for (HANDLE hThread : arrThreads) CloseHandle(hThread);
  return dwResult;
}

void CThreadPoolMgr::Core::DiscardQueue() {
  std::list<Block> lstUnrun;
  {
    std::lock_guard lock(mtxPool);
    lstUnrun.swap(lstQueue);
  }
  for (Block& block : lstUnrun) ReleaseBlock(block);
}

void CThreadPoolMgr::Core::Keep(std::shared_ptr<void> pObject) {
  std::lock_guard lock(mtxPool);
  arrKept.push_back(std::move(pObject));
}

// ---- the pool ------------------------------------------------------------------------------

DWORD CThreadPoolMgr::MaxWorkersFor(DWORD dwProcessors, uint64_t qwMemoryMB) {
  const uint64_t qwMax = std::min<uint64_t>(20ull * dwProcessors, qwMemoryMB);
  return static_cast<DWORD>(std::clamp<uint64_t>(qwMax, 1, 0xFFFFFFFFu));
}

DWORD CThreadPoolMgr::MachineMaxWorkers() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  MEMORYSTATUS memory;
  GlobalMemoryStatus(&memory);
  return MaxWorkersFor(info.dwNumberOfProcessors, memory.dwTotalPhys >> 20);
}

CThreadPoolMgr::CThreadPoolMgr(DWORD dwMaxWorkers, HANDLE hevtShutdown, ThreadHooks hooks)
    : m_pCore(std::make_shared<Core>(dwMaxWorkers ? dwMaxWorkers : MachineMaxWorkers(), hevtShutdown, hooks)) {}

CThreadPoolMgr::~CThreadPoolMgr() {
  Stop();
  if (m_pCore->WaitForWorkers(kDestructionWait) != WAIT_OBJECT_0)
    DebugTrace(TRC_WARNINGS, u"CThreadPoolMgr: workers still busy after %lu ms; they end on their own\n",
               kDestructionWait);
  m_pCore->DiscardQueue();
}

bool CThreadPoolMgr::Add(CTSPIConnection* pConnection, DWORD dwKey, CPBXEvent* pEvent) {
  return m_pCore->Add(pConnection, dwKey, std::unique_ptr<CPBXEvent>(pEvent));
}

void CThreadPoolMgr::Stop() { m_pCore->Stop(); }
void CThreadPoolMgr::KeepWhileWorkersRun(std::shared_ptr<void> pObject) { m_pCore->Keep(std::move(pObject)); }
DWORD CThreadPoolMgr::WaitForWorkers(DWORD dwTimeout) { return m_pCore->WaitForWorkers(dwTimeout); }
DWORD CThreadPoolMgr::GetMaxWorkers() const { return m_pCore->dwMaxWorkers; }

DWORD CThreadPoolMgr::GetWorkerCount() const {
  std::lock_guard lock(m_pCore->mtxPool);
  return m_pCore->dwWorkerCount;
}

LONG CThreadPoolMgr::GetRunningCount() const { return m_pCore->lRunning.load(); }

size_t CThreadPoolMgr::GetQueueLength() const {
  std::lock_guard lock(m_pCore->mtxPool);
  return m_pCore->lstQueue.size();
}
