// CObjectLockGuard: the scoped lock of a framework object.
//
// Every guard locks the one process-wide recursive lock of GlobalLockObject(), whatever object
// it names: a thread that holds the lock of any object holds the locks of all of them, so no
// order between objects can deadlock. A guard belongs to one thread and one scope.
#pragma once

#include <functional>

#include "baseobj.h"
#include "platform/types.h"

class CObjectLockGuard {
 public:
  // With fLockNow the guard waits without limit (warning after the first wait).
  explicit CObjectLockGuard(const CTSPIBaseObject* pObject, bool fLockNow = true);
  explicit CObjectLockGuard(const CTSPIBaseObject& object, bool fLockNow = true)
      : CObjectLockGuard(&object, fLockNow) {}
  CObjectLockGuard(const CObjectLockGuard&) = delete;
  CObjectLockGuard& operator=(const CObjectLockGuard&) = delete;
  // Releases every hold of this guard.
  ~CObjectLockGuard();

  // The first attempt waits FIRST_WAIT ms whatever was asked (so a 50-ms try can wait 5 s);
  // when it fails a warning is traced and a second attempt waits the rest of dwMilliseconds
  // (INFINITE stays INFINITE; the rest is 0 for a time-out up to FIRST_WAIT).
  bool Lock(DWORD dwMilliseconds = INFINITE);
  // Releases one hold; nothing when the guard holds none.
  void Unlock();
  LONG GetHoldCount() const { return m_lHolds; }

  static constexpr DWORD FIRST_WAIT = 5000;
  // Tests shorten the first wait so that the warning path runs without waiting 5 s; 0 restores
  // FIRST_WAIT.
  static void SetFirstWaitForTests(DWORD dwMilliseconds);

 private:
  CTSPIBaseObject* m_pLockObject;
  LONG m_lHolds = 0;
};

// Runs `action` once the calling thread holds the object lock no more: at once when it holds
// none, else right after its outermost hold ends (on this thread, outside the lock). For waking a
// thread whose first step is to take the object lock: woken while this thread still holds it,
// it would only go back to sleep on it, and be woken a second time.
void RunAfterObjectLock(std::function<void()> action);
