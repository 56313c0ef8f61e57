/*
 * Watches for Mutex waits that last too long and prints who waits, who holds the lock and where it
 * was taken. add and remove change the record map under guard_, which the watchdog thread also
 * holds while it checks and prints. The first add starts that thread. wake_ is held from
 * construction on and serves as the thread's interruptible pause until close releases it.
 */
#include "pldeadlines.h"

#include <cstdarg>
#include <cstdio>

#include "idebug.h"
#include "mutex.h"
#include "plkernel.h"
#include "plthreadnames.h"
#include "pltext.h"

namespace {

constexpr uint32_t kCheckEveryMs = 2000;

}  // namespace

void deadlines_printf(const char* format, ...) {
  char text[FORMAT_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::printf("DEADLINES: %s\n", text);
  std::fflush(stdout);
}

deadlines& deadlines::instance() {
  // Never destroyed: threads that outlive main may still enter a Mutex at exit. The watchdog
  // itself is stopped then (below).
  static deadlines* const watchdog = new deadlines();
  return *watchdog;
}

namespace {

// Built while the library loads; stops the watchdog at exit.
struct StopAtExit {
  StopAtExit() { deadlines::instance(); }
  ~StopAtExit() { deadlines::instance().stop(); }
} g_stop_at_exit;

}  // namespace

deadlines::deadlines() {
  thread_names::instance();  // outlives the watchdog, which prints its names
  // Takes the single count right away, so that the enter in run times out after each pause instead
  // of succeeding; the leave in close is what lets it through.
  wake_.enter(0);
}

deadline_id deadlines::add(int seconds, const char* action, const V323Oreda::Mutex* mutex,
                           const char* file, int line) {
  if (closing_.load()) return 0;
  // The exchange lets just one of several concurrent first callers start the thread.
  if (!started_.exchange(true)) start(nullptr, "deadlines");
  record entry;
  entry.time = clock::now() + std::chrono::seconds(seconds);
  pl_copy_text(action != nullptr && *action != '\0' ? action : "<unnamed>", entry.action,
               sizeof entry.action);
  pl_copy_text(pl_basename(file), entry.file, sizeof entry.file);
  entry.line = line;
  entry.mutex = mutex;
  entry.waiter = plThreadId::current();
  guard_.enter(PL_INFINITE);
  // Counted up before use, so the first deadline gets 1 and 0 stays free to mean none.
  const deadline_id id = ++last_id_;
  records_.emplace(id, entry);
  guard_.leave();
  return id;
}

void deadlines::remove(deadline_id id) {
  if (id == 0) return;
  guard_.enter(PL_INFINITE);
  records_.erase(id);
  guard_.leave();
}

void deadlines::close() {
  // Both stop and on_stop come through here; the exchange lets only the first call release wake_,
  // since leave on a free plMutex reports an error.
  if (!closing_.exchange(true)) wake_.leave();
}

void deadlines::on_stop() { close(); }

void deadlines::stop() {
  close();
  Thread::stop();
  wait();
}

void deadlines::run(void*) {
  while (!closing_.load()) {
    if (wake_.enter(kCheckEveryMs)) break;  // woken: closing
    report_passed(clock::now());
  }
}

void deadlines::report_passed(clock::time_point now) {
  // Reported under the guard: the waiter's remove waits for it, so the mutex it waits for is
  // still there while its report is written.
  guard_.enter(PL_INFINITE);
  for (auto entry = records_.begin(); entry != records_.end();) {
    // A passed deadline is noticed only at a check: with checks at 2, 4 and 6 seconds, one due at
    // 5 is reported at 6. Erasing the record keeps it to a single report.
    if (entry->second.time <= now) {
      report(entry->second);
      entry = records_.erase(entry);
    } else {
      ++entry;
    }
  }
  guard_.leave();
}

void deadlines::report(const record& passed) {
  thread_names& names = thread_names::instance();
  const V323Oreda::Mutex::View mutex = passed.mutex->view();
  // These buffers are reused from line to line, which works because each deadlines_printf has
  // written its text out before the next call overwrites them.
  char id[FORMAT_BUFFER_SIZE];
  char name[FORMAT_BUFFER_SIZE];
  char form[FORMAT_BUFFER_SIZE];
  deadlines_printf("deadlock action=%s, called from %s:%i", passed.action, passed.file, passed.line);
  deadlines_printf("         attempted by thread %s (%s)", passed.waiter.print(id),
                   names.name_of(passed.waiter, name));
  deadlines_printf("         Mutex %s", passed.mutex->print(form));
  deadlines_printf("         created by %s (%s)", mutex.creator.print(id), names.name_of(mutex.creator, name));
  deadlines_printf("         locked by %s (%s)", mutex.owner.print(id), names.name_of(mutex.owner, name));
  deadlines_printf("                in %s:%i", pl_basename(mutex.locked.file), mutex.locked.line);
  deadlines_printf("        entered in %s:%i", pl_basename(mutex.entered.file), mutex.entered.line);
}
