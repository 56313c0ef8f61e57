// Threads: start, identity, exit codes, priorities and names.
#include "platform/thread.h"

#include <pthread.h>
#include <unistd.h>

#include <memory>

#include "platform/process.h"
#include "platform/text.h"
#include "thread_reaper.h"
#include "thread_state.h"

namespace platform {

namespace sync_detail {

namespace {

// Read on every object lock and unlock: the initial-exec model spares each read a call into the
// dynamic loader (this library is a start-up dependency of every program that uses it).
[[gnu::tls_model("initial-exec")]] thread_local DWORD t_threadId = 0;
thread_local ThreadState t_state;

// What the OS keeps of a thread name: 15 bytes of UTF-8, cut before a partial character.
std::string OsThreadName(const std::u16string& name) {
  constexpr size_t kMaxBytes = 15;
  std::string utf8 = WideToUtf8(name);
  if (utf8.size() <= kMaxBytes) return utf8;
  size_t cut = kMaxBytes;
  while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
  utf8.resize(cut);
  return utf8;
}

}  // namespace

ThreadObject::ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
    : start_(start), parameter_(parameter), suspendCount_(suspended ? 1 : 0) {}

ThreadObject::ThreadObject(DWORD id, pthread_t native) : id_(id), native_(native), osThreadLive_(true) {}

DWORD ThreadObject::Run() {
  {
    std::lock_guard lock(nameMutex_);
    native_ = pthread_self();
    osThreadLive_ = true;
    if (!name_.empty()) ApplyOsName(name_);
  }
  id_.store(GetCurrentThreadId(), std::memory_order_release);
  id_.notify_all();
  for (LONG count = suspendCount_.load(); count > 0; count = suspendCount_.load()) suspendCount_.wait(count);
  return start_(parameter_);
}

void ThreadObject::Finish(DWORD exitCode) {
  {
    std::lock_guard lock(nameMutex_);
    osThreadLive_ = false;
  }
  std::lock_guard lock(SyncMutex());
  if (ended_) return;
  exitCode_ = exitCode;
  ended_ = true;
  WakeWaiters();
}

DWORD ThreadObject::WaitForId() const {
  DWORD id;
  while ((id = id_.load(std::memory_order_acquire)) == 0) id_.wait(0);
  return id;
}

DWORD ThreadObject::Resume() {
  LONG count = suspendCount_.load();
  do {
    if (count == 0) return 0;
  } while (!suspendCount_.compare_exchange_weak(count, count - 1));
  if (count == 1) suspendCount_.notify_all();
  return static_cast<DWORD>(count);
}

DWORD ThreadObject::ExitCode() const {
  std::lock_guard lock(SyncMutex());
  return exitCode_;
}

void ThreadObject::SetName(std::u16string name) {
  std::lock_guard lock(nameMutex_);
  name_ = std::move(name);
  if (osThreadLive_) ApplyOsName(name_);
}

std::u16string ThreadObject::Name() const {
  std::lock_guard lock(nameMutex_);
  return name_;
}

void ThreadObject::ApplyOsName(const std::u16string& name) {
  // A failure only loses the name in OS tools; the thread keeps its own.
  pthread_setname_np(native_, OsThreadName(name).c_str());
}

void ThreadState::End(DWORD exitCode) {
  AbandonOwnedMutexes(*this);
  if (self) self->Finish(exitCode);
}

ThreadState::~ThreadState() {
  // A thread this layer did not start ends here; for the others this repeats nothing.
  End(0);
  self.reset();
}

ThreadState& CurrentThreadState() { return t_state; }

std::shared_ptr<ThreadObject> CurrentThreadObject() {
  ThreadState& state = t_state;
  if (!state.self) state.self = std::make_shared<ThreadObject>(GetCurrentThreadId(), pthread_self());
  return state.self;
}

namespace {

void* ThreadMain(void* argument) {
  ThreadState& state = t_state;
  {
    std::unique_ptr<std::shared_ptr<ThreadObject>> start(
        static_cast<std::shared_ptr<ThreadObject>*>(argument));
    state.self = std::move(*start);
  }
  const DWORD exitCode = state.self->Run();
  // Named before the handle is signalled: whoever saw it signalled and then ends the process
  // finds the thread to join.
  ThreadReaper::Instance().Ended(pthread_self());
  // From here on only this layer's code runs in the thread: the library that started it may be
  // unloaded as soon as the handle is signalled.
  state.End(exitCode);
  return nullptr;
}

bool StartOsThread(const std::shared_ptr<ThreadObject>& thread, SIZE_T stackSize) {
  ThreadReaper::Instance().ReapExited();
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  size_t defaultSize = 0;
  if (stackSize && pthread_attr_getstacksize(&attributes, &defaultSize) == 0 && stackSize > defaultSize)
    pthread_attr_setstacksize(&attributes, stackSize);
  auto* start = new std::shared_ptr<ThreadObject>(thread);
  pthread_t native;
  const int rc = pthread_create(&native, &attributes, &ThreadMain, start);
  pthread_attr_destroy(&attributes);
  if (rc != 0) delete start;
  return rc == 0;
}

bool IsPriorityLevel(int priority) {
  return (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
         priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
}

}  // namespace

}  // namespace sync_detail

using sync_detail::ThreadObject;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<ThreadObject>(start, parameter, (creationFlags & CREATE_SUSPENDED) != 0);
  // The handle first: a thread must never run without one to wait for it.
  HANDLE handle = RegisterHandle(thread);
  if (!handle) return nullptr;
  if (!sync_detail::StartOsThread(thread, stackSize)) {
    CloseHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = thread->WaitForId();
  return handle;
}

static_assert(std::is_same_v<LPTHREAD_START_ROUTINE, unsigned (*)(void*)>);
static_assert(std::is_same_v<LPDWORD, unsigned*>);

uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*), void* argument,
                         unsigned initFlags, unsigned* threadId) {
  HANDLE handle = CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stackSize, start, argument,
                               initFlags, threadId);
  return reinterpret_cast<uintptr_t>(handle);
}

DWORD ResumeThread(HANDLE thread) {
  std::shared_ptr<ThreadObject> object = LookupHandle<ThreadObject>(thread);
  return object ? object->Resume() : static_cast<DWORD>(-1);
}

DWORD GetCurrentThreadId() {
  DWORD& id = sync_detail::t_threadId;
  if (id == 0) id = static_cast<DWORD>(::gettid());
  return id;
}

DWORD GetThreadId(HANDLE thread) {
  std::shared_ptr<ThreadObject> object = LookupHandle<ThreadObject>(thread);
  return object ? object->WaitForId() : 0;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  std::shared_ptr<ThreadObject> object = LookupHandle<ThreadObject>(thread);
  if (!object) return FALSE;
  if (!exitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = object->ExitCode();
  return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  std::shared_ptr<ThreadObject> object = LookupHandle<ThreadObject>(thread);
  if (!object) return FALSE;
  if (!sync_detail::IsPriorityLevel(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  object->priority.store(priority);
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  std::shared_ptr<ThreadObject> object = LookupHandle<ThreadObject>(thread);
  return object ? object->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

BOOL SetThreadName(HANDLE thread, LPCWSTR name) {
  std::shared_ptr<ThreadObject> object = LookupHandle<ThreadObject>(thread);
  if (!object) return FALSE;
  object->SetName(name ? std::u16string(name) : std::u16string());
  return TRUE;
}

std::u16string GetThreadName(HANDLE thread) {
  std::shared_ptr<ThreadObject> object = LookupHandle<ThreadObject>(thread);
  return object ? object->Name() : std::u16string();
}

}  // namespace platform
