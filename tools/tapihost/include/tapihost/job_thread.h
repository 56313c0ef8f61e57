// A thread that runs posted jobs in order. The host answers on it what TAPI answers outside the
// provider's callback (providerCreateLineDevice for a LINE_CREATE); the test provider does its
// asynchronous work on one.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tapihost {

class JobThread {
 public:
  JobThread();
  ~JobThread();  // Stop()
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;

  // Queues the job; false (and the job is dropped) once the thread has stopped.
  bool Post(std::function<void()> job);
  // Runs what is queued, then ends the thread. Posting from a job while stopping still runs.
  void Stop();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace tapihost
