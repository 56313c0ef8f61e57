/*
 * Runs a virtual body in a new pthread and keeps that thread's identity for comparing, printing
 * and joining. start() creates the thread at entry() and blocks until entry() has put its system
 * id into started_id_; the caller then has the full identity while run() goes on in the new
 * thread. The handle is given up in one of two ways: wait() joins it, or release_handle() detaches
 * it on a restart or in the destructor.
 */
#include "plthread.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "idebug.h"
#include "plkernel.h"

plThreadId plThreadId::current() {
  // The id is asked of the system once per thread: Mutex::enter asks for it on every entry.
  static thread_local const uint32_t id = static_cast<uint32_t>(gettid());
  return plThreadId(id);
}

const char* plThreadId::print(char* buffer) const {
  if (!valid()) return format_buffer(buffer, "%s", "(null)");
  return format_buffer(buffer, "%i", static_cast<int>(id_));
}

plThread::~plThread() { release_handle(); }

void plThread::release_handle() {
  if (identity_.has_handle_ && !joined_) pthread_detach(identity_.handle_);
  identity_ = plThreadId::none();
}

bool plThread::start(void* context, bool time_critical) {
  release_handle();
  context_ = context;
  joined_ = false;
  // Has to be 0 before the thread exists: the wait below returns once the value is not 0, so the
  // id of an earlier start would be taken for the new one.
  started_id_.store(0);
  pthread_t handle;
  const int failed = pthread_create(&handle, nullptr, &plThread::entry, this);
  if (failed != 0) {
    pl_set_last_error(static_cast<uint32_t>(failed));
    error_print(error_location(__FILE__, __LINE__, true, false), "Failed to start thread");
    return false;
  }
  // The new thread tells its id before it runs the body, so that the caller can register it.
  started_id_.wait(0);
  identity_ = plThreadId(started_id_.load());
  identity_.handle_ = handle;
  identity_.has_handle_ = true;
  priority_ = time_critical ? PL_PRIORITY_TIME_CRITICAL : PL_PRIORITY_HIGHEST;
  return true;
}

void* plThread::entry(void* object) {
  auto* self = static_cast<plThread*>(object);
  self->started_id_.store(plThreadId::current().id());
  self->started_id_.notify_one();
  self->run(self->context_);
  return nullptr;
}

bool plThread::wait() {
  if (joined_) return true;
  // An object that was not started has no handle and fails here with ESRCH.
  const int failed = identity_.has_handle_ ? pthread_join(identity_.handle_, nullptr) : ESRCH;
  if (failed != 0) {
    pl_set_last_error(static_cast<uint32_t>(failed));
    error_print(error_location(__FILE__, __LINE__, true, false),
                "Failed to wait for thread to terminate.");
    return false;
  }
  // A pthread may be joined once; later calls return early on this flag.
  joined_ = true;
  return true;
}

const char* plThread::print(char* buffer) const {
  if (!identity_.valid()) return format_buffer(buffer, "%s", "plt(none)");
  char id[FORMAT_BUFFER_SIZE];
  return format_buffer(buffer, "plt(%s:0x%" PRIXPTR ":prio:%d)", identity_.print(id),
                       reinterpret_cast<uintptr_t>(this), priority_);
}
