// The provider's worker pool: every PBX operation runs on one of its threads, never on TAPI's.
//
// Producers queue work items (CPBXEvent) with a key and a target connection. Items of one key
// run one at a time, in the order they were queued; items of different keys run in parallel.
// Threads start on demand, up to a bound that depends on the machine, and wait for work until
// the pool is stopped (Stop, or its destruction) or the provider's shutdown event is set.
#pragma once

#include <memory>

#include "platform/types.h"

class CTSPIConnection;

// One work item. The sequence number comes from one process-wide counter (first value 1).
class CPBXEvent {
 public:
  enum Type : DWORD {
    RunRequest = 0,    // run a line's pending request in its firing state
    Poll = 1,          // one PBX poll, then queue the next
    HouseKeeping = 2,  // one clean-up pass, a pause, then queue the next
    TrunkQuery = 3,
  };

  explicit CPBXEvent(DWORD dwType);
  CPBXEvent(const CPBXEvent&) = delete;
  CPBXEvent& operator=(const CPBXEvent&) = delete;
  virtual ~CPBXEvent();

  DWORD GetSequence() const { return m_dwSequence; }
  DWORD GetType() const { return m_dwType; }

 private:
  DWORD m_dwSequence;
  DWORD m_dwType;
};

// Run at the start and the end of every worker thread (the PBX access library's thread set-up).
struct PoolThreadHooks {
  void (*onStart)() = nullptr;
  void (*onEnd)() = nullptr;
};

class CThreadPoolMgr {
 public:
  using ThreadHooks = PoolThreadHooks;

  // dwMaxWorkers 0 takes MaxWorkersFor this machine. hevtShutdown, when given, ends the workers
  // of every pool that watches it (the provider's shutdown event); the pool does not own it, and
  // its owner keeps it open while the pool lives.
  explicit CThreadPoolMgr(DWORD dwMaxWorkers = 0, HANDLE hevtShutdown = nullptr, ThreadHooks hooks = {});
  CThreadPoolMgr(const CThreadPoolMgr&) = delete;
  CThreadPoolMgr& operator=(const CThreadPoolMgr&) = delete;
  // Stop, then WaitForWorkers(10000); items that never ran are deleted. A worker still busy
  // after that finishes its item on its own and touches nothing of this object.
  ~CThreadPoolMgr();

  // The smaller of 20 threads per processor and one per MB of physical memory (at least 1).
  static DWORD MaxWorkersFor(DWORD dwProcessors, uint64_t qwMemoryMB);
  static DWORD MachineMaxWorkers();

  // Queues pEvent for pConnection under dwKey. The pool owns pEvent from this call on, also when
  // it refuses it (null connection, a pool that was stopped): it is then deleted at once. The
  // pool holds a reference on the connection until the item has run.
  bool Add(CTSPIConnection* pConnection, DWORD dwKey, CPBXEvent* pEvent);

  // Tells the workers to end once their current item has run. Queued items stay unrun.
  void Stop();
  // Keeps pObject alive until the pool and every worker it started are gone: what a worker
  // still busy after its owner stopped waiting for it may use when its item goes on.
  void KeepWhileWorkersRun(std::shared_ptr<void> pObject);
  // Waits up to dwTimeout ms for every worker started so far to end; WAIT_OBJECT_0 when they
  // have (at once when there are none), WAIT_TIMEOUT otherwise. The handles are closed either way.
  DWORD WaitForWorkers(DWORD dwTimeout);

  DWORD GetMaxWorkers() const;
  DWORD GetWorkerCount() const;
  LONG GetRunningCount() const;
  size_t GetQueueLength() const;

  struct Core;  // what the workers share with the pool; outlives the pool while a worker runs

 private:
  std::shared_ptr<Core> m_pCore;
};
