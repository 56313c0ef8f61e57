// DMWorker: the test provider's request thread.
#include "dm_worker.h"

// m_thread is the last member of the class, so the mutex, queue and stop flag exist before Run
// uses them.
DMWorker::DMWorker() : m_thread([this] { Run(); }) {}

DMWorker::~DMWorker() {
  {
    std::lock_guard lock(m_mutex);
    m_fStop = true;
  }
  m_wake.notify_one();
  m_thread.join();
}

void DMWorker::Post(std::function<void()> job) {
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void DMWorker::Run() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_fStop || !m_jobs.empty(); });
    if (m_jobs.empty()) return;  // stopping, and nothing left to run
    std::function<void()> job = std::move(m_jobs.front());
    m_jobs.pop_front();
    // Jobs run without the lock, so that Post does not have to wait for a job to finish.
    lock.unlock();
    job();
    lock.lock();
  }
}
