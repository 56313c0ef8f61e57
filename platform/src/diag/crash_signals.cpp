// Fatal signals as unhandled exceptions: the handler hands the process's filter an exception
// record and the thread's context, then lets the signal's default action end the process.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <asm/prctl.h>
#include <ucontext.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/crash.h"

namespace platform {

namespace {

static_assert(sizeof(ucontext_t) <= sizeof(CONTEXT::MachineState), "CONTEXT cannot hold the machine state");

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr unsigned kHandlerBoundSeconds = 60;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<long> g_utcOffsetSeconds{0};
std::atomic<bool> g_zoneKnown{false};
std::once_flag g_installOnce;
std::atomic<int> g_handlingThread{0};

DWORD ThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

ULONG_PTR ThreadPointer() {
  unsigned long base = 0;
  ::syscall(SYS_arch_prctl, ARCH_GET_FS, &base);
  return base;
}

void ReadZoneOffset() {
  time_t now = ::time(nullptr);
  struct tm local;
  if (::localtime_r(&now, &local)) g_utcOffsetSeconds = local.tm_gmtoff;
  g_zoneKnown = true;
}

DWORD ExceptionCodeFor(const siginfo_t& info) {
  switch (info.si_signo) {
    case SIGSEGV: return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS: return EXCEPTION_IN_PAGE_ERROR;
    case SIGILL: return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      return info.si_code == FPE_INTDIV   ? EXCEPTION_INT_DIVIDE_BY_ZERO
             : info.si_code == FPE_INTOVF ? EXCEPTION_INT_OVERFLOW
                                          : EXCEPTION_FLT_INVALID_OPERATION;
    default: return STATUS_FATAL_APP_EXIT;
  }
}

void FillRecord(const siginfo_t& info, const ucontext_t& uc, EXCEPTION_RECORD& record) {
  std::memset(&record, 0, sizeof record);
  record.ExceptionCode = ExceptionCodeFor(info);
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = reinterpret_cast<PVOID>(uc.uc_mcontext.gregs[REG_RIP]);
  if (info.si_signo == SIGSEGV || info.si_signo == SIGBUS) {
    record.NumberParameters = 2;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info.si_addr);
  }
}

void EndWithDefaultAction(int signal) {
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  ::sigaction(signal, &dfl, nullptr);
  // Pending until the handler returns (the signal is blocked while it runs); a fault repeats
  // itself anyway when its instruction runs again.
  ::raise(signal);
}

void OnFatalSignal(int signal, siginfo_t* info, void* ucontext) {
  const int self = static_cast<int>(ThreadId());
  int expected = 0;
  if (!g_handlingThread.compare_exchange_strong(expected, self)) {
    // Another thread is writing its dump: the process ends with it (bounded by its alarm).
    for (int i = 0; i < static_cast<int>(kHandlerBoundSeconds) * 10; ++i) {
      struct timespec pause = {0, 100 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
    EndWithDefaultAction(signal);
    return;
  }
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  ::sigaction(SIGALRM, &dfl, nullptr);
  ::alarm(kHandlerBoundSeconds);

  LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
  LONG result = EXCEPTION_CONTINUE_SEARCH;
  if (filter) {
    static CONTEXT context;  // large; the alternate stack is small
    static EXCEPTION_RECORD record;
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
    std::memcpy(context.MachineState, uc, sizeof *uc);
    context.ThreadPointer = ThreadPointer();
    context.ThreadId = static_cast<DWORD>(self);
    context.Signal = signal;
    FillRecord(*info, *uc, record);
    EXCEPTION_POINTERS pointers{&record, &context};
    result = filter(&pointers);
  }
  if (result == EXCEPTION_EXECUTE_HANDLER) ::_exit(128 + signal);
  EndWithDefaultAction(signal);
}

void InstallHandlers() {
  ReadZoneOffset();
  // An alternate stack for the installing thread, so that its stack overflow still reaches the
  // filter. Never freed: the handlers stay for the life of the process. A stack the thread has
  // already (a sanitizer's runtime gives every thread one, and frees it when the thread ends)
  // is kept: replacing it would have that owner free our static array.
  static char alternateStack[64 * 1024];
  stack_t current;
  std::memset(&current, 0, sizeof current);
  const bool hasStack = ::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
                        current.ss_size >= sizeof alternateStack / 4;
  if (!hasStack) {
    stack_t stack;
    std::memset(&stack, 0, sizeof stack);
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
  }

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  ::sigemptyset(&action.sa_mask);
  for (int signal : kFatalSignals) ::sigaddset(&action.sa_mask, signal);
  for (int signal : kFatalSignals) ::sigaction(signal, &action, nullptr);
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(long long days, int& year, int& month, int& day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

}  // namespace

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  std::call_once(g_installOnce, InstallHandlers);
  return g_filter.exchange(filter);
}

void RtlCaptureContext(PCONTEXT context) {
  std::memset(context, 0, sizeof *context);
  auto* uc = reinterpret_cast<ucontext_t*>(context->MachineState);
  ::getcontext(uc);
  context->ThreadPointer = ThreadPointer();
  context->ThreadId = ThreadId();
}

void GetCrashLocalTime(LPSYSTEMTIME time) {
  if (!g_zoneKnown) ReadZoneOffset();  // never inside a handler: installing read it
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long seconds = static_cast<long long>(now.tv_sec) + g_utcOffsetSeconds.load();
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int year, month, day;
  CivilFromDays(days, year, month, day);
  time->wYear = static_cast<WORD>(year);
  time->wMonth = static_cast<WORD>(month);
  time->wDay = static_cast<WORD>(day);
  time->wDayOfWeek = static_cast<WORD>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday (4)
  time->wHour = static_cast<WORD>(rest / 3600);
  time->wMinute = static_cast<WORD>(rest / 60 % 60);
  time->wSecond = static_cast<WORD>(rest % 60);
  time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

}  // namespace platform
