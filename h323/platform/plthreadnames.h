// The process-wide table of thread names: every thread Thread::start starts is registered, and
// the thread that loaded the stack is "main". Reports print waiters and holders by these names.
#pragma once

#include <string>
#include <unordered_map>

#include "plmutex.h"
#include "plthread.h"

class thread_names {
 public:
  static thread_names& instance();

  // Names cut to 127 characters. A thread named again is found under its newest name.
  void add(const char* name, const plThreadId& thread);
  // Whether the thread has a name; copies it into `buffer` (512 characters) when one is given.
  bool find(const plThreadId& thread, char* buffer);
  // The name, or "<no threadnm>".
  const char* name_of(const plThreadId& thread, char* buffer);
  void remove(const plThreadId& thread);

 private:
  thread_names();

  plMutex guard_;
  // One name per system thread id: a thread's newest name is the only one ever found, and ids
  // of ended threads are reused by the system, so the table stays as large as the id space
  // in use.
  std::unordered_map<uint32_t, std::string> names_;
};
