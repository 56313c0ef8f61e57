// The test provider's "PBX": one thread that carries out the lines' requests after the
// request handler returned, as a PBX answers some time after it was asked.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class DMWorker {
 public:
  DMWorker();
  // Runs what was posted, then ends the thread.
  ~DMWorker();
  DMWorker(const DMWorker&) = delete;
  DMWorker& operator=(const DMWorker&) = delete;

  void Post(std::function<void()> job);

 private:
  void Run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_jobs;  // m_mutex
  bool m_fStop = false;                      // m_mutex
  std::thread m_thread;
};
