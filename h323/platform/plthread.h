// Platform threads: a thread's identity and a thread started with a context argument.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

// A thread's identity: the system's thread id (0 for none) and, for threads this layer started,
// their handle. Two identities are equal when their ids are.
class plThreadId {
 public:
  plThreadId() = default;
  explicit plThreadId(uint32_t id) : id_(id) {}
  static plThreadId none() { return plThreadId(); }
  static plThreadId current();

  bool valid() const { return id_ != 0; }
  bool equals(const plThreadId& other) const { return id_ == other.id_; }
  bool operator==(const plThreadId& other) const { return equals(other); }
  uint32_t id() const { return id_; }
  // The id as a signed decimal, or "(null)" for none.
  const char* print(char* buffer) const;

 private:
  friend class plThread;

  uint32_t id_ = 0;
  pthread_t handle_{};
  bool has_handle_ = false;
};

// THREAD_PRIORITY_HIGHEST and THREAD_PRIORITY_TIME_CRITICAL: the levels a thread is started at.
// They are recorded and printed; the scheduler is left alone.
constexpr int PL_PRIORITY_HIGHEST = 2;
constexpr int PL_PRIORITY_TIME_CRITICAL = 15;

class plThread {
 public:
  plThread() = default;
  virtual ~plThread();
  plThread(const plThread&) = delete;
  plThread& operator=(const plThread&) = delete;

  // Starts run(context) in a new thread; the new thread's identity is known on return.
  bool start(void* context, bool time_critical);
  // Waits without limit for the thread to end (the identity stays).
  bool wait();
  // Killing a thread is not supported here: always false.
  bool kill() { return false; }
  // "plt(<id>:0x<address>:prio:<priority>)", or "plt(none)" before the first start.
  const char* print(char* buffer) const;

  const plThreadId& identity() const { return identity_; }

 protected:
  virtual void run(void* context) = 0;

 private:
  static void* entry(void* object);
  // Lets the system reclaim a thread that nobody will wait for.
  void release_handle();

  void* context_ = nullptr;
  plThreadId identity_;
  int priority_ = 0;
  bool joined_ = false;
  std::atomic<uint32_t> started_id_{0};
};
