/*
 * Maps system thread ids to names in one process-wide table, so that reports can show a name for
 * an id. The single instance is created during loading and enters the loading thread as "main" in
 * its constructor. Adding, finding and removing each hold guard_ around the map access, and find()
 * copies the name out before it leaves, so no caller keeps a pointer into the map.
 */
#include "plthreadnames.h"

#include "idebug.h"
#include "pldeadlines.h"

namespace {

constexpr size_t kMaxName = 127;

// Built while the library loads, so that "main" names the loading thread.
thread_names& g_loaded = thread_names::instance();

}  // namespace

thread_names& thread_names::instance() {
  // Never destroyed: threads still running at exit may start threads or be reported.
  static thread_names* const names = new thread_names();
  return *names;
}

thread_names::thread_names() { names_.emplace(plThreadId::current().id(), "main"); }

void thread_names::add(const char* name, const plThreadId& thread) {
  // A null name is stored as an empty one: the thread then counts as known and prints as nothing.
  std::string kept(name != nullptr ? name : "");
  if (kept.size() > kMaxName) kept.resize(kMaxName);
  guard_.enter(PL_INFINITE);
  names_[thread.id()] = std::move(kept);
  guard_.leave();
}

bool thread_names::find(const plThreadId& thread, char* buffer) {
  guard_.enter(PL_INFINITE);
  const auto found = names_.find(thread.id());
  const bool known = found != names_.end();
  if (known && buffer != nullptr) format_buffer(buffer, "%s", found->second.c_str());
  guard_.leave();
  return known;
}

const char* thread_names::name_of(const plThreadId& thread, char* buffer) {
  if (!find(thread, buffer)) format_buffer(buffer, "%s", "<no threadnm>");
  return buffer;
}

void thread_names::remove(const plThreadId& thread) {
  guard_.enter(PL_INFINITE);
  const bool known = names_.erase(thread.id()) != 0;
  guard_.leave();
  if (!known) deadlines_printf("deleting unknown thread name");
}
