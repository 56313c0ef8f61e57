/*
 * Runs posted jobs one at a time, in order, on a single thread. Stop lets the queue drain and then
 * joins, so Post still accepts jobs until Run sets stopped_.
 */
#include "tapihost/job_thread.h"

namespace tapihost {

JobThread::JobThread() : thread_([this] { Run(); }) {}

JobThread::~JobThread() { Stop(); }

bool JobThread::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void JobThread::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void JobThread::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) break;  // stopping, and everything queued has run
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    // Released while the job runs, so that a job may itself call Post.
    lock.unlock();
    job();
    lock.lock();
  }
  stopped_ = true;
}

}  // namespace tapihost
